// LAME encoding of a finished track. The tag frame LAME reserves at the front is filled in
// after the last frame, so decoders drop the encoder's delay and padding and the loops hold.
#include "assets/music/mp3.h"

#include <lame.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace za::music {

// Encodes the whole track in memory at a constant 192 kbit/s, overwrites the reserved first frame
// with the finished tag, and only then touches the disk. The bytes go to a sibling ".part" file
// that is renamed over the target, so an error thrown before the rename leaves an existing target
// as it was.
void write_mp3(const Stereo& audio, const std::filesystem::path& file) {
  std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
  if (!lame) throw std::runtime_error("LAME would not start");
  lame_global_flags* g = lame.get();
  lame_set_in_samplerate(g, kSampleRate);
  lame_set_out_samplerate(g, kSampleRate);
  lame_set_num_channels(g, 2);
  lame_set_mode(g, JOINT_STEREO);
  lame_set_VBR(g, vbr_off);
  lame_set_brate(g, 192);
  lame_set_quality(g, 3);
  lame_set_bWriteVbrTag(g, 1);
  // Keeps LAME from putting an ID3v2 tag in front, so the reserved frame starts at byte 0, where
  // the tag is copied later.
  lame_set_write_id3tag_automatic(g, 0);
  if (lame_init_params(g) < 0) throw std::runtime_error("LAME refused its settings");

  std::vector<unsigned char> mp3;
  const int chunk = 8192;
  // LAME's worst case for n samples is 1.25 n + 7200 bytes: 8192 + 2048 + 7200 = 17440 here.
  std::vector<unsigned char> buf(static_cast<size_t>(chunk + chunk / 4 + 7200));
  for (size_t at = 0; at < audio.size(); at += chunk) {
    // Counts samples per channel; 20000 samples go in as 8192, 8192 and 3616.
    int n = static_cast<int>(std::min<size_t>(chunk, audio.size() - at));
    int bytes = lame_encode_buffer_ieee_float(g, audio.l.data() + at, audio.r.data() + at, n, buf.data(),
                                              static_cast<int>(buf.size()));
    if (bytes < 0) throw std::runtime_error("LAME failed while encoding (" + std::to_string(bytes) + ")");
    // LAME buffers input, so a call may return 0 bytes and add nothing.
    mp3.insert(mp3.end(), buf.begin(), buf.begin() + bytes);
  }
  int bytes = lame_encode_flush(g, buf.data(), static_cast<int>(buf.size()));
  if (bytes < 0) throw std::runtime_error("LAME failed while flushing");
  mp3.insert(mp3.end(), buf.begin(), buf.begin() + bytes);

  std::vector<unsigned char> tag(4096);
  size_t tag_bytes = lame_get_lametag_frame(g, tag.data(), tag.size());
  // A size above the buffer's means LAME copied nothing into it.
  if (tag_bytes == 0 || tag_bytes > tag.size() || tag_bytes > mp3.size())
    throw std::runtime_error("LAME gave no tag frame");
  std::copy(tag.begin(), tag.begin() + static_cast<long>(tag_bytes), mp3.begin());

  std::filesystem::path part = file;
  part += ".part";
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
    if (!out) throw std::runtime_error("cannot write " + part.string());
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) throw std::runtime_error("cannot rename " + part.string() + ": " + ec.message());
}

}  // namespace za::music
