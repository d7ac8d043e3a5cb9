/*
 * Resets the game's global state to a fixed single-player session before each test, then fills
 * that world on request. SetUp() prepares the pools that the helpers take their records from by
 * index, so the helpers work only after it. Objects go through their own set_state handler and are
 * linked into a grid cell afterwards. Collision volumes made here belong to the fixture and are
 * deleted at teardown.
 */
#include "tests/support/world_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/support/fresh_records.h"
#include "zt/core/matrix.h"

void WorldTest::SetUp() {
  ZtTest::SetUp();
  std::memset(world_grid, 0, sizeof world_grid);
  // No display: a game test before this one leaves its screen's size and
  // depth behind (the program sets them at start-up only).
  screen_info = ScreenInfo{};
  session.player_count = 1;
  session.local_player = 0;
  session.net_game = 0;
  session.host = 0;
  session.sound_on = 0;
  session.pause = 0;
  session.view_mode = 0;
  session.current_level = 0;
  session.screen_state = kStateGame;
  game_clock.clock = 100.0;
  game_clock.dt = 1.0f;
  level_params = LevelParams{};
  level_params.boss_kind = -1;
  level_hoops = HoopList{};
  mission = MissionState{};
  combat_time = 0.0f;
  game_records_fresh();
  obj_pools_init_all();
  obj_pools_reset_all();
  level_reset();
  chase_camera_create();
}

// The pools go before the volumes, because structures in them still point at those volumes; the
// base teardown comes last.
void WorldTest::TearDown() {
  chase_camera_free();
  obj_pools_destroy_all();
  for (ZtMatrix* m : inverse_frames_) ZtMatrixDestroy(m);
  for (CollisionVolume* v : volumes_) delete v;
  inverse_frames_.clear();
  volumes_.clear();
  ZtTest::TearDown();
}

void WorldTest::flat(float height) {
  for (MapCell& cell : world_grid) cell.height = height;
}

void WorldTest::hill(int32_t row, int32_t column, float height) {
  world_cell(row, column)->height = height;
}

// The position is written first, so set_state and the cell link both see the new place.
void WorldTest::place(GameObject* object, float x, float y, float z, int32_t state) {
  ZtMatrixTranslate(object->frame, x, y, z, kZtCombineReplace);
  object->handlers.set_state(object, state);
  obj_relink_cell(object);
}

// Clearing the whole record would lose the common header and the two block pointers, so they are
// saved and put back. The items are then cleared too, while the contents of the frames block are
// left as they were.
PlayerCraft* WorldTest::craft_at(int32_t n, float x, float y, float z) {
  PlayerCraft* craft = &player_pool[n];
  // The craft's own fields start afresh (the stub reset clears only the
  // common header and the state); the header and the blocks stay.
  GameObject header = *craft;
  PlayerItems* items = craft->items;
  PlayerFrames* frames = craft->frames;
  *craft = PlayerCraft{};
  static_cast<GameObject&>(*craft) = header;
  craft->items = items;
  craft->frames = frames;
  *items = PlayerItems{};
  craft->health = 100.0f;
  craft->items->fuel = 1.0f;
  craft->radius = 0.1f;
  place(craft, x, y, z, 2);
  return craft;
}

Structure* WorldTest::box_structure(int32_t index, uint32_t type, float x, float z, float half,
                                    float top) {
  Structure* s = &structure_pool[index];
  s->type = type;
  s->model_number = 5;
  // Placed by its set_state at the absolute height 0 (placement input x,
  // height, z and the heading), then given the test's box.
  s->box_min = {x, 0.0f, z};
  s->box_max = {0.0f, 0.0f, 0.0f};
  s->handlers.set_state(s, 1);
  CollisionVolume* v = new CollisionVolume;
  // The structure only points at its volume; this list is what gets it deleted.
  volumes_.push_back(v);
  ZtVector lo = {-half, 0.0f, -half}, hi = {half, top, half};
  volume_set_box(v, &lo, &hi);
  s->volumes = v;
  s->volume_count = 1;
  // The world box is the volume moved to (x, z), with its floor one unit lower. For x 10, half 0.4
  // and top 1 it spans 9.6 to 10.4 across and -1 to 1 in height.
  s->box_min = {x - half, -1.0f, z - half};
  s->box_max = {x + half, top, z + half};
  obj_relink_cell(s);
  return s;
}

// Uses structure records 100 to 104, at x 10, 14, 18, 22 and 26. The list slots count from 0 but
// hoop_index from 1, so record 100 is slot 0 with index 1.
void WorldTest::five_hoops(float z) {
  for (int32_t i = 0; i < 5; ++i) {
    Structure* hoop = box_structure(100 + i, kTypeBuilding, 10.0f + 4.0f * static_cast<float>(i), z, 0.4f, 1.0f);
    hoop->handlers.set_state(hoop, 4);
    hoop->hoop_index = i + 1;
    level_hoops.hoops[i] = hoop;
  }
  level_hoops.count = 5;
}

GameObject* WorldTest::structure_impostor(float x, float y, float z) {
  Worker* w = &worker_pool[kWorkerPoolSize - 1];
  place(w, x, y, z, 1);
  // Changed only after place(), so the worker's set_state ran with the type it had before.
  w->type = kTypeBuilding;
  const Structure& any = structure_pool[0];
  const char* base = reinterpret_cast<const char*>(static_cast<const GameObject*>(&any));
  // The offset of box_min is measured on a real Structure, so it follows that record's layout. The
  // two vectors are copied as one run from there.
  const size_t at = static_cast<size_t>(reinterpret_cast<const char*>(&any.box_min) - base);
  const ZtVector box[2] = {{x - 1.0f, y - 1.0f, z - 1.0f}, {x + 1.0f, y + 1.0f, z + 1.0f}};
  EXPECT_LE(at + sizeof box, sizeof(Worker)) << "the box lies within the worker's record";
  // The check above does not stop the test, so the size is tested again to keep the copy inside
  // the worker's record.
  if (at + sizeof box <= sizeof(Worker)) std::memcpy(reinterpret_cast<char*>(static_cast<GameObject*>(w)) + at, box, sizeof box);
  return w;
}
