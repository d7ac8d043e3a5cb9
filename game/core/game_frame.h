// Screen state 2, the game being played: its init (the 3D viewport), its
// frame (`game_frame`: music, the rescue warning, pause and fades, warning
// sounds, the level's goal and the sequence that ends it, animated and
// procedural textures, lightning, the network step, the update of every
// object in the fixed frame order, the camera and the picture), the
// per-level reset of its counters and the state that ties them together.
#pragma once

#include <cstdint>

#include "game/core/proctex.h"
#include "zt/core/vector.h"

struct GameObject;
struct ZtRaster;

// The game screen's per-level counters (cleared by level_reset, except the
// surplus humans, which the level loader keeps and resets). The hoop list is
// the level's (`level_hoops`).
struct MissionState {
  int32_t humans_saved;
  int32_t humans_lost;
  int32_t mission_phase;   // 0 normal, 1 minimum out of reach, 2 all-out attack, 3 its last wave launched
  int32_t level_done;      // non-zero once the level's goal is met
  float end_time;          // game clock of the ending sequence
  float next_warning_time; // earliest game clock of the next warning sound
  int32_t active_enemies;
  int32_t bosses_launched;
  int32_t bosses_destroyed;
  int32_t creatures_killed;
  float last_texture_step;
  ZtVector exit_camera_point;  // where the level-exit view looks
  int32_t surplus_humans;  // rescued beyond the minimum in the world's earlier levels
};
extern MissionState mission;

// The human nearest the local craft this frame and its squared distance;
// cleared just before the humans' updates.
extern GameObject* nearest_human;
extern float nearest_human_d2;
// Game clock until which the attack music plays.
extern float combat_time;
// The level music and attack loop events (started by level loading), -1 none.
extern int32_t music_event;
extern int32_t attack_event;
// The climb input's rate of change while the craft is on the ground (set by
// the game screen's climb keys), per time unit.
extern float climb_rate;
// One mark per procedural texture: drawn this frame.
extern uint8_t proctex_marks[kProcTexMax];

// The 3D view's rectangle (written by game_state_init) and its change count.
struct ViewRect {
  int32_t x, y, width, height;
  int32_t changes;
};
extern ViewRect view_rect;

// Language strings and sounds of the game frame.
enum : int32_t {
  kStringRescueWarning = 158,
  kStringCraftRemoved = 222,
  kStringExitLevel5 = 101,
  kStringExitNoDetonator = 102,
  kStringExitNoPowerUnit = 103,
  kStringExitLevel = 104,
  kStringExitFinal = 202,
  kStringExitNoNuke = 213,
  kStringExitNothing = 214,
  kSoundRescueWarning = 100,
  kSoundCraftRemoved = 70,
  kSoundLowHealth = 69,
  kSoundLowEnergy = 68,
};

void game_state_init(int32_t x, int32_t y, int32_t w, int32_t h);
void game_state_frame();
// One frame of play; with draw 0 the world advances without drawing.
void game_frame(int32_t draw);
void level_reset();
void game_set_paused(int32_t flag);
void proctex_mark_visible(ZtRaster* raster);
int32_t quit_after_video();
int32_t play_closing_video();
int32_t outro_done();
void hook_list_reset();
