// Zorvan_Attack: the game window Form1, run until it closes (app/program.h).
#include "app/program.h"

int main(int /*argc*/, char** argv) { return app::run(argv[0]); }
