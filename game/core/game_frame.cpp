// The game screen: its init, the game frame, the per-level reset, pause,
// procedural texture marks, the end-of-game video callbacks and the level's
// start of the types' target filters.
#include "game/core/game_frame.h"

#include <cmath>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/video_state.h"
#include "game/core/weapons.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/creatures/boss_record.h"
#include "game/creatures/factoryship_record.h"
#include "game/creatures/lightning_record.h"
#include "game/creatures/scorpion_record.h"
#include "game/creatures/soldier_record.h"
#include "game/net/net.h"
#include "game/objects/collectable_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/objects/structure_record.h"
#include "zt/core/texture.h"

// Advances play by one frame in a fixed order: warnings, fades and pause, the level's goal and
// ending, textures, lightning, network, object updates, then camera and picture. The goal step
// sets level_done; in single play the ending step then shows the exit message, waits for the
// craft's exit_flight and times the closing sequence from end_time. Drawing marks procedural
// textures, and the next frame steps the marked ones. level_reset empties the grid's object lists,
// so it has to run before a level's objects are linked into the grid.
MissionState mission;
GameObject* nearest_human = nullptr;
float nearest_human_d2 = 16.0f;
float combat_time = 0.0f;
int32_t music_event = -1;
int32_t attack_event = -1;
float climb_rate = 0.0f;
uint8_t proctex_marks[kProcTexMax];
ViewRect view_rect;

using world_math::position_of;

namespace {

constexpr int32_t kFinalLevel = 18;
constexpr int32_t kExitHoops = 5;  // the level ending uses the first five hoops
constexpr uint32_t kNukeDetonator = 0x1000000;
constexpr uint32_t kNukePowerUnit = 0x2000000;
// Item slot 9's entries in the craft's held list (after 2+2+1+5+1+2+2+5+2).
constexpr int32_t kSlot9First = 22;

// A player number out of range falls back to the first craft, so the result is never null.
PlayerCraft* local_craft() {
  int32_t p = session.local_player;
  if (p < 0 || p >= kPlayerCount) p = 0;
  return &player_pool[p];
}

void show_local(int32_t string, float duration, int32_t sound) {
  net_message_line_show(session.local_player, language_string(string), duration, sound);
}

void set_state(GameObject* o, int32_t state) {
  if (o->handlers.set_state) o->handlers.set_state(o, state);
}

void killed(GameObject* o) {
  if (o->handlers.killed) o->handlers.killed(o);
}

// State 0 counts as gone, so a pool with no ship in use also answers true.
bool all_ships_gone() {
  for (FactoryShip& ship : factoryship_pool) {
    if (ship.state != 0) return false;
  }
  return true;
}

// Reads at most two held entries of slot 9, even if the slot's count is higher, and compares the
// whole kind word rather than testing bits.
bool carries(const PlayerCraft* craft, uint32_t kind) {
  if (!craft->items) return false;
  int32_t n = craft->items->slot_counts[9];
  for (int32_t i = 0; i < n && i < 2; ++i) {
    const GameObject* o = craft->items->held[kSlot9First + i];
    if (o && o->type == kTypeCollectable && static_cast<const Collectable*>(o)->kind == kind)
      return true;
  }
  return false;
}

int32_t hoop_count() {
  int32_t n = level_hoops.count;
  if (n < 0) n = 0;
  return n < kExitHoops ? n : kExitHoops;
}

// A missing hoop reads as state 0, which makes all_hoops_open answer false.
int32_t hoop_state(const GameObject* hoop) { return hoop ? obj_state(hoop) : 0; }

// With no hoops in the level the loop finds nothing to object to and the answer is true.
bool all_hoops_open() {
  int32_t n = hoop_count();
  for (int32_t i = 0; i < n; ++i) {
    if (hoop_state(level_hoops.hoops[i]) != 5) return false;
  }
  return true;
}

// The difference is wrapped before squaring because the world joins at its edges. No root is
// taken, since the caller only compares two results.
float wrapped_distance_sq(const GameObject* a, const GameObject* b) {
  ZtVector d = position_of(a);
  ZtVector pb = position_of(b);
  d = {d.x - pb.x, d.y - pb.y, d.z - pb.z};
  world_wrap_delta(&d);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The point the level-exit view looks at: the middle of the first two hoops
// when the last hoop is farther from the craft than the first, else of the
// last two; with fewer hoops the pairs shrink, and without any the craft.
ZtVector exit_camera_point(const PlayerCraft* craft) {
  int32_t n = hoop_count();
  GameObject* const* h = level_hoops.hoops;
  if (n == 0 || !h[0]) return position_of(craft);
  // The first null hoop ends the list: lowering n to i also stops the loop. h[0] was checked
  // above, so n stays at least 1 and h[n - 1] is valid.
  for (int32_t i = 0; i < n; ++i) {
    if (!h[i]) n = i;
  }
  GameObject* a;
  GameObject* b;
  // With three hoops this picks 0 and 1, or else 2 and 1. With one hoop a and b are the same, and
  // the middle is that hoop.
  if (wrapped_distance_sq(h[n - 1], craft) > wrapped_distance_sq(h[0], craft)) {
    a = h[0];
    b = h[n > 1 ? 1 : 0];
  } else {
    a = h[n - 1];
    b = h[n > 1 ? n - 2 : 0];
  }
  ZtVector pa = position_of(a);
  ZtVector d = position_of(b);
  // The middle is found along the wrapped difference, because a plain average fails for a pair on
  // both sides of the edge. In a world 64 wide, x 63 and x 1 would average to 32, while a wrapped
  // difference of 2 gives 64, which wraps to 0.
  d = {d.x - pa.x, d.y - pa.y, d.z - pa.z};
  world_wrap_delta(&d);
  ZtVector mid = {pa.x + d.x * 0.5f, pa.y + d.y * 0.5f, pa.z + d.z * 0.5f};
  world_wrap_position(&mid);
  mid.y += h[0]->centre.y;
  return mid;
}

// The final level is done when no building of model 73 or 74 is left in state 1. Other levels end
// on the last wave being beaten, or on the human counts. With 10 humans and a minimum of 6, single
// play ends at the sixth rescue, but a net game waits until saved and lost add up to 10.
void level_goal(int32_t level) {
  MissionState& m = mission;
  if (level >= kFinalLevel) {
    for (Structure& s : structure_pool) {
      if (s.state == 1 && s.type == kTypeBuilding && (s.model_number == 73 || s.model_number == 74))
        return;
    }
    m.level_done = 1;
    return;
  }
  bool done = false;
  if (m.mission_phase == 3 && m.active_enemies == 0) done = true;
  else if (session.net_game)
    done = m.mission_phase == 0 && m.humans_lost + m.humans_saved == level_params.total_humans;
  else
    done = (m.mission_phase == 0 && m.humans_saved >= level_params.min_save) || all_ships_gone();
  if (done) {
    // The phase returns to 0 whichever condition ended the level, and level_done then keeps the
    // rescue warning from raising it to 1 again.
    m.mission_phase = 0;
    m.level_done = 1;
  }
}

// The special levels are tested before the general case, which would otherwise catch them. On
// level 17 with slot 9 ammunition at 0, holding either nuke part selects kStringExitNoNuke; a
// craft without an item record gets the general message.
void show_exit_message(PlayerCraft* craft, int32_t level) {
  int32_t string;
  if (level == 5 && craft->fuel_leak) string = kStringExitLevel5;
  else if (level == 15 && !carries(craft, kNukeDetonator)) string = kStringExitNoDetonator;
  else if (level == 16 && !carries(craft, kNukePowerUnit)) string = kStringExitNoPowerUnit;
  else if (level == 17 && craft->items && craft->items->ammunition[9] == 0)
    string = carries(craft, kNukeDetonator) || carries(craft, kNukePowerUnit) ? kStringExitNoNuke
                                                                               : kStringExitNothing;
  else if (level < kFinalLevel) string = kStringExitLevel;
  else {
    string = kStringExitFinal;
    // The message comes back while the player stays in the level, so this test keeps later calls
    // from touching the collectables again once every hoop is in state 5.
    if (!all_hoops_open()) {
      for (Collectable& c : collectable_pool) c.time_out = -1.0f;
      for (int32_t i = 0; i < hoop_count(); ++i) {
        GameObject* hoop = level_hoops.hoops[i];
        if (hoop && hoop_state(hoop) != 5) set_state(hoop, 5);
      }
    }
  }
  show_local(string, 12.0f, -1);
}

// The single-player ending; true when the frame ends here.
bool level_ending_single(PlayerCraft* craft, int32_t level) {
  MissionState& m = mission;
  const float clock = static_cast<float>(game_clock.clock);
  if (!craft->exit_flight) {
    if (!m.level_done) return false;
    // Boss kind -1 has no boss to wait for. The launched count must be non-zero, or 0 launched and
    // 0 destroyed would pass as a beaten boss.
    bool bosses_done = level_params.boss_kind == -1 ||
                       (m.bosses_launched != 0 && m.bosses_launched == m.bosses_destroyed) ||
                       all_ships_gone();
    if (!bosses_done || !(clock > m.end_time)) return false;
    show_exit_message(craft, level);
    // Until the exit flight begins, end_time is the time of the next message, so the message
    // repeats about every 24 clock units.
    m.end_time = clock + 24.0f;
    return false;
  }
  // The mode test makes this a first-frame step, and the look-at point is stored before the view
  // switches to the mode that uses it.
  if (session.view_mode != kViewModeExit) {
    m.exit_camera_point = exit_camera_point(craft);
    view_set_mode(kViewModeExit);
    state_init_screen();
  }
  // Here end_time changes meaning, from the next message's time to the start of the ending. If a
  // message at 100 set it to 124 and the flight begins at 110, it is pulled back to 110 and t
  // counts from there. Later frames find it behind the clock and skip this.
  if (!(m.end_time < clock)) {
    m.end_time = clock;
    player_reset_handling(craft);
  }
  float t = clock - m.end_time;
  if (level >= kFinalLevel) {
    view_detail.view_distance = 12.0f;
    // The hoops go one after another, at 12, 14.4, 16.8, 19.2 and 21.6 units into the ending. The
    // state test stops repeat calls once a hoop has left state 5.
    for (int32_t i = 0; i < hoop_count(); ++i) {
      GameObject* hoop = level_hoops.hoops[i];
      if (hoop && t > 12.0f + 2.4f * static_cast<float>(i) && hoop_state(hoop) == 5) killed(hoop);
    }
    if (t > 24.0f) {
      for (Soldier& s : soldier_pool) {
        if (s.state != 0) killed(&s);
      }
    }
    if (t > 36.0f) {
      for (FactoryShip& s : factoryship_pool) {
        if (s.state != 0) killed(&s);
      }
    }
  }
  if (!(t > 60.0f)) return false;
  if (level_stage_number(level) < 3) {
    // Saving 12 with a minimum of 8 carries 4 over. A shortfall, possible when the level ended
    // through its ships, is not subtracted.
    int32_t surplus = m.humans_saved - level_params.min_save;
    if (surplus > 0) m.surplus_humans += surplus;
  } else {
    m.surplus_humans = 0;
  }
  if (level >= kFinalLevel) craft->level_score += 10000;
  sound_stop_all();
  int32_t next;
  // The final level reaches the stage screen through the video's callback, outro_done; the others
  // open it directly.
  if (level >= kFinalLevel) {
    set_state(craft, 0);
    next = video_play("outro.smk", outro_done, 200, 1);
  } else {
    next = stage_open(session.current_level);
  }
  // The stage screen counts the level's results from the live world, so the
  // game screen is not left.
  state_set(next);
  state_init_screen();
  return true;
}

void lightning_step() {
  float l = level_params.lightning;
  // Only the first lightning record is used, so a new strike waits until the last one is back in
  // state 0.
  if (!(l > 0.0f) || lightning_pool[0].state != 0) return;
  // u runs from 0 to 1023/1024 and never reaches 1, so a lightning value of 1 passes the next test
  // on every try.
  float u = static_cast<float>(random_next() & 0x3FF) / 1024.0f;
  if (!(u <= std::pow(l, game_clock.dt))) return;
  // A count of at least 1 keeps the modulo below from dividing by zero, and the upper limit keeps
  // the index inside the pool.
  int32_t players = session.player_count > 0 ? session.player_count : 1;
  if (players > kPlayerCount) players = kPlayerCount;
  // A copy of the craft's position: the craft itself does not move.
  ZtVector p = position_of(&player_pool[random_next() % players]);
  p.x += (rand_unit() - 0.5f) * 64.0f;
  p.z += (rand_unit() - 0.5f) * 64.0f;
  // The offset can carry the point over the world's edge, so it is wrapped before the terrain is
  // looked up there.
  world_wrap_position(&p);
  terrain_snap(&p);
  // The strike point is stored first because the state handler called next may already need it.
  lightning_pool[0].strike_x = p.x;
  lightning_pool[0].strike_z = p.z;
  set_state(&lightning_pool[0], 1);
}

void update_all() {
  int32_t players = session.player_count;
  if (players > kPlayerCount) players = kPlayerCount;
  for (int32_t i = 0; i < players; ++i) {
    GameObject* o = &player_pool[i];
    if (o->handlers.update) o->handlers.update(o);
  }
  const ObjectTypeList& types = obj_types();
  for (const ObjectType* row : types.frame) {
    // The craft were updated above, ahead of every other type; without this skip they would move
    // twice a frame.
    if (row == types.craft) continue;
    const ObjectType& entry = *row;
    if (entry.mask == kTypeHuman) {
      // Types listed before the humans still see last frame's nearest human. The starting value 16
      // is the square of 4 units.
      nearest_human = nullptr;
      nearest_human_d2 = 16.0f;
    }
    // Each pool has its own record size, so elements are reached by byte stride: with a stride of
    // 200, record 3 starts at byte 600. This needs the GameObject part to lie at the start of
    // every record.
    char* base = reinterpret_cast<char*>(entry.pool);
    for (int32_t i = 0; i < entry.count; ++i) {
      GameObject* o = reinterpret_cast<GameObject*>(base + static_cast<size_t>(i) * entry.stride);
      if (o->handlers.update) o->handlers.update(o);
    }
  }
}

// The camera and the explored map advance even when drawing is off, so skipped pictures do not
// change the game. A negative view mode shows the map.
void camera_and_picture(PlayerCraft* craft, int32_t draw) {
  view_camera_update();
  view_polygon_count = 0;
  map_mark_explored(craft);
  if (!draw) return;
  if (session.view_mode < 0) map_draw();
  else view_render();
}

}  // namespace

void game_state_init(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Also guards the division by w just below.
  if (w <= 0) return;
  float aspect = static_cast<float>(h) / static_cast<float>(w);
  if (screen_info.camera) ZtCameraSetViewWindow(screen_info.camera, 1.0f, aspect);
  // The size moves in fortieths of the full width. With a factor of 0.5 and a 320 x 200 area, n is
  // 20, the width 160 and the height 100; on a 320 x 200 screen with x and y 0 the view starts at
  // (80, 50).
  int32_t n = game_floor(view_size_factor * 40.0f);
  int32_t width = game_floor(static_cast<float>(n) * 0.025f * static_cast<float>(w));
  int32_t height = game_floor(static_cast<float>(width) * aspect);
  view_rect.x = x + (screen_info.width - width) / 2;
  view_rect.y = y + (screen_info.height - height) / 2;
  view_rect.width = width;
  view_rect.height = height;
  ++view_rect.changes;
  if (screen_info.camera) camera_set_viewport(screen_info.camera, view_rect.x, view_rect.y, width, height);
}

void game_state_frame() { game_frame(1); }

void game_frame(int32_t draw) {
  MissionState& m = mission;
  PlayerCraft* craft = local_craft();
  const int32_t level = session.current_level;
  const float clock = static_cast<float>(game_clock.clock);

  // 1. Music or the attack loop.
  int32_t music = game_settings.music_volume;
  // Both events have their volume set every frame and trade places as combat_time passes, so at
  // any moment at least one is silent.
  bool calm = combat_time < clock;
  sound_event_set(music_event, kSoundVolume, calm ? music : 0);
  sound_event_set(attack_event, kSoundVolume, calm ? 0 : music);

  // 2. The rescue warning.
  if (!session.net_game && m.mission_phase == 0 && !m.level_done &&
      level_params.total_humans - m.humans_lost < level_params.min_save) {
    // With 20 humans and a minimum of 15, the sixth loss leaves 14 and triggers this. Moving to
    // phase 1 is also what stops the warning from repeating.
    m.mission_phase = 1;
    net_message_line_show(-1, language_string(kStringRescueWarning), 24.0f, kSoundRescueWarning);
  }

  // 3. Target keeping for the homing weapon.
  if (!craft->target && craft->selected_weapon == 4) {
    craft->target = view_target();
    craft->target_time = clock + 720.0f;
  }

  // 4, 5. Fades and pause.
  int32_t fading = palette_fade_step(game_clock.dt);
  if (session.pause) {
    if (fading == 0) {
      // Takes back this frame's advance, so that deadlines held as clock values do not run out
      // during a pause.
      game_clock.clock -= game_clock.dt;
      return;
    }
    camera_and_picture(craft, draw);
    return;
  }

  // 6. Climb input on the ground.
  if (craft->state == 1) {
    float v = craft->pitch_input + climb_rate * game_clock.dt;
    craft->pitch_input = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
  }

  // 7. Out of energy.
  float energy = craft->items ? craft->items->fuel : 0.0f;
  if ((craft->state == 3 || craft->state == 4) && energy <= 0.001f)
    player_switch_mode(1, session.local_player);

  // 8. Warning sounds.
  if (session.sound_on) {
    // Low health comes before low energy, and both share one timer, so the two never sound
    // together. Health 4 repeats after 60 units, health 20 after 240.
    if (craft->health < 25.0f) {
      if (m.next_warning_time < clock) {
        m.next_warning_time = clock + (craft->health < 5.0f ? 60.0f : 240.0f);
        sound_event_play(kSoundLowHealth, 8, nullptr);
      }
    } else if (craft->state == 4 && energy < 0.1f && m.next_warning_time < clock) {
      m.next_warning_time = clock + 180.0f;
      sound_event_play(kSoundLowEnergy, 8, nullptr);
    }
    sound_update();
  }

  // 9. The local craft removed.
  if (craft->state == 0) {
    // In a net game exit_flight marks that the message was shown, and play goes on for 24 more
    // units before the stage screen opens. Single play leaves at once.
    if (session.net_game && !craft->exit_flight) {
      craft->exit_flight = 1;
      m.end_time = clock + 24.0f;
      if (session.sound_on) sound_stop_all();
      show_local(kStringCraftRemoved, 500000.0f, kSoundCraftRemoved);
    } else if (!(session.net_game && !(clock > m.end_time))) {
      sound_stop_all();
      state_leave();
      state_set(stage_open(session.current_level));
      state_init_screen();
      return;
    }
  }

  // 10. The level's goal.
  if (level >= 0) level_goal(level);

  // 11, 12. The level's ending.
  if (!session.net_game) {
    if (level_ending_single(craft, level)) return;
  } else if (session.host && game_settings.net_game_kind == 0 && m.level_done) {
    net_quit_send();
    // With the host's craft in state 0, the next frame enters step 9 and its countdown to the
    // stage screen.
    set_state(craft, 0);
  }

  // 13. Animated textures, one frame a second.
  if (game_clock.clock - m.last_texture_step >= 1.0) {
    // Set to the current clock rather than raised by 1, so a long frame advances each texture once
    // instead of causing a burst of catch-up steps.
    m.last_texture_step = clock;
    for (int32_t i = 0; i < animtex_count && i < kAnimTexMax; ++i) {
      if (animtex_list[i]) ZtTextureNextFrame(animtex_list[i]);
    }
  }

  // 14. Procedural textures drawn in the last frame, last to first.
  for (int32_t i = (proctex_count < kProcTexMax ? proctex_count : kProcTexMax) - 1; i >= 0; --i) {
    ProcTexture* p = proctex_list[i];
    // The mark comes from proctex_mark_visible and is used up here, so textures out of sight cost
    // no stepping.
    if (!proctex_marks[i] || !p) continue;
    proctex_step(p->intensities, p->width, p->height, p->stride);
    proctex_blit(p);
    proctex_marks[i] = 0;
  }

  // 15. Lightning (single play or the host).
  if (!session.net_game || session.host) lightning_step();

  // 16, 17. The network step, then every record's update.
  if (session.net_game) net_frame_update();
  update_all();

  // 18. Camera and picture.
  camera_and_picture(craft, draw);
}

void level_reset() {
  MissionState& m = mission;
  m.humans_saved = m.humans_lost = 0;
  m.mission_phase = 0;
  m.level_done = 0;
  m.end_time = 0.0f;
  m.next_warning_time = 0.0f;
  m.active_enemies = m.bosses_launched = m.bosses_destroyed = 0;
  m.creatures_killed = 0;
  // The clock can go back with a level (a loaded game sets it): a step time
  // left ahead of it would hold the animated textures still until it caught up.
  m.last_texture_step = 0.0f;
  level_hoops.count = 0;
  level_start_time = 0.0f;
  tint_kind = 0;
  tint_end_time = 0.0f;
  message_word = 0;
  session.pause = 0;
  if (session.view_mode != 0) view_set_mode(0);
  for (int32_t row = 0; row < kGridStride; ++row) {
    for (int32_t column = 0; column < kGridStride; ++column) {
      MapCell& cell = world_grid[row * kGridStride + column];
      // The grid has one row and one column beyond the world. Those cells only gain the outside
      // mark and keep everything else.
      if (row == kWorldSize || column == kWorldSize) {
        cell.edge |= kEdgeOutside;
        continue;
      }
      // The list is dropped without touching the objects in it, whose records live in the type
      // pools.
      cell.objects = nullptr;
      cell.flags &= kCellTerrainTypeMask;
      // Clears bits 1 to 5, so 0xFF becomes 0xC1, before the border marks are set afresh. A corner
      // cell gets two of them.
      uint8_t edge = cell.edge & static_cast<uint8_t>(~0x3Eu);
      if (column == 0) edge |= kEdgeColumn0;
      if (column == kWorldSize - 1) edge |= kEdgeColumn63;
      if (row == 0) edge |= kEdgeRow0;
      if (row == kWorldSize - 1) edge |= kEdgeRow63;
      cell.edge = edge;
    }
  }
}

void game_set_paused(int32_t flag) { session.pause = flag; }

// Goes on after a match, so several entries sharing one raster are all marked.
void proctex_mark_visible(ZtRaster* raster) {
  for (int32_t i = 0; i < proctex_count && i < kProcTexMax; ++i) {
    if (proctex_list[i] && proctex_list[i]->raster == raster) proctex_marks[i] = 1;
  }
}

// Returns -1 in the place where outro_done returns the next screen state.
int32_t quit_after_video() {
  session.quit = 1;
  return -1;
}

int32_t play_closing_video() { return video_play("TEXT.SMK", quit_after_video, 480, 1); }

int32_t outro_done() { return stage_open(session.current_level); }

// The hook is optional; a type list without one needs no work at level start.
void hook_list_reset() {
  if (obj_types().level_begin) obj_types().level_begin();
}
