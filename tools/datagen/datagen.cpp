// Writes the game's data set into a directory: datagen DIR (made when
// missing). Exits non-zero when any file could not be written.
#include <cstdio>
#include <string>

#include "tools/writers/data_set.h"
#include "tools/writers/demo_record.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: datagen DIR\n");
    return 2;
  }
  std::string failed;
  if (!data_set_write(argv[1], &failed)) {
    std::fprintf(stderr, "datagen: could not write: %s\n", failed.c_str());
    return 1;
  }
  // The demos are saved by the game itself, run headless on the data set
  // just written (the game fixture's data set leaves them out).
  if (!demo_set_write(argv[1])) {
    std::fprintf(stderr, "datagen: could not write the demos\n");
    return 1;
  }
  return 0;
}
