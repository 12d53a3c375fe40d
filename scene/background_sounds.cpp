// Measuring and decoding tracks with the game's one MPEG audio decoder set-up
// (scene/mp3_decoder.h), so the samples and the length are the same as decoding the file
// whole before the window opens. Measuring holds a file's bytes only while it scans them; the
// decoder reads the file itself, a few kilobytes at a time, so no track stays in memory
// compressed.
#include "scene/background_sounds.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "scene/file_lookup.h"
#include "scene/mp3_decoder.h"

namespace scene {

namespace {

// The exact number of frames of a 44.1 kHz stereo track, from its frame headers; 0 for anything
// that has to be decoded at once to be judged.
std::size_t stereo_44k_frames(std::span<const std::uint8_t> bytes) {
  std::optional<Mp3Decoder> decoder;
  try {
    decoder.emplace(bytes);
  } catch (const SoundError&) {
    return 0;
  }
  const auto format = decoder->format();
  if (!format || format->rate != 44100 || format->channels != 2) return 0;
  // The encoder's tag frame, read with the first frame, promises the whole length.
  const std::size_t promised = decoder->promised_frames();
  const std::size_t length = decoder->scan();
  if (length == 0) return 0;
  if (length > std::size_t{44100} * kLongestTrackSeconds) throw SoundError(too_long_reason());
  if (promised > 0 && length < promised) throw SoundError("is cut short");
  return length;
}

// What load() needs to know of a file before it hands the track out. The file is read whole
// and its frame headers are scanned in memory: read from the file, the scan takes two reads
// a frame, some twelve thousand for the in-game track. The decoder reads the file again.
std::size_t measure(const std::filesystem::path& file) {
  return stereo_44k_frames(read_whole_file(file, kLargestGameFile));
}

}  // namespace

BackgroundSounds::BackgroundSounds() : worker_([this] { work(); }) {}

BackgroundSounds::~BackgroundSounds() {
  if (measurer_.joinable()) measurer_.join();
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundSounds::expect(std::span<const std::filesystem::path> files) {
  if (measurer_.joinable()) measurer_.join();
  std::vector<std::pair<std::filesystem::path, std::promise<std::size_t>>> todo;
  for (const auto& file : files) {
    if (measured_.contains(file)) continue;
    std::promise<std::size_t> length;
    measured_.emplace(file, length.get_future());
    todo.emplace_back(file, std::move(length));
  }
  measurer_ = std::thread([todo = std::move(todo)]() mutable {
    pthread_setname_np(pthread_self(), "za-measure");
    for (auto& [file, length] : todo) {
      try {
        length.set_value(measure(file));
      } catch (...) {
        length.set_exception(std::current_exception());
      }
    }
  });
}

std::shared_ptr<const platform::Pcm> BackgroundSounds::load(const std::filesystem::path& file) {
  std::size_t frames = 0;
  if (auto ahead = measured_.find(file); ahead != measured_.end()) {
    std::future<std::size_t> length = std::move(ahead->second);
    measured_.erase(ahead);
    frames = length.get();
  } else {
    frames = measure(file);
  }
  if (frames == 0) return std::make_shared<const platform::Pcm>(decode_mp3(read_whole_file(file, kLargestGameFile)));

  auto pcm = std::make_shared<platform::Pcm>();
  pcm->samples.resize(frames * 2);  // left unfilled: the decoder writes every frame
  pcm->written = std::make_shared<std::atomic<std::size_t>>(0);
  {
    const std::lock_guard hold(lock_);
    jobs_.push_back({file, pcm});
  }
  changed_.notify_all();
  return pcm;
}

void BackgroundSounds::wait_until_decoded() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return jobs_.empty() && !busy_; });
}

void BackgroundSounds::hold() {
  const std::lock_guard hold(lock_);
  held_ = true;
}

void BackgroundSounds::go() {
  {
    const std::lock_guard hold(lock_);
    held_ = false;
  }
  changed_.notify_all();
}

void BackgroundSounds::work() {
  // At the same priority as the game: on a busy machine a lowered one fell behind the music,
  // and the title theme's first notes sounded as silence.
  pthread_setname_np(pthread_self(), "za-decode");
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    hold.unlock();
    decode(job);
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void BackgroundSounds::decode(Job& job) {
  std::atomic<std::size_t>& written = *job.pcm->written;
  std::int16_t* const out = job.pcm->samples.data();
  const std::size_t frames = job.pcm->frames();
  std::string trouble;
  std::size_t at = 0;
  bool stopped = false;
  const auto take = [&](std::span<const std::int16_t> samples, const Mp3Decoder::Format& format) {
    if (format.rate != 44100 || format.channels != 2) {
      trouble = "changes its sample format midway";  // it was measured as 44.1 kHz stereo
      return false;
    }
    const std::size_t n = std::min(samples.size() / 2, frames - at);
    std::memcpy(out + at * 2, samples.data(), n * 2 * sizeof(std::int16_t));
    at += n;
    written.store(at, std::memory_order_release);
    const std::lock_guard hold(lock_);
    stopped = stopping_;
    return !stopped && at < frames;
  };
  try {
    Mp3Decoder decoder(job.file);
    const Mp3Stream stream = decode_stream(decoder, take);
    if (stopped) return;
    if (stream.end == Mp3Stream::End::Failed) trouble = decoder.error();
    const bool other_format =
        stream.format.channels != 0 && (stream.format.rate != 44100 || stream.format.channels != 2);
    if (stream.end == Mp3Stream::End::FormatChanged || other_format) trouble = "changes its sample format midway";
  } catch (const SoundError&) {
    trouble = "cannot be decoded";
  }
  if (!trouble.empty())
    std::fprintf(stderr, "Zorvan Attack: the sound file \"%s\" %s; the rest of it stays silent\n",
                 job.file.filename().c_str(), trouble.c_str());
  // Whatever was not decoded is silence, and final (the track was sized without filling it).
  std::fill(out + at * 2, out + frames * 2, std::int16_t{0});
  written.store(frames, std::memory_order_release);
}

}  // namespace scene
