// Pictures decoded ahead of time on a worker thread, so that showing the next one does not
// hold the loop. The game says which pictures it will ask for next; asking takes a picture
// decoded ahead when it is there and its file has not changed since, and otherwise loads it
// there and then. So a picture that cannot be loaded still fails at the moment it is asked
// for, with the message that names the file.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scene/picture.h"

namespace scene {

class PicturePrefetch {
 public:
  PicturePrefetch() = default;
  ~PicturePrefetch();
  PicturePrefetch(const PicturePrefetch&) = delete;
  PicturePrefetch& operator=(const PicturePrefetch&) = delete;

  // Decodes these pictures of `dir` behind the loop, in this order. Pictures decoded ahead
  // and not in the list are dropped, so only what comes next is held.
  void ahead(const std::filesystem::path& dir, const std::vector<std::string>& names);
  // The picture `name` of `dir` (letter case ignored). Throws PictureError naming the file.
  Picture load(const std::filesystem::path& dir, const std::string& name);

  // Waits until the worker has decoded everything it was asked to (for tests).
  void settle();
  // How many asks were answered from pictures decoded ahead (for tests).
  int hits() const { return hits_; }

 private:
  struct Stamp {
    std::filesystem::path file;
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stamp(const std::filesystem::path& dir, const std::string& name);
  void work();

  struct Ready {
    Stamp stamp;
    Picture picture;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::pair<std::filesystem::path, std::string>> queue_;  // keys: (dir, lower-case name)
  std::optional<std::pair<std::filesystem::path, std::string>> decoding_;
  std::map<std::pair<std::filesystem::path, std::string>, Ready> ready_;
  std::thread worker_;
  bool stopping_ = false;
  int hits_ = 0;
};

}  // namespace scene
