// Text helpers of the level description reader: the scanner, name matching
// and the name tables.

#include "game/core/level_text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/core/level_file.h"

namespace {

// NUL is not blank, so the loops that skip blanks stop at the end of a text without a check of
// their own.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ASCII letters only; other bytes pass unchanged whatever the locale, also where char is signed
// and the byte is negative.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// strncmp over n characters, stopping after a NUL common to both.
bool names_equal(const char* a, const char* b, int32_t n, bool ignore_case) {
  for (int32_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (ignore_case) {
      x = lower(x);
      y = lower(y);
    }
    // A text shorter than n fails here when its NUL meets a letter: "rig" against "rig1" over 4
    // characters differs at index 3, so neither text is read past its end.
    if (x != y) return false;
    // A length that counts the NUL asks for the whole word: "dragon" with n 7 matches at index 6,
    // "dragons" does not.
    if (x == 0) return true;
  }
  return true;
}

}  // namespace

// The first matching entry wins, so the order of a table decides between names that begin alike.
int32_t level_name_match(const LevelName* table, int32_t count, const char* word) {
  for (int32_t i = 0; i < count; ++i)
    if (names_equal(word, table[i].text, table[i].n, table[i].ignore_case)) return i;
  return -1;
}

// A text shorter than the prefix fails at its NUL; an empty prefix begins any text.
bool level_text_begins(const char* text, const char* prefix, bool ignore_case) {
  return names_equal(text, prefix, static_cast<int32_t>(std::strlen(prefix)), ignore_case);
}

// p walks the line while fmt walks the format, and each kind of register has its own counter: "%s
// %d %lf %d" fills word, ints[0], reals[0] and ints[1]. Nothing is cleared first, so only the
// returned count tells fresh values from kept ones.
int32_t level_scan(LevelScan* scan, const char* line, const char* fmt) {
  const char* p = line;
  int32_t made = 0, next_int = 0, next_real = 0, next_word = 0;
  while (*fmt) {
    // "a %d" thus matches "a7" as well as "a   7".
    if (is_blank(*fmt)) {
      while (is_blank(*fmt)) ++fmt;
      while (is_blank(*p)) ++p;
      continue;
    }
    // Literals are compared with their case and do not count as conversions: "x=%d" against "y=5"
    // returns 0.
    if (*fmt != '%') {
      if (*p != *fmt) return made;
      ++p;
      ++fmt;
      continue;
    }
    ++fmt;
    while (is_blank(*p)) ++p;
    // A line that ends early gives the count of the values it did hold.
    if (*p == 0) return made;
    if (fmt[0] == 'd') {
      ++fmt;
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(p, &end, 10);
      // long is 32 or 64 bits wide by platform: errno catches what does not fit long, the
      // comparisons what fits long but not int32_t. Returning before the store is what keeps the
      // old register value.
      if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return made;
      // A sixth integer is still parsed and counted, but has no register to go to.
      if (next_int < 5) scan->ints[next_int++] = static_cast<int32_t>(v);
      p = end;
    } else if (fmt[0] == 'l' && fmt[1] == 'f') {
      fmt += 2;
      char* end = nullptr;
      errno = 0;
      double v = std::strtod(p, &end);
      // strtod takes "inf" and "nan" without a range error, so they need the finite test.
      if (end == p || errno == ERANGE || !std::isfinite(v)) return made;
      if (next_real < 3) scan->reals[next_real++] = v;
      p = end;
    } else if (fmt[0] == 's') {
      ++fmt;
      // The first word goes to word, every later one to word2.
      char* out = next_word == 0 ? scan->word : scan->word2;
      int32_t n = 0;
      while (*p && !is_blank(*p)) {
        // Characters over the limit are passed over, so the next directive starts behind the whole
        // word. kLevelWordMax must stay below the registers' 12 bytes, because the NUL goes to
        // out[n].
        if (n < kLevelWordMax) out[n++] = *p;
        ++p;
      }
      out[n] = 0;
      ++next_word;
    } else {
      return made;
    }
    ++made;
  }
  return made;
}

// Behind the last word this returns the empty text at the NUL, not null. A text that starts with a
// blank loses only its blanks.
const char* level_file_skip_word(const char* text) {
  while (*text && !is_blank(*text)) ++text;
  while (is_blank(*text)) ++text;
  return text;
}

namespace {

// The row number is the kind: "pter" is 0, "fighter" 6. A row put in between renumbers those after
// it, and the count in level_creature_kind must follow the table.
const LevelName kCreatureNames[] = {
    {"pter", 4, true},  {"wasp", 4, true},    {"bat", 3, true},     {"mosq", 4, true},
    {"eagle", 5, true}, {"dragon", 7, true},  {"fighter", 7, true},
};

// The kind is the row number less one: "none" gives -1, "boss1" 0 and "boss6" 5.
const LevelName kBossNames[] = {
    {"none", 4, true},  {"boss1", 5, true}, {"boss2", 5, true}, {"boss3", 5, true},
    {"boss4", 5, true}, {"boss5", 5, true}, {"boss6", 5, true},
};

// Two words may share a bit: "nukedet" and "bombdet" both give 0x1000000.
struct PickupWord {
  LevelName name;
  uint32_t bit;
};
// Longer words before the words they begin with ("nukedet" before "nuke").
const PickupWord kPickupWords[] = {
    {{"plasma", 6, true}, 0x1},           {{"sonic", 5, true}, 0x2},
    {{"multim", 6, true}, 0x4},           {{"homingm", 7, true}, 0x8},
    {{"scatter", 7, true}, 0x10},         {{"cannon", 6, true}, 0x20},
    {{"mine", 4, true}, 0x40},            {{"special", 7, true}, 0x80},
    {{"nukedet", 7, true}, 0x1000000},    {{"nukepower", 9, true}, 0x2000000},
    {{"nuke", 4, true}, 0x100},           {{"shield", 6, true}, 0x200},
    {{"health", 6, true}, 0x400},         {{"invince", 7, true}, 0x8000000},
    {{"allmap", 6, true}, 0x10000000},    {{"fueltank", 8, true}, 0x40000000},
    {{"freeze", 6, true}, 0x800},         {{"fuel", 4, true}, 0x1000},
    {{"atron", 5, true}, 0x10000},        {{"rtron", 5, true}, 0x20000},
    {{"turret", 6, true}, 0x200000},      {{"save", 4, true}, 0x4000000},
    {{"gate", 4, true}, 0x100000},        {{"glider", 4, true}, 0x400000},
    {{"bridge", 6, true}, 0x800000},      {{"bombdet", 7, true}, 0x1000000},
    {{"bombpower", 9, true}, 0x2000000},  {{"serum", 4, true}, 0x80000},
};

// A building name with its setup and the models that replace setup.model in worlds 2 and 5.
struct BuildingRow {
  LevelName name;
  BuildingSetup setup;
  int32_t model_world2, model_world5;  // kKeep unless the model depends on the world
};

// Values for the ignore_case column: "PUMP" finds the ci row "pump", but "Bridge" does not find
// the cs row "bridge".
constexpr bool cs = false, ci = true;
// The common row: type bit 128, a fixed height and no extra step. Either number may be kKeep.
constexpr BuildingSetup plain(int32_t model, int32_t strength, float height = -4.0f) {
  return {128, model, strength, height, kHeightFixed, kBuildingPlain};
}

// Searched from the top, so a longer name must stand before one that begins it: "ropeend" before
// "rope", "m4pyra2" before "m4pyra", "m5rock14" before "m5rock1". The other way round, the longer
// row would never be reached.
const BuildingRow kBuildings[] = {
    {{"bridge", 6, cs}, {512, kKeep, 1000, -4.0f, kHeightFixed, kBuildingPlain}, kKeep, kKeep},
    {{"volcano", 5, cs}, {256, kKeep, 10000, -4.0f, kHeightFixed, kBuildingPlain}, kKeep, kKeep},
    {{"turret", 6, cs}, {16, 0, 30, -1.0f, kHeightFixed, kBuildingPlain}, kKeep, kKeep},
    {{"hoop", 4, cs}, {128, 0, 10000, 0.25f, kHeightGroundPlus, kBuildingHoop}, kKeep, kKeep},
    {{"pump", 4, ci}, plain(35, 500, -1.0f), kKeep, kKeep},
    {{"rig1", 4, ci}, plain(1, 500), kKeep, kKeep},
    {{"rig4", 4, ci}, plain(2, 500), kKeep, kKeep},
    {{"ropeend", 7, cs}, plain(kKeep, 10000, -2.0f), 28, 54},
    {{"rope", 4, cs}, plain(kKeep, 500, -2.0f), 29, 55},
    {{"m1bighut", 8, ci}, plain(10, 300), kKeep, kKeep},
    {{"m1flat", 6, ci}, plain(11, kKeep), kKeep, kKeep},
    {{"m1hut", 5, ci}, plain(12, 200), kKeep, kKeep},
    {{"m1shed", 6, ci}, plain(13, 300), kKeep, kKeep},
    {{"m1tower", 7, ci}, plain(14, 500), kKeep, kKeep},
    {{"m1town", 6, ci}, plain(15, 500), kKeep, kKeep},
    {{"m1rock12", 8, ci}, plain(16, 1000), kKeep, kKeep},
    {{"m1rock13", 8, ci}, plain(17, 1000), kKeep, kKeep},
    {{"m1rock7", 7, ci}, plain(18, 1000), kKeep, kKeep},
    {{"m1rock2", 7, ci}, plain(19, 1000), kKeep, kKeep},
    {{"m2build", 7, ci}, plain(20, 300), kKeep, kKeep},
    {{"m2edge", 6, ci}, plain(21, 400), kKeep, kKeep},
    {{"m2tower", 7, ci}, plain(22, 400), kKeep, kKeep},
    {{"m2town", 6, ci}, plain(23, 400), kKeep, kKeep},
    {{"m2win", 5, ci}, plain(24, 100), kKeep, kKeep},
    {{"m2rock11", 8, ci}, plain(25, 1000), kKeep, kKeep},
    {{"m2rock9", 7, ci}, plain(26, 1000), kKeep, kKeep},
    {{"m2tree", 6, ci}, plain(27, 100), kKeep, kKeep},
    {{"m3bighut", 8, ci}, plain(30, 300), kKeep, kKeep},
    {{"m3hut", 5, ci}, plain(31, 200), kKeep, kKeep},
    {{"m3tower", 7, ci}, plain(32, 500), kKeep, kKeep},
    {{"m3town", 6, ci}, plain(33, 500), kKeep, kKeep},
    {{"m3twin", 6, ci}, plain(34, 500), kKeep, kKeep},
    {{"m4arm", 5, ci}, plain(40, 500), kKeep, kKeep},
    {{"m4pyica", 7, ci}, plain(41, 500), kKeep, kKeep},
    {{"m4pyra2", 7, ci}, plain(43, 500), kKeep, kKeep},
    {{"m4pyra", 6, ci}, plain(42, 500), kKeep, kKeep},
    {{"m4tow", 5, ci}, plain(44, 500), kKeep, kKeep},
    {{"m5rock14", 8, ci}, plain(52, 10000), kKeep, kKeep},
    {{"m5rock15", 8, ci}, plain(53, 10000), kKeep, kKeep},
    {{"m5rock1", 7, ci}, plain(50, 10000), kKeep, kKeep},
    {{"m5rock7", 7, ci}, plain(51, 10000), kKeep, kKeep},
    {{"m6bunk", 6, ci}, plain(60, 500), kKeep, kKeep},
    {{"m6gen", 5, ci}, plain(61, 500), kKeep, kKeep},
    {{"m6lab", 5, ci}, {128, 62, 10000, -4.0f, kHeightFixed, kBuildingLaboratory}, kKeep, kKeep},
    {{"m6smatow", 8, ci}, plain(63, 500), kKeep, kKeep},
    {{"m6tow", 5, ci}, plain(64, 500), kKeep, kKeep},
    {{"basarial", 8, ci}, plain(80, 60), kKeep, kKeep},
    {{"basalion", 8, ci}, plain(81, 500), kKeep, kKeep},
    {{"bascent", 7, ci}, {128, 82, 500, -4.0f, kHeightFixed, kBuildingBaseCentre}, kKeep, kKeep},
    {{"bascor", 6, ci}, plain(83, 500), kKeep, kKeep},
    {{"basgun", 6, ci}, {16, 1, kKeep, -1.0f, kHeightFixed, kBuildingBaseGun}, kKeep, kKeep},
    {{"m7hoop", 6, ci}, {128, 70, 10000, 4.0f, kHeightFixed, kBuildingHoop}, kKeep, kKeep},
    {{"m7back", 6, ci}, plain(71, 10000, 4.0f), kKeep, kKeep},
    {{"m7end", 5, ci}, plain(72, 10000, 4.0f), kKeep, kKeep},
    {{"m7wingl", 7, ci}, plain(73, 2000, 4.0f), kKeep, kKeep},
    {{"m7wingr", 7, ci}, plain(74, 2000, 4.0f), kKeep, kKeep},
    {{"m7met1", 7, ci}, {4096, 75, 100, 0.0f, kHeightRandom, kBuildingPlain}, kKeep, kKeep},
    {{"m7met2", 7, ci}, {4096, 76, 80, 0.0f, kHeightRandom, kBuildingPlain}, kKeep, kKeep},
    {{"m7met3", 7, ci}, {4096, 77, 60, 0.0f, kHeightRandom, kBuildingPlain}, kKeep, kKeep},
    {{"m7met4", 7, ci}, {4096, 78, 40, 0.0f, kHeightRandom, kBuildingPlain}, kKeep, kKeep},
    {{"m7met5", 7, ci}, {4096, 79, 20, 0.0f, kHeightRandom, kBuildingPlain}, kKeep, kKeep},
};

}  // namespace

int32_t level_creature_kind(const char* word) {
  int32_t i = level_name_match(kCreatureNames, 7, word);
  return i < 0 ? kLevelKindNone : i;
}

// -1 is a real answer here, so an unknown word needs a value of its own.
int32_t level_boss_kind(const char* word) {
  int32_t i = level_name_match(kBossNames, 7, word);
  return i < 0 ? kLevelKindNone : i - 1;
}

// No row holds 0, so 0 means that no word matched.
uint32_t pickup_kind_bit(const char* word) {
  for (const PickupWord& p : kPickupWords)
    if (names_equal(word, p.name.text, p.name.n, p.name.ignore_case)) return p.bit;
  return 0;
}

// Works on a copy of the row, so a world's model never changes the table. "rope" gives model 29 in
// world 2, 55 in world 5 and kKeep in the others.
BuildingSetup level_building_setup(const char* word, int32_t world) {
  for (const BuildingRow& row : kBuildings) {
    if (!names_equal(word, row.name.text, row.name.n, row.name.ignore_case)) continue;
    BuildingSetup s = row.setup;
    if (world == 2 && row.model_world2 != kKeep) s.model = row.model_world2;
    if (world == 5 && row.model_world5 != kKeep) s.model = row.model_world5;
    return s;
  }
  return {128, kKeep, kKeep, -4.0f, kHeightFixed, kBuildingPlain};
}
