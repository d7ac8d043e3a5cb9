// Settings ("thalwik.ini"), language texts (the ".rez" files), the paths of
// a language's own data, and the nine player names.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameObject;
struct PlayerCraft;
struct ZtStream;

struct GameSettings {
  int32_t difficulty = 1;       // 0..2
  int32_t input_device = 2;     // 0 keyboard, 1 joystick, 2 mouse
  uint8_t sky_on = 1;
  uint8_t shadows_on = 0;
  uint8_t detail_level = 3;     // 0..5
  int32_t music_volume = 95;    // 0..127
  int32_t effects_volume = 127; // 0..127
  uint8_t net_no_enemies = 0;
  int32_t net_game_kind = 0;    // 1: the game ends at the kill limit
  int32_t kill_limit = 5;       // 5..30
  int32_t screen_width = 320;   // 320 or 640
  float gamma = 1.3f;
  int32_t language = 1;         // 1..5
  char video_folder[128] = "video";
  int32_t high_quality_video = 0;
};
extern GameSettings game_settings;

// Values the settings read resets besides the file's.
extern float view_size_factor;
extern int32_t net_smoothing;
// The view parameters the detail level sets.
struct ViewDetail {
  int32_t near_radius = 4;
  int32_t middle_radius = 6;
  float view_distance = 8.0f;
  int32_t near_texture_mode = 2;
};
extern ViewDetail view_detail;

int32_t settings_read();
int32_t settings_write();
int32_t settings_apply();
// One line of the section (the eight forms in order); 1 when it was a name
// line that was taken. Exposed for the fuzz target.
int32_t settings_line(const char* line);
// The settings file's text (what settings_write writes).
size_t settings_text(char* out, size_t size);

// Language texts.
constexpr int32_t kLanguageStrings = 300;
extern const char* language_strings[kLanguageStrings];
// Language string n (empty for any n outside 0..299).
const char* language_string(int32_t n);
int32_t language_load(int32_t language);
int32_t language_free();
int32_t language_current();
void language_strings_clear();
int32_t language_key_code(int32_t index);
// Parses .rez text: with `out` null, counts the bytes needed; else stores
// every accepted string into out (size bytes) and points its entry there.
// Answers the byte count.
size_t rez_parse(const char* text, size_t size, char* out, size_t out_size);
// The track selection word of the loaded language for the video player.
uint32_t language_track_word();

char* language_path(const char* folder, const char* name);
char* video_path(const char* name);
char* path_in_folder(const char* folder, const char* name);
// Appends "\" and the name to the folder text of `size` bytes in place.
char* path_append(char* folder, size_t size, const char* name);
char* language_folder_name(char* out);
char* language_folder_append(char* folder, size_t size);
ZtStream* language_stream_open(int32_t access);
void language_stream_close(ZtStream* stream);
int32_t videos_probe();
extern int32_t videos_available;
char* text_squeeze_blanks(char* out, char* in);

// Formats a language string with at most two text arguments substituted for
// its "%s" directives, bounded by the buffer; every other '%' is copied as it
// is (a language file never supplies a format).
char* text_format(char* out, size_t size, const char* format, const char* a, const char* b);

// Player names: slots 0..7 the players, 8 the local name.
constexpr int32_t kNameSlots = 9;
constexpr int32_t kNameLength = 16;
extern char player_names[kNameSlots][32];
void player_names_reset();
void player_name_set(int32_t slot, const char* name);
char* player_name_raw(const PlayerCraft* player, char* out);
char* player_name_display(const PlayerCraft* player, char* out);
char* player_name_full(const PlayerCraft* player, char* out);
void kill_message(PlayerCraft* victim, GameObject* killer);
