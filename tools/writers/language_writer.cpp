/*
 * Builds the English table of game texts by number and prints such a table as text, one line per
 * entry: the number, a space and the quoted string. The number is what identifies a text, so
 * wording can change freely but moving an entry gives its words to another number. The numbering
 * has gaps, and a number without an entry gets no line.
 */
#include "tools/writers/language_writer.h"

#include "tools/writers/title_writer.h"

std::string language_text(const LanguageTexts& texts) {
  std::string out;
  for (const auto& [index, text] : texts) {
    out += std::to_string(index);
    out += " \"";
    for (char c : text) {
      // A line break needs its own case: a backslash put before the raw character would still
      // split the entry over two lines.
      if (c == '\n') {
        out += "\\n";
      } else if (c == '"' || c == '\\') {
        // The backslash is escaped as well as the quote, so that a backslash followed by n in a
        // text stays distinct from an escaped line break.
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
  // Message lines: 36 characters at most, so that a line fits a 320-pixel
  // screen in the 8-pixel game font with a margin.
  t[1] = "Special weapon caught";
  // Pickup names, one per pickup row (ammunition first, then the pockets).
  const char* pickups[28] = {"Plasma rounds",  "Sonic rounds",     "Homing missiles", "Multi missiles",
                             "Scatter shot",   "Cannon shells",    "Mines",           "Special weapon",
                             "Nuke",           "Shield",           "Full repair",     "Freeze",
                             "Fuel",           "Attractor",        "Repeller",        "Beacon",
                             "Serum",          "Turret",           "Gate key",        "Glider",
                             "Bridge",         "Nuke detonator",   "Nuke power unit", "Save crystal",
                             "Invulnerability", "Whole map",       "Ammunition cache", "Fuel tank"};
  // Row 0 lands on 2 and row 27 on 29, so the array's order decides the numbers. The list must
  // keep all 28 names: a shorter one would leave null pointers, which a string cannot be assigned
  // from.
  for (int32_t i = 0; i < 28; ++i) t[2 + i] = pickups[i];
  t[31] = "Warning: a new wave is coming";
  t[32] = "Warning: the mothership is coming";
  t[33] = "Passenger aboard";
  t[34] = "Passenger aboard";
  t[35] = "Sick passenger aboard";
  // Numbers may share their wording, as 36 to 38 do here, yet each needs its own entry.
  t[36] = "The craft is full";
  t[37] = "The craft is full";
  t[38] = "The craft is full";
  t[39] = "Fuel leak! Find a fuel tank";
  t[40] = "The pick-up winch is jammed";
  t[41] = "The exit gate opens";
  t[42] = "The exit is shut: bring a gate key";
  // The number comes before the word, and a rewording must keep that order because printf-style
  // arguments go by position. The line limit applies to the filled-in text: 12 and "people" make
  // this one 32 characters long.
  t[43] = "Infection! %d %s turned away";
  t[44] = "%d %s brought home";
  t[45] = "person";
  t[46] = "people";
  const char* colours[8] = {"White", "Red", "Green", "Blue", "Yellow", "Purple", "Orange", "Magenta"};
  for (int i = 0; i < 8; ++i) t[47 + i] = colours[i];
  const char* teams[8] = {" (Hawks)", " (Owls)", " (Kites)", " (Ravens)",
                          " (Swifts)", " (Falcons)", " (Herons)", " (Larks)"};
  // The leading space lets a team name follow a colour directly, as in "White (Hawks)". Colour i
  // is at 47 + i and team i at 56 + i, so 55 stays unset between them.
  for (int i = 0; i < 8; ++i) t[56 + i] = teams[i];
  t[64] = "%s brought down %s";
  t[65] = "%s flew into the ground";
  t[66] = "%s was lost to the enemy";
  t[67] = "Thalwick - the rescue flight\n";
  t[68] = "Thalwick cannot start: no display, timer or memory for it.\n";
  t[69] = "Thalwick cannot take over the keyboard.\n";
  t[70] = "No IPX network driver is loaded.";
  t[71] = "The network session's socket cannot be opened.";
  t[72] = "The network address cannot be read.";
  t[73] = "The network cannot listen for messages.";
  t[74] = "Looking for a host";
  // The stage screen.
  t[75] = "Nobody";
  t[76] = "Score";
  t[77] = "Level score";
  t[78] = "Time bonus";
  t[79] = "Rescue bonus";
  t[80] = "Health bonus";
  t[81] = "Pilot";
  t[83] = "Best pilots";
  t[84] = "Results";
  t[85] = "%s takes the weapons";
  // Game keys.
  t[86] = "Radar zoom in";
  t[87] = "Radar zoom out";
  t[90] = "Camera follows shots";
  t[91] = "Camera stays on the craft";
  t[92] = "Shadows on";
  t[93] = "Shadows off";
  t[94] = "Panels on";
  t[95] = "Panels off";
  t[98] = "Paused: press pause to go on";
  t[99] = "Target lock off";
  t[100] = "Target locked";
  // Why the exit stays shut.
  t[101] = "Mend the fuel leak before you leave";
  t[102] = "Find the nuke detonator first";
  t[103] = "Find the nuke power unit first";
  t[104] = "Level cleared: fly to the exit";
  t[105] = "Passenger set down";
  t[106] = "Passenger set down";
  t[107] = "Sick passenger set down";
  t[155] = "Your flight is over";
  t[156] = "Fly again? Y or N";
  t[157] = "People saved";
  t[158] = "Too many lost: save the rest!";
  t[159] = "Type a message";
  t[160] = "yes";
  t[162] = "Waiting for the other pilots";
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
  // Key names fit the key list's five-character column.
  t[177] = "L Btn";
  t[178] = "M Btn";
  t[179] = "R Btn";
  // Fills 180 to 183 with "Joy 1" to "Joy 4", five characters each; a fifth pass would run into
  // 184.
  for (int i = 0; i < 4; ++i) t[180 + i] = "Joy " + std::to_string(i + 1);
  t[184] = "Pilot";
  t[202] = "The world is saved: fly home";
  t[203] = "No one can land here";
  t[213] = "Arm the nuke before you leave";
  t[214] = "Bring the nuke's parts first";
  t[219] = "has left the game";
  t[220] = "Message sent";
  t[221] = "Thalwick cannot open the display (is a mouse driver present?).\n";
  t[222] = "Craft destroyed";
  t[223] = "Waiting for the network";
  // This entry and the next read as one sentence, as do 226 and 227, so reword each pair together.
  t[224] = "The first team to reach the kill limit";
  t[225] = "wins the game";
  t[226] = "Rescue the people together";
  t[227] = "and bring them home";
  t[230] = "Press a key to fly";
  // The table already holds the entries above when it is passed on, so the order matters if a
  // number is ever set on both sides.
  title_texts_add(t);
  return t;
}
