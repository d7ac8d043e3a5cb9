// Key codes to game actions, their defaults and display names.
#include <cstdio>

#include "game/core/input.h"
#include "game/core/settings.h"

// Maps each key code to one action byte, so code to action is a plain index while action to code
// needs a scan. The table holds zeros until keybind_set_defaults fills it; keybind_assign then
// moves an action by asking keybind_find_code for its present code and clearing that entry.
// Display names come from the code alone and do not depend on the table.
uint8_t key_bindings[kKeyBindingCount];

namespace {

struct DefaultBinding {
  int16_t code;
  uint8_t action;
  bool fixed;
};

// One action may sit on several codes: 29 is on 1, 17 and 256. Actions must stay below 128,
// because bit 7 of the stored byte is the fixed flag.
constexpr DefaultBinding kDefaults[] = {
    {1, 29, false},   {17, 29, false},  {256, 29, false}, {163, 30, false}, {18, 31, false},
    {165, 32, false}, {38, 33, false},  {40, 34, false},  {37, 35, false},  {39, 36, false},
    {2, 37, false},   {16, 37, false},  {161, 37, false}, {257, 37, false}, {220, 38, false},
    {9, 23, true},    {13, 24, false},  {27, 39, true},   {32, 22, false},  {35, 19, false},
    {36, 18, false},  {48, 59, true},   {66, 1, false},   {67, 2, false},   {68, 3, true},
    {69, 61, false},  {70, 4, false},   {72, 5, true},    {75, 16, false},  {76, 6, false},
    {77, 7, true},    {78, 11, true},   {80, 9, true},    {81, 10, false},  {82, 12, true},
    {83, 13, true},   {84, 14, false},  {87, 17, false},  {88, 15, false},  {89, 8, false},
    {187, 28, true},  {188, 20, true},  {189, 27, true},  {190, 21, true},  {191, 60, true},
    {219, 25, false}, {221, 26, false},
};

bool in_buttons(int32_t code) { return (code >= 1 && code <= 4) || (code >= 256 && code <= 259); }

// Both ends are inclusive and the lowest matching code wins. The mask lets fixed entries match
// too; -1 means no match.
int32_t search(int32_t action, int32_t first, int32_t last, bool skip_buttons) {
  for (int32_t code = first; code <= last; ++code) {
    if (skip_buttons && in_buttons(code)) continue;
    if ((key_bindings[code] & 0x7F) == action) return code;
  }
  return -1;
}

}  // namespace

void keybind_set_defaults() {
  for (uint8_t& b : key_bindings) b = 0;
  for (const DefaultBinding& d : kDefaults)
    key_bindings[d.code] = static_cast<uint8_t>(d.action | (d.fixed ? kKeyBindingFixed : 0));
  // Codes 49..57 get actions 50..58; code 48 has its own entry in kDefaults.
  for (int32_t digit = 1; digit <= 9; ++digit)
    key_bindings[48 + digit] = static_cast<uint8_t>((49 + digit) | kKeyBindingFixed);
  for (int32_t f = 0; f < 10; ++f) key_bindings[112 + f] = static_cast<uint8_t>((40 + f) | kKeyBindingFixed);
}

int32_t keybind_assign(int32_t action, int32_t code, int32_t kind) {
  // Codes outside the table name no key.
  if (code < 0 || code >= kKeyBindingCount) return 0;
  if (key_bindings[code] & kKeyBindingFixed) return 0;
  // Looked up before the new entry is written, or the scan could return the new code itself.
  const int32_t old = keybind_find_code(action, kind);
  // Releases at most one old code, so other codes of the same action keep it. An old of -1 fails
  // both tests and nothing is cleared.
  if ((old == 0 && code == 0) || (old >= 1 && old <= 259 && code >= 1 && code <= 259)) key_bindings[old] = 0;
  key_bindings[code] = static_cast<uint8_t>(action & 0x7F);
  return 1;
}

// Kind 1 prefers stick buttons and kind 2 mouse buttons; both fall back to the keyboard codes.
// With the defaults, action 29 gives 256, 1, or 17 for another kind.
int32_t keybind_find_code(int32_t action, int32_t kind) {
  int32_t found = -1;
  if (kind == 1) found = search(action, 256, 259, false);
  if (kind == 2) found = search(action, 1, 4, false);
  if (found < 0) found = search(action, 0, 259, true);
  return found;
}

char* keybind_key_name(int32_t code, char* buffer) {
  // Stays as the result for a code without a name, such as 3.
  std::snprintf(buffer, 16, "\n");
  const auto text = [&](int32_t n) { std::snprintf(buffer, 16, "%s", language_string(n)); };
  if ((code >= 65 && code <= 90) || (code >= 48 && code <= 57)) {
    std::snprintf(buffer, 16, "%c", code);
  } else if (code >= 112 && code <= 123) {
    std::snprintf(buffer, 16, "F%d", code - 111);
  } else if (code == 8) {
    std::snprintf(buffer, 16, "<-");
  } else if (code >= 186 && code <= 192) {
    static const char* const kPunct[] = {";", "=", ",", "-", ".", "/", "'"};
    std::snprintf(buffer, 16, "%s", kPunct[code - 186]);
  } else if (code == 219) {
    std::snprintf(buffer, 16, "%s", language_current() == 2 ? "^" : "[");
  } else if (code == 220) {
    std::snprintf(buffer, 16, "\\");
  } else if (code == 221) {
    std::snprintf(buffer, 16, "%s", language_current() == 2 ? "$" : "]");
  } else if (code == 222) {
    std::snprintf(buffer, 16, "#");
  } else {
    switch (code) {
      case 38: text(164); break;
      case 40: text(165); break;
      case 37: text(166); break;
      case 39: text(167); break;
      case 27: text(168); break;
      case 13: text(169); break;
      case 32: text(170); break;
      case 9: text(171); break;
      case 17: case 163: text(172); break;
      case 16: case 161: text(173); break;
      case 18: case 165: text(174); break;
      case 36: text(175); break;
      case 35: text(176); break;
      case 1: text(177); break;
      case 4: text(178); break;
      case 2: text(179); break;
      case 256: case 257: case 258: case 259: text(180 + code - 256); break;
      default: break;
    }
  }
  return buffer;
}
