#include "tools/writers/language_writer.h"

#include "tools/writers/title_writer.h"

std::string language_text(const LanguageTexts& texts) {
  std::string out;
  for (const auto& [index, text] : texts) {
    out += std::to_string(index);
    out += " \"";
    for (char c : text) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else {
        out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

LanguageTexts language_texts_english() {
  LanguageTexts t;
  const char* colours[8] = {"White", "Red", "Green", "Blue", "Yellow", "Purple", "Orange", "Magenta"};
  for (int i = 0; i < 8; ++i) t[47 + i] = colours[i];
  const char* teams[8] = {" (Hawks)", " (Owls)", " (Kites)", " (Ravens)",
                          " (Swifts)", " (Falcons)", " (Herons)", " (Larks)"};
  for (int i = 0; i < 8; ++i) t[56 + i] = teams[i];
  t[64] = "%s brought down %s";
  t[65] = "%s flew into the ground";
  t[66] = "%s was lost to the enemy";
  t[67] = "Thalwick - the rescue flight\n";
  t[68] = "Thalwick cannot start: no display, timer or memory for it.\n";
  t[69] = "Thalwick cannot take over the keyboard.\n";
  t[164] = "Up";
  t[165] = "Down";
  t[166] = "Left";
  t[167] = "Right";
  t[168] = "Esc";
  t[169] = "Enter";
  t[170] = "Space";
  t[171] = "Tab";
  t[172] = "Ctrl";
  t[173] = "Shift";
  t[174] = "Alt";
  t[175] = "Home";
  t[176] = "End";
  t[177] = "Mouse L";
  t[178] = "Mouse M";
  t[179] = "Mouse R";
  for (int i = 0; i < 4; ++i) t[180 + i] = "Stick " + std::to_string(i + 1);
  t[184] = "Pilot";
  t[162] = "Waiting for the other pilots";
  t[221] = "Thalwick cannot open the display (is a mouse driver present?).\n";
  t[224] = "The first team to reach the kill limit";
  t[225] = "wins the game";
  t[226] = "Rescue the people together";
  t[227] = "and bring them home";
  t[230] = "Press a key to fly";
  title_texts_add(t);
  return t;
}
