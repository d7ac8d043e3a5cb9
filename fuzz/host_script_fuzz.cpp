// The headless host's input script reader: any bytes load or are refused
// whole, and whatever loads is delivered without harm.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "tools/writers/host_script_writer.h"

namespace {

void write_seeds(FuzzSeeds& out) {
  out.add(host_script_text({{0, 5, -2, 0}, {10, 0, 0, 1}, {20, 0, 0, 0}}, "a click"));
  out.add(host_script_text({{100, 32767, -32768, 7}, {100, -1, 1, 4}}));
  out.add(std::string("  5\tmouse 1 1 0\r\n\n# note\n7 mouse 0 0 2"));
  out.add(std::string("10 mouse 1 1\n"));
}

void handler(const HostMouseRegs&) {}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setenv("THALWICK_HOST", "headless", 1);
  setenv("THALWICK_VIDEO", "vga", 1);  // the smallest video memory: resets stay cheap
  host_reset();
  host_mouse_reset(nullptr);
  host_mouse_handler_set(0x7F, handler);
  std::string error;
  if (host_script_load(reinterpret_cast<const char*>(data), size, &error)) host_headless_advance(100000000000ull);
  return 0;
}
