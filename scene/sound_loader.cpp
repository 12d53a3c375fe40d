// libmpg123 reads from memory through a seekable reader, so the gapless information in the
// encoder's tag frame is used and a track's length comes out exact.
#include "scene/sound_loader.h"

#include <SDL.h>
#include <mpg123.h>
#include <sys/types.h>

#include <cstring>
#include <mutex>

#include "scene/file_lookup.h"

namespace scene {

namespace {

constexpr long kLargestTrackSeconds = 15 * 60;

struct Memory {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

mpg123_ssize_t memory_read(void* handle, void* buffer, size_t count) {
  auto* m = static_cast<Memory*>(handle);
  const std::size_t n = std::min(count, m->bytes.size() - m->at);
  if (n == 0) return 0;  // also an empty file, whose bytes have no address
  std::memcpy(buffer, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t memory_seek(void* handle, off_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  long long base = 0;
  if (whence == SEEK_CUR) base = static_cast<long long>(m->at);
  if (whence == SEEK_END) base = static_cast<long long>(m->bytes.size());
  const long long to = base + offset;
  if (to < 0 || to > static_cast<long long>(m->bytes.size())) return -1;
  m->at = static_cast<std::size_t>(to);
  return static_cast<off_t>(to);
}

struct HandleFree {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

// Resamples or remixes to the mixer's format when a file uses another.
void to_mixer_format(platform::Pcm& pcm) {
  if (pcm.rate == 44100 && pcm.channels == 2) return;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(pcm.channels), pcm.rate, AUDIO_S16SYS, 2, 44100) < 0)
    throw SoundError("uses a sample format that cannot be played");
  const std::size_t in_bytes = pcm.samples.size() * sizeof(std::int16_t);
  std::vector<std::uint8_t> buffer(in_bytes * static_cast<std::size_t>(cvt.len_mult) + 16);
  std::memcpy(buffer.data(), pcm.samples.data(), in_bytes);
  cvt.buf = buffer.data();
  cvt.len = static_cast<int>(in_bytes);
  if (cvt.needed != 0 && SDL_ConvertAudio(&cvt) != 0) throw SoundError("cannot be converted for playing");
  const std::size_t out_bytes = cvt.needed != 0 ? static_cast<std::size_t>(cvt.len_cvt) : in_bytes;
  pcm.samples.assign(reinterpret_cast<const std::int16_t*>(buffer.data()),
                     reinterpret_cast<const std::int16_t*>(buffer.data() + (out_bytes & ~std::size_t{3})));
  pcm.rate = 44100;
  pcm.channels = 2;
}

}  // namespace

platform::Pcm decode_mp3(std::span<const std::uint8_t> bytes) {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  int err = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleFree> mh(mpg123_new(nullptr, &err));
  if (!mh) throw SoundError("cannot start the MPEG audio decoder");
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_format_none(mh.get());
  for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  Memory memory{bytes, 0};
  if (mpg123_replace_reader_handle(mh.get(), memory_read, memory_seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh.get(), &memory) != MPG123_OK)
    throw SoundError("is not MPEG audio");

  platform::Pcm pcm;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  off_t expected = MPG123_ERR;
  std::vector<unsigned char> block(32768);
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh.get(), block.data(), block.size(), &done);
    if (r == MPG123_NEW_FORMAT) {
      const bool first = channels == 0;
      mpg123_getformat(mh.get(), &rate, &channels, &encoding);
      if (!first && (rate != pcm.rate || channels != pcm.channels)) throw SoundError("changes its sample format midway");
      pcm.rate = static_cast<int>(rate);
      pcm.channels = channels;
      // The encoder's tag frame, read with the first frame, tells the whole length.
      long delay = -1;
      if (first && mpg123_getstate(mh.get(), MPG123_ENC_DELAY, &delay, nullptr) == MPG123_OK && delay >= 0)
        expected = mpg123_length(mh.get());
    }
    if (done > 0) {
      const auto* s = reinterpret_cast<const std::int16_t*>(block.data());
      pcm.samples.insert(pcm.samples.end(), s, s + done / sizeof(std::int16_t));
      if (rate > 0 && pcm.samples.size() / static_cast<std::size_t>(std::max(channels, 1)) >
                          static_cast<std::size_t>(rate) * kLargestTrackSeconds)
        throw SoundError("is longer than a game track can be");
    }
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) throw SoundError(std::string("is damaged: ") + mpg123_strerror(mh.get()));
  }
  if (channels == 0 || pcm.frames() == 0) throw SoundError("contains no MPEG audio");
  // A file cut short decodes to less than its tag frame promised.
  if (expected > 0 && pcm.frames() < static_cast<std::size_t>(expected))
    throw SoundError("is cut short (" + std::to_string(pcm.frames() * 1000 / static_cast<std::size_t>(pcm.rate)) + " of " +
                     std::to_string(static_cast<std::size_t>(expected) * 1000 / static_cast<std::size_t>(pcm.rate)) + " ms)");
  pcm.samples.resize(pcm.frames() * static_cast<std::size_t>(pcm.channels));
  to_mixer_format(pcm);
  return pcm;
}

std::shared_ptr<const platform::Pcm> Mp3Loader::load(const std::filesystem::path& file) {
  const auto bytes = read_whole_file(file, kLargestGameFile);
  return std::make_shared<const platform::Pcm>(decode_mp3(bytes));
}

}  // namespace scene
