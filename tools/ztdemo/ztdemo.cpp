// The library's demonstration program.

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
  host_program_start(argc > 0 ? argv[0] : nullptr, "ZTDEMO.EXE");
  std::printf("ztdemo: %s\n", host_dos_argv0());
  return 0;
}
