// The program's sound loader: each track's file is read, checked and measured while the window
// is built, and decoded behind the window on a thread of its own, so the first frame does not
// wait for some 100 s of music to be decoded. The length comes from scanning every frame
// header with the encoder's gapless information, so it is exact before a sample is decoded,
// and a voice that reaches frames not decoded yet plays them as silence.
// A file that is missing, unreadable or not MPEG audio still fails while the window is built.
// Limits: a track in any format but 44.1 kHz stereo is decoded at once, as scene::Mp3Loader
// does; damage found only while decoding is reported on stderr and that part stays silent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scene/sound_loader.h"

namespace app {

class BackgroundSounds final : public scene::SoundLoader {
 public:
  // Told of each track as it starts being written, with the count of its frames written so far.
  using Follow = std::function<void(const std::shared_ptr<const platform::Pcm>&, std::shared_ptr<const std::atomic<std::size_t>>)>;
  explicit BackgroundSounds(Follow follow);
  ~BackgroundSounds() override;  // stops decoding and waits for the thread
  BackgroundSounds(const BackgroundSounds&) = delete;
  BackgroundSounds& operator=(const BackgroundSounds&) = delete;

  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override;
  // Waits until every track handed out is decoded whole.
  void wait_until_decoded();

 private:
  struct Job {
    std::filesystem::path file;
    std::shared_ptr<platform::Pcm> pcm;
    std::shared_ptr<std::atomic<std::size_t>> written;
  };
  void work();
  void decode(Job& job);

  Follow follow_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace app
