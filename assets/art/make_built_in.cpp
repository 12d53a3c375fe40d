// make_built_in_art: paints the frame strips, the design-time status strip and the icon that
// the program carries inside itself, without the pictures of the game folder.
//   make_built_in_art <data_dir>
#include <cstdio>
#include <exception>
#include <string>

#include "assets/art/catalogue.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).starts_with("-")) {
    std::fprintf(stderr, "usage: make_built_in_art <data_dir>\n");
    return 2;
  }
  try {
    for (const art::Entry& e : art::built_in()) art::write_entry(e, argv[1]);
    return 0;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "make_built_in_art: %s\n", ex.what());
    return 1;
  }
}
