#include "scene/element.h"

#include "scene/form.h"

namespace scene {

Element::Element(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) { owner.adopt(*this); }

void Element::describe_look(std::vector<std::int64_t>& look) const {
  look.insert(look.end(), {Left, Top, Width, Height});
}

}  // namespace scene
