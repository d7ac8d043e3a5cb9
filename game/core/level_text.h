// Helpers of the level description reader that work on text alone: the
// line scanner with its kept value registers, word matching against name
// tables, and the lookup tables of creature, boss, pickup and building
// names. The parse (level_file.cpp) and its tests share them.
#pragma once

#include <cstdint>

// A name table entry: the word matches when its first n characters equal
// the entry's (the entry's NUL counts as a character when n passes it).
struct LevelName {
  const char* text;
  int32_t n;
  bool ignore_case;
};

// Index of the first entry in table[0..count) that the word matches, or -1.
int32_t level_name_match(const LevelName* table, int32_t count, const char* word);

// The value registers of the parse. A conversion that fails leaves its
// register as it was, so a key line that does not match its format leaves
// the values last read into the same places (all 0 when the parse starts).
struct LevelScan {
  int32_t ints[5];
  double reals[3];
  char word[12];  // the last %s word, at most 11 characters
  char word2[12];
};

// Matches line against fmt the way the C scanners do, for the directives
// the level lines use: literal characters, blanks (any run of white space,
// also none), %d (32-bit, range checked), %lf (finite doubles only) and %s
// (one blank-delimited word, cut at 11 characters). Each conversion goes
// into the next register of its kind (ints, reals, then word and word2).
// Stops at the first mismatch; returns the number of conversions made.
int32_t level_scan(LevelScan* scan, const char* line, const char* fmt);

// True when text begins with prefix, compared on prefix's length.
bool level_text_begins(const char* text, const char* prefix, bool ignore_case);

// Kinds from names; -1 (or kLevelKindNone) when nothing matches.
constexpr int32_t kLevelKindNone = -100;
int32_t level_creature_kind(const char* word);  // 0..6 or kLevelKindNone
int32_t level_boss_kind(const char* word);      // -1..5 or kLevelKindNone

// What the building table sets for one name. A dash in the table (leave the
// value unchanged) is kKeep.
constexpr int32_t kKeep = -0x7FFFFFFF;
enum BuildingExtra : int32_t {
  kBuildingPlain = 0,
  kBuildingHoop,         // appended to the hoop list
  kBuildingLaboratory,   // becomes the level's laboratory
  kBuildingBaseCentre,   // reads the base area block
  kBuildingBaseGun,      // mounted on the next structure record
};
enum BuildingHeight : int32_t {
  kHeightFixed = 0,      // the table's height
  kHeightGroundPlus,     // ground height at (x, z) plus the table's height
  kHeightRandom,         // 2.0 + 2.0 x random unit
};
struct BuildingSetup {
  int32_t type_bit;
  int32_t model;     // kKeep: unchanged
  int32_t strength;  // kKeep: unchanged
  float height;
  BuildingHeight height_rule;
  BuildingExtra extra;
};
// The setup of a building name in world w (level_world_number). A name that
// matches nothing gives type 128, height -4.0, model and strength kept.
BuildingSetup level_building_setup(const char* word, int32_t world);
