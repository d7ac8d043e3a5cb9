// The stage screen: the count-up of the level's results, the hi-score table
// with name entry, the continue question and the choice of the next level.
#include "game/core/stage.h"

#include <cstdio>
#include <cstring>

#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/hiscore.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/text.h"
#include "game/core/video_state.h"
#include "game/core/world.h"
#include "game/objects/player_record.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"

// Runs the screen between two levels as a small state machine on stage.phase. stage_open fills the
// amounts to count, the next level and the pictures; stage_frame then does the current phase's
// work each frame, and the input handlers mostly just move the phase on. Counting takes phases 0
// to 5, with 6 as the shortcut, and 7 waits for input. From 8 a surviving player goes straight to
// 12, while a lost one passes through the hi-score table (9 and 10) and perhaps the continue
// question (11). Phase 12 calls stage_leave, which picks the level and starts the next state.
StageScreen stage = {};

namespace {

constexpr const char* kHiScoreFile = "hiscore.tbl";
constexpr int32_t kClickId = 9;

// An index outside the pool falls back to player 0, so callers can use the reference without a
// check.
PlayerCraft& local() {
  int32_t n = session.local_player;
  if (n < 0 || n >= kPlayerCount) n = 0;
  return player_pool[n];
}

// Every layout value is given for 200-line screens.
int32_t scaled(int32_t v) { return screen_info.height == 200 ? v : 2 * v; }

void window_corner(int32_t* wx, int32_t* wy) { screen_window(wx, wy, nullptr, nullptr); }

void fade_black_to_end(float duration) {
  if (screen_info.depth != 8) return;
  palette_fade_to_colour(duration, 0.0f, 0.0f, 0.0f);
  palette_fade_run_clock(clock_update);
}

void draw_text(const char* text, int32_t x, int32_t y) {
  if (stage.font) text_draw(text, x, y, stage.font, screen_info.raster, kTextKeyed);
}

int32_t text_width(const char* text) {
  return stage.font ? text_draw(text, 0, 0, stage.font, screen_info.raster, kTextMeasure) : 0;
}

// The text is copied first because stage_text_centred squeezes blanks in place and must not alter
// the language table. Text beyond 255 characters is cut.
void draw_centred_string(int32_t n, int32_t y) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", language_string(n));
  stage_text_centred(buffer, y);
}

// The precision of 8 pads with zeros, so 1250 is drawn as 00001250 and the columns line up.
void draw_number(int32_t value, int32_t x, int32_t y) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%.*d", 8, value);
  draw_text(buffer, x, y);
}

// Adds everything still to count at once.
void add_all() {
  int32_t* score = &local().banked_score;
  int32_t* pairs[4][2] = {{&stage.level_score, &stage.shown_level_score},
                          {&stage.time_bonus, &stage.shown_time_bonus},
                          {&stage.rescue_bonus, &stage.shown_rescue_bonus},
                          {&stage.health_bonus, &stage.shown_health_bonus}};
  // Each pair is what remains and what is shown. Only the remainder is added, so interrupting a
  // count gives the same total as letting it run: with 160 shown and 340 left, 340 goes to the
  // score and 500 is shown. Zeroing the remainder keeps it from being counted twice.
  for (auto& p : pairs) {
    *p[1] += *p[0];
    *score += *p[0];
    *p[0] = 0;
  }
  stage.shown_humans += stage.surplus_humans;
  stage.surplus_humans = 0;
}

// A rank past the table means the score earned no row, so name entry is skipped and the table is
// just shown. Otherwise the row is inserted with the score and phase 9 edits its name.
void insert_score() {
  const int32_t total = local().banked_score;
  const int32_t rank = hiscore_rank(total);
  if (rank >= kHiScoreEntries) {
    stage.edited_row = -1;
    stage.phase = 10;
    return;
  }
  hiscore_insert(rank, total);
  stage.edited_row = rank;
  stage.phase = 9;
}

// Counts one bonus a step; moves to `next` once it has run out.
void count_phase(int32_t* bonus, int32_t* shown, bool step, int32_t next) {
  if (!step) return;
  if (*bonus > 0) stage_count_bonus(bonus, shown, &local().banked_score);
  // Tested again after the count, so the step that empties a bonus also moves on, and a bonus that
  // was zero from the start costs one step without a click or a change in score.
  if (*bonus <= 0) stage.phase = next;
}

void draw_panel(int32_t wx, int32_t wy) {
  const int32_t lx = wx + scaled(20), vx = wx + scaled(200);
  const struct {
    int32_t y, label, value;
  } rows[5] = {{20, 76, local().banked_score},
               {60, 77, stage.shown_level_score},
               {80, 78, stage.shown_time_bonus},
               {100, 79, stage.shown_rescue_bonus},
               {120, 80, stage.shown_health_bonus}};
  for (const auto& r : rows) {
    draw_text(language_string(r.label), lx, wy + scaled(r.y));
    draw_number(r.value, vx, wy + scaled(r.y));
  }
  char humans[24];
  std::snprintf(humans, sizeof humans, "%d", stage.shown_humans);
  draw_text(language_string(157), lx, wy + scaled(160));
  draw_text(humans, vx, wy + scaled(160));
}

// The edited row's (or local player's) rank while the blink is off: the
// background put back over `blocks` 8 x 8 blocks at x = 20 of the window.
void rank_restore(int32_t row, int32_t blocks) {
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t x = scaled(20 + 8 * b), y = scaled(30 + 16 * row), size = scaled(8);
    stage_rect_restore(stage.background, screen_info.raster, x, y, x, y, size, size);
  }
}

void draw_table(int32_t wx, int32_t wy, bool blink) {
  draw_text(language_string(83), wx + scaled(120), wy + scaled(10));
  for (int32_t r = 0; r < kHiScoreEntries; ++r) {
    const int32_t y = wy + scaled(30 + 16 * r);
    char rank[8];
    std::snprintf(rank, sizeof rank, "%2d", r + 1);
    if (r == stage.edited_row && !blink) {
      rank_restore(r, 2);
    } else {
      draw_text(rank, wx + scaled(20), y);
    }
    draw_text(hiscore_table[r].name, wx + scaled(40), y);
    draw_number(hiscore_table[r].score, wx + scaled(200), y);
    // The cursor is placed by the measured width of the name, so it follows the text as it is
    // typed or deleted.
    if (stage.phase == 9 && r == stage.edited_row && blink)
      draw_text("_", wx + scaled(40) + text_width(hiscore_table[r].name), y);
  }
  if (stage.phase == 10 && blink) draw_centred_string(163, wy + scaled(190));
}

void draw_network(int32_t wx, int32_t wy, bool blink) {
  int32_t order[kPlayerCount];
  // Clamped to the size of order[], which the loops below index up to count.
  int32_t count = session.player_count < 0 ? 0 : (session.player_count > kPlayerCount ? kPlayerCount : session.player_count);
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  // Bubble sort by frags, highest first. Each pass sinks the lowest remaining player to the end,
  // so the range shrinks by one. Frags 2, 5, 3 give the order 1, 2, 0. The strict comparison
  // leaves equal players in index order.
  for (int32_t pass = 0; pass < count; ++pass)
    for (int32_t i = 0; i + 1 < count - pass; ++i)
      if (player_pool[order[i + 1]].team_frags > player_pool[order[i]].team_frags) {
        const int32_t t = order[i];
        order[i] = order[i + 1];
        order[i + 1] = t;
      }
  draw_text(language_string(84), wx + scaled(120), wy + scaled(10));
  for (int32_t r = 0; r < count; ++r) {
    const int32_t y = wy + scaled(30 + 16 * r);
    char text[64];
    std::snprintf(text, sizeof text, "%d", r + 1);
    if (order[r] == session.local_player && !blink) {
      rank_restore(r, 1);
    } else {
      draw_text(text, wx + scaled(20), y);
    }
    if (screen_info.camera) ZtCameraDamageRect(screen_info.camera, wx + scaled(20), y, scaled(8), scaled(8));
    draw_text(player_name_full(&player_pool[order[r]], text), wx + scaled(40), y);
    std::snprintf(text, sizeof text, "%d", player_pool[order[r]].team_frags);
    draw_text(text, wx + scaled(240), y);
  }
}

// Any input of the phases that take one.
void stage_input(bool key, int32_t code) {
  switch (stage.phase) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      stage.phase = 6;
      break;
    case 7:
      stage.phase = 8;
      break;
    case 10:
      stage.retry = 0;
      // A player with exit_flight set is not asked to continue and leaves with retry at 0.
      stage.phase = local().exit_flight ? 12 : 11;
      break;
    case 11: {
      // Only the key is lower-cased: the text's first character is taken
      // as it stands (a capital there matches no key).
      const char* yes = language_string(160);
      const int32_t lower = code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
      // Only a key matching the first letter of the yes text sets retry; another key or a button
      // means no. With a text starting in "y", key code 89 becomes 121 and matches.
      stage.retry = key && yes && yes[0] && lower == static_cast<unsigned char>(yes[0]) ? 1 : 0;
      stage.phase = 12;
      break;
    }
    default:
      break;
  }
}

// Edits the name directly in hiscore_table, so what is typed is what stage_state_leave writes to
// the file. Enter on an empty name puts in a default text, so a row is not left blank.
void name_entry(int32_t key) {
  if (stage.edited_row < 0 || stage.edited_row >= kHiScoreEntries) return;
  char* name = hiscore_table[stage.edited_row].name;
  const size_t n = std::strlen(name);
  if (key == 13) {
    if (n == 0) std::snprintf(name, kHiScoreNameBytes, "%s", language_string(81));
    stage.phase = 10;
  } else if (key == 8) {
    if (n > 0) name[n - 1] = '\0';
  } else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == 32 || key == 189 || key == 190) {
    // Keeps the last byte for the terminator; further keys are ignored once the name is full.
    if (n < kHiScoreNameBytes - 1) {
      name[n] = static_cast<char>(key);
      name[n + 1] = '\0';
    }
  }
}

}  // namespace

// The bonus must be above zero on entry, which count_phase checks; zero would take the step of 1
// and go negative. The step is never larger than the bonus, so the count ends exactly at 0: 1250
// takes 8 steps of 100 down to 450, then 45 steps of 10.
void stage_count_bonus(int32_t* bonus, int32_t* shown, int32_t* score) {
  const int32_t step = *bonus >= 500 ? 100 : (*bonus >= 10 ? 10 : 1);
  *shown += step;
  *score += step;
  *bonus -= step;
  if (session.sound_on) sound_voice_start(kClickId, -1, 32);
}

int32_t stage_time_bonus(float elapsed, float bonus_time) {
  // A bonus time of zero or less gives no bonus and avoids the division. 30 units used of 120 give
  // x = 0.75 and 1750 points.
  const float x = bonus_time > 0.0f ? 1.0f - elapsed / bonus_time : 0.0f;
  return x > 0.0f ? 1000 + game_floor(x * 1000.0f) : 0;
}

int32_t stage_open(int32_t level) {
  stage.next_level = kLevelSequenceEnd;
  if (level_sequence.count > 1) {
    // The search stops before the last entry, which has no successor. With levels 0, 3, 5, level 3
    // leads to 5, while level 5 or one not in the list keeps kLevelSequenceEnd.
    for (int32_t i = 0; i + 1 < level_sequence.count; ++i) {
      if (level_sequence.levels[i] == level) {
        stage.next_level = level_sequence.levels[i + 1];
        break;
      }
    }
  }
  const bool eight = screen_info.depth == 8;
  data_stream = stream_open_quiet(eight ? "ISTAGE8.ZTB" : "ISTAGE6.ZTB");
  if (eight) {
    fade_black_to_end(3.0f);
    uint8_t palette[kPaletteBytes];
    if (data_stream && palette_chunk_read(data_stream, palette)) palette_fade_start(3.0f, palette, 1);
  }
  if (stage.background) raster_destroy(stage.background);
  if (stage.font) raster_destroy(stage.font);
  // Cleared before the read, so a missing file or chunk leaves null pointers, which the drawing
  // code tests, and not freed rasters.
  stage.background = stage.font = nullptr;
  if (data_stream && ZtChunkFind(data_stream, kZtChunkGameBase + (screen_info.height < 400 ? 50u : 100u))) {
    ZtStreamReadInt(data_stream);
    // The background comes before the font in the stream, so these two reads must keep their
    // order.
    stage.background = raster_read_chunk();
    stage.font = raster_read_chunk();
  }
  PlayerCraft& craft = local();
  // State 0 is the lost player: the level score is still counted below, but the bonuses and
  // surplus humans are zero.
  if (craft.state == 0) {
    level_start_time = static_cast<float>(game_clock.clock);
    mission.humans_saved = 0;
    craft.health = 0.0f;
  }
  stage.level_score = craft.level_score;
  if (craft.state != 0) {
    stage.time_bonus = stage_time_bonus(static_cast<float>(game_clock.clock - level_start_time), level_params.bonus_time);
    stage.rescue_bonus = mission.humans_saved >= level_params.min_save ? 1000 : 0;
    stage.health_bonus = 10 * game_floor(craft.health);
    stage.surplus_humans = mission.surplus_humans;
  } else {
    stage.time_bonus = stage.rescue_bonus = stage.health_bonus = stage.surplus_humans = 0;
  }
  stage.shown_level_score = stage.shown_time_bonus = stage.shown_rescue_bonus = stage.shown_health_bonus = 0;
  stage.shown_humans = 0;
  stage.phase = 0;
  stage.retry = 0;
  stage.edited_row = -1;
  if (!hiscore_read(kHiScoreFile)) {
    for (HiScoreEntry& e : hiscore_table) {
      std::memset(e.name, 0, sizeof e.name);
      std::snprintf(e.name, sizeof e.name, "%s", language_string(75));
      e.score = 0;
    }
  }
  // The click's data is game chunk 309 of the open stage file.
  if (session.sound_on) sound_effect_load("click4.sb", kClickId, game_settings.effects_volume, 11025, 1, 64, 1);
  // Closed only now, because the palette, both rasters and the click sample are all read from this
  // stream.
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  screen_clear_show(0);
  return kStateStage;
}

void stage_state_init(int32_t x, int32_t y, int32_t w, int32_t h) {
  ZtCamera* camera = screen_info.camera;
  if (!camera) return;
  camera_set_viewport(camera, x, y, w, h);
  if (stage.background) {
    ZtCameraSetBackdropRect(camera, 0, 0, ZtRasterGetWidth(stage.background), ZtRasterGetHeight(stage.background));
    ZtCameraSetBackdrop(camera, stage.background);
  }
  ZtCameraBeginUpdate(camera);
  ZtCameraClear(camera);
  ZtCameraEndUpdate(camera);
  screen_present();
}

// Passes no key, so a button moves the screen on like a key but can only answer no to the continue
// question.
void stage_button_down(float, float, int32_t, int32_t) {
  if (stage.phase == 9) return;
  stage_input(false, 0);
}

void stage_key_down(int32_t key, int32_t, int32_t) {
  // During name entry every key goes to the name, so only Enter leads on to the next phase.
  if (stage.phase == 9) {
    name_entry(key);
    return;
  }
  stage_input(true, key);
}

void stage_input_ignored() {}

void stage_frame() {
  const double clock = game_clock.clock;
  // True in a frame where the clock passes a whole unit, which ties counting to time and not to
  // frame rate. At clock 12.1 with dt 0.3 the floors are 12 and 11, so one step is made; a longer
  // frame still makes only one.
  const bool step = game_floor(clock) != game_floor(clock - game_clock.dt);
  // Bit 2 of the whole clock: off for units 0 to 3, on for 4 to 7, and so on.
  const bool blink = (game_floor(clock) & 4) != 0;
  int32_t wx = 0, wy = 0;
  window_corner(&wx, &wy);
  ZtCamera* camera = screen_info.camera;
  // While the fade still runs, nothing is counted or drawn and the phase work waits.
  if (palette_fade_step(game_clock.dt) == 0) {
    if (camera) {
      ZtCameraBeginUpdate(camera);
      ZtCameraClear(camera);
      ZtCameraEndUpdate(camera);
    }
    // A network game has no counting: the phase stays at 0 until input sets it to 6, which here
    // ends the screen and returns the session to a single player.
    if (session.net_game) {
      draw_network(wx, wy, blink);
      if (stage.phase == 6) {
        session.net_game = 0;
        session.player_count = 1;
        stage_leave();
        return;
      }
    } else {
      PlayerCraft& craft = local();
      switch (stage.phase) {
        case 0: stage.phase = 1; break;
        case 1: count_phase(&stage.level_score, &stage.shown_level_score, step, 2); break;
        case 2: count_phase(&stage.time_bonus, &stage.shown_time_bonus, step, 3); break;
        case 3: count_phase(&stage.rescue_bonus, &stage.shown_rescue_bonus, step, 4); break;
        case 4: count_phase(&stage.health_bonus, &stage.shown_health_bonus, step, 5); break;
        case 5:
          if (step) {
            if (stage.surplus_humans > 0) {
              --stage.surplus_humans;
              ++stage.shown_humans;
            }
            if (stage.surplus_humans <= 0) stage.phase = 7;
          }
          break;
        case 6:
          add_all();
          stage.phase = 7;
          break;
        case 7:
          if (blink) draw_centred_string(163, wy + scaled(190));
          break;
        case 8:
          if (craft.state != 0) {
            stage.retry = 0;
            stage.phase = 12;
          } else {
            insert_score();
          }
          break;
        case 9: case 10:
          draw_table(wx, wy, blink);
          break;
        case 11:
          draw_centred_string(155, wy + scaled(80));
          if (blink) draw_centred_string(156, wy + scaled(100));
          break;
        default:
          stage_leave();
          // stage_leave has already started the next state, so the frame must end here without
          // drawing or presenting this screen.
          return;
      }
      // Tested after the switch, so the panel shows this frame's count and is gone once phase 8
      // has handed over to the table.
      if (stage.phase <= 7) draw_panel(wx, wy);
    }
  }
  if (camera) ZtCameraDamageAll(camera);
  screen_present();
}

int32_t stage_leave() {
  fade_black_to_end(6.0f);
  if (stage.retry) {
    // A retry goes back to the level just played, which is the one before next_level. With levels
    // 0, 3, 5, a next level of 5 gives 3; when the sequence had ended, the last entry, 5, is the
    // one to replay.
    int32_t level = level_sequence.levels[level_sequence.count - 1];
    if (stage.next_level != kLevelSequenceEnd) {
      for (int32_t i = 1; i < level_sequence.count; ++i)
        if (level_sequence.levels[i] == stage.next_level) level = level_sequence.levels[i - 1];
    }
    stage.next_level = level;
    mission.surplus_humans = 0;
    surplus_humans = 0;
  }
  state_leave();
  int32_t answer;
  // A lost player who does not retry gets the closing video, as does a survivor with no level
  // left. The second argument of level_load is 12 for a retry and 13 for moving on.
  if (local().state != 0 || stage.retry) {
    if (stage.retry)
      answer = level_load(stage.next_level, 12);
    else if (stage.next_level == kLevelSequenceEnd)
      answer = play_closing_video();
    else
      answer = level_load(stage.next_level, 13);
  } else {
    answer = play_closing_video();
  }
  state_set(answer);
  state_init(0, 0, screen_info.width, screen_info.height);
  return answer;
}

int32_t stage_state_leave() {
  hiscore_write(kHiScoreFile);
  if (ZtCamera* camera = screen_info.camera) {
    // The camera must let go of the background before it is destroyed below, or it would keep a
    // pointer to freed memory.
    ZtCameraSetBackdrop(camera, nullptr);
    ZtCameraBeginUpdate(camera);
    ZtCameraClear(camera);
    ZtCameraEndUpdate(camera);
    screen_present();
  }
  if (stage.background) raster_destroy(stage.background);
  if (stage.font) raster_destroy(stage.font);
  stage.background = stage.font = nullptr;
  display_pointer_hide();
  if (session.sound_on) sound_unload(kClickId);
  return 1;
}

// Changes the caller's buffer, so the text must be writable. Blanks are squeezed before measuring,
// so the width matches what is drawn.
void stage_text_centred(char* text, int32_t y) {
  text_squeeze_blanks(text, text);
  const int32_t w = text_width(text);
  draw_text(text, screen_info.width / 2 - w / 2, y);
}

void stage_rect_restore(ZtRaster* source, ZtRaster* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h) {
  raster_rect_copy(source, destination, sx, sy, dx, dy, w, h, 0);
}

int32_t stage_video_play() {
  char name[32];
  // Three stages to a mission, both counted from 1: level 7 gives m3st2.smk.
  std::snprintf(name, sizeof name, "m%dst%d.smk", stage.next_level / 3 + 1, stage.next_level % 3 + 1);
  return video_play(name, stage_video_done, 200, 1);
}

int32_t stage_video_done() { return level_load(stage.next_level, stage.retry ? 12 : 13); }

int32_t stage_quit_done() {
  session.quit = 1;
  return -1;
}
