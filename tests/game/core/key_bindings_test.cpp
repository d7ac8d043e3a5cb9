/*
 * Checks the global table key_bindings, which holds an action value for an input code, through the
 * functions that fill, change and search it. The three table tests refill it with
 * keybind_set_defaults first, because edits made by one test would otherwise reach the next. The
 * key name test leaves the table alone and only passes a buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/core/input.h"
#include "game/core/settings.h"

namespace {

TEST(KeyBindings, DefaultsFromTheTable) {
  keybind_set_defaults();
  struct Entry {
    int code;
    int value;
  };
  const Entry entries[] = {{1, 29},   {17, 29},   {256, 29},  {163, 30}, {18, 31},  {165, 32}, {2, 37},
                           {257, 37}, {9, 0x97},  {27, 0xA7}, {48, 0xBB}, {49, 0xB2}, {57, 0xBA}, {112, 0xA8},
                           {121, 0xB1}, {122, 0}, {191, 0xBC}, {88, 15},  {3, 0},    {258, 0},  {69, 61}};
  for (const Entry& e : entries) EXPECT_EQ(key_bindings[e.code], e.value) << e.code;
}

TEST(KeyBindings, AssignClearsTheOldCodeAndRefusesFixedEntries) {
  keybind_set_defaults();
  // Codes 1, 17 and 256 all hold 29 here. The assignment clears 17 and overwrites the 15 that code
  // 88 held.
  EXPECT_EQ(keybind_assign(29, 88, 0), 1);
  EXPECT_EQ(key_bindings[17], 0) << "Ctrl, found first outside the button ranges";
  EXPECT_EQ(key_bindings[88], 29);
  EXPECT_EQ(key_bindings[1], 29) << "the mouse button keeps its binding";
  EXPECT_EQ(keybind_assign(30, 68, 0), 0) << "D is fixed";
  EXPECT_EQ(key_bindings[68], 0x80 | 3);
  EXPECT_EQ(keybind_assign(30, 260, 0), 0) << "outside the table";
  EXPECT_EQ(keybind_assign(30, -1, 0), 0);
}

TEST(KeyBindings, FindCodeSearchOrderByKind) {
  keybind_set_defaults();
  // With 29 at codes 1, 17 and 256, the kind alone decides which of the three is returned.
  EXPECT_EQ(keybind_find_code(29, 0), 17);
  EXPECT_EQ(keybind_find_code(29, 1), 256);
  EXPECT_EQ(keybind_find_code(29, 2), 1);
  EXPECT_EQ(keybind_find_code(37, 2), 2);
  // An action bound only to a mouse button is not found with kind 0.
  for (int c = 0; c < kKeyBindingCount; ++c) key_bindings[c] = 0;
  key_bindings[4] = 12;
  EXPECT_EQ(keybind_find_code(12, 0), -1);
  EXPECT_EQ(keybind_find_code(12, 2), 4);
}

TEST(KeyBindings, KeyNames) {
  char b[16];
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {{53, "5"}, {65, "A"}, {200, "\n"}, {123, "F12"}, {112, "F1"}, {8, "<-"},
                        {186, ";"}, {192, "'"}, {219, "["}, {220, "\\"}, {221, "]"}, {222, "#"}};
  for (const Case& c : cases) EXPECT_EQ(std::string(keybind_key_name(c.code, b)), c.name) << c.code;
}

}  // namespace
