// The mouse's way to the elements: moves and clicks go to the topmost visible, enabled element;
// enter and leave follow the topmost visible element, enabled or not; a press captures the
// pointer for its element until the button comes up.
#pragma once

#include "platform/platform.h"

namespace scene {

class Element;
class Form;
struct Layers;

class InputRouter {
 public:
  // Handlers run guarded by `owner`; `layers` is the owner's stacking order.
  InputRouter(Form& owner, const Layers& layers) : owner_(owner), layers_(layers) {}

  void move(int x, int y);
  void press(const platform::Event& e);
  void release(const platform::Event& e);
  // The pointer left the window: nothing is under it, unless a press holds it.
  void pointer_left();
  // The window lost the player: a press in progress ends without a click.
  void drop_capture() { capture_ = nullptr; }

  Element* hover() const { return hover_; }
  Element* capture() const { return capture_; }

 private:
  Element* topmost(int x, int y, bool enabled_only) const;
  void set_hover(Element* e);

  Form& owner_;
  const Layers& layers_;
  Element* hover_ = nullptr;
  Element* capture_ = nullptr;
  bool press_is_click_ = false;
};

}  // namespace scene
