// The clip reader: walks the RIFF tree of a silent AVI and decodes its frames. Every size
// and count comes from the file, so each is checked against the bytes actually present.
#include "scene/clip_reader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace scene {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Puts the first character in the lowest byte, the same order u32 uses for file bytes, so an id
// read from the file compares directly with these constants: "RIFF" is 0x46464952 in both.
constexpr std::uint32_t fourcc(std::string_view s) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kRiff = fourcc("RIFF");
constexpr std::uint32_t kAvi = fourcc("AVI ");
constexpr std::uint32_t kList = fourcc("LIST");
constexpr std::uint32_t kHdrl = fourcc("hdrl");
constexpr std::uint32_t kAvih = fourcc("avih");
constexpr std::uint32_t kStrl = fourcc("strl");
constexpr std::uint32_t kStrh = fourcc("strh");
constexpr std::uint32_t kStrf = fourcc("strf");
constexpr std::uint32_t kMovi = fourcc("movi");
constexpr std::uint32_t kRec = fourcc("rec ");
constexpr std::uint32_t kVids = fourcc("vids");
constexpr std::uint32_t kAuds = fourcc("auds");

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;

// The single way out for bad input: every complaint in the reader ends here as a ClipError, and no
// partly decoded clip is returned.
[[noreturn]] void fail(const std::string& what) { throw ClipError(what); }

bool printable(std::uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const auto c = (code >> (8 * i)) & 0xFF;
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// A four-character code for a message: in quotes when it is text, else as its bytes in hex,
// so no control character or stray byte from the file reaches the message box.
std::string quoted(std::uint32_t code) {
  if (printable(code)) {
    std::string s = "'";
    for (int i = 0; i < 4; ++i) s += char((code >> (8 * i)) & 0xFF);
    return s + "'";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "bytes";
  for (int i = 0; i < 4; ++i) {
    const auto c = (code >> (8 * i)) & 0xFF;
    s += ' ';
    s += kHex[c >> 4];
    s += kHex[c & 0xF];
  }
  return s;
}

// Little-endian fields; callers have already checked the chunk is long enough, but a read
// past the end still fails loudly rather than reading stray memory.
std::uint32_t u32(Bytes b, std::size_t at) {
  // The subtraction comes only after `at` is known to be within the data, so it cannot wrap, as a
  // sum of `at` and 4 could for a huge offset.
  if (at > b.size() || b.size() - at < 4) fail("field read past the end of its chunk");
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t u16(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) fail("field read past the end of its chunk");
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

std::int32_t i32(Bytes b, std::size_t at) { return std::int32_t(u32(b, at)); }

struct Chunk {
  std::uint32_t id = 0;
  std::uint32_t list_type = 0;  // only for LIST chunks; body then starts after it
  Bytes body;
};

// Steps through the chunks of one list body, honouring the pad byte after odd sizes.
class ChunkWalker {
 public:
  ChunkWalker(Bytes data, std::string where) : data_(data), where_(std::move(where)) {}

  std::optional<Chunk> next() {
    // A clean end is exactly at the end of the data; one to seven bytes left over are a cut header
    // and throw.
    if (pos_ == data_.size()) return std::nullopt;
    const std::size_t left = data_.size() - pos_;
    if (left < 8) fail("truncated chunk header in " + where_);
    Chunk c;
    c.id = u32(data_, pos_);
    const std::uint32_t size = u32(data_, pos_ + 4);
    const std::size_t avail = left - 8;
    // Checked before the body is taken, since subspan does no checking of its own. For a cut list
    // the message gives the list's type when those four bytes are there, which says more than
    // "LIST".
    if (size > avail) {
      std::string name = quoted(c.id) + " chunk";
      if (c.id == kList && avail >= 4) name = quoted(u32(data_, pos_ + 8)) + " list";
      fail("truncated " + name + " in " + where_ + " (claims " + std::to_string(size) + " bytes, " +
           std::to_string(avail) + " present)");
    }
    c.body = data_.subspan(pos_ + 8, size);
    pos_ += 8 + std::size_t{size};
    // A body of 5 bytes puts the next header 14 bytes after this one: 8 of header, 5 of body, 1 of
    // padding. A pad byte missing at the very end is accepted, and pos_ then still lands on the
    // end that the first check looks for.
    if ((size & 1) != 0 && pos_ < data_.size()) ++pos_;
    if (c.id == kList) {
      // A list's size counts its type code, so the body handed out is four bytes shorter than the
      // size in the file.
      if (c.body.size() < 4) fail("LIST chunk without a list type in " + where_);
      c.list_type = u32(c.body, 0);
      c.body = c.body.subspan(4);
    }
    return c;
  }

 private:
  Bytes data_;
  std::string where_;
  std::size_t pos_ = 0;
};

struct VideoFormat {
  int width = 0, height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette;  // 0xFFRRGGBB
};

// What read_header gathers for read_clip. The avih interval is used when it is not 0; rate and
// scale, from the stream header, are the fallback in frame_interval.
struct Header {
  std::uint32_t avih_us = 0;
  std::uint32_t avih_frames = 0;
  std::uint32_t rate = 0, scale = 0;
  VideoFormat format;
};

std::string compression_name(std::uint32_t c) {
  switch (c) {
    case 2:
      return "RLE4";
    case 3:
      return "BI_BITFIELDS";
    default:
      break;
  }
  return printable(c) ? quoted(c) : std::to_string(c);
}

VideoFormat read_format(Bytes strf) {
  if (strf.size() < 40) fail("strf too short for a bitmap header (" + std::to_string(strf.size()) + " bytes)");
  const std::uint32_t header_size = u32(strf, 0);
  // The palette is read from header_size on, not from byte 40, so a longer bitmap header is
  // stepped over. The upper bound also keeps the palette subtraction further down from wrapping.
  if (header_size < 40 || header_size > strf.size()) {
    fail("bitmap header size " + std::to_string(header_size) + " does not fit strf of " + std::to_string(strf.size()) +
         " bytes");
  }
  VideoFormat f;
  const std::int32_t w = i32(strf, 4);
  const std::int32_t h = i32(strf, 8);
  f.bits = u16(strf, 14);
  f.compression = u32(strf, 16);
  const std::uint32_t colours_used = u32(strf, 32);

  if (w <= 0 || h == 0) fail("bad frame size " + std::to_string(w) + " x " + std::to_string(h));
  // Widened before the sign is flipped, because the lowest 32-bit value has no positive
  // counterpart in 32 bits. A negative height marks rows stored from the top down.
  const std::int64_t abs_h = h < 0 ? -std::int64_t{h} : std::int64_t{h};
  if (w > kMaxClipSide || abs_h > kMaxClipSide) {
    fail("frame size " + std::to_string(w) + " x " + std::to_string(abs_h) + " is larger than " +
         std::to_string(kMaxClipSide) + " x " + std::to_string(kMaxClipSide));
  }
  f.width = w;
  f.height = int(abs_h);
  f.top_down = h < 0;

  // Only three layouts pass: uncompressed 8 or 24 bits, and RLE8 at 8 bits stored bottom-up. The
  // decoders rely on this and do not check the depth or the compression again.
  if (f.compression == kBiRgb) {
    if (f.bits != 8 && f.bits != 24) fail("unsupported bit depth " + std::to_string(f.bits));
  } else if (f.compression == kBiRle8) {
    if (f.bits != 8) fail("RLE8 frames need 8 bits per pixel, not " + std::to_string(f.bits));
    if (f.top_down) fail("RLE8 frames cannot be top-down");
  } else {
    fail("unsupported compression " + compression_name(f.compression));
  }

  if (f.bits == 8) {
    const std::uint32_t count = colours_used == 0 ? 256 : colours_used;
    if (count > 256) fail("palette of " + std::to_string(count) + " colours is more than 256");
    // Dividing the bytes left gives the whole entries present: an strf of 1064 bytes with a
    // 40-byte header has room for 1024 / 4 = 256.
    if ((strf.size() - header_size) / 4 < count) {
      fail("palette of " + std::to_string(count) + " colours runs past the end of strf");
    }
    f.palette.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = header_size + 4 * std::size_t{i};
      // Entries are stored blue, green, red and a fourth byte that is ignored; the alpha is set to
      // opaque.
      f.palette.push_back(0xFF000000u | std::uint32_t(strf[at + 2]) << 16 | std::uint32_t(strf[at + 1]) << 8 |
                          strf[at]);
    }
  }
  return f;
}

// Accepts avih and the stream list in either order and checks at the end that both were seen.
// Chunks of other kinds are skipped, but a second video stream or a stream of another type throws,
// so what is returned describes the clip's one stream.
Header read_header(Bytes hdrl) {
  Header h;
  bool have_avih = false;
  bool have_video = false;
  ChunkWalker walk(hdrl, "hdrl");
  while (auto c = walk.next()) {
    if (c->id == kAvih) {
      if (c->body.size() < 40) fail("avih too short (" + std::to_string(c->body.size()) + " bytes)");
      h.avih_us = u32(c->body, 0);
      h.avih_frames = u32(c->body, 16);
      have_avih = true;
      continue;
    }
    if (c->id != kList || c->list_type != kStrl) continue;

    std::optional<Bytes> strh, strf;
    ChunkWalker stream(c->body, "strl");
    while (auto s = stream.next()) {
      if (s->id == kStrh && !strh) strh = s->body;
      if (s->id == kStrf && !strf) strf = s->body;
    }
    if (!strh) fail("stream without a strh header");
    if (strh->size() < 36) fail("strh too short (" + std::to_string(strh->size()) + " bytes)");
    const std::uint32_t type = u32(*strh, 0);
    if (type == kAuds) fail("audio streams are not supported");
    if (type != kVids) fail("unsupported stream type " + quoted(type));
    if (have_video) fail("more than one video stream is not supported");
    if (!strf) fail("video stream without a strf format");
    h.scale = u32(*strh, 20);
    h.rate = u32(*strh, 24);
    h.format = read_format(*strf);
    have_video = true;
  }
  if (!have_avih) fail("missing avih header");
  if (!have_video) fail("no video stream");
  return h;
}

// Both ids are taken alike; the compression named in strf, not the id, decides how a frame is
// decoded. Chunks numbered for another stream, such as "01dc", are ignored.
bool is_frame_chunk(std::uint32_t id) { return id == fourcc("00db") || id == fourcc("00dc"); }

// First pass over movi: only spans, so the frame count is known before any pixel is allocated.
std::vector<Bytes> find_frames(Bytes movi) {
  std::vector<Bytes> frames;
  auto take = [&frames](const Chunk& c) {
    // One palette, read from strf, serves every frame, so a change midway would give wrong colours
    // and is refused.
    if (c.id == fourcc("00pc")) fail("palette changes are not supported");
    if (!is_frame_chunk(c.id)) return;
    if (frames.size() == kMaxClipFrames) fail("more than " + std::to_string(kMaxClipFrames) + " frames");
    frames.push_back(c.body);
  };
  ChunkWalker walk(movi, "movi");
  while (auto c = walk.next()) {
    if (c->id == kList) {
      // Frames may sit directly in movi or one level down in "rec " lists; other lists are skipped
      // whole. The spans collected point into the caller's file bytes and are good only while
      // those live.
      if (c->list_type != kRec) continue;
      ChunkWalker rec(c->body, "rec list");
      while (auto r = rec.next()) take(*r);
    } else {
      take(*c);
    }
  }
  return frames;
}

std::string frame_label(std::size_t index) { return "frame " + std::to_string(index + 1); }

std::size_t row_stride(const VideoFormat& f) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes at 24 bits and are stored
  // in 16, and at 8 bits take 5 and are stored in 8.
  return (std::size_t(f.width) * std::size_t(f.bits / 8) + 3) & ~std::size_t{3};
}

// Bytes an uncompressed frame must hold; the last row's padding may be left off.
std::size_t needed_bytes(const VideoFormat& f) {
  // For 5 x 3 pixels at 24 bits this is 2 * 16 + 15 = 47, not 48.
  return row_stride(f) * std::size_t(f.height - 1) + std::size_t(f.width) * std::size_t(f.bits / 8);
}

std::size_t source_row(const VideoFormat& f, int y) {  // y counts from the top of the picture
  // In a bottom-up picture 4 rows high, the top row (y = 0) is stored row 3.
  return std::size_t(f.top_down ? y : f.height - 1 - y);
}

std::uint32_t colour(const VideoFormat& f, std::uint8_t index, std::size_t frame) {
  // The palette may hold fewer than 256 entries, while a pixel byte can be anything up to 255;
  // with 16 colours, index 16 throws.
  if (index >= f.palette.size()) {
    fail(frame_label(frame) + ": colour index " + std::to_string(index) + " is outside the palette of " +
         std::to_string(f.palette.size()) + " colours");
  }
  return f.palette[index];
}

void check_length(const VideoFormat& f, Bytes data, std::size_t frame) {
  const std::size_t need = needed_bytes(f);
  // Extra bytes after the picture are accepted and never read.
  if (data.size() < need) {
    fail(frame_label(frame) + " is " + std::to_string(data.size()) + " bytes, needs " + std::to_string(need));
  }
}

std::vector<std::uint32_t> decode_rgb24(const VideoFormat& f, Bytes data, std::size_t frame) {
  check_length(f, data, frame);
  std::vector<std::uint32_t> out(std::size_t(f.width) * std::size_t(f.height));
  const std::size_t stride = row_stride(f);
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* src = data.data() + source_row(f, y) * stride;
    std::uint32_t* dst = out.data() + std::size_t(y) * std::size_t(f.width);
    for (int x = 0; x < f.width; ++x, src += 3) {
      // Stored as blue, green, red; written out as opaque 0xFFRRGGBB, the same form as a palette
      // entry.
      dst[x] = 0xFF000000u | std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
    }
  }
  return out;
}

// Paletted frames decode to indices first, so RLE8 delta frames can build on the last one.
void decode_indexed8(const VideoFormat& f, Bytes data, std::size_t frame, std::vector<std::uint8_t>& indices) {
  check_length(f, data, frame);
  const std::size_t stride = row_stride(f);
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* src = data.data() + source_row(f, y) * stride;
    std::copy_n(src, f.width, indices.begin() + std::ptrdiff_t(y) * f.width);
  }
}

// Draws over the indices left by the frame before, so pixels the data skips keep their old value.
// Data that simply runs out after a complete code ends the frame just as the end-of-bitmap code
// does.
void decode_rle8(const VideoFormat& f, Bytes data, std::size_t frame, std::vector<std::uint8_t>& indices) {
  const std::size_t w = std::size_t(f.width), h = std::size_t(f.height);
  std::size_t x = 0, y = 0;  // y counts rows from the bottom, as RLE8 stores them
  std::size_t p = 0;
  auto where = [&] { return frame_label(frame) + ": "; };
  // Turns the bottom-up row into an offset in the top-down buffer: with 4 rows of 10 pixels, y = 0
  // starts at 30. It may be called only with y below h, or the unsigned subtraction wraps; each
  // write checks that first.
  auto row_start = [&] { return (h - 1 - y) * w; };
  while (p < data.size()) {
    if (data.size() - p < 2) fail(where() + "truncated RLE8 data");
    const std::uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count > 0) {
      // Tested at the write and not at the end of a line, because an end-of-line code after the
      // last row leaves y equal to h, which is fine if no pixels follow.
      if (y >= h) fail(where() + "RLE8 data past the last row");
      if (x + count > w) fail(where() + "RLE8 run past the end of the row");
      std::fill_n(indices.begin() + std::ptrdiff_t(row_start() + x), count, value);
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (data.size() - p < 2) fail(where() + "truncated RLE8 delta");
      // The bytes 0, 2, 3, 1 move three pixels right and one row up. x may come to rest just past
      // the last column, since a later run there is caught by its own check.
      x += data[p];
      y += data[p + 1];
      p += 2;
      if (x > w || y >= h) fail(where() + "RLE8 delta moves past the picture");
    } else {  // literal run, padded to an even length
      if (y >= h) fail(where() + "RLE8 data past the last row");
      if (x + value > w) fail(where() + "RLE8 literal run past the end of the row");
      // The bytes 0, 3, 7, 8, 9, 0 give the three indices 7, 8, 9 and a pad byte. The length is
      // checked before the copy, and only the pad byte may be missing at the end of the data.
      if (data.size() - p < value) fail(where() + "truncated RLE8 literal run");
      std::copy_n(data.begin() + std::ptrdiff_t(p), value, indices.begin() + std::ptrdiff_t(row_start() + x));
      x += value;
      p += value;
      if ((value & 1) != 0 && p < data.size()) ++p;
    }
  }
}

std::uint32_t frame_interval(const Header& h) {
  if (h.avih_us != 0) return h.avih_us;
  if (h.rate == 0 || h.scale == 0) fail("frame rate of 0");
  // The product is taken in 64 bits, as it outgrows 32 quickly: scale 1001 and rate 30000 give
  // 1001000000 / 30000 = 33366 microseconds, rounded down. Results of 0 or beyond 32 bits throw.
  const std::uint64_t us = std::uint64_t{h.scale} * 1000000u / h.rate;
  if (us == 0) fail("frame rate above a million frames per second");
  if (us > UINT32_MAX) fail("frame interval longer than " + std::to_string(UINT32_MAX) + " microseconds");
  return std::uint32_t(us);
}

}  // namespace

Clip read_clip(std::span<const std::uint8_t> file) {
  if (file.size() < 12) fail("not an AVI file (only " + std::to_string(file.size()) + " bytes)");
  if (u32(file, 0) != kRiff) fail("not an AVI file (no RIFF header, found " + quoted(u32(file, 0)) + ")");
  if (u32(file, 8) != kAvi) fail("not an AVI file (RIFF form " + quoted(u32(file, 8)) + ")");
  const std::uint32_t riff_size = u32(file, 4);
  // The RIFF size counts the form code, so at least 4 is needed, and the subtraction below cannot
  // wrap.
  if (riff_size < 4) fail("RIFF chunk too short");
  // Walk what is present even when the RIFF size overshoots, so a cut names the chunk it cut.
  const std::size_t present = file.size() - 8;
  // In a file of 1000 bytes with a RIFF size of 992, the body is the 988 bytes from offset 12.
  // Bytes beyond the RIFF size are left out.
  const Bytes body = file.subspan(12, std::min<std::size_t>(riff_size, present) - 4);

  std::optional<Bytes> hdrl, movi;
  ChunkWalker walk(body, "RIFF");
  while (auto c = walk.next()) {
    if (c->id != kList) continue;
    if (c->list_type == kHdrl && !hdrl) hdrl = c->body;
    if (c->list_type == kMovi && !movi) movi = c->body;
  }
  // Reached only when the walk met no cut chunk, so this catches a file that ends exactly between
  // two chunks.
  if (riff_size > present) {
    fail("truncated file (RIFF claims " + std::to_string(riff_size) + " bytes, " + std::to_string(present) +
         " present)");
  }
  if (!hdrl) fail("missing hdrl list");
  const Header header = read_header(*hdrl);
  if (!movi) fail("missing movi list");

  Clip clip;
  clip.width = header.format.width;
  clip.height = header.format.height;
  clip.microseconds_per_frame = frame_interval(header);

  if (header.avih_frames > kMaxClipFrames) {
    fail("avih claims " + std::to_string(header.avih_frames) + " frames, more than " + std::to_string(kMaxClipFrames));
  }
  const std::vector<Bytes> chunks = find_frames(*movi);
  if (chunks.empty()) fail("the clip has no frames");
  // Only a shortfall is an error; when movi holds more frames than avih claims, all of them are
  // decoded.
  if (chunks.size() < header.avih_frames) {
    fail("avih claims " + std::to_string(header.avih_frames) + " frames, movi holds " + std::to_string(chunks.size()));
  }
  const std::size_t pixels = std::size_t(clip.width) * std::size_t(clip.height);
  // Tested before any pixels are allocated, at 4 bytes a pixel: 100 frames of 320 x 240 come to
  // 30720000 bytes.
  if (chunks.size() * pixels * 4 > kMaxClipDecodedBytes) {
    fail(std::to_string(chunks.size()) + " frames of " + std::to_string(clip.width) + " x " +
         std::to_string(clip.height) + " decode to more than " + std::to_string(kMaxClipDecodedBytes >> 20) + " MiB");
  }
  // An empty chunk repeats the frame before it, and the first has none; the loop's back() depends
  // on this check.
  if (chunks.front().empty()) fail("the first frame is empty");

  const VideoFormat& f = header.format;
  // Lives across the loop so that each RLE8 frame builds on the last; it starts as all zeros and
  // stays empty for 24-bit clips.
  std::vector<std::uint8_t> indices(f.bits == 8 ? pixels : 0, 0);
  clip.frames.reserve(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].empty()) {  // an empty chunk repeats the previous frame
      clip.frames.push_back(clip.frames.back());
      continue;
    }
    if (f.bits == 24) {
      clip.frames.push_back(decode_rgb24(f, chunks[i], i));
      continue;
    }
    if (f.compression == kBiRle8) {
      decode_rle8(f, chunks[i], i, indices);
    } else {
      decode_indexed8(f, chunks[i], i, indices);
    }
    std::vector<std::uint32_t> out(pixels);
    // The whole picture is converted for each frame, including pixels an RLE8 frame left alone, so
    // every frame stands by itself.
    for (std::size_t p = 0; p < pixels; ++p) out[p] = colour(f, indices[p], i);
    clip.frames.push_back(std::move(out));
  }
  return clip;
}

}  // namespace scene
