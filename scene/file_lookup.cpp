// Case-insensitive file lookup, bounded whole-file reads, and the messages about a game file
// that is missing or is something other than a file.
#include "scene/file_lookup.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace scene {

namespace fs = std::filesystem;

namespace {

bool is_bare_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "not a plain file";
  }
}

// What stands at `place`, which exists but is not a plain file (or a link to one).
std::string what_is_at(const fs::path& place) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(place, ec);
  if (ec) return place.string() + " cannot be examined (" + ec.message() + ")";
  if (!fs::is_symlink(own)) return place.string() + " is " + kind_of(own.type()) + ", not a file";
  const fs::file_status target = fs::status(place, ec);
  if (ec == std::errc::too_many_symbolic_link_levels) return place.string() + " is a symbolic link that loops";
  if (!fs::exists(target)) {
    const fs::path to = fs::read_symlink(place, ec);
    return place.string() + " is a symbolic link to a missing file" + (ec ? "" : " (" + to.string() + ")");
  }
  if (ec) return place.string() + " cannot be examined (" + ec.message() + ")";
  return place.string() + " is a symbolic link to " + kind_of(target.type()) + ", not to a file";
}

}  // namespace

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<fs::path> find_ignoring_case(const fs::path& dir, const std::string& name) {
  // A name is a bare file name: nothing that could lead out of the directory.
  if (!is_bare_name(name)) return std::nullopt;
  std::error_code ec;
  const fs::path exact = dir / name;
  if (fs::is_regular_file(exact, ec)) return exact;
  const std::string wanted = lower_ascii(name);
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower_ascii(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

std::vector<std::uint8_t> read_whole_file(const fs::path& file, std::size_t limit) {
  // Opening a named pipe would wait for a writer, so only a plain file is opened.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw std::runtime_error(fs::exists(file, ec) ? "is not a plain file" : "cannot be read");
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

GameFile::GameFile(std::string action, fs::path dir, std::string name)
    : action_(std::move(action)), dir_(std::move(dir)), name_(std::move(name)) {}

std::string GameFile::failure(const std::string& why) const {
  return "Cannot " + action_ + " \"" + name_ + "\": " + why;
}

std::string GameFile::not_found() const {
  std::string none = "no such file in " + dir_.string();
  if (!is_bare_name(name_)) return none;
  // Something under the exact name first, then under another spelling, as the lookup goes.
  std::error_code ec;
  const fs::path exact = dir_ / name_;
  if (fs::exists(fs::symlink_status(exact, ec))) return what_is_at(exact);
  const std::string wanted = lower_ascii(name_);
  for (fs::directory_iterator it(dir_.empty() ? "." : dir_, ec), end; !ec && it != end; it.increment(ec))
    if (lower_ascii(it->path().filename().string()) == wanted) return what_is_at(it->path());
  return none;
}

}  // namespace scene
