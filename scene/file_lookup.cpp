// Case-insensitive file lookup and bounded whole-file reads.
#include "scene/file_lookup.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace scene {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& dir, const std::string& name) {
  // A name is a bare file name: nothing that could lead out of the directory.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  const std::filesystem::path exact = dir / name;
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  const std::string wanted = lower_ascii(name);
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower_ascii(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot be read");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot be read");
  if (static_cast<std::uint64_t>(size) > limit) throw std::runtime_error("is too large");
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw std::runtime_error("cannot be read");
  return bytes;
}

}  // namespace scene
