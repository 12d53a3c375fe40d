// Zorvan_Attack_bench: the game itself, the same body as the shipped program, with the
// benchmark's probe looking on (bench/probe.h).
#include "app/program.h"
#include "bench/probe.h"

int main(int /*argc*/, char** argv) {
  bench::Probe probe;
  return app::run(argv[0], probe);
}
