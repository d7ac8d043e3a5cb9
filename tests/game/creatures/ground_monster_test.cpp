// The ground monsters' shared steps: the model sets read from the generated
// GEOMETRY.ZTB, settling on a slope, the flee point and the random goal.
#include "game/creatures/ground_monster.h"

#include <cmath>
#include <string>

#include "game/core/level_load.h"
#include "game/core/world.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/yeti.h"
#include "game/objects/projectile.h"
#include "tests/game/creatures/beasts_fixture.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/builder.h"
#include "zt/core/vertex.h"

namespace {

using namespace beasts;

// Writes a generated geometry file, loads the monsters' model sets from it and checks the
// pointers, vertex positions and the unloading; the other tests shape the shared world_grid and
// put a pooled scorpion on it. They check how it takes a slope, where it flees and which random
// goal it gets. Teardown frees the sets and trims the material and matrix stacks before the base
// class takes down the rest.
class MonsterSetsTest : public BeastTest {
 protected:
  void TearDown() override {
    geometry_sets_free();
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    BeastTest::TearDown();
  }
};

TEST_F(MonsterSetsTest, TheGeneratedSetsGiveModelsAnimationsAndTheMissile) {
  std::vector<uint8_t> file = geometry_model_file_bytes(58);
  write_file("GEOMETRY.ZTB", std::string(file.begin(), file.end()));
  // Clearing both words first means the check on geometry_loaded[1] below can pass only if the
  // load itself set the bits.
  geometry_loaded[0] = geometry_loaded[1] = 0;
  const uint32_t wanted[2] = {0, 0x4u | 0x400u | 0x800u | 0x1000u | 0x1000000u};
  geometry_sets_load(wanted, 0);
  geometry_sets_load(wanted, 1);
  EXPECT_EQ(geometry_loaded[1], wanted[1]);
  ASSERT_NE(vehicle_models.clumps[0], nullptr);
  ASSERT_NE(yeti_missile_models.clumps[0], nullptr);
  for (MonsterSet* set : {&mammoth_set, &yeti_set, &scorpion_set, &triceratops_set}) {
    ASSERT_NE(set->models.clumps[0], nullptr);
    ASSERT_NE(set->anim, nullptr);
    EXPECT_LE(ZtClumpGetVertexCount(set->models.clumps[0]), set->vertices);
    EXPECT_NE(set->lists[0][0], nullptr);  // the explosion's list
  }
  // Frame 41 of the yeti is a ball about (0, 0.05, 0.02).
  int32_t n = ZtClumpGetVertexCount(yeti_set.models.clumps[0]);
  for (int32_t v = 0; v < n; ++v) {
    // The animation is one flat array with 93 vertices to a frame, so frame 41 starts at entry 41
    // * 93 = 3813.
    const ZtVector& p = yeti_set.anim[41 * 93 + v];
    float d = std::sqrt(p.x * p.x + (p.y - 0.05f) * (p.y - 0.05f) + (p.z - 0.02f) * (p.z - 0.02f));
    EXPECT_NEAR(d, 0.06f, 1e-3f) << v;
  }
  // The scorpion's claws lie at its maximum z, its tail at the minimum.
  ZtVector lo{}, hi{};
  ZtClumpGetBoundingBox(scorpion_set.models.clumps[0], &lo, &hi);
  EXPECT_GT(hi.z, 0.15f);
  EXPECT_LT(lo.z, -0.15f);
  const uint32_t none[2] = {0, 0};
  // Asking for an empty mask is how sets are unloaded: the pointers filled above must go back to
  // null.
  geometry_sets_load(none, 1);
  EXPECT_EQ(scorpion_set.anim, nullptr);
  EXPECT_EQ(yeti_missile_models.clumps[0], nullptr);
}

TEST_F(MonsterSetsTest, SettlingTakesTheSlopeAndTheFleePointLiesAway) {
  // Height depends on the column alone, so the ground climbs 0.25 for each unit of x; at x = 20.5
  // it stands at 5.125.
  for (int32_t r = 0; r <= 64; ++r)
    for (int32_t c = 0; c <= 64; ++c) world_grid[r * kGridStride + c].height = 0.25f * static_cast<float>(c);
  Scorpion* s = &scorpion_pool[0];
  face(s, 20.5f, 20.5f, 90.0f);  // facing +x, up the slope
  s->radius = 0.2f;
  ground_settle(s);
  EXPECT_NEAR(s->frame->at[1] / s->frame->at[0], 0.25f, 0.01f);
  EXPECT_NEAR(s->frame->pos[1], 0.25f * 20.5f, 0.01f);
  EXPECT_NE(s->cell, nullptr);
  flat(0.0f);
  face(s, 10.0f, 10.0f, 0.0f);
  // The sum 12 - 32 = -20 leaves the map, and adding its width of 64 brings the goal to z = 44.
  ZtVector goal = ground_flee_point(s, {10.0f, 0.0f, 12.0f});  // 2 units ahead: flee 32 behind
  EXPECT_NEAR(goal.z, 12.0f - 32.0f + 64.0f, 1e-4f);
  EXPECT_NEAR(goal.x, 10.0f, 1e-4f);
  // A threat on the creature's own position gives no direction to flee in, so the goal must stay
  // there.
  goal = ground_flee_point(s, {10.0f, 0.0f, 10.0f});
  EXPECT_EQ(goal.x, 10.0f);
  EXPECT_EQ(goal.z, 10.0f);
}

TEST_F(MonsterSetsTest, ARandomGoalOnAMapWithoutAnAcceptableCellIsTheOwnPosition) {
  // With terrain type 1 in every cell the search finds nothing, and it must still return, with the
  // own position as its answer.
  for (MapCell& cell : world_grid) cell.flags = static_cast<uint8_t>(1 << kCellTerrainTypeShift);
  Scorpion* s = &scorpion_pool[0];
  face(s, 10.0f, 10.0f, 0.0f);
  ZtVector p = ground_random_point(s, 2.0f, 0.2f, 1.0f);
  EXPECT_EQ(p.x, 10.0f);
  EXPECT_EQ(p.z, 10.0f);
  for (MapCell& cell : world_grid) cell.flags = 0;
  p = ground_random_point(s, 2.0f, 0.2f, 1.0f);
  float dx = p.x - 10.0f, dz = p.z - 10.0f;
  // Squared distance against 1.0 squared: the goal lies at least one unit away, so the fallback to
  // the own position would fail here.
  EXPECT_GE(dx * dx + dz * dz, 1.0f);
}

}  // namespace
