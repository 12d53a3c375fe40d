// Finding a file by name the way the game's catalogue spells it, with letter case ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scene {

// The file `name` in `dir`: an exact match first, then one that differs only in letter case.
std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& dir, const std::string& name);

// The whole file, refusing anything larger than `limit` bytes. Throws std::runtime_error.
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& file, std::size_t limit);

std::string lower_ascii(std::string s);

}  // namespace scene
