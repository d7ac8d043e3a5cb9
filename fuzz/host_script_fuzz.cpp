// The headless host's input script reader: any bytes load or are refused
// whole, and whatever loads (mouse, key and stick lines) is delivered without
// harm to a mouse handler, a keyboard handler and game-port reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "tools/writers/host_script_writer.h"

namespace {

void write_seeds(FuzzSeeds& out) {
  out.add(host_script_text({host_script_mouse(0, 5, -2, 0), host_script_mouse(10, 0, 0, 1), host_script_mouse(20, 0, 0, 0)},
                           "a click"));
  out.add(host_script_text({host_script_mouse(100, 32767, -32768, 7), host_script_mouse(100, -1, 1, 4)}));
  out.add(host_script_text({host_script_key(5, 0x1E, true), host_script_key(9, 0x1E, false),
                            host_script_key(9, 0xE048, true), host_script_key(12, 0xE11D, true),
                            host_script_key(12, 0xE037, true), host_script_key(30, 0xE037, false)},
                           "keys"));
  out.add(host_script_text({host_script_stick(0, 500, 800, -1, -1, 1), host_script_stick(50, 0, 65535, 7, 8, 15),
                            host_script_mouse(50, 3, 3, 2), host_script_key(50, 0x39, true)}));
  out.add(std::string("  5\tmouse 1 1 0\r\n\n# note\n7 mouse 0 0 2\n8 key 57 1\n9 stick -1 -1 -1 -1 0"));
  out.add(std::string("10 mouse 1 1\n"));
  out.add(std::string("10 key 0xE080 1\n"));
}

void mouse_handler(const HostMouseRegs&) {}

// Reads the byte and acknowledges it, as a program's INT 9 handler does.
void keyboard_handler() {
  (void)inp(0x60);
  outp(0x20, 0x20);
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setenv("THALWICK_HOST", "headless", 1);
  setenv("THALWICK_VIDEO", "vga", 1);  // the smallest video memory: resets stay cheap
  host_reset();
  host_mouse_reset(nullptr);
  host_mouse_handler_set(0x7F, mouse_handler);
  host_keyboard_vector_set(keyboard_handler);
  std::string error;
  if (host_script_load(reinterpret_cast<const char*>(data), size, &error)) {
    host_headless_advance(100000000000ull);
    outp(0x201, 0);
    (void)inp(0x201);
  }
  return 0;
}
