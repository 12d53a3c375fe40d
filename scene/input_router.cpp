#include "scene/input_router.h"

#include "scene/animate.h"
#include "scene/element.h"
#include "scene/form.h"
#include "scene/layers.h"

namespace scene {

Element* InputRouter::topmost(int x, int y, bool enabled_only) const {
  auto takes = [&](const Element* e) {
    return e->Visible && (!enabled_only || e->Enabled) && e->BoundsRect().contains(x, y);
  };
  // Clips are windows of their own and sit above every image and label.
  for (auto it = layers_.clips.rbegin(); it != layers_.clips.rend(); ++it)
    if (takes(*it)) return *it;
  for (auto it = layers_.elements.rbegin(); it != layers_.elements.rend(); ++it)
    if (takes(*it)) return *it;
  return nullptr;
}

void InputRouter::set_hover(Element* e) {
  if (e == hover_) return;
  Element* old = hover_;
  hover_ = e;
  if (old != nullptr && old->OnMouseLeave) owner_.guarded(old->OnMouseLeave);
  if (e != nullptr && e->OnMouseEnter) owner_.guarded(e->OnMouseEnter);
}

void InputRouter::move(int x, int y) {
  // Enter and leave first: they follow the topmost visible element, or the capturing one.
  set_hover(capture_ != nullptr ? capture_ : topmost(x, y, false));
  Element* target = capture_ != nullptr ? capture_ : topmost(x, y, true);
  if (target != nullptr && target->OnMouseMove) {
    const int ex = x - target->Left;
    const int ey = y - target->Top;
    owner_.guarded([&] { target->OnMouseMove(ex, ey); });
  }
}

void InputRouter::press(const platform::Event& e) {
  if (e.button != 1) return;
  capture_ = topmost(e.x, e.y, true);
  // The second press of a double click is a double click, not the start of a click.
  press_is_click_ = capture_ != nullptr && e.clicks % 2 == 1;
}

void InputRouter::release(const platform::Event& e) {
  if (e.button != 1 || capture_ == nullptr) return;
  Element* pressed = capture_;
  capture_ = nullptr;
  if (press_is_click_ && pressed->Visible && pressed->Enabled && pressed->BoundsRect().contains(e.x, e.y) &&
      pressed->OnClick)
    owner_.guarded(pressed->OnClick);
  press_is_click_ = false;
}

void InputRouter::pointer_left() {
  if (capture_ == nullptr) set_hover(nullptr);
}

}  // namespace scene
