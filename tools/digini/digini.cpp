// digini: writes the sound kit's driver configuration.
//
//   digini [-o FILE] [DRIVER]
//
// DRIVER is a driver file of the sound kit (HOST.DIG by default; SILENT.DIG
// keeps the program's sound timing without output). FILE defaults to
// "DIG.INI" in the working directory, where the kit looks for it.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sound_kit.h"
#include "tools/writers/dig_ini_writer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: digini [-o FILE] [DRIVER]\n"
               "  DRIVER: HOST.DIG (default), SILENT.DIG, SB16.DIG, SBPRO.DIG or SBLASTER.DIG\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "DIG.INI";
  DigIniFile file;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc) return usage();
      out = argv[++i];
    } else if (argv[i][0] == '-' || named) {
      return usage();
    } else {
      file.driver = argv[i];
      named = true;
    }
  }
  if (!sk_driver_file_known(file.driver.c_str())) {
    std::fprintf(stderr, "digini: %s is not a driver file of the sound kit\n", file.driver.c_str());
    return usage();
  }
  if (!dig_ini_write(out.c_str(), file)) {
    std::fprintf(stderr, "digini: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
