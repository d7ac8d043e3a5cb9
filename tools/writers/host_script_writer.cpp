/*
 * Makes timed input events and prints them as script lines. The three makers each set the fields
 * of one device and leave the rest at the struct's defaults; host_script_text then picks the
 * fields to print by the event's device. Events come out in the order given, without sorting by
 * time.
 */
#include "tools/writers/host_script_writer.h"

#include <cstdio>

HostScriptEvent host_script_mouse(uint64_t ms, int32_t dx, int32_t dy, uint32_t buttons) {
  HostScriptEvent e;
  e.ms = ms;
  e.dx = dx;
  e.dy = dy;
  e.buttons = buttons;
  return e;
}

HostScriptEvent host_script_key(uint64_t ms, uint16_t code, bool down) {
  HostScriptEvent e;
  e.device = HostScriptEvent::KEY;
  e.ms = ms;
  e.code = code;
  e.down = down;
  return e;
}

HostScriptEvent host_script_stick(uint64_t ms, int32_t ax, int32_t ay, int32_t bx, int32_t by, uint32_t buttons) {
  HostScriptEvent e;
  e.device = HostScriptEvent::STICK;
  e.ms = ms;
  e.count[0] = ax;
  e.count[1] = ay;
  e.count[2] = bx;
  e.count[3] = by;
  e.buttons = buttons;
  return e;
}

std::string host_script_text(const std::vector<HostScriptEvent>& events, const std::string& comment) {
  std::string text;
  if (!comment.empty()) text += "# " + comment + "\n";
  for (const HostScriptEvent& e : events) {
    text += std::to_string(e.ms);
    switch (e.device) {
      case HostScriptEvent::MOUSE:
        text += " mouse " + std::to_string(e.dx) + " " + std::to_string(e.dy) + " " + std::to_string(e.buttons);
        break;
      case HostScriptEvent::KEY: {
        char key[24];
        // The longest result, such as " key 0xE048 1", is 13 characters and the terminator, so it
        // fits the 24.
        std::snprintf(key, sizeof key, " key 0x%X %d", e.code, e.down ? 1 : 0);
        text += key;
        break;
      }
      case HostScriptEvent::STICK:
        text += " stick";
        // All four counts are printed, the -1 of an absent axis too, so the buttons stay the last
        // of five numbers.
        for (int32_t c : e.count) {
          text += ' ';
          text += std::to_string(c);
        }
        text += ' ';
        text += std::to_string(e.buttons);
        break;
    }
    text += "\n";
  }
  return text;
}
