// The tracker's and ground monsters' scenes in levels of the generated data
// set: on level 9 a scorpion clawing a craft on the ground beside a
// cocooned person, and a shot vehicle whose passengers walk on; on level 15
// a yeti's throw freezing a person and a mammoth trampling her; on level 6
// a triceratops turning on the craft that shot it. Golden frames (PPM files
// in the test's directory) and golden event logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/yeti.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/human_shared.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/golden_game.h"
#include "tests/support/span_rig.h"
#include "zt/core/matrix.h"

namespace {

class BeastGoldenTest : public GoldenGameTest {
 protected:
  // The CRC of the events of some classes: class, pool index, event and value.
  uint32_t events_crc(std::initializer_list<uint32_t> types, int32_t* count) {
    std::vector<int32_t> words;
    for (const ObjEventEntry& e : events()) {
      bool kept = false;
      for (uint32_t t : types) kept = kept || e.object_class == obj_type_number(t);
      if (!kept) continue;
      words.insert(words.end(), {e.object_class, e.index, e.event, e.value});
    }
    *count = static_cast<int32_t>(words.size() / 4);
    return span_rig_crc32(words.data(), words.size() * sizeof(int32_t));
  }
  static void stand(GameObject* o, float x, float z, float heading) {
    ZtMatrixRotate(o->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombineReplace);
    ZtMatrixTranslate(o->frame, x, 0.0f, z, kZtCombinePostConcat);
    obj_relink_cell(o);
  }
  // A person of the level standing at (x, z), off any walk, in a sub-state.
  static Human* person_at(float x, float z, int32_t sub_state) {
    for (Human& h : human_pool) {
      if (h.sub_state == 0) continue;
      if (h.sub_state == 15 || h.sub_state == 16 || h.sub_state == 6) continue;
      stand(&h, x, z, 0.0f);
      h.handlers.set_state(&h, sub_state);
      return &h;
    }
    return nullptr;
  }
};

TEST_F(BeastGoldenTest, Level9ScorpionClawsACraftBesideACocoonAndAShotVehicleLetsItsPassengersOut) {
  ASSERT_TRUE(start_fresh(9));
  session.view_mode = 0;  // from the craft's cockpit
  Scorpion* s = &scorpion_pool[0];
  ASSERT_NE(s->state, 0);
  Vehicle* v = &vehicle_pool[0];
  ASSERT_EQ(v->state, 1);
  const float x = v->frame->pos[0] + 1.0f, z = v->frame->pos[2];
  PlayerCraft& craft = place_local_craft(x, z - 1.4f, 0.0f, kCraftGround, 0.0f);
  float health = craft.health;
  // The scorpion a claw's reach ahead of the craft, facing it.
  stand(s, x, z - 1.4f + 0.33f, 180.0f);
  s->walk.city = nullptr;
  s->tracker.target = &craft;
  s->tracker.next_research_time = static_cast<float>(game_clock.clock) + 1000.0f;
  Human* cocooned = person_at(x + 0.35f, z - 0.8f, 15);
  ASSERT_NE(cocooned, nullptr);
  // Two people aboard the vehicle, then a shot wrecks it.
  Human* riders[2] = {person_at(v->frame->pos[0], v->frame->pos[2], 6), nullptr};
  riders[1] = person_at(v->frame->pos[0], v->frame->pos[2], 6);
  for (Human* h : riders) {
    ASSERT_NE(h, nullptr);
    h->vehicle = v;
    vehicle_passenger_push(v, h);
  }
  // Within reach and facing the craft at the end of a walking cycle, with a
  // claw strike due: the claws come down on it.
  s->strike = 2;
  s->anim_frame = 9.5f;
  int32_t passes = 0;
  bool clawed = false;
  for (; passes < 400 && !clawed; ++passes) {
    run_passes(1);
    clawed = craft.health < health;
  }
  EXPECT_TRUE(clawed);
  v->handlers.killed(v);
  EXPECT_EQ(v->state, 0);
  for (Human* h : riders) {
    EXPECT_EQ(h->vehicle, nullptr);
    EXPECT_NE(h->sub_state, 6);
  }
  run_passes(3);
  int32_t count = 0;
  uint32_t log = events_crc({kTypeScorpion, kTypeVehicle}, &count);
  EXPECT_EQ(passes, 24);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(log, 0x9E0EFDDAu);
  EXPECT_EQ(frame_crc("scorpion.ppm"), 0xC3339095u);
}

TEST_F(BeastGoldenTest, Level15YetiThrowFreezesAPersonAndAMammothTramplesHer) {
  ASSERT_TRUE(start_fresh(15));
  session.view_mode = 0;
  Yeti* y = &yeti_pool[0];
  Mammoth* m = &mammoth_pool[0];
  ASSERT_NE(y->state, 0);
  ASSERT_NE(m->state, 0);
  const float x = 30.5f, z = 30.5f;
  place_local_craft(x, z - 2.0f, 0.0f, kCraftGround, 0.0f);
  Human* h = person_at(x, z, 1);
  ASSERT_NE(h, nullptr);
  stand(y, x, z - 1.2f, 0.0f);  // facing her
  y->walk.city = nullptr;
  y->prey = h;
  y->last_hit_time = static_cast<float>(game_clock.clock);
  y->ammo = 1;
  y->handlers.set_state(y, 4);
  y->anim_frame = 23.0f;
  stand(m, x + 1.5f, z + 0.5f, 270.0f);
  m->walk.city = nullptr;
  int32_t passes = 0;
  for (; passes < 600 && h->sub_state != 16; ++passes) run_passes(1);
  EXPECT_EQ(h->sub_state, 16);
  int32_t frozen_at = passes;
  bool trampled = false;
  for (; passes < 3000 && !trampled; ++passes) {
    run_passes(1);
    trampled = h->sub_state != 16;
  }
  EXPECT_TRUE(trampled);
  // The craft set down short of the mammoth, looking at it.
  place_local_craft(m->frame->pos[0], m->frame->pos[2] - 1.2f, 0.0f, kCraftGround, 0.0f);
  run_passes(2);
  int32_t count = 0;
  uint32_t log = events_crc({kTypeYeti, kTypeMammoth}, &count);
  EXPECT_EQ(frozen_at, 45);
  EXPECT_EQ(passes, 371);
  EXPECT_EQ(count, 26);
  EXPECT_EQ(log, 0x7A996463u);
  EXPECT_EQ(frame_crc("yeti.ppm"), 0x7D62EFFCu);
}

TEST_F(BeastGoldenTest, Level6TriceratopsTurnsOnTheCraftThatShotIt) {
  ASSERT_TRUE(start_fresh(6));
  session.view_mode = 0;
  Triceratops* t = &triceratops_pool[0];
  ASSERT_NE(t->state, 0);
  const float x = 24.5f, z = 24.5f;
  PlayerCraft& craft = place_local_craft(x, z - 3.0f, 0.0f, kCraftGround, 0.0f);
  stand(t, x + 1.0f, z, 90.0f);  // looking away across the craft's view
  t->walk.city = nullptr;
  t->prey = nullptr;
  t->attacker = &craft;  // as a shot of the craft leaves it
  // It turns and comes at the craft; the frame when it is a unit away.
  int32_t passes = 0;
  auto apart = [&] {
    float dx = t->frame->pos[0] - craft.frame->pos[0], dz = t->frame->pos[2] - craft.frame->pos[2];
    return dx * dx + dz * dz;
  };
  for (; passes < 2000 && apart() > 1.0f; ++passes) run_passes(1);
  EXPECT_EQ(t->prey, &craft);
  EXPECT_EQ(t->attacker, nullptr);
  EXPECT_LE(apart(), 1.0f);
  int32_t count = 0;
  uint32_t log = events_crc({kTypeTriceratops}, &count);
  EXPECT_EQ(passes, 1235);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(log, 0xD30E88C1u);
  EXPECT_EQ(frame_crc("trike.ppm"), 0x339D392Du);
}

// A homeward person walking home past a vehicle climbs in and drives,
// others of the tribe climb in behind, and at the home beacon (lying once
// the craft has revealed it) the driver lets them all out.
TEST_F(BeastGoldenTest, Level9HomewardPeopleBoardDriveHomeAndUnload) {
  ASSERT_TRUE(start_fresh(9));
  Vehicle* v = &vehicle_pool[0];
  Human* walker = nullptr;
  // When the first person turns homeward depends on the random draws of
  // the level's start (about 3,800 passes with today's).
  for (int32_t p = 0; p < 6000 && !walker; ++p) {
    run_passes(1);
    for (Human& o : human_pool) {
      GameObject* b = o.behaviour == kHumanHomeward && o.sub_state == 2 ? human_beacon(&o) : nullptr;
      if (!b) continue;
      float dx = o.frame->pos[0] - b->frame->pos[0], dz = o.frame->pos[2] - b->frame->pos[2];
      if (dx * dx + dz * dz > 4.5f) walker = &o;
      if (walker) break;
    }
  }
  ASSERT_NE(walker, nullptr);
  // The vehicle just ahead of the walker.
  ZtMatrixTranslate(v->frame, walker->frame->pos[0] + 0.8f * walker->frame->at[0], walker->frame->pos[1],
                    walker->frame->pos[2] + 0.8f * walker->frame->at[2], kZtCombineReplace);
  obj_relink_cell(v);
  const float x0 = v->frame->pos[0], z0 = v->frame->pos[2];
  int32_t most = 0;
  bool driven = false, unloaded = false;
  GameObject* driver = nullptr;
  for (int32_t q = 0; q < 8000 && session.screen_state == kStateGame && !unloaded; ++q) {
    run_passes(1);
    if (v->passenger_count > most) most = v->passenger_count;
    if (!driver && v->passenger_count > 0) driver = v->passengers[0];
    float dx = v->frame->pos[0] - x0, dz = v->frame->pos[2] - z0;
    if (!driven && driver && dx * dx + dz * dz > 1.0f) {
      driven = true;
      GameObject* b = human_beacon(static_cast<Human*>(driver));
      ASSERT_NE(b, nullptr);
      b->handlers.set_state(b, kCollectableLying);  // revealed
    }
    unloaded = driven && v->passenger_count == 0;
  }
  EXPECT_GE(most, 2);
  EXPECT_TRUE(driven);
  EXPECT_TRUE(unloaded);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(static_cast<Human*>(driver)->vehicle, nullptr);
  for (Human& o : human_pool) EXPECT_NE(o.vehicle, v);
}

}  // namespace
