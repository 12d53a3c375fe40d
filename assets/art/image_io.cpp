// Picture file writers and readers; BMP by hand, JPEG through libjpeg, PNG through Cairo.
#include "assets/art/image_io.h"

#include <jpeglib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace art {

namespace {

// Turns an Image into BMP, JPEG or PNG files and back again. Bitmaps are built and parsed in a
// byte vector with the little-endian helpers, while JPEG goes row by row through libjpeg and PNG
// goes through a Canvas and its Cairo surface. Reading starts in read_picture, which loads the
// whole file, looks at its first bytes and hands over to the matching decoder. An unknown
// signature is thrown as a runtime_error that carries the path.
void put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(v & 255);
  b.push_back((v >> 8) & 255);
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Widening each byte to 32 bits before the shift keeps a top byte of 128 or more out of the sign
// bit of int. The caller must make sure that at + 3 lies inside the buffer.
std::uint32_t get32(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed open leaves the stream in a failed state that the write does not clear, so the one
// check at the end covers both.
void spill(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Image read_bmp(const std::vector<unsigned char>& b, const std::string& path) {
  // 14 bytes of file header plus 40 of info header; once this holds, the fixed offsets read below
  // are in range.
  if (b.size() < 54) throw std::runtime_error("short bitmap " + path);
  const std::uint32_t offset = get32(b, 10);
  const int w = int(get32(b, 18));
  const int h = int(get32(b, 22));
  const unsigned bits = b[28] | b[29] << 8;
  // A negative height, which marks a top-down bitmap, is refused here, so the row arithmetic below
  // can count on bottom-up order.
  if (w <= 0 || h <= 0 || (bits != 24 && bits != 32)) throw std::runtime_error("unsupported bitmap " + path);
  const std::size_t bpp = bits / 8;
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and 15 + 3
  // with its low two bits cleared gives 16.
  const std::size_t stride = (std::size_t(w) * bpp + 3) & ~std::size_t(3);
  if (offset + stride * std::size_t(h) > b.size()) throw std::runtime_error("truncated bitmap " + path);
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = &b[offset + stride * std::size_t(h - 1 - y)];
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = row[x * bpp + 2];
      p[1] = row[x * bpp + 1];
      p[2] = row[x * bpp];
      p[3] = bpp == 4 ? row[x * bpp + 3] : 255;
    }
  }
  return img;
}

Image read_jpeg(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw std::runtime_error("cannot read " + path);
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f.get());
  jpeg_read_header(&info, TRUE);
  // Has to sit between reading the header, which picks a default output colour space, and starting
  // decompression, which acts on it. Grey files then also give the three bytes per pixel that the
  // row buffer expects.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Image img(int(info.output_width), int(info.output_height));
  std::vector<unsigned char> row(std::size_t(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    const int y = int(info.output_scanline);
    unsigned char* rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < img.w; ++x) {
      std::uint8_t* p = img.at(x, y);
      std::memcpy(p, &row[std::size_t(x) * 3], 3);
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return img;
}

}  // namespace

void write_bmp(const std::string& path, const Image& img, int bits) {
  const std::size_t bpp = std::size_t(bits) / 8;
  const std::size_t stride = (std::size_t(img.w) * bpp + 3) & ~std::size_t(3);
  const std::uint32_t data_size = std::uint32_t(stride * std::size_t(img.h));
  std::vector<unsigned char> b;
  b.reserve(54 + data_size);
  b.push_back('B');
  b.push_back('M');
  put32(b, 54 + data_size);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);  // BITMAPINFOHEADER
  put32(b, std::uint32_t(img.w));
  put32(b, std::uint32_t(img.h));  // positive: bottom-up
  put16(b, 1);
  put16(b, unsigned(bits));
  put32(b, 0);  // BI_RGB
  put32(b, data_size);
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (int y = img.h - 1; y >= 0; --y) {
    for (int x = 0; x < img.w; ++x) {
      const std::uint8_t* p = img.at(x, y);
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
      if (bpp == 4) b.push_back(p[3]);
    }
    for (std::size_t pad = std::size_t(img.w) * bpp; pad < stride; ++pad) b.push_back(0);
  }
  spill(path, b);
}

void write_jpeg(const std::string& path, const Image& img, int quality) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f.get());
  info.image_width = JDIMENSION(img.w);
  info.image_height = JDIMENSION(img.h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set first, and resets the compression parameters, so quality, sampling
  // factors and Huffman optimisation have to come after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // The defaults for RGB input halve the chroma resolution both ways; a factor of 1 for every
  // component keeps it full.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(img.w) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < img.w; ++x) std::memcpy(&row[std::size_t(x) * 3], img.at(x, y), 3);
    unsigned char* rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::ferror(f.get())) throw std::runtime_error("cannot write " + path);
}

void write_png(const std::string& path, const Image& img) {
  Canvas c(img);
  if (cairo_surface_write_to_png(c.surface(), path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path);
}

Image read_picture(const std::string& path) {
  const std::vector<unsigned char> b = slurp(path);
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return read_bmp(b, path);
  // The JPEG and PNG branches open the path again themselves; the loaded bytes only identify the
  // format.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return read_jpeg(path);
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through the status of a non-null error surface, which still gets
    // its destroy call before the throw.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      throw std::runtime_error("bad png " + path);
    }
    Canvas c(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_set_source_surface(c.cr(), s, 0, 0);
    cairo_paint(c.cr());
    // The canvas context holds its own reference to s as its source, so this drops only the local
    // one.
    cairo_surface_destroy(s);
    return c.pixels();
  }
  throw std::runtime_error("unknown picture format " + path);
}

}  // namespace art
