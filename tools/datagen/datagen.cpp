// Writes the game's data set into a directory: datagen DIR (made when
// missing). Exits 0 when every file was written, 1 when one could not be
// (one line on standard error for each problem), 2 on a command line it
// cannot use (the usage after the line saying why).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "game/core/object_types.h"
#include "tools/writers/data_set.h"
#include "tools/writers/demo_record.h"

namespace {

constexpr char kUsage[] =
    "usage: datagen DIR\n"
    "Writes the game's whole data set into DIR, made when missing: palettes, textures,\n"
    "terrain, levels, models, sounds, texts, videos, the title data and four demos.\n"
    "Start the game in DIR. \"datagen -- DIR\" takes a DIR whose name begins with -.\n";

int refuse(const std::string& why) {
  std::fprintf(stderr, "datagen: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// The demos are recorded by starting the game itself in dir, whose start-up
// prints its banner on standard output: that goes nowhere here. What the game
// says on standard error (a data file it cannot use) still shows.
bool demos_write_quietly(const std::string& dir) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  std::FILE* null = std::fopen("/dev/null", "w");
  if (saved >= 0 && null) dup2(fileno(null), STDOUT_FILENO);
  const bool ok = demo_set_write(dir);
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  if (null) std::fclose(null);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The demos are recorded by the game itself.
  object_types_install();
  frontend_install();
  const char* dir = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (options && a[0] == '-' && a[1] != '\0') return refuse(std::string("unknown option ") + a);
    if (dir) return refuse(std::string("one directory only, not ") + dir + " and " + a);
    if (a[0] == '\0') return refuse("the directory's name is empty");
    dir = a;
  }
  if (!dir) return refuse("no directory given");
  std::vector<std::string> problems;
  if (!data_set_write(dir, &problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "datagen: %s\n", p.c_str());
    return 1;
  }
  if (!demos_write_quietly(dir)) {
    std::fprintf(stderr, "datagen: could not record the demos in %s\n", dir);
    return 1;
  }
  return 0;
}
