// The animation element: plays frames of a silent clip at the clip's own rate, repeating a
// number of times or for ever; drawn above every image and label. Its frame is worked out
// from the clock when needed, so a clip playing while hidden costs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/element.h"
#include "scene/picture.h"

namespace scene {

struct Clip;

class Animate : public Element {
 public:
  using Element::Element;

  std::string FileName;
  int StartFrame = 1;  // frames are numbered from 1, as the game names them
  int StopFrame = 0;   // 0: the clip's last frame
  SDL_Color Color{0, 0, 0, 255};

  // Opens FileName from the current directory (letter case ignored). Throws OpenError.
  void Open();
  // Plays frames from … to (numbered from 1); repeat 0 plays for ever.
  void Play(int from, int to, int repeat);
  // Shows the first frame and halts.
  void Stop();
  // Plays StartFrame … StopFrame for ever when set, stops when cleared.
  void SetActive(bool on);
  bool Active() const { return playing_; }

  int FrameCount() const { return static_cast<int>(frames_.size()); }
  std::uint32_t FrameInterval() const { return interval_ms_; }
  // The frame on show now, numbered from 1.
  int CurrentFrame() const;
  // When the frame on show changes next, while it plays.
  std::optional<std::uint64_t> next_change() const;

  void paint(SDL_Surface& frame, int scale) const override;
  void describe_look(std::vector<std::int64_t>& look) const override;

 private:
  std::vector<scene::Picture> frames_;
  std::uint32_t interval_ms_ = 50;
  bool playing_ = false;
  int from_ = 1;
  int to_ = 1;
  int repeat_ = 0;
  int still_ = 1;  // the frame shown while halted
  std::uint64_t started_at_ = 0;
};

}  // namespace scene
