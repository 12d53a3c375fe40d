// Linked into every test program: SDL's headless drivers unless a test asks for others, and
// the leak checker told about fontconfig, which keeps its configuration for the life of the
// process by design.
#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const bool headless_drivers = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace
