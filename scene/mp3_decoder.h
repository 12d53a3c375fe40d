// libmpg123 set up the one way the game decodes MPEG audio: gapless (the encoder's tag frame
// trims the padding, so loops are seamless), quiet, signed 16-bit at any MPEG sample rate,
// mono or stereo. Both ways the game opens a track use it, and its one decoding loop: decoding
// it whole from memory, and measuring it and then decoding it from its file behind the window.
// Also the bound on a track's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct mpg123_handle_struct;

namespace scene {

// The longest track a game's music needs, with room to spare (the longest piece runs about
// four minutes): six minutes, some 60 MB decoded.
inline constexpr std::uint32_t kLongestTrackSeconds = 6 * 60;

// The reason given for a track past kLongestTrackSeconds.
std::string too_long_reason();

class Mp3Decoder {
 public:
  struct Format {
    long rate = 0;
    int channels = 0;
  };
  enum class Step { More, NewFormat, Done, Failed };

  // Reads `file` by itself, a few kilobytes at a time. Throws SoundError if it is not MPEG audio.
  explicit Mp3Decoder(const std::filesystem::path& file);
  // Reads `bytes`, which must outlive the decoder. Throws SoundError if they are not MPEG audio.
  explicit Mp3Decoder(std::span<const std::uint8_t> bytes);
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // The format of the frames read so far (reading the first if none is), or none if there is
  // no frame to read.
  std::optional<Format> format();
  // The length in frames the encoder's tag frame promises, or 0 without a tag frame; known
  // once the first frame is read.
  std::size_t promised_frames();
  // Reads every frame header: the exact length in frames, or 0 if the stream is unreadable.
  std::size_t scan();
  // Goes to frame `frame` of the track as decoding it from the start counts them, so what is
  // read next is what decoding it whole gives from there, sample for sample: the frames before
  // it are decoded again first, to fill the bit reservoir and the filter bank. False if the
  // stream cannot be positioned there.
  bool seek(std::size_t frame);
  // Decodes up to into.size() bytes of samples; `done` says how many came.
  Step read(std::span<unsigned char> into, std::size_t& done);
  std::string error();

 private:
  struct Memory;
  void set_up();

  mpg123_handle_struct* mh_ = nullptr;
  std::unique_ptr<Memory> memory_;
};

// What decoding a stream to its end came to.
struct Mp3Stream {
  enum class End { Done, Failed, FormatChanged, Stopped };
  End end = End::Done;
  Mp3Decoder::Format format;  // the first frame's; none read leaves 0 channels
  std::size_t promised = 0;   // the length the encoder's tag frame promises, read with the first frame
};

// Takes one block of interleaved samples in the stream's format; false stops decoding.
using Mp3Take = std::function<bool(std::span<const std::int16_t> samples, const Mp3Decoder::Format& format)>;

// The one decoding loop: reads the stream block by block to its end or its first failure,
// handing each block to `take`. A stream whose format changes midway ends before the block in
// the new format. What `take` throws goes on to the caller.
Mp3Stream decode_stream(Mp3Decoder& decoder, const Mp3Take& take);

}  // namespace scene
