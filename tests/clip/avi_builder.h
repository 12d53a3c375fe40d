// Writes small AVI files byte by byte for the clip tests: a valid clip by default, with every
// field the reader must distrust exposed so a test can bend one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace clip_test {

using Bytes = std::vector<std::uint8_t>;

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(std::uint8_t(v));
    u8(std::uint8_t(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v));
    u16(std::uint16_t(v >> 16));
  }
  void id(std::string_view code) {
    for (char c : code.substr(0, 4)) u8(std::uint8_t(c));
  }
  void bytes(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

  // Opens a chunk; close() fills in its size and adds the pad byte after an odd body.
  std::size_t open(std::string_view code) {
    id(code);
    u32(0);
    return out_.size();
  }
  std::size_t open_list(std::string_view type) {
    const std::size_t at = open("LIST");
    id(type);
    return at;
  }
  void close(std::size_t body_start) {
    const std::size_t size = out_.size() - body_start;
    for (int i = 0; i < 4; ++i) out_[body_start - 4 + std::size_t(i)] = std::uint8_t(size >> (8 * i));
    if (size % 2 != 0) u8(0);
  }
  void chunk(std::string_view code, const Bytes& body) {
    const std::size_t at = open(code);
    bytes(body);
    close(at);
  }

  std::size_t size() const { return out_.size(); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

struct TestClip {
  int width = 2;
  int height = 2;  // written as biHeight; negative means top-down rows
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8, or a fourcc
  std::uint32_t colours_used = 0;  // biClrUsed as written; 0 means "as many as the palette holds"
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, written after the bitmap header
  std::uint32_t us_per_frame = 50000;
  std::uint32_t rate = 20, scale = 1;
  std::optional<std::uint32_t> avih_frames;  // defaults to the number of frames
  std::string_view stream_type = "vids";
  std::vector<std::string_view> extra_streams;  // strl types added after the video one
  std::vector<Bytes> frames;  // chunk bodies, already encoded
  std::string_view frame_id = "00db";
  bool rec_lists = false;  // each frame inside its own LIST 'rec '
  bool junk = false;       // odd-sized JUNK chunks in hdrl, at top level and in movi
  bool index = true;       // idx1 after movi
};

inline Bytes build(const TestClip& c) {
  Writer w;
  const std::size_t riff = w.open("RIFF");
  w.id("AVI ");

  const std::size_t hdrl = w.open_list("hdrl");
  const std::size_t avih = w.open("avih");
  w.u32(c.us_per_frame);
  w.u32(0);  // max bytes per second
  w.u32(0);  // padding granularity
  w.u32(c.index ? 0x10 : 0);
  w.u32(c.avih_frames.value_or(std::uint32_t(c.frames.size())));
  w.u32(0);  // initial frames
  w.u32(std::uint32_t(1 + c.extra_streams.size()));
  w.u32(0);  // suggested buffer size
  w.u32(std::uint32_t(c.width));
  w.u32(std::uint32_t(c.height < 0 ? -c.height : c.height));
  for (int i = 0; i < 4; ++i) w.u32(0);
  w.close(avih);
  if (c.junk) w.chunk("JUNK", {1, 2, 3});

  auto stream = [&](std::string_view type) {
    const std::size_t strl = w.open_list("strl");
    const std::size_t strh = w.open("strh");
    w.id(type);
    w.id(type == "vids" ? std::string_view("DIB ") : std::string_view("\0\0\0\0", 4));
    w.u32(0);  // flags
    w.u32(0);  // priority, language
    w.u32(0);  // initial frames
    w.u32(c.scale);
    w.u32(c.rate);
    w.u32(0);  // start
    w.u32(std::uint32_t(c.frames.size()));
    w.u32(0);           // suggested buffer size
    w.u32(0xFFFFFFFF);  // quality
    w.u32(0);           // sample size
    w.u16(0);
    w.u16(0);
    w.u16(std::uint16_t(c.width));
    w.u16(std::uint16_t(c.height < 0 ? -c.height : c.height));
    w.close(strh);
    if (type == "auds") {  // a WAVEFORMATEX for 44.1 kHz mono 16-bit PCM
      w.chunk("strf", {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0});
      w.close(strl);
      return;
    }
    const std::size_t strf = w.open("strf");
    w.u32(40);
    w.u32(std::uint32_t(c.width));
    w.u32(std::uint32_t(c.height));
    w.u16(1);
    w.u16(c.bits);
    w.u32(c.compression);
    w.u32(0);  // image size, which readers must not rely on
    w.u32(0);
    w.u32(0);
    w.u32(c.colours_used != 0 ? c.colours_used : std::uint32_t(c.palette.size()));
    w.u32(0);
    for (std::uint32_t rgb : c.palette) {
      w.u8(std::uint8_t(rgb));
      w.u8(std::uint8_t(rgb >> 8));
      w.u8(std::uint8_t(rgb >> 16));
      w.u8(0);
    }
    w.close(strf);
    w.close(strl);
  };
  stream(c.stream_type);
  for (std::string_view type : c.extra_streams) stream(type);
  w.close(hdrl);
  if (c.junk) w.chunk("JUNK", {0});

  const std::size_t movi = w.open_list("movi");
  const std::size_t movi_id = movi;  // idx1 offsets count from the 'movi' fourcc
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // offset, size
  for (const Bytes& f : c.frames) {
    if (c.junk) w.chunk("JUNK", {9, 9, 9, 9, 9});
    const std::size_t rec = c.rec_lists ? w.open_list("rec ") : 0;
    entries.emplace_back(std::uint32_t(w.size() - movi_id), std::uint32_t(f.size()));
    w.chunk(c.frame_id, f);
    if (c.rec_lists) w.close(rec);
  }
  w.close(movi);

  if (c.index) {
    const std::size_t idx1 = w.open("idx1");
    for (auto [offset, size] : entries) {
      w.id(c.frame_id);
      w.u32(0x10);
      w.u32(offset);
      w.u32(size);
    }
    w.close(idx1);
  }
  w.close(riff);
  return w.take();
}

// Frame bodies from pixels given top row first; rows are stored bottom-up unless top_down.
inline Bytes rgb24_frame(int width, int height, const std::vector<std::uint32_t>& rgb, bool top_down = false) {
  const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
  Bytes out(stride * std::size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = std::size_t(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = rgb[std::size_t(y * width + x)];
      std::uint8_t* dst = &out[row * stride + std::size_t(x) * 3];
      dst[0] = std::uint8_t(p);
      dst[1] = std::uint8_t(p >> 8);
      dst[2] = std::uint8_t(p >> 16);
    }
  }
  return out;
}

inline Bytes indexed8_frame(int width, int height, const Bytes& indices, bool top_down = false) {
  const std::size_t stride = (std::size_t(width) + 3) & ~std::size_t{3};
  Bytes out(stride * std::size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = std::size_t(top_down ? y : height - 1 - y);
    std::memcpy(&out[row * stride], &indices[std::size_t(y * width)], std::size_t(width));
  }
  return out;
}

// Offset of the first occurrence of a fourcc, for tests that overwrite one field.
inline std::size_t find_id(const Bytes& b, std::string_view code, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= b.size(); ++i) {
    if (std::memcmp(&b[i], code.data(), 4) == 0) return i;
  }
  throw std::logic_error("fourcc not in test clip");
}

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = std::uint8_t(v >> (8 * i));
}

}  // namespace clip_test
