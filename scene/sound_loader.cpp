// Decoding a track whole, from memory, with the decoder set up as scene/mp3_decoder.h says.
#include "scene/sound_loader.h"

#include <SDL.h>

#include <cstring>

#include "scene/file_lookup.h"
#include "scene/mp3_decoder.h"

namespace scene {

namespace {

// Resamples or remixes to the mixer's format when a file uses another.
void to_mixer_format(platform::Pcm& pcm) {
  if (pcm.rate == 44100 && pcm.channels == 2) return;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(pcm.channels), pcm.rate, AUDIO_S16SYS, 2, 44100) < 0)
    throw SoundError("uses a sample format that cannot be played");
  const std::size_t in_bytes = pcm.samples.size() * sizeof(std::int16_t);
  // SDL converts in place, so the buffer has to hold the data at its largest stage, len_mult times
  // the input.
  std::vector<std::uint8_t> buffer(in_bytes * static_cast<std::size_t>(cvt.len_mult) + 16);
  std::memcpy(buffer.data(), pcm.samples.data(), in_bytes);
  cvt.buf = buffer.data();
  cvt.len = static_cast<int>(in_bytes);
  if (cvt.needed != 0 && SDL_ConvertAudio(&cvt) != 0) throw SoundError("cannot be converted for playing");
  const std::size_t out_bytes = cvt.needed != 0 ? static_cast<std::size_t>(cvt.len_cvt) : in_bytes;
  // A stereo frame of 16-bit samples is 4 bytes, so the mask drops a partial frame at the end:
  // 1003 bytes become 1000.
  pcm.samples.assign(reinterpret_cast<const std::int16_t*>(buffer.data()),
                     reinterpret_cast<const std::int16_t*>(buffer.data() + (out_bytes & ~std::size_t{3})));
  pcm.rate = 44100;
  pcm.channels = 2;
}

}  // namespace

// Decodes in chunks, checks how the stream ended, and only then converts. Each refusal is a
// SoundError whose text is a phrase without a subject, such as "is cut short".
platform::Pcm decode_mp3(std::span<const std::uint8_t> bytes) {
  Mp3Decoder decoder(bytes);
  platform::Pcm pcm;
  const Mp3Stream stream = decode_stream(decoder, [&pcm](std::span<const std::int16_t> s, const Mp3Decoder::Format& f) {
    pcm.rate = static_cast<int>(f.rate);
    pcm.channels = f.channels;
    pcm.samples.insert(pcm.samples.end(), s.begin(), s.end());
    // Checked after each chunk, so an overlong track is given up on early instead of filling
    // memory first.
    if (pcm.rate > 0 && pcm.frames() > static_cast<std::size_t>(pcm.rate) * kLongestTrackSeconds)
      throw SoundError(too_long_reason());
    return true;
  });
  if (stream.end == Mp3Stream::End::FormatChanged) throw SoundError("changes its sample format midway");
  if (stream.end == Mp3Stream::End::Failed) throw SoundError("is damaged: " + decoder.error());
  pcm.rate = static_cast<int>(stream.format.rate);
  pcm.channels = stream.format.channels;
  if (pcm.channels == 0 || pcm.frames() == 0) throw SoundError("contains no MPEG audio");
  // A file cut short decodes to less than the encoder's tag frame promised.
  const std::size_t expected = stream.promised;
  // An expected count of 0 skips this check. At 44100 Hz, 220500 frames out of 441000 promised
  // reads "5000 of 10000 ms".
  if (expected > 0 && pcm.frames() < expected)
    throw SoundError("is cut short (" + std::to_string(pcm.frames() * 1000 / static_cast<std::size_t>(pcm.rate)) +
                     " of " + std::to_string(expected * 1000 / static_cast<std::size_t>(pcm.rate)) + " ms)");
  // Leaves whole frames only, before the conversion takes its byte count from the samples.
  pcm.samples.resize(pcm.frames() * static_cast<std::size_t>(pcm.channels));
  to_mixer_format(pcm);
  return pcm;
}

// The file's bytes are needed only until decoding returns; the result is shared and const, so its
// holders can use one copy of the samples.
std::shared_ptr<const platform::Pcm> Mp3Loader::load(const std::filesystem::path& file) {
  const auto bytes = read_whole_file(file, kLargestGameFile);
  return std::make_shared<const platform::Pcm>(decode_mp3(bytes));
}

}  // namespace scene
