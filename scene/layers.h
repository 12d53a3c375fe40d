// The window's elements in the order they stack: images and labels in creation order, and
// above them all the clips, which are windows of their own.
#pragma once

#include <vector>

namespace scene {

class Element;
class Animate;

struct Layers {
  std::vector<Element*> elements;  // every element, clips too, in creation order
  std::vector<Animate*> clips;     // the clips among them, in creation order
};

}  // namespace scene
