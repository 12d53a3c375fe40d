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
// plain copy of pixels, not a stretch on the loop's thread. A picture shown at a size nothing
// was scaled ahead for (the first paint after the window changed size) is scaled there by the
// worker too: until it is done the painter shows a cheap stand-in, never a stretch of its own.
//
// On a high-density window the copies drawn for its scale of the pictures shown at their
// natural size (the status strips) are read once and kept; the ones that come next are read
// by the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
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
  // and not in the list are dropped, so only what comes next is held. The `natural` ones are
  // shown at their natural size: on a window of device `scale` 2 or 3 their copies drawn for
  // it are read as well, and kept for good.
  void ahead(const std::filesystem::path& dir, const std::vector<std::string>& names,
             const std::vector<std::string>& natural = {}, int scale = 1);
  // The pictures of `dir` a first frame shows, decoded now, before anything else: each is kept
  // until it is asked for, whatever is asked for ahead meanwhile. A program begins on them while
  // its window opens.
  void first(const std::filesystem::path& dir, const std::vector<std::string>& names);
  // The same for a picture built into the program: its bytes, in the format `extension` names.
  void first(std::span<const std::uint8_t> bytes, const std::string& extension);
  // A picture built into the program: the one decoded ahead by first(), or else decoded now.
  Picture built_in(std::span<const std::uint8_t> bytes, const std::string& extension);
  // While held, the worker makes only what is wanted now (the first frame's pictures, what a
  // painter waits for) and reads nothing ahead, leaving the processor to the first frame.
  void hold();
  void go();
  // The picture `name` of `dir` (letter case ignored). Throws PictureError naming the file.
  Picture load(const std::filesystem::path& dir, const std::string& name);
  // `picture` with its copy drawn for a window of device `scale` attached, as with_device_copy
  // (picture.h) gives it, but read only once: from what the worker read ahead, or else read now
  // and kept.
  Picture with_device_copy(const Picture& picture, int scale);

  // What to paint `picture` from when it is stretched to `w` x `h`: the picture already scaled to
  // that size where the worker has made it from the copy that fits, or else the sharper copy
  // that fits best among those the worker has decoded, or `picture` itself. Never waits, never
  // reads a file and never stretches: a copy not yet decoded, and the picture scaled to this
  // size, are handed to the worker and asked for again by the next paint; what is given until
  // then (not `w` x `h`) is only good for a stand-in. A missing copy is not used; a broken one
  // is not used either, and said so in one line on stderr.
  Picture stretched(const Picture& picture, int w, int h);
  // While a copy or a scaled picture a painter asked for is being made, when the loop should
  // look again (`now` plus a short while); `now`, once, if one was made since a painter last
  // asked; nothing otherwise.
  std::optional<std::uint64_t> look_again(std::uint64_t now) const;
  static constexpr std::uint64_t kLookAgainMs = 25;

  // Waits until the worker has decoded everything it was asked to and may make now (for tests).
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

  // A picture of a folder by its lower-case name (a bitmap made in the program: by its id).
  using Family = std::pair<std::filesystem::path, std::string>;
  static Family family_of(const Picture& picture);
  // A picture (scale 1) or one of its sharper copies.
  using Key = std::tuple<std::filesystem::path, std::string, int>;
  static Key built_in_key(std::span<const std::uint8_t> bytes);
  // A picture scaled: from pictures of one size to another.
  struct Fit {
    int from_w = 0, from_h = 0;  // the size of the pictures it is for
    int w = 0, h = 0;            // the size they are stretched to
    bool operator==(const Fit&) const = default;
  };
  struct Job {
    Job(Key k, std::string n, bool painter = false) : key(std::move(k)), name(std::move(n)), for_painter(painter) {}
    Job(Key k, Picture from, Fit to) : key(std::move(k)), for_painter(true), source(std::move(from)), fit(to) {}
    Key key;
    std::string name;  // as the game spells it; of a picture built in, the format of its bytes
    bool for_painter = false;
    std::span<const std::uint8_t> built_in;  // the bytes of a picture built into the program
    Picture source;                          // of a painter's picture to be scaled to `fit`
    Fit fit;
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
  // A picture scaled: `source` (by its id) stretched from its copy at `scale` (1 for itself)
  // to the size of `fit`; empty if there was no memory for it.
  struct Fitted {
    std::uint64_t source = 0;
    int scale = 1;
    Fit fit;
    Picture picture;
  };
  // The keys of the jobs that scale a picture, in place of a scale: one that comes next, and one
  // a painter shows.
  static constexpr int kFitting = 0;
  static constexpr int kFittingShown = -1;

  void queue_copy(const Family& family, const std::string& name, int scale, bool for_painter);
  void queue_fit(const Family& family, const std::string& name);
  void queue_shown_fit(const Family& family, const Picture& picture, const Fit& fit);
  void start_worker();
  std::deque<Job>::iterator next_job();
  std::deque<Job>::iterator after_first_jobs();
  void stretching(const Fit& fit);
  void keep(const Family& family);
  std::vector<int> decoded_copies(const Family& family, const Picture& picture) const;
  const Fitted* fitted(const Family& family, const Picture& picture, int scale, int w, int h) const;
  Copy decode_copy(const Job& job);
  std::optional<Fitted> scale_to_fit(const Job& job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  std::optional<Job> decoding_;
  std::map<Key, Ready> ready_;                        // pictures decoded ahead
  std::map<Key, Copy> copies_;                        // sharper copies looked for
  std::deque<Family> kept_;                           // the pictures last shown, whose copies stay while they show
  std::vector<std::pair<Family, std::string>> next_;  // the pictures last asked for ahead
  std::set<Key> first_;                               // a first frame's pictures, not yet asked for
  bool held_ = false;
  std::set<std::filesystem::path> told_broken_;
  std::set<Family> natural_;         // pictures shown at their natural size, whose copies stay
  int scale_wanted_ = 1;             // of the copy that fitted the last stretch
  std::optional<Fit> fit_;           // the last stretch
  std::map<Family, Fitted> fitted_;  // pictures scaled ahead for it
  std::thread worker_;
  bool stopping_ = false;
  mutable bool made_for_painter_ = false;  // since the painter last asked or the loop was told
  int hits_ = 0;
};

}  // namespace scene
