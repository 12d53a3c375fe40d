// Finding a game file by name the way the game's catalogue spells it, with letter case
// ignored, and opening it with messages that name it and say what is wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scene {

// A sound file or the clip could not be opened while the window was being created.
class OpenError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No game file is larger than this; a bigger one is refused before it is read.
inline constexpr std::size_t kLargestGameFile = std::size_t{64} << 20;

// The file `name` in `dir`: an exact match first, then one that differs only in letter case.
std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& dir, const std::string& name);

// The whole file, refusing anything larger than `limit` bytes and anything that is not a
// plain file (it is never opened, so a named pipe cannot stall the game). Throws
// std::runtime_error saying what is wrong ("cannot be read", "is too large").
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& file, std::size_t limit);

// One game file by its catalogue name, and the messages about it: "Cannot load the picture
// "BG1.jpg": …". `action` is what the game was doing ("load the picture", "open the clip").
class GameFile {
 public:
  GameFile(std::string action, std::filesystem::path dir, std::string name);

  const std::string& name() const { return name_; }
  // The message for this file failing for `why`.
  std::string failure(const std::string& why) const;

  // The file's path. Throws Error when there is none: "no such file in DIR", or what stands
  // in its place instead (a directory, a named pipe, a symbolic link that loops …).
  template <class Error>
  std::filesystem::path find() const {
    if (auto file = find_ignoring_case(dir_, name_)) return *file;
    throw Error(failure(not_found()));
  }

  // The file's bytes, at most kLargestGameFile. Throws Error as find() does, or "the file
  // cannot be read" / "the file is too large".
  template <class Error>
  std::vector<std::uint8_t> read() const {
    const std::filesystem::path file = find<Error>();
    try {
      return read_whole_file(file, kLargestGameFile);
    } catch (const std::exception& e) {
      throw Error(failure(std::string("the file ") + e.what()));
    }
  }

 private:
  std::string not_found() const;

  std::string action_;
  std::filesystem::path dir_;
  std::string name_;
};

std::string lower_ascii(std::string s);

}  // namespace scene
