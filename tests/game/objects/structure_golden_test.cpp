// Structures and rafts in levels of the generated data set: a field turret
// turning and firing at a parked craft on level 2, the raft at its stop on
// level 5, each with a golden frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/bridge.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"
#include "zt/core/matrix.h"

namespace {

// Plays real levels for a number of passes and then checks two things: what the objects did, and
// in two tests the checksum of the drawn frame. The frame depends on the game clock, so the golden
// tests begin with start_fresh, while the others start the level as it is.
class StructureGoldenTest : public GameTest {
 protected:
  // The level started with the game clock from 0, as a fresh process
  // starts it, whatever ran before in this process.
  bool start_fresh(int32_t level) {
    // The clock goes back to 0 before the level starts, so that times taken from it during the
    // start are the same whichever tests ran earlier.
    game_clock.clock = 0.0;
    game_clock.ticks = 0;
    game_clock.last_tick = 0;
    game_clock.dt = 1.0f;
    return start_level(level);
  }
  static void write_copy(const char* prefix, const std::string& bytes) {
    // The counter runs on through the whole process, so frames kept by several tests do not
    // overwrite each other. A prefix of "out_" gives out_0.ppm, then out_1.ppm. If the file cannot
    // be opened the copy is skipped and the test result stays the same.
    static int32_t n = 0;
    std::string name = std::string(prefix) + std::to_string(n++) + ".ppm";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  uint32_t frame_crc() {
    // A failed dump returns 0, which matches neither golden value, so the test fails rather than
    // comparing a stale file.
    if (!host_dump_ppm("frame.ppm")) return 0;
    std::string bytes = read_file("frame.ppm");
    if (const char* keep = std::getenv("THALWICK_KEEP_FRAME")) write_copy(keep, bytes);
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  static Structure* first_turret() {
    for (Structure& s : structure_pool)
      if (s.state == kStructureActive && s.type == kTypeTurret) return &s;
    return nullptr;
  }
};

TEST_F(StructureGoldenTest, ATurretTurnsAndFiresAtAParkedCraft) {
  ASSERT_TRUE(start_fresh(2));
  Structure* t = first_turret();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->barrel_frame, nullptr);
  // The craft parked 2.5 units along +x of the turret, which faces +z.
  PlayerCraft& c = place_local_craft(t->frame->pos[0] + 2.5f, t->frame->pos[2] - 0.5f, -90.0f, kCraftGround, 0.0f);
  clear_events();
  run_passes(40);
  EXPECT_EQ(t->target, &c);
  // Turned toward the craft: its forward row points along +x.
  EXPECT_GT(t->frame->at[0], 0.9f);
  int32_t shots = 0;
  for (const Projectile& p : projectile_pool) shots += p.owner == t;
  bool fired = shots > 0;
  // A shell may have hit something and given up its record before the 40 passes are over. The
  // event list still holds its start, so a projectile of kind 30, the turret's shell, counts as a
  // shot too.
  for (const ObjEventEntry& e : events_of(-1, kObjEventSetMode))
    if (e.object->type == kTypeProjectile && static_cast<Projectile*>(e.object)->kind == 30) fired = true;
  EXPECT_TRUE(fired);
  EXPECT_EQ(frame_crc(), 0x3F9AD267u);
}

TEST_F(StructureGoldenTest, TheRaftAtItsStop) {
  ASSERT_TRUE(start_fresh(5));
  Raft& r = raft_pool[0];
  ASSERT_NE(r.state, kRaftFree);
  // The target stop is -1 on a route without stops. Checking it here keeps the line below from
  // indexing in front of the points.
  ASSERT_GE(r.target_stop, 0);
  const float* stop = r.path->points[r.target_stop];
  zt_matrix_set_position(r.frame, stop[0], stop[1], stop[2]);
  raft_state_set(&r, kRaftAtStop);
  place_local_craft(stop[0], stop[2] - 1.0f, 0.0f, kCraftGround, 0.0f);
  run_passes(2);
  // Two passes are far shorter than the 150 units a raft waits at a stop, so it is still there for
  // the frame.
  EXPECT_NE(r.state, kRaftUnderWay);
  EXPECT_EQ(frame_crc(), 0x7732891Fu);
}

TEST_F(StructureGoldenTest, Level1sVolcanoThrowsRocks) {
  ASSERT_TRUE(start_level(1));
  Structure* volcano = nullptr;
  for (Structure& s : structure_pool)
    if (s.state == kStructureActive && s.type == kTypeVolcano) volcano = &s;
  ASSERT_NE(volcano, nullptr);
  ASSERT_NE(volcano->models->clumps[0], nullptr);
  EXPECT_GT(volcano->box_max.y, volcano->frame->pos[1]);
  place_local_craft(volcano->frame->pos[0], volcano->frame->pos[2] - 3.0f, 0.0f, kCraftGround, 0.0f);
  clear_events();
  run_passes(30);
  int32_t rocks = 0;
  // Rocks are counted by their events because they can be gone by the end of the 30 passes. The
  // type is tested before the cast, since the events concern objects of other classes as well.
  for (const ObjEventEntry& e : events_of(-1, kObjEventSetMode))
    if (e.object->type == kTypeProjectile && static_cast<Projectile*>(e.object)->owner == volcano) ++rocks;
  EXPECT_GT(rocks, 0);
}

TEST_F(StructureGoldenTest, Level3sRopeBridgeBreaksAndIsLaidAgain) {
  ASSERT_TRUE(start_level(3));
  std::vector<Structure*> pieces, ends;
  for (Structure& s : structure_pool) {
    if (s.state != kStructureActive || s.type != kTypeBuilding) continue;
    // Model 29 is the plank piece and 28 the ramp at each end. The counts fix the layout of the
    // level, and piece 4 below is the middle one of nine in pool order.
    if (s.model_number == 29) pieces.push_back(&s);
    if (s.model_number == 28) ends.push_back(&s);
  }
  ASSERT_EQ(pieces.size(), 9u);
  ASSERT_EQ(ends.size(), 2u);
  bool bridge_pickup = false;
  for (const Collectable& c : collectable_pool) bridge_pickup |= c.state != kCollectableFree && c.kind == 0x800000;
  EXPECT_TRUE(bridge_pickup);
  Structure* broken = pieces[4];
  ASSERT_EQ(broken->volume_count, 1);
  broken->handlers.killed(broken);
  // The collapse takes four updates before the state becomes rubble, so six passes are enough. The
  // piece has then lost its volume and no longer carries anything.
  run_passes(6);
  ASSERT_EQ(broken->state, kStructureRubble);
  EXPECT_EQ(broken->volume_count, 0);
  // A bridge projectile falling into the broken cell lays it again.
  Projectile* p = &projectile_pool[70];
  ZtMatrixTranslate(p->frame, broken->frame->pos[0] + 0.1f, broken->frame->pos[1] + 1.0f, broken->frame->pos[2],
                    kZtCombineReplace);
  // The frame was moved by hand, so the projectile has to be entered in the cell it now stands in
  // before the anchor search looks there.
  obj_relink_cell(p);
  EXPECT_EQ(bridge_anchor_find(p), broken);
  EXPECT_EQ(bridge_lay_finish(p, broken), 1);
  EXPECT_EQ(broken->state, kStructureActive);
  EXPECT_EQ(broken->strength, 30);
  EXPECT_EQ(broken->volume_count, 1);
  // The projectile was put into the cell by hand, so it is taken out by hand again and the cell
  // list does not keep it.
  cell_unlink_object(p->cell, p);
}

}  // namespace
