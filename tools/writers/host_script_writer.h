// Writer of the headless host's input scripts (platform.h, host_script_load):
// one line per event, "<ms> mouse <dx> <dy> <buttons>", "<ms> key <code>
// <down>" (the code in hexadecimal) or "<ms> stick <ax> <ay> <bx> <by>
// <buttons>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostScriptEvent {
  enum Device { MOUSE, KEY, STICK };
  Device device = MOUSE;
  uint64_t ms = 0;       // host time in milliseconds
  int32_t dx = 0;        // mouse: mickeys
  int32_t dy = 0;
  uint32_t buttons = 0;  // mouse: bit 0 left, 1 right, 2 middle; stick: bit 0 A1, 1 A2, 2 B1, 3 B2
  uint16_t code = 0;     // key: set-1 make code, 0xE0nn extended
  bool down = false;     // key: pressed
  int32_t count[4] = {-1, -1, -1, -1};  // stick: A x, A y, B x, B y; -1 absent
};

HostScriptEvent host_script_mouse(uint64_t ms, int32_t dx, int32_t dy, uint32_t buttons);
HostScriptEvent host_script_key(uint64_t ms, uint16_t code, bool down);
HostScriptEvent host_script_stick(uint64_t ms, int32_t ax, int32_t ay, int32_t bx, int32_t by, uint32_t buttons);

// The script text, LF line ends, with an optional comment line first.
std::string host_script_text(const std::vector<HostScriptEvent>& events, const std::string& comment = "");
