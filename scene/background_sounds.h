// The program's sound loader: each track's file is read, checked and measured while the window
// is built, and decoded behind the window on a thread of its own, so the first frame does not
// wait for minutes of music to be decoded. The length comes from scanning every frame header
// with the encoder's gapless information, so it is exact before a sample is decoded; the track
// counts its frames written so far (Pcm::written), and a voice that reaches frames not decoded
// yet plays them as silence.
// A file that is missing, unreadable, not MPEG audio or longer than a game track can be still
// fails while the window is built. Files expected ahead (expect()) are checked and measured on
// a thread of their own while the window opens, so that scan is out of the first frame's way.
// Limits: a track in any format but 44.1 kHz stereo is decoded at once, as Mp3Loader
// does; damage found only while decoding is reported on stderr and that part stays silent.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "scene/sound_loader.h"

namespace scene {

class BackgroundSounds final : public SoundLoader {
 public:
  BackgroundSounds();
  ~BackgroundSounds() override;  // stops decoding and waits for the thread
  BackgroundSounds(const BackgroundSounds&) = delete;
  BackgroundSounds& operator=(const BackgroundSounds&) = delete;

  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override;
  void expect(std::span<const std::filesystem::path> files) override;
  // Waits until every track handed out is decoded whole (not while decoding is held).
  void wait_until_decoded();
  // Decoding waits while held: the first frame is painted before the decoder takes its share
  // of the processor. Tracks handed out meanwhile are measured and wait their turn.
  void hold();
  void go();

 private:
  struct Job {
    std::filesystem::path file;
    std::shared_ptr<platform::Pcm> pcm;
  };
  void work();
  void decode(Job& job);

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool held_ = false;
  bool stopping_ = false;
  std::thread worker_;
  // Each expected file's length in frames (0: decode it at once), or what is wrong with it;
  // read and handed out on the game's thread only.
  std::map<std::filesystem::path, std::future<std::size_t>> measured_;
  std::thread measurer_;
};

}  // namespace scene
