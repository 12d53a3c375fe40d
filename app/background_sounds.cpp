// Measuring and decoding tracks with libmpg123, with the decoder set up exactly as
// scene::decode_mp3 sets it (gapless, signed 16-bit, the same rates), so the samples and the
// length are the same as decoding the file whole before the window opens. The decoder reads
// the file itself, a few kilobytes at a time, so no track is held compressed in memory.
#include "app/background_sounds.h"

#include <mpg123.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "scene/file_lookup.h"

namespace app {

namespace {

constexpr std::size_t kLargestFile = 64u << 20;
constexpr long long kLargestTrackFrames = 15LL * 60 * 44100;

struct HandleFree {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleFree>;

// A decoder reading `file` by itself, or null if the file cannot even be opened as MPEG audio.
Handle open_decoder(const std::filesystem::path& file) {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  int err = MPG123_OK;
  Handle mh(mpg123_new(nullptr, &err));
  if (!mh) return nullptr;
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_format_none(mh.get());
  for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(mh.get(), file.c_str()) != MPG123_OK) return nullptr;
  return mh;
}

// The exact number of frames of a 44.1 kHz stereo track, from its frame headers; 0 for anything
// that has to be decoded at once to be judged.
std::size_t stereo_44k_frames(const std::filesystem::path& file) {
  const Handle mh = open_decoder(file);
  if (!mh) return 0;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK || rate != 44100 || channels != 2) return 0;
  // The encoder's tag frame, read with the first frame, promises the whole length.
  long delay = -1;
  const off_t promised = mpg123_getstate(mh.get(), MPG123_ENC_DELAY, &delay, nullptr) == MPG123_OK && delay >= 0
                             ? mpg123_length(mh.get())
                             : off_t{0};
  if (mpg123_scan(mh.get()) != MPG123_OK) return 0;
  const off_t length = mpg123_length(mh.get());
  if (length <= 0 || length > kLargestTrackFrames) return 0;
  if (promised > 0 && length < promised) throw scene::SoundError("is cut short");
  return static_cast<std::size_t>(length);
}

// The checks scene::read_whole_file makes, without keeping the bytes: the decoder reads the
// file again by itself.
void check_readable(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || !std::ifstream(file, std::ios::binary)) throw std::runtime_error("cannot be read");
  if (size > kLargestFile) throw std::runtime_error("is too large");
}

}  // namespace

BackgroundSounds::BackgroundSounds(Follow follow) : follow_(std::move(follow)), worker_([this] { work(); }) {}

BackgroundSounds::~BackgroundSounds() {
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::shared_ptr<const platform::Pcm> BackgroundSounds::load(const std::filesystem::path& file) {
  check_readable(file);
  const std::size_t frames = stereo_44k_frames(file);
  if (frames == 0) return std::make_shared<const platform::Pcm>(scene::decode_mp3(scene::read_whole_file(file, kLargestFile)));

  auto pcm = std::make_shared<platform::Pcm>();
  pcm->samples.resize(frames * 2);
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  follow_(pcm, written);
  {
    const std::lock_guard hold(lock_);
    jobs_.push_back({file, pcm, written});
  }
  changed_.notify_all();
  return pcm;
}

void BackgroundSounds::wait_until_decoded() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return jobs_.empty() && !busy_; });
}

void BackgroundSounds::work() {
  // Decoding runs hundreds of times faster than the music plays: it can yield to the window.
  pthread_setname_np(pthread_self(), "za-decode");
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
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
  const Handle mh = open_decoder(job.file);
  std::int16_t* const out = job.pcm->samples.data();
  const std::size_t frames = job.pcm->frames();
  std::size_t at = 0;
  std::vector<unsigned char> block(32768);
  const char* trouble = nullptr;
  while (mh && at < frames) {
    {
      const std::lock_guard hold(lock_);
      if (stopping_) return;
    }
    size_t done = 0;
    const int r = mpg123_read(mh.get(), block.data(), block.size(), &done);
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh.get(), &rate, &channels, &encoding);
      if (rate != 44100 || channels != 2) {
        trouble = "changes its sample format midway";
        break;
      }
    }
    const std::size_t n = std::min(done / (2 * sizeof(std::int16_t)), frames - at);
    std::memcpy(out + at * 2, block.data(), n * 2 * sizeof(std::int16_t));
    at += n;
    job.written->store(at, std::memory_order_release);
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      trouble = mh ? mpg123_strerror(mh.get()) : "cannot be decoded";
      break;
    }
  }
  if (!mh) trouble = "cannot be decoded";
  if (trouble != nullptr)
    std::fprintf(stderr, "Zorvan Attack: the sound file \"%s\" %s; the rest of it stays silent\n", job.file.filename().c_str(), trouble);
  // Whatever was not decoded stays as silence, and is final.
  job.written->store(frames, std::memory_order_release);
}

}  // namespace app
