// What every visible element of the window has: a place, visibility, a tag, mouse handlers,
// and a way to paint itself.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace scene {

class Form;

enum class Alignment { None, Bottom, Client };

class Element {
 public:
  Element(Form& owner, std::string name);
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const std::string& Name() const { return name_; }

  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Visible = true;
  bool Enabled = true;
  std::int32_t Tag = 0;
  Alignment Align = Alignment::None;

  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  std::function<void(int X, int Y)> OnMouseMove;  // element coordinates

  platform::Rect BoundsRect() const { return {Left, Top, Width, Height}; }

  // Draws the element into the client-area frame, within its own rectangle and the frame's
  // clip rectangle (the part the form is painting again). The frame has `scale` device pixels
  // per logical pixel along each side: the element covers its rectangle times `scale`.
  virtual void paint(SDL_Surface& frame, int scale) const = 0;
  // Appends everything a repaint of this element depends on, for change detection.
  virtual void describe_look(std::vector<std::int64_t>& look) const;

 protected:
  Form& owner_;

 private:
  std::string name_;
};

// Narrows a frame's clip rectangle to `bounds` while it lives, then puts the old one back.
class ClipTo {
 public:
  ClipTo(SDL_Surface& frame, const SDL_Rect& bounds);
  ~ClipTo() { SDL_SetClipRect(&frame_, &old_); }
  ClipTo(const ClipTo&) = delete;
  ClipTo& operator=(const ClipTo&) = delete;

 private:
  SDL_Surface& frame_;
  SDL_Rect old_;
};

}  // namespace scene
