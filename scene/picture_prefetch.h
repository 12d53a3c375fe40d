// Pictures decoded ahead of time on a worker thread, so that showing the next one does not
// hold the loop. The game says which pictures it will ask for next; asking takes a picture
// decoded ahead when it is there and its file has not changed since, and otherwise loads it
// there and then. So a picture that cannot be loaded still fails at the moment it is asked
// for, with the message that names the file.
//
// The worker also decodes the sharper copies of stretched pictures (picture.h): a painter asks
// which picture to stretch, and gets the copy that best fits once the worker has it, and the
// picture itself until then. The copy that fits the last size asked for is decoded ahead with
// each picture, so a new level at a large window shows sharp from its first paint. And the
// pictures that follow in the play area (those of the size of the one last stretched) are scaled
// ahead to the size it was stretched to, so at a large window a new level's first paint is a
// plain copy of pixels, not a stretch on the loop's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

  // What to paint `picture` from when it is stretched to `w` x `h`: the picture already scaled to
  // that size where the worker has made it ahead from the copy that fits, or else the sharper copy
  // that fits best among those the worker has decoded, or `picture` itself. Never waits and never reads a
  // file: a copy not yet decoded is handed to the worker, and asked for again by the next paint.
  // A missing copy is not used; a broken one is not used either, and said so in one line on
  // stderr.
  Picture stretched(const Picture& picture, int w, int h);
  // While a copy a painter asked for is being decoded, when the loop should look again
  // (`now` plus a short while); nothing otherwise.
  std::optional<std::uint64_t> look_again(std::uint64_t now) const;
  static constexpr std::uint64_t kLookAgainMs = 25;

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

  // A picture of a folder by its lower-case name.
  using Family = std::pair<std::filesystem::path, std::string>;
  // A picture (scale 1) or one of its sharper copies.
  using Key = std::tuple<std::filesystem::path, std::string, int>;
  struct Job {
    Key key;
    std::string name;  // as the game spells it
    bool for_painter = false;
    bool operator==(const Job& o) const { return key == o.key; }
  };
  struct Ready {
    Stamp stamp;
    Picture picture;
  };
  // A sharper copy once the worker has looked for it: empty if it is missing or broken.
  struct Copy {
    Picture picture;
    std::string name;  // of its file
  };
  // A picture scaled ahead: `source` (by its id) stretched from its copy at `scale` (1 for itself)
  // to the size of `fit`.
  struct Fit {
    int from_w = 0, from_h = 0;  // the size of the pictures it is for
    int w = 0, h = 0;            // the size they are stretched to
    bool operator==(const Fit&) const = default;
  };
  struct Fitted {
    std::uint64_t source = 0;
    int scale = 1;
    Fit fit;
    Picture picture;
  };
  // The key of a job that scales a picture ahead, in place of a scale.
  static constexpr int kFitting = 0;

  void queue_copy(const Family& family, const std::string& name, int scale, bool for_painter);
  void queue_fit(const Family& family, const std::string& name);
  void stretching(const Fit& fit);
  void keep(const Family& family);
  std::vector<int> decoded_copies(const Family& family, const Picture& picture) const;
  const Picture* fitted(const Family& family, const Picture& picture, int scale, int w, int h) const;
  Copy decode_copy(const Job& job);
  std::optional<Fitted> fit_ahead(const Job& job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  std::optional<Job> decoding_;
  std::map<Key, Ready> ready_;                        // pictures decoded ahead
  std::map<Key, Copy> copies_;                        // sharper copies looked for
  std::deque<Family> kept_;                           // the pictures last shown, whose copies stay while they show
  std::vector<std::pair<Family, std::string>> next_;  // the pictures last asked for ahead
  std::set<std::filesystem::path> told_broken_;
  int scale_wanted_ = 1;             // of the copy that fitted the last stretch
  std::optional<Fit> fit_;           // the last stretch
  std::map<Family, Fitted> fitted_;  // pictures scaled ahead for it
  std::thread worker_;
  bool stopping_ = false;
  int hits_ = 0;
};

}  // namespace scene
