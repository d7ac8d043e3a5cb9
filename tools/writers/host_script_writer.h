// Writer of the headless host's input scripts (platform.h, host_script_load):
// one "<ms> mouse <dx> <dy> <buttons>" line per event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostScriptMouse {
  uint64_t ms = 0;      // virtual time in milliseconds
  int32_t dx = 0;       // mickeys
  int32_t dy = 0;
  uint32_t buttons = 0; // bit 0 left, bit 1 right, bit 2 middle
};

// The script text, LF line ends, with an optional comment line first.
std::string host_script_text(const std::vector<HostScriptMouse>& events, const std::string& comment = "");
