// Writes a C++ source that holds files as byte arrays, one accessor in namespace data each.
// Usage: embed <out.cpp> <name>=<file> ...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gathers the generated source in one string, an array and its accessor for each name=file
// argument, and writes it only after the last input is read, so a bad argument or unreadable file
// leaves the output untouched.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: embed <out.cpp> <name>=<file> ...\n");
    return 2;
  }
  std::string out = "// Made by data/embed at build time.\n#include \"data/builtin.h\"\n\nnamespace data {\n";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first '=' splits the argument, so a path may contain more of them but a name cannot.
    const auto eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    const std::string name = arg.substr(0, eq);
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "embed: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out += "namespace {\nconst std::uint8_t " + name + "_bytes[] = {";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k % 24 == 0) out += "\n";
      out += std::to_string(bytes[k]) + ",";
    }
    // The span takes its length from the array's type, so no separate size is written out.
    out += "\n};\n}  // namespace\nstd::span<const std::uint8_t> " + name + "() { return " + name + "_bytes; }\n\n";
  }
  out += "}  // namespace data\n";
  std::ofstream(argv[1], std::ios::binary) << out;
  return 0;
}
