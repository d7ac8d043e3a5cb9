// The game. Its command line is the game's own (-session N, -nosound, -demo,
// -name NAME); THALWICK_HOST=headless runs THALWICK_FRAMES main-loop passes
// (300 by default) in virtual time and writes the last frame as thalwick.ppm.
#include <cstdlib>

#include "frontend/frontend.h"
#include "game/core/object_types.h"
#include "game/core/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  host_program_start(argc > 0 ? argv[0] : nullptr, "THALWIK.EXE");
  object_types_install();
  frontend_install();
  // The program sees its own path in DOS form, as the game's path building
  // expects (C: is the program's directory).
  char* dos_argv0 = const_cast<char*>(host_dos_argv0());
  if (argc > 0) argv[0] = dos_argv0;
  std::exit(thalwick_main(argc, argv));
}
