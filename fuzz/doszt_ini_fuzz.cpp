// The display settings file ("doszt.ini") line reader on arbitrary bytes,
// one line at a time as fgets gives them (at most 255 characters).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/core/display.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  seeds.add(std::string("; display\n[display]\nwidth=640\nheight=480\ndepth=8\ndoublebuffer=yes\ngamma=no\n"));
  seeds.add(std::string("dacsize=8\nzbufferdepth=16\ntexturesize=128\nwidth=wide\nbogus=1\n\n"));
  seeds.add(std::string("width=99999999999999\nGAMMA=YES\nnoequals\n"));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DisplayStartSettings settings;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = 0;
    while (pos + n < text.size() && n < 255 && text[pos + n] != '\n') ++n;
    if (pos + n < text.size() && text[pos + n] == '\n' && n < 255) ++n;
    std::string line = text.substr(pos, n);
    display_start_line(&settings, line.c_str());
    pos += n;
  }
  if (settings.double_buffer < 0 || settings.double_buffer > 1 || settings.gamma < 0 || settings.gamma > 1)
    std::abort();
  return 0;
}
