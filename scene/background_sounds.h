// The program's sound loader: each track's file is read, checked and measured while the window
// is built, and decoded behind the window on a thread of its own, so the first frame does not
// wait for minutes of music to be decoded. The length comes from scanning every frame header
// with the encoder's gapless information, so it is exact before a sample is decoded; the track
// counts its frames written so far (Pcm::written), and a voice that reaches frames not decoded
// yet plays them as silence.
// A file that is missing, unreadable, not MPEG audio or longer than a game track can be still
// fails while the window is built. Files expected ahead (expect()) are checked and measured on
// a thread of their own while the window opens, so that scan is out of the first frame's way.
// A track of ten seconds or more (the title theme, the in-game music, the game-over tune) is
// streamed instead: its first seconds are decoded and kept, so it starts and loops back at
// once, and so is all of it from a point a voice starts it from again and again
// (PcmStream::keep_from: the title theme's repeat), so each repeat sounds at once and costs no
// decoding; the rest is decoded a chunk at a time a few seconds ahead of the voice that plays
// it, seeking in the file wherever the voice goes. So it holds a few seconds of sound besides
// what repeats, not minutes. The samples are the same as decoding it whole, at every chunk
// edge and however the voice seeks. A voice that goes where nothing is decoded sounds silence
// until the decoder catches up (a few milliseconds a second skipped).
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
#include <vector>

#include "scene/sound_loader.h"

namespace scene {

class StreamedTrack;

class BackgroundSounds final : public SoundLoader {
 public:
  // Which tracks are streamed and in what pieces.
  struct Streaming {
    std::size_t from_frames = std::size_t{44100} * 10;  // tracks at least this long are streamed
    std::size_t chunk_frames = 44100;                   // one second a chunk
    std::size_t head_chunks = 2;                        // kept from the start on
    std::size_t ahead_chunks = 2;                       // decoded ahead of the voice
  };
  BackgroundSounds() : BackgroundSounds(Streaming{}) {}
  explicit BackgroundSounds(Streaming streaming);
  ~BackgroundSounds() override;  // stops decoding and waits for the thread
  BackgroundSounds(const BackgroundSounds&) = delete;
  BackgroundSounds& operator=(const BackgroundSounds&) = delete;

  std::shared_ptr<const platform::Pcm> load(const std::filesystem::path& file) override;
  void expect(std::span<const std::filesystem::path> files) override;
  // Waits until every track handed out is decoded whole, and every streamed one as far ahead
  // of its voice as it goes (not while decoding is held).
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
  // The first streamed track with a chunk to decode, or null; forgets tracks nobody holds.
  std::shared_ptr<StreamedTrack> wanting();

  Streaming streaming_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<std::weak_ptr<StreamedTrack>> streams_;  // each held by its track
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
