// The people's test world: the flat world fixture with its cells' flags,
// cities and tribes cleared, helpers that place a person, a city of nodes,
// a tribe's beacon and pickups, and a sink for the sent messages.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/human_shared.h"
#include "game/objects/type_frame.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

inline std::vector<std::vector<uint8_t>> human_test_sent;

class HumanTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    for (MapCell& c : world_grid) c.flags = 0;
    for (City& c : level_cities) c = City{};
    for (Tribe& t : level_tribes) t = Tribe{};
    nearest_human = nullptr;
    nearest_human_d2 = 16.0f;
    human_test_sent.clear();
    obj_message_sink = [](const uint8_t* b, int32_t n) { human_test_sent.emplace_back(b, b + n); };
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    for (MapCell& c : world_grid) c.flags = 0;
    WorldTest::TearDown();
  }

  // Human i at (x, 0, z) facing +z, of a kind, with a behaviour whose
  // handler is installed, in a sub-state (set without the entry work of
  // sub-state 0's exit: the record is placed by hand).
  static Human* person(int32_t i, float x, float z, int32_t behaviour, int32_t sub_state, uint8_t kind = 0) {
    Human* h = &human_pool[i];
    if (h->sub_state != 0) human_state_set(h, 0);
    human_reset(h);
    h->kind = kind;
    h->sub_state = 2;  // placed: leaving 0 would place it at its city
    ZtMatrixTranslate(h->frame, x, 0.0f, z, kZtCombineReplace);
    obj_relink_cell(h);
    h->behaviour = behaviour;
    h->handlers.update = human_behaviour_handler(behaviour);
    human_state_set(h, sub_state);
    return h;
  }
  // Turns a person to face the heading in degrees (0 = +z, 90 = +x).
  static void face(GameObject* o, float degrees) {
    ZtVector p{o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]};
    ZtMatrixRotate(o->frame, 0.0f, 1.0f, 0.0f, degrees, kZtCombineReplace);
    ZtMatrixTranslate(o->frame, p.x, p.y, p.z, kZtCombinePostConcat);
  }
  // A lying pickup of a kind at (x, z).
  static Collectable* pickup(uint32_t kind, float x, float z) {
    Collectable* c = static_cast<Collectable*>(collectable_alloc());
    c->kind = kind;
    c->spent = 1;
    ZtMatrixTranslate(c->frame, x, 0.0f, z, kZtCombineReplace);
    collectable_state_set(c, kCollectableLying);
    c->spent = 0;
    return c;
  }
  // Tribe t with a beacon of the given state at (x, z), circle radius 5.
  static Tribe* tribe(int32_t t, float x, float z, int32_t beacon_state) {
    Collectable* b = pickup(kCollectableBeacon, x, z);
    b->reveal_radius_sq = 25.0f;
    b->state = beacon_state;
    level_tribes[t].beacon = b;
    if (level_params.tribe_count <= t) level_params.tribe_count = t + 1;
    return &level_tribes[t];
  }
  static void run(Human* h, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
      h->handlers.update(h);
      game_clock.clock += game_clock.dt;
    }
  }
  static void terrain(int32_t row, int32_t column, int32_t type) {
    MapCell* c = world_cell(row, column);
    c->flags = static_cast<uint8_t>((c->flags & ~kCellTerrainTypeMask) | (type << kCellTerrainTypeShift));
  }
};
