// From memory, libmpg123 reads through a seekable reader of our own, so the gapless
// information in the tag frame is used just as when it reads the file itself.
#include "scene/mp3_decoder.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "scene/sound_loader.h"

namespace scene {

// A read position over bytes held elsewhere. `at` stays between 0 and bytes.size(), which keeps
// the subtraction in read() from wrapping around.
struct Mp3Decoder::Memory {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  static mpg123_ssize_t read(void* handle, void* buffer, size_t count) {
    auto* m = static_cast<Memory*>(handle);
    const std::size_t n = std::min(count, m->bytes.size() - m->at);
    if (n == 0) return 0;  // also an empty file, whose bytes have no address
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<mpg123_ssize_t>(n);
  }

  // SEEK_SET leaves the base at 0. The end itself is a valid target, but anything outside fails
  // and leaves the position alone: with 1000 bytes, SEEK_END and -128 lands on 872, while SEEK_END
  // and +1 returns -1.
  static off_t seek(void* handle, off_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    long long base = 0;
    if (whence == SEEK_CUR) base = static_cast<long long>(m->at);
    if (whence == SEEK_END) base = static_cast<long long>(m->bytes.size());
    const long long to = base + offset;
    if (to < 0 || to > static_cast<long long>(m->bytes.size())) return -1;
    m->at = static_cast<std::size_t>(to);
    return static_cast<off_t>(to);
  }
};

std::string too_long_reason() {
  return "is longer than a game track can be (" + std::to_string(kLongestTrackSeconds / 60) + " minutes at most)";
}

void Mp3Decoder::set_up() {
  static std::once_flag init;
  // Library setup runs once per process, even when several threads create their first decoder
  // together.
  std::call_once(init, [] { mpg123_init(); });
  int err = MPG123_OK;
  mh_ = mpg123_new(nullptr, &err);
  if (mh_ == nullptr) throw SoundError("cannot start the MPEG audio decoder");
  mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  // Two frames decoded ahead of a seek's target were already enough for every game track to
  // come out as decoded from the start; four leave room for a deeper bit reservoir.
  mpg123_param(mh_, MPG123_PREFRAMES, 4, 0.0);
  // Clearing the accepted formats first leaves just those added below, so output is 16-bit, which
  // decode_stream() relies on when it reads the block as int16_t.
  mpg123_format_none(mh_);
  for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh_, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

Mp3Decoder::Mp3Decoder(const std::filesystem::path& file) {
  set_up();
  if (mpg123_open(mh_, file.c_str()) != MPG123_OK) {
    // The destructor does not run when a constructor throws, so the handle has to be freed here.
    mpg123_delete(mh_);
    throw SoundError("is not MPEG audio");
  }
}

// The library keeps the raw address of the Memory, so it sits on the heap at a fixed place. As a
// member it is destroyed after the destructor's body, when the handle is already closed.
Mp3Decoder::Mp3Decoder(std::span<const std::uint8_t> bytes) : memory_(std::make_unique<Memory>(Memory{bytes, 0})) {
  set_up();
  if (mpg123_replace_reader_handle(mh_, &Memory::read, &Memory::seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh_, memory_.get()) != MPG123_OK) {
    mpg123_delete(mh_);
    throw SoundError("is not MPEG audio");
  }
}

Mp3Decoder::~Mp3Decoder() {
  mpg123_close(mh_);
  mpg123_delete(mh_);
}

std::optional<Mp3Decoder::Format> Mp3Decoder::format() {
  Format f;
  int encoding = 0;
  if (mpg123_getformat(mh_, &f.rate, &f.channels, &encoding) != MPG123_OK) return std::nullopt;
  return f;
}

std::size_t Mp3Decoder::promised_frames() {
  long delay = -1;
  // Without the tag's delay value the library's length may be only an estimate, so it is not
  // passed on as a promise.
  if (mpg123_getstate(mh_, MPG123_ENC_DELAY, &delay, nullptr) != MPG123_OK || delay < 0) return 0;
  const off_t length = mpg123_length(mh_);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::size_t Mp3Decoder::scan() {
  if (mpg123_scan(mh_) != MPG123_OK) return 0;
  const off_t length = mpg123_length(mh_);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool Mp3Decoder::seek(std::size_t frame) {
  const auto to = static_cast<off_t>(frame);
  // The library returns the position reached or a negative error, so one comparison covers both
  // failures.
  return mpg123_seek(mh_, to, SEEK_SET) == to;
}

Mp3Decoder::Step Mp3Decoder::read(std::span<unsigned char> into, std::size_t& done) {
  size_t got = 0;
  const int r = mpg123_read(mh_, into.data(), into.size(), &got);
  // Set whatever the result, because samples can arrive together with the end of the stream.
  done = got;
  if (r == MPG123_OK) return Step::More;
  if (r == MPG123_NEW_FORMAT) return Step::NewFormat;
  if (r == MPG123_DONE) return Step::Done;
  return Step::Failed;
}

std::string Mp3Decoder::error() { return mpg123_strerror(mh_); }

Mp3Stream decode_stream(Mp3Decoder& decoder, const Mp3Take& take) {
  Mp3Stream stream;
  bool first = true;
  // 32768 bytes hold 16384 samples, or 8192 stereo frames.
  std::vector<unsigned char> block(32768);
  for (;;) {
    std::size_t done = 0;
    const Mp3Decoder::Step step = decoder.read(block, done);
    if (step == Mp3Decoder::Step::NewFormat) {
      const Mp3Decoder::Format f = decoder.format().value_or(Mp3Decoder::Format{});
      // A repeated announcement of the same format is let through; only a different rate or
      // channel count ends the stream.
      if (!first && (f.rate != stream.format.rate || f.channels != stream.format.channels)) {
        stream.end = Mp3Stream::End::FormatChanged;
        return stream;
      }
      if (first) stream.promised = decoder.promised_frames();
      stream.format = f;
      first = false;
    }
    // The block is handed over before the step is judged, so samples that come with Done or Failed
    // still reach `take`. An empty block skips `take` and counts as a wish to go on.
    const bool more =
        done == 0 ||
        take({reinterpret_cast<const std::int16_t*>(block.data()), done / sizeof(std::int16_t)}, stream.format);
    // Tested before `more`, so a `take` that refuses the very last block still leaves the end as
    // Done, not Stopped.
    if (step == Mp3Decoder::Step::Done) return stream;
    if (step == Mp3Decoder::Step::Failed) {
      stream.end = Mp3Stream::End::Failed;
      return stream;
    }
    if (!more) {
      stream.end = Mp3Stream::End::Stopped;
      return stream;
    }
  }
}

}  // namespace scene
