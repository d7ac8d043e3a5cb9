// Structures: names, height codes and placement, the volumes of each kind,
// rubble, burning, the base centre, drifting blocks, turrets, ship guns,
// messages and saved records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_text.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "game/creatures/vehicle.h"
#include "tests/support/pool_save.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"
#include "zt/core/vertex.h"

namespace {

// Copies of the messages sent during a test, one vector each. Tests that count messages clear the
// list right before the step they examine, because placing a structure in a network game already
// sends one.
std::vector<std::vector<uint8_t>> sent;
void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// The object events of the test: class number, event, value.
struct Event {
  int32_t object_class, event, value;
};
std::vector<Event> events;
void trace(GameObject* o, int32_t event, int32_t value, int32_t) {
  // Events are stored by class number, not by type bit. count_events has to convert its type in
  // the same way or the two would not match.
  events.push_back({obj_type_number(o->type), event, value});
}
void clear_events() { events.clear(); }
size_t count_events(uint32_t type, int32_t event) {
  size_t n = 0;
  for (const Event& e : events) n += e.object_class == obj_type_number(type) && e.event == event;
  return n;
}

// A box model from (x0, y0, z0) to (x1, y1, z1).
ZtClump* box_model(float x0, float y0, float z0, float x1, float y1, float z1) {
  ZtClump* c = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(0.5f, 0.5f, 0.5f);
  // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z. The builder numbers vertices from 1, so
  // vertex i + 1 belongs to corner i: vertex 6 is i = 5, the corner (x1, y0, z1). The first quad,
  // 1 5 7 3, is therefore the face at x0.
  for (int32_t i = 0; i < 8; ++i) ZtBuildVertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
  ZtBuildQuad(1, 5, 7, 3);
  ZtBuildQuad(2, 4, 8, 6);
  ZtBuildQuad(1, 2, 6, 5);
  ZtBuildQuad(3, 7, 8, 4);
  ZtBuildQuad(1, 3, 4, 2);
  ZtBuildQuad(5, 6, 8, 7);
  // The finished clump belongs to the caller, who must destroy it. Clumps made through give are
  // collected in models_ and destroyed in TearDown.
  ZtClumpEnd(&c);
  ZtModelEnd();
  return c;
}

// The common ground for the structure tests: flat terrain, recorded messages and events, fixed
// turret rates and world 1. A test gives box models to the tables it needs and then places records
// with make. The order matters, because volumes and boxes are worked out from the model at the
// moment of placement.
class StructureTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    sent.clear();
    obj_message_sink = sink;
    events.clear();
    obj_event_trace = trace;
    // Later tests lean on these numbers: a turn rate of 0.5 blends a turret half way to its target
    // in one update, and the intervals 24 and 36 are the reload countdowns of turret models 0 and
    // 1.
    level_params.turret_turn_rate1 = 0.5f;
    level_params.turret_turn_rate2 = 0.25f;
    level_params.turret_shoot_interval1 = 24;
    level_params.turret_shoot_interval2 = 36;
    level_params.gate_exhausted_time = -1.0f;
    saved_level_ = session.current_level;
    session.current_level = 1;
    // The model builder keeps its own material and matrices from its first
    // use until the library closes: count them in the baseline.
    std::map<std::string, int32_t> before = zt_test_pool_counts();
    // The trial box is destroyed before the second count, so the difference holds just what the
    // builder keeps for itself. Without this step the first test to build a model would seem to
    // leak.
    ZtClumpDestroy(box_model(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f));
    for (const auto& [name, count] : zt_test_pool_counts()) pool_baseline_[name] += count - before[name];
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    obj_event_trace = nullptr;
    session.net_game = 0;
    session.host = 0;
    session.current_level = saved_level_;
    // The tables are emptied before the clumps are destroyed, so no table points at a freed model.
    // The base class comes last, after everything the test allocated has been returned.
    for (ModelTable* t : tables_) *t = ModelTable{};
    for (ZtClump* c : models_) ZtClumpDestroy(c);
    WorldTest::TearDown();
  }
  // Gives a table a box model for the test.
  void give(ModelTable* t, float x0, float y0, float z0, float x1, float y1, float z1) {
    ZtClump* c = box_model(x0, y0, z0, x1, y1, z1);
    models_.push_back(c);
    tables_.push_back(t);
    // All three detail levels share one clump. It is entered in models_ once and so is destroyed
    // once.
    t->clumps[0] = t->clumps[1] = t->clumps[2] = c;
  }
  // A structure of a type and model placed at (x, code or height, z) with a heading.
  static Structure* make(int32_t index, uint32_t type, int32_t model, float x, float y, float z, float heading = 0.0f) {
    Structure* s = &structure_pool[index];
    s->type = type;
    s->model_number = model;
    // The placement reads its input from the box fields: box_min holds x, height or height code,
    // and z, and box_max.y holds the heading. Setting the active state uses these up and puts the
    // world box in their place, so the fields have to be filled again before each placement.
    s->box_min = {x, y, z};
    s->box_max.y = heading;
    structure_state_set(s, kStructureActive);
    return s;
  }
  // models_ owns the clumps that give built, while tables_ just remembers which tables to empty.
  std::vector<ZtClump*> models_;
  std::vector<ModelTable*> tables_;
  int32_t saved_level_ = -1;
};

// The rows hold pairs in which one name begins another: "m5rock14" also starts with "m5rock1", and
// "ropeend" with "rope". Trying the shorter name first would give model 50 instead of 52. The
// world counts too: "rope" is model 29 on world 2 and 55 on world 5.
TEST_F(StructureTest, NamesAreMatchedLongestFirstAndCaseAsTheTableSays) {
  struct Row {
    const char* name;
    int32_t world;
    int32_t type, model;
  } rows[] = {
      {"rope", 2, 128, 29},     {"ropeend", 2, 128, 28}, {"rope", 5, 128, 55},   {"ropeend", 5, 128, 54},
      {"m5rock1", 5, 128, 50},  {"m5rock14", 5, 128, 52}, {"M5ROCK15", 5, 128, 53}, {"volcanic", 1, 256, kKeep},
      {"m4pyra2", 4, 128, 43},  {"m4pyra", 4, 128, 42},  {"basgun", 6, 16, 1},   {"m7met3", 7, 4096, 77},
  };
  for (const Row& r : rows) {
    BuildingSetup s = level_building_setup(r.name, r.world);
    EXPECT_EQ(s.type_bit, r.type) << r.name;
    EXPECT_EQ(s.model, r.model) << r.name;
  }
  // "volcano" is compared case-sensitively: "Volcano" matches nothing.
  BuildingSetup v = level_building_setup("Volcano", 1);
  // A name that matches nothing falls back to the plain building type and leaves the model as it
  // was.
  EXPECT_EQ(v.type_bit, 128);
  EXPECT_EQ(v.model, kKeep);
}

TEST_F(StructureTest, HeightCodes) {
  struct Row {
    float y;
    int32_t code;  // -1: an absolute height
  } rows[] = {{-1.0f, 0}, {-2.0f, 1}, {-3.0f, 2}, {-4.0f, 3}, {-0.6f, 0}, {-1.4f, 0},
              {-2.6f, 2}, {0.3f, -1}, {4.0f, -1}, {-5.0f, -1}, {0.0f, -1}};
  // The code is the height rounded to a whole number, negated, minus 1: -2.6 rounds to -3 and
  // gives code 2, and -1.4 rounds to -1 and gives code 0. Rounding -5 gives 4, which is outside
  // the range. What the function returns for an absolute height is left open here, as long as it
  // lies outside 0 to 3.
  for (const Row& r : rows) {
    int32_t m = structure_height_code(r.y);
    EXPECT_EQ(m >= 0 && m <= 3 ? m : -1, r.code) << r.y;
  }
}

TEST_F(StructureTest, FootprintCodesTakeTheHighestCornerAndCodeMinusOneRaisesTwice) {
  give(&structure_models.buildings[10], -0.3f, 0.0f, -0.2f, 0.3f, 0.5f, 0.2f);
  // Corner (x + x1, z + z1) = (10.8, 10.7) lies in cell (10, 10): raise the
  // cell's far corner so the terrain there is higher than elsewhere.
  hill(11, 11, 1.0f);
  // The expected height comes from the same terrain function, so the test does not need its own
  // interpolation. Just one of the four footprint corners is raised, and it has to decide the
  // height of the whole base.
  ZtVector corner{10.8f, 0.0f, 10.7f};
  terrain_snap(&corner);
  ASSERT_GT(corner.y, 0.0f);
  Structure* plain = make(0, kTypeBuilding, 10, 10.5f, -2.0f, 10.5f);
  EXPECT_FLOAT_EQ(plain->frame->pos[1], corner.y);
  EXPECT_EQ(plain->render_flags & kStructureFoundation, 0);
  Structure* raised = make(1, kTypeBuilding, 10, 10.5f, -1.0f, 10.5f);
  // Code 0, written as -1, puts the base 0.02 above the highest corner and asks for a foundation
  // to fill the gap down to the terrain. Code 1, written as -2, stands right on the corner and has
  // none.
  EXPECT_FLOAT_EQ(raised->frame->pos[1], corner.y + 0.02f);
  EXPECT_NE(raised->render_flags & kStructureFoundation, 0);
  // Foundation: points 0..3 on the terrain, 4..7 at the base.
  for (int32_t i = 0; i < 4; ++i) {
    ZtVector g = raised->ground_points[i];
    ZtVector t = g;
    terrain_snap(&t);
    EXPECT_FLOAT_EQ(g.y, t.y);
    EXPECT_FLOAT_EQ(raised->ground_points[i + 4].y, corner.y + 0.02f);
  }
  // The world box, its minimum y lowered by 1.0.
  EXPECT_FLOAT_EQ(raised->box_min.x, 10.2f);
  EXPECT_FLOAT_EQ(raised->box_max.x, 10.8f);
  // The model box goes from 0 to 0.5 in y. The bottom of the world box is lowered by 1.0 and its
  // top is not, so it ends at the base height plus 0.5.
  EXPECT_FLOAT_EQ(raised->box_min.y, corner.y + 0.02f - 1.0f);
  EXPECT_FLOAT_EQ(raised->box_max.y, corner.y + 0.52f);
  // An absolute height places it level at that height.
  Structure* high = make(2, kTypeBuilding, 10, 20.5f, 4.0f, 20.5f, 90.0f);
  // An absolute height is taken as given, and the terrain under the footprint plays no part in it.
  EXPECT_FLOAT_EQ(high->frame->pos[1], 4.0f);
  EXPECT_NEAR(std::fabs(high->frame->at[0]), 1.0f, 1e-6f);  // 90 degrees about the vertical
}

struct VolumeRow {
  uint32_t type;
  int32_t model;
  std::vector<CollisionVolume> volumes;
};

TEST_F(StructureTest, VolumesOfEachKindFromAKnownBox) {
  // The box is deliberately lopsided, with its centre at (0.1, 0.1) instead of 0. A volume that
  // swapped a minimum with a maximum, or measured from the origin instead of the centre, would
  // give other numbers.
  const float x0 = -0.4f, y0 = -0.1f, z0 = -0.3f, x1 = 0.6f, y1 = 0.9f, z1 = 0.5f;
  const float cx = (x0 + x1) * 0.5f, cz = (z0 + z1) * 0.5f;
  for (int32_t m : {1, 10, 28, 29, 35, 71}) give(&structure_models.buildings[m], x0, y0, z0, x1, y1, z1);
  give(&structure_models.bridge, x0, y0, z0, x1, y1, z1);
  give(&structure_models.volcano, x0, y0, z0, x1, y1, z1);
  give(&structure_models.turrets[0], x0, y0, z0, x1, y1, z1);
  // The expected values are written as float expressions and not as finished decimals, because the
  // comparison below is exact. A different order of the same additions could already differ in the
  // last bit.
  const VolumeRow rows[] = {
      {kTypeBridge,
       -1,
       {{kVolumeRampZHigh, {x0, y0, z0, x1, y1 - 0.01f, z0 + 0.07f}},
        {kVolumeRampZLow, {x0, y0, z1 - 0.07f, x1, y1 - 0.01f, z1}},
        {kVolumeBox, {x0, y0 + 0.04f, z0 + 0.07f, x1, y1 - 0.01f, z1 - 0.07f}},
        {kVolumeBox, {x0, y0 - 1.0f, z0, x1, y0, z1}}}},
      {kTypeVolcano, -1, {{kVolumeBox, {x0, y0, z0, x1, y1, z1}}}},
      {kTypeBuilding,
       1,
       {{kVolumeRampXHigh, {x0, y0, cz - 0.2f, x0 + 0.5f, y0 + 1.3f, cz + 0.2f}},
        {kVolumeRampXLow, {x1 - 0.5f, y0, cz - 0.2f, x1, y0 + 1.3f, cz + 0.2f}},
        {kVolumeRampZHigh, {cx - 0.2f, y0, z0, cx + 0.2f, y0 + 1.3f, z0 + 0.5f}},
        {kVolumeRampZLow, {cx - 0.2f, y0, z1 - 0.5f, cx + 0.2f, y0 + 1.3f, z1}},
        {kVolumeBox, {cx - 0.02f, y0, cz - 0.02f, cx + 0.02f, y0 + 0.7f, cz + 0.02f}},
        {kVolumeBox, {x0 + 0.5f, y0 + 0.7f, z0 + 0.5f, x1 - 0.5f, y0 + 1.37f, z1 - 0.5f}}}},
      {kTypeBuilding, 28, {{kVolumeRampXLow, {x0 - 0.01f, y0, z0, x1 + 0.01f, 0.44f, z1}}}},
      {kTypeBuilding, 29, {{kVolumeBox, {x0 - 0.01f, 0.39f, z0 - 0.01f, x1 + 0.01f, 0.44f, z1 + 0.01f}}}},
      {kTypeBuilding,
       35,
       {{kVolumeBox, {x1 - 0.1f, y0 - 1.0f, cz - 0.05f, x1, y1, cz + 0.05f}},
        {kVolumeBox, {x0, y0 - 1.0f, z0, x1, y0 + 0.05f, z1}}}},
      {kTypeBuilding, 71, {}},
      {kTypeBuilding, 10, {{kVolumeBox, {x0, y0 - 1.0f, z0, x1, y1, z1}}}},
      {kTypeTurret, 0, {{kVolumeBox, {x0, y0 - 1.0f, z0, x1, y1, z1}}}},
  };
  int32_t index = 0;
  for (const VolumeRow& r : rows) {
    // The record index follows the row number, and the checks after the loop depend on it: record
    // 1 is the volcano and record 7 is building 10. Inserting a row means changing those indexes.
    // A row model of -1 stands for a type without model numbers and is stored as 0.
    Structure* s = make(index++, r.type, r.model < 0 ? 0 : r.model, 30.5f, 1.0f, 30.5f);
    // The count must be right before the loop goes on, since it indexes the structure's volumes by
    // the number of expected ones. Model 71 has a box model and still gets no volume.
    ASSERT_EQ(s->volume_count, static_cast<int32_t>(r.volumes.size())) << r.type << " " << r.model;
    for (size_t i = 0; i < r.volumes.size(); ++i) {
      EXPECT_EQ(s->volumes[i].kind, r.volumes[i].kind) << r.model << " " << i;
      for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(s->volumes[i].v[k], r.volumes[i].v[k]) << r.model << " " << i << " " << k;
    }
  }
  // The volcano animates the fire texture; the last box of a building sets
  // the top plane at its top in world coordinates.
  EXPECT_NE(structure_pool[1].render_flags & kStructureFireTexture, 0);
  Structure* b = &structure_pool[7];
  EXPECT_FLOAT_EQ(b->top_normal.y, 1.0f);
  // The offset is the dot product of the plane's normal and a point on the plane. With the normal
  // straight up this is just the height of the top: 1.0 + 0.9 = 1.9.
  EXPECT_FLOAT_EQ(b->top_offset, 1.0f + y1);
}

TEST_F(StructureTest, HoopCylindersAndItsFlatTopPlane) {
  give(&structure_models.buildings[0], -0.5f, 0.0f, -0.1f, 0.5f, 1.0f, 0.1f);
  Structure* s = make(0, kTypeBuilding, 0, 12.5f, 2.0f, 12.5f);
  ASSERT_EQ(s->volume_count, 2);
  // The radius is half the model's width. The first cylinder goes from the centre to 0.48 and the
  // second is the thin rim from 0.48 to 0.5, both around a centre 0.5 above the base.
  const float r = 0.5f;
  const float first[6] = {0.0f, r, 0.0f, r - 0.02f, 0.0f, 0.25f};
  const float second[6] = {0.0f, r, 0.0f, r, r - 0.02f, 0.1f};
  for (int32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(s->volumes[0].kind, kVolumeCylinder);
    EXPECT_FLOAT_EQ(s->volumes[0].v[k], first[k]) << k;
    EXPECT_FLOAT_EQ(s->volumes[1].v[k], second[k]) << k;
  }
  // The centre height plus the inner radius: 0.5 + 0.48 = 0.98.
  EXPECT_FLOAT_EQ(s->top_offset, r + r - 0.02f);
  EXPECT_NE(s->render_flags & kStructureHoopTexture, 0);
}

TEST_F(StructureTest, RampTopPlaneRunsThroughItsLowEdge) {
  give(&structure_models.buildings[28], -0.5f, 0.0f, -0.5f, 0.5f, 0.3f, 0.5f);
  Structure* s = make(0, kTypeBuilding, 28, 8.5f, 1.0f, 8.5f);
  ASSERT_EQ(s->volume_count, 1);
  // Ramp along x high at min x from (x0 - 0.01, 0) to (x1 + 0.01, 0.44):
  // low edge at x = 0.51, rise 0.44 over run 1.02.
  float rise = 0.44f, run = 1.02f, n = std::sqrt(rise * rise + run * run);
  EXPECT_NEAR(s->top_normal.x, rise / n, 1e-6f);
  EXPECT_NEAR(s->top_normal.y, run / n, 1e-6f);
  ZtVector low{8.5f + 0.51f, 1.0f, 8.5f};
  // The low edge lies at world x = 8.5 + 0.51 = 9.01 and height 1.0, so the offset is 9.01 * 0.396
  // + 1.0 * 0.918, about 4.487.
  EXPECT_NEAR(s->top_offset, low.x * rise / n + low.y * run / n, 1e-5f);
}

TEST_F(StructureTest, RubbleAfterFourFramesAndRestoration) {
  give(&structure_models.buildings[10], -0.3f, 0.0f, -0.3f, 0.3f, 0.6f, 0.3f);
  give(&structure_models.buildings[29], -0.5f, 0.0f, -0.1f, 0.5f, 0.1f, 0.1f);
  Structure* s = make(0, kTypeBuilding, 10, 15.5f, -4.0f, 15.5f);
  Structure* rope = make(1, kTypeBuilding, 29, 17.5f, 0.3f, 15.5f);
  for (Structure* t : {s, rope}) {
    clear_events();
    t->handlers.killed(t);
    EXPECT_EQ(t->state, kStructureCollapsing);
    // The third update still leaves the structure collapsing and the fourth makes it rubble. Both
    // records then share the one rubble model table, whatever model they had before.
    for (int32_t i = 0; i < 3; ++i) structure_update(t);
    EXPECT_EQ(t->state, kStructureCollapsing);
    structure_update(t);
    EXPECT_EQ(t->state, kStructureRubble);
    EXPECT_EQ(t->models, &structure_models.rubble);
  }
  ASSERT_EQ(s->volume_count, 1);
  // Rubble keeps the footprint of the old model but ends at the base, from 1.0 below it up to 0,
  // so nothing stands in the way above the ground. A rope piece keeps no volume at all, which
  // opens the gap in the bridge.
  const float rubble[6] = {-0.3f, -1.0f, -0.3f, 0.3f, 0.0f, 0.3f};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(s->volumes[0].v[k], rubble[k]);
  EXPECT_FLOAT_EQ(s->box_max.y, s->box_min.y + 0.01f);
  EXPECT_EQ(rope->volume_count, 0);
  // Back to state 1 (the bridge code's restore): the intact model and volumes.
  structure_state_set(rope, kStructureActive);
  EXPECT_EQ(rope->models, &structure_models.buildings[29]);
  ASSERT_EQ(rope->volume_count, 1);
  EXPECT_EQ(rope->volumes[0].v[1], 0.39f);
}

TEST_F(StructureTest, OnlyBuildingsBelowModel70Burn) {
  // Whether rubble burns is decided by chance. The fixed seed makes the 60 rounds repeat exactly,
  // and the wide bounds around the expected 20 leave room if the order of random calls changes.
  random_seed(5);
  int32_t burning_low = 0, burning_high = 0;
  for (int32_t i = 0; i < 60; ++i) {
    Structure* low = make(0, kTypeBuilding, 10, 5.5f, -4.0f, 5.5f);
    Structure* high = make(1, kTypeBuilding, 73, 7.5f, -4.0f, 5.5f);
    for (Structure* t : {low, high}) {
      // The states are set directly and not reached by updates, so each round is over at once and
      // both records pass through the same two changes.
      structure_state_set(t, kStructureCollapsing);
      structure_state_set(t, kStructureRubble);
    }
    if (low->render_flags & kStructureBurning) {
      ++burning_low;
      EXPECT_EQ(low->burn_time, 180.0f);
    }
    if (high->render_flags & kStructureBurning) ++burning_high;
    structure_state_set(low, kStructureFree);
    structure_state_set(high, kStructureFree);
    // The flags are wiped by hand so that a fire from one round cannot be counted again in the
    // next.
    low->render_flags = high->render_flags = 0;
  }
  EXPECT_EQ(burning_high, 0);
  EXPECT_GT(burning_low, 8);   // about a third of 60
  EXPECT_LT(burning_low, 35);
}

TEST_F(StructureTest, FallenBaseCentreLowersItsAreaAndFreesHiddenPeople) {
  // The area is half open: x from 20 up to but not including 23, z from 20 up to but not including
  // 22. That makes 3 * 2 = 6 cells. The cells at x = 23 and z = 22 must keep their height of 0.
  // Note that world_cell takes z first.
  level_params.base_x0 = 20;
  level_params.base_x1 = 23;
  level_params.base_z0 = 20;
  level_params.base_z1 = 22;
  level_params.base_value = -0.5f;
  Structure* centre = make(0, kTypeBuilding, 82, 21.5f, 2.0f, 21.5f);
  Collectable* c = static_cast<Collectable*>(collectable_alloc());
  c->kind = 0x1;
  // One pickup lies in the last column of the area and the other 1.0 further, just outside it. The
  // first must sink with the ground and the second must stay where it is.
  place(c, 22.5f, 0.0f, 20.5f, kCollectableLying);
  Collectable* outside = static_cast<Collectable*>(collectable_alloc());
  outside->kind = 0x1;
  place(outside, 23.5f, 0.0f, 20.5f, kCollectableLying);
  GameObject* hidden = obj_from_index(kTypeHuman, 0);
  GameObject* walking = obj_from_index(kTypeHuman, 1);
  // State 10 is a person concealed in the building, whom the fall brings out into state 2. The
  // walking person stands in the same area in state 3 and is left alone.
  place(hidden, 21.2f, 0.0f, 21.2f, 10);
  place(walking, 21.4f, 0.0f, 21.4f, 3);
  clear_events();
  // The lowering and the release happen as soon as the collapse begins, not when the structure
  // becomes rubble, so no update is needed here.
  structure_state_set(centre, kStructureCollapsing);
  for (int32_t z = 20; z < 22; ++z)
    for (int32_t x = 20; x < 23; ++x) EXPECT_EQ(world_cell(z, x)->height, -0.5f);
  EXPECT_EQ(world_cell(22, 22)->height, 0.0f);
  EXPECT_EQ(world_cell(20, 23)->height, 0.0f);
  EXPECT_LT(c->frame->pos[1], 0.0f);
  EXPECT_EQ(outside->frame->pos[1], 0.0f);
  EXPECT_EQ(obj_state(hidden), 2);
  EXPECT_EQ(obj_state(walking), 3);
}

TEST_F(StructureTest, DriftingBlocksSplitOnTheLastWorld) {
  session.current_level = 18;
  give(&structure_models.buildings[75], -0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f);
  give(&structure_models.buildings[76], -0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f);
  Structure* big = make(3, kTypeSplitBuilding, 75, 40.5f, 3.0f, 40.5f);
  EXPECT_FLOAT_EQ(big->speed, 0.01f);
  // The radius is half the width of the box model given above, 0.2.
  EXPECT_FLOAT_EQ(big->radius, 0.2f);
  EXPECT_EQ(big->score_value, 300);
  big->handlers.killed(big);
  // Record 3 was freed, so the two pieces take records 0 and 1.
  EXPECT_EQ(big->state, kStructureFree);
  for (int32_t i : {0, 1}) {
    Structure& p = structure_pool[i];
    EXPECT_EQ(p.state, kStructureActive);
    EXPECT_EQ(p.type, kTypeSplitBuilding);
    EXPECT_EQ(p.model_number, 76);
    EXPECT_EQ(p.strength, 80);
    EXPECT_EQ(p.score_value, 250);
    EXPECT_FLOAT_EQ(p.speed, 0.02f);
    // A piece starts within 1.0 above or below the parent's height of 3 and within 0.25 of it in x
    // and z. The start is random, so the test checks these ranges and not places.
    EXPECT_GE(p.frame->pos[1], 2.0f);
    EXPECT_LT(p.frame->pos[1], 4.0f);
    ZtVector d{p.frame->pos[0] - 40.5f, 0.0f, p.frame->pos[2] - 40.5f};
    EXPECT_LE(std::fabs(d.x), 0.25f);
    EXPECT_LE(std::fabs(d.z), 0.25f);
  }
  // The smallest (79) does not split; other structures leave for good.
  Structure* last = make(5, kTypeSplitBuilding, 79, 44.5f, 3.0f, 44.5f);
  int32_t live = 0;
  last->handlers.killed(last);
  for (Structure& s : structure_pool) live += s.state != kStructureFree;
  // The two live records are the pieces from the first split. Block 79 was freed without leaving
  // any of its own.
  EXPECT_EQ(live, 2);
}

// ---- Turrets ----

class TurretTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    // Two players, so that the search looks at player record 1 as well as record 0. TearDown puts
    // the count back to 1, because the session is shared with other tests.
    session.player_count = 2;
    game_clock.dt = 1.0f;
  }
  void TearDown() override {
    session.player_count = 1;
    StructureTest::TearDown();
  }
  Structure* turret(int32_t index, int32_t model, float x, float z) {
    Structure* t = make(index, kTypeTurret, model, x, 0.5f, z);
    // A search countdown of 0 makes the next update look for a target at once. The firing
    // countdown of 100 holds back the gun, so a test that wants a shot sets it to 0 itself.
    t->search_countdown = 0;
    t->countdown = 100;
    return t;
  }
};

TEST_F(TurretTest, NearestCraftFirstThenTheFirstInPoolOrder) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);
  // The craft stand 2.0 and 1.5 away, and the nearer one has the higher index, so picking the
  // first in pool order would give the wrong one. For vehicles the rule is the other way round, as
  // checked below.
  PlayerCraft* far = craft_at(0, 12.5f, 0.6f, 10.5f);
  PlayerCraft* near = craft_at(1, 10.5f, 0.6f, 12.0f);
  ZtVector d{};
  EXPECT_EQ(turret_target_find(t, &d), near);
  EXPECT_FLOAT_EQ(d.z, 1.5f);
  EXPECT_FLOAT_EQ(d.y, 0.0f);  // aim point 0.5 + 0.1 = 0.6
  // Both craft move far beyond the range of 4.0, which lets the search go on to the next class.
  craft_at(0, 40.0f, 0.0f, 40.0f);
  craft_at(1, 40.0f, 0.0f, 41.0f);
  (void)far;
  // No craft in range: the first vehicle, even when a later one is nearer.
  Vehicle* v0 = &vehicle_pool[0];
  Vehicle* v1 = &vehicle_pool[1];
  ZtMatrixTranslate(v0->frame, 13.0f, 0.6f, 10.5f, kZtCombineReplace);
  ZtMatrixTranslate(v1->frame, 11.0f, 0.6f, 10.5f, kZtCombineReplace);
  v0->state = v1->state = 1;
  EXPECT_EQ(turret_target_find(t, &d), v0);
  // The vehicles are taken out again, since the search looks at people after it has found no
  // vehicle.
  v0->state = v1->state = 0;
  // Then people of kind 0 in a state that can be shot, with 0.03 on y.
  Human* h0 = static_cast<Human*>(obj_from_index(kTypeHuman, 0));
  Human* h1 = static_cast<Human*>(obj_from_index(kTypeHuman, 1));
  ZtMatrixTranslate(h0->frame, 11.0f, 0.0f, 10.5f, kZtCombineReplace);
  ZtMatrixTranslate(h1->frame, 12.0f, 0.0f, 10.5f, kZtCombineReplace);
  h0->kind = h1->kind = 0;
  h0->sub_state = 10;  // concealed
  h1->sub_state = 3;
  EXPECT_EQ(turret_target_find(t, &d), h1);
  // The person's feet are at 0 and the aim point of the gun at 0.6. Adding 0.03 for the body gives
  // -0.57.
  EXPECT_FLOAT_EQ(d.y, -0.6f + 0.03f);
  h1->kind = 1;
  EXPECT_EQ(turret_target_find(t, &d), nullptr);
}

TEST_F(TurretTest, FiresOnlyWithTheCountdownOutAndTheSightClear) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);
  PlayerCraft* c = craft_at(0, 10.5f, 0.6f, 12.5f);
  // A craft at rest needs no lead, so the aim goes straight along +z, through the place where the
  // hill will stand.
  c->speed = 0.0f;
  structure_update(t);  // finds the target
  ASSERT_EQ(t->target, c);
  EXPECT_EQ(projectile_pool[0].owner, nullptr);
  // Sight blocked by a hill between them: no shot, the countdown stays out.
  t->countdown = 0;
  hill(11, 10, 3.0f);
  hill(11, 11, 3.0f);
  structure_update(t);
  // The countdown runs below 0 while the sight is blocked and is not set anew. The turret
  // therefore fires in the first update after the hill is gone, with no further wait.
  EXPECT_LT(t->countdown, 0);
  EXPECT_EQ(projectile_pool[0].owner, nullptr);
  hill(11, 10, 0.0f);
  hill(11, 11, 0.0f);
  structure_update(t);
  EXPECT_EQ(t->countdown, 24);
  const Projectile& p = projectile_pool[0];
  EXPECT_EQ(p.kind, 30);
  EXPECT_EQ(p.damage, 20);
  EXPECT_EQ(p.hit_mask, 0x40005u);
  EXPECT_FLOAT_EQ(p.life, 32.0f);
  EXPECT_FLOAT_EQ(p.speed, 0.32f);
  EXPECT_EQ(p.owner, t);
  // Without a free projectile it reloads all the same.
  for (int32_t i = 0; i < 20; ++i) projectile_pool[i].state = projectile_pool[i].state ? projectile_pool[i].state : 1;
  t->countdown = 0;
  projectile_pool[1].owner = nullptr;
  structure_update(t);
  // The turret spends its reload time even when no shell was available. The ship gun further down
  // behaves differently: its countdown stays out and it tries again in the next update.
  EXPECT_EQ(t->countdown, 24);
  EXPECT_EQ(projectile_pool[1].owner, nullptr);
}

TEST_F(TurretTest, DropsATargetAfter180UnitsOrOutOfRange) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);
  PlayerCraft* c = craft_at(0, 10.5f, 0.6f, 12.5f);
  structure_update(t);
  ASSERT_EQ(t->target, c);
  float locked = t->target_time;
  // The limit itself still counts as in time: at exactly 180 units the target is kept, and at
  // 180.5 it is dropped. The craft is still in range then, so the update that drops a target does
  // not pick it up again at once.
  game_clock.clock = locked + 180.0;
  structure_update(t);
  EXPECT_EQ(t->target, c);
  game_clock.clock = locked + 180.5;
  structure_update(t);
  EXPECT_EQ(t->target, nullptr);
  t->target = c;
  // The target is set by hand with a fresh time, so the distance is the one reason left for
  // dropping it.
  t->target_time = static_cast<float>(game_clock.clock);
  ZtMatrixTranslate(c->frame, 10.5f, 0.6f, 14.6f, kZtCombineReplace);  // 4.1 > 4.0
  structure_update(t);
  EXPECT_EQ(t->target, nullptr);
}

TEST_F(TurretTest, NetworkGameAimsACraftAtItsPresentPlace) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);
  PlayerCraft* c = craft_at(0, 10.5f, 0.6f, 12.5f);
  // The rotation is applied in the craft's own axes, so it turns on the spot. Its sense does not
  // matter here, which is why the lead is checked by its absolute value.
  ZtMatrixRotate(c->frame, 0.0f, 1.0f, 0.0f, 90.0f, kZtCombinePreConcat);  // moving along x
  c->speed = 0.1f;
  t->target = c;
  ZtVector d{0.0f, 0.0f, 2.0f};
  turret_aim(t, &d, nullptr);
  EXPECT_GT(std::fabs(d.x), 0.1f);  // led along its motion
  session.net_game = 1;
  d = {0.0f, 0.0f, 2.0f};
  turret_aim(t, &d, nullptr);
  // In a network game the vector must come back unchanged, though the craft still moves at 0.1.
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_EQ(d.z, 2.0f);
}

TEST_F(TurretTest, TurnsTowardTheTargetAtItsRate) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);
  craft_at(0, 12.5f, 0.6f, 10.5f)->speed = 0.0f;  // along +x
  structure_update(t);
  // forward (0, 0, 1) blends half way to (1, 0, 0).
  float n = std::sqrt(0.5f);
  EXPECT_NEAR(t->frame->at[0], n, 1e-6f);
  EXPECT_NEAR(t->frame->at[2], n, 1e-6f);
  EXPECT_NEAR(t->frame->right[0], n, 1e-6f);
  EXPECT_NEAR(t->frame->right[2], -n, 1e-6f);
  ASSERT_NE(t->barrel_frame, nullptr);
  // The barrel sits 0.1 above the turret's base at 0.5, the same height as the aim point.
  EXPECT_NEAR(t->barrel_frame->pos[1], 0.6f, 1e-6f);
}

TEST_F(TurretTest, BaseGunDiesWhenItsLinkedBuildingsAreGone) {
  Structure* gun = turret(0, 1, 10.5f, 10.5f);
  // Records 1 to 4 are the run of buildings the gun depends on. The link is a pointer to the first
  // one and a count, so the buildings have to be neighbours in the pool.
  for (int32_t i = 1; i <= 4; ++i) make(i, kTypeBuilding, 80, 10.5f + i, 0.5f, 12.5f);
  gun->linked = &structure_pool[1];
  gun->linked_count = 4;
  for (int32_t i = 1; i <= 3; ++i) structure_state_set(&structure_pool[i], kStructureRubble);
  structure_update(gun);
  EXPECT_EQ(gun->state, kStructureActive);
  // A building that has begun to collapse already counts as gone. While one of the four was still
  // active the gun lived, and with the last one falling it dies in the same update, with a single
  // killed event.
  structure_state_set(&structure_pool[4], kStructureCollapsing);
  clear_events();
  structure_update(gun);
  EXPECT_EQ(gun->state, kStructureCollapsing);
  EXPECT_EQ(count_events(kTypeTurret, kObjEventKilled), 1u);
  // A run that starts near the pool's end stops there.
  Structure* end = turret(108, 1, 20.5f, 20.5f);
  end->linked = &structure_pool[108];
  end->linked_count = 4;
  structure_update(end);
  EXPECT_EQ(end->state, kStructureActive);  // it counts itself, record 108
}

TEST_F(TurretTest, ShipGunCountdowns) {
  craft_at(0, 30.5f, 2.0f, 34.5f);
  Structure* g = make(0, kTypeBuilding, 73, 30.5f, 4.0f, 30.5f);
  struct Row {
    float dt;
    int32_t lo, hi;  // the two reload values
  } rows[] = {{1.0f, 12, 48}, {2.0f, 6, 24}, {0.5f, 24, 96}};
  for (const Row& r : rows) {
    game_clock.dt = r.dt;
    bool seen_lo = false, seen_hi = false;
    // Which of the two values is used is random, so 40 shots are taken to see both.
    for (int32_t i = 0; i < 40; ++i) {
      g->countdown = 0;
      // The projectile of the last round is freed so that the gun has one for this round. Without
      // it the countdown would not be reloaded.
      projectile_pool[0].handlers.set_state(&projectile_pool[0], 0);
      structure_update(g);
      EXPECT_TRUE(g->countdown == r.lo || g->countdown == r.hi) << g->countdown;
      seen_lo |= g->countdown == r.lo;
      seen_hi |= g->countdown == r.hi;
    }
    EXPECT_TRUE(seen_lo && seen_hi) << r.dt;
  }
  EXPECT_EQ(projectile_pool[0].kind, 4);
  EXPECT_EQ(projectile_pool[0].damage, 5);
  // No free projectile: the countdown stays out.
  for (int32_t i = 0; i < 20; ++i) projectile_pool[i].state = 1;
  g->countdown = 0;
  structure_update(g);
  // From 0 the countdown goes down by a whole 1, though the time step is still 0.5 from the last
  // row.
  EXPECT_EQ(g->countdown, -1);
}

TEST_F(TurretTest, HoopsSpinByIndexAndCloseAtTheirDeadline) {
  give(&structure_models.buildings[0], -0.5f, 0.0f, -0.1f, 0.5f, 1.0f, 0.1f);
  level_params.gate_exhausted_time = 24.0f;
  Structure* odd = &structure_pool[0];
  // The hoop's index is set before the placement and must survive it, since the update reads it to
  // choose the direction of the spin.
  odd->hoop_index = 1;
  make(0, kTypeBuilding, 0, 12.5f, 2.0f, 12.5f);
  Structure* even = &structure_pool[1];
  even->hoop_index = 2;
  make(1, kTypeBuilding, 0, 16.5f, 2.0f, 12.5f);
  EXPECT_FLOAT_EQ(odd->hoop_deadline, static_cast<float>(game_clock.clock + 24.0));
  structure_update(odd);
  structure_update(even);
  // Turned 2 degrees about their own z axis, the odd one and the even one
  // opposite ways.
  EXPECT_LT(odd->frame->right[1] * even->frame->right[1], 0.0f);
  // The y part of a unit right row is the sine of the turn about z, so its arc sine in degrees
  // gives back the 2 degrees of one update.
  EXPECT_NEAR(std::fabs(std::asin(odd->frame->right[1])) * 180.0 / M_PI, 2.0, 1e-3);
  // The clock now stands exactly at the deadline, and that is enough to close the hoop.
  game_clock.clock += 24.0;
  structure_update(odd);
  EXPECT_EQ(odd->state, kStructureClosed);
}

// ---- Messages and saved records ----

std::vector<uint8_t> save_pool() { return pool_save_bytes(structure_serialize, structure_pool); }
void load_pool(const std::vector<uint8_t>& bytes) { pool_load_bytes(structure_serialize, structure_pool, bytes); }

TEST_F(StructureTest, SaveLoadSaveWithEveryVolumeCountAndBarrelFrame) {
  for (int32_t m : {1, 10, 35}) give(&structure_models.buildings[m], -0.6f, 0.0f, -0.6f, 0.6f, 1.4f, 0.6f);
  give(&structure_models.bridge, -0.5f, 0.0f, -0.5f, 0.5f, 0.2f, 0.5f);
  give(&structure_models.buildings[0], -0.5f, 0.0f, -0.1f, 0.5f, 1.0f, 0.1f);
  make(0, kTypeBuilding, 71, 5.5f, -4.0f, 5.5f);       // 0 volumes
  make(1, kTypeBuilding, 10, 7.5f, -4.0f, 5.5f);       // 1
  make(2, kTypeBuilding, 35, 9.5f, -4.0f, 5.5f);       // 2
  make(3, kTypeBridge, 0, 11.5f, -4.0f, 5.5f);         // 4
  make(4, kTypeBuilding, 1, 13.5f, -4.0f, 5.5f);       // 6
  Structure* t = make(5, kTypeTurret, 0, 15.5f, -1.0f, 5.5f);
  t->target = &player_pool[0];
  t->barrel_pitch = 0.25f;
  make(6, kTypeBuilding, 0, 17.5f, 2.0f, 5.5f);        // 2 cylinders
  structure_pool[6].hoop_index = 3;
  structure_pool[1].burn_time = 40.0f;
  structure_pool[2].linked = &structure_pool[3];
  structure_pool[2].linked_count = 4;
  std::vector<uint8_t> first = save_pool();
  int32_t volumes = 0 + 1 + 2 + 4 + 6 + 1 + 2;
  // A volume takes 28 bytes, its kind and six floats, and the 16 volumes here add 448. The closing
  // 64 bytes are the matrix of one barrel frame, which is written for the turret and for no other
  // record.
  EXPECT_EQ(first.size(), static_cast<size_t>(kStructurePoolSize * (kObjectLinksBlockSize + 253) + volumes * 28 + 64));
  obj_pools_reset_all();
  load_pool(first);
  EXPECT_EQ(structure_pool[4].volume_count, 6);
  EXPECT_NE(structure_pool[5].barrel_frame, nullptr);
  EXPECT_EQ(structure_pool[5].target, &player_pool[0]);
  EXPECT_EQ(structure_pool[2].linked, &structure_pool[3]);
  // The model table is found again from the saved model number.
  EXPECT_EQ(structure_pool[1].models, &structure_models.buildings[10]);
  EXPECT_EQ(save_pool(), first);
}

// Record 0's own fields follow its 124-byte common block: state, model,
// strength, boxes (24), ground points (96), collapse, countdown, count.
constexpr size_t kModelAt = kObjectLinksBlockSize + 4;
// The volume count stands 140 bytes behind the common block. The tests below change bytes at these
// two places, so both constants have to follow a change in the order of the saved fields.
constexpr size_t kCountAt = kObjectLinksBlockSize + 4 + 4 + 4 + 24 + 96 + 4 + 4;

// A record may hold more volumes than any kind builds: all of them are
// read, so the fields behind them and the records after it read right.
TEST_F(StructureTest, ASavedRecordReadsAllItsVolumesAndTheFieldsBehindThem) {
  give(&structure_models.buildings[10], -0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f);
  Structure* many = make(0, kTypeBuilding, 10, 7.5f, -4.0f, 5.5f);
  // Swaps the structure's single volume for room for nine, more than the six of the largest kind
  // in these tests. The values 10 * i + k differ from each other, so a shifted read would show.
  CollisionVolume* v = structure_volumes_take(many, 9);
  ASSERT_NE(v, nullptr);
  for (int32_t i = 0; i < 9; ++i) {
    v[i].kind = i % 7;
    for (int32_t k = 0; k < 6; ++k) v[i].v[k] = static_cast<float>(10 * i + k);
  }
  many->hoop_index = 5;
  many->burn_time = 3.5f;
  Structure* next = make(1, kTypeBuilding, 10, 9.5f, -4.0f, 5.5f);
  // The strength of the next record is the check on the alignment: one volume too few or too many
  // would move it.
  next->strength = 321;
  const std::vector<uint8_t> first = save_pool();
  EXPECT_EQ(first[kCountAt], 9);
  obj_pools_reset_all();
  load_pool(first);
  ASSERT_EQ(many->volume_count, 9);
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(many->volumes[i].kind, i % 7) << i;
    EXPECT_EQ(many->volumes[i].v[5], static_cast<float>(10 * i + 5)) << i;
  }
  EXPECT_EQ(many->hoop_index, 5);
  EXPECT_EQ(many->burn_time, 3.5f);
  EXPECT_EQ(next->state, kStructureActive);
  EXPECT_EQ(next->model_number, 10);
  EXPECT_EQ(next->strength, 321);
  EXPECT_EQ(save_pool(), first);
  // Freed with the record's volumes.
  structure_reset(many);
  // The reset must give back the volumes and clear the pointer along with the count, or a later
  // use of the record would reach freed memory.
  EXPECT_EQ(many->volume_count, 0);
  EXPECT_EQ(many->volumes, nullptr);
}

// A count larger than the file holds reads the volumes up to the file's
// end, no further; a model number outside the tables is brought in.
TEST_F(StructureTest, AHugeSavedVolumeCountReadsUpToTheEndOfTheFile) {
  make(0, kTypeBuilding, 10, 7.5f, -4.0f, 5.5f);
  std::vector<uint8_t> bytes = save_pool();
  bytes[kModelAt] = 200;
  // The four bytes make 0x7FFFFFFF, the largest positive count, with the low byte first.
  bytes[kCountAt] = 0xFF;
  bytes[kCountAt + 1] = 0xFF;
  bytes[kCountAt + 2] = 0xFF;
  bytes[kCountAt + 3] = 0x7F;
  load_pool(bytes);
  // What can be read is the rest of the file behind the 4-byte count, in whole volumes of 28
  // bytes. The reader must set the count to what it really read, so later loops stay inside the
  // array.
  EXPECT_EQ(structure_pool[0].volume_count, static_cast<int32_t>((bytes.size() - kCountAt - 4) / 28));
  EXPECT_LT(structure_pool[0].model_number, kStructureModelCount);
}

// The reset leaves the frame, the centre offset, the radius and the model
// number for the placement.
TEST_F(StructureTest, TheResetLeavesFrameCentreRadiusAndModelForThePlacement) {
  give(&structure_models.buildings[35], -0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f);
  // A turret is used because it differs from the reset state in its type, so the change back to a
  // plain building can be seen together with the default strength of 1000.
  Structure* s = make(2, kTypeTurret, 35, 7.5f, -4.0f, 5.5f);
  s->centre = {0.25f, 0.5f, 0.75f};
  s->radius = 0.3f;
  s->strength = 7;
  structure_reset(s);
  EXPECT_FLOAT_EQ(s->frame->pos[0], 7.5f);
  EXPECT_FLOAT_EQ(s->frame->pos[2], 5.5f);
  EXPECT_EQ(s->centre.x, 0.25f);
  EXPECT_EQ(s->centre.z, 0.75f);
  EXPECT_EQ(s->radius, 0.3f);
  EXPECT_EQ(s->model_number, 35);
  EXPECT_EQ(s->type, kTypeBuilding);
  EXPECT_EQ(s->state, kStructureFree);
  EXPECT_EQ(s->strength, 1000);
  EXPECT_EQ(s->cell, nullptr);
}

TEST_F(StructureTest, MessagesPackUnpackPackAndBadOnesAreDropped) {
  session.net_game = 1;
  session.host = 1;
  Structure* s = make(4, kTypeBuilding, 10, 7.5f, -4.0f, 5.5f);
  s->burn_time = 12.5f;
  s->render_flags = 0x22;
  sent.clear();
  structure_net_send(s, 0, 0, 0, 0x10, 0x1);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> first = sent[0];
  // Field bytes after the mask: state 1, burn 4, flags 1, boxes 24, model 1.
  EXPECT_EQ(first[3], 3);
  session.host = 0;
  Structure keep = *s;
  // The fields are cleared first, so that the right values after receiving can come only from the
  // message.
  s->burn_time = 0.0f;
  s->render_flags = 0;
  s->model_number = 0;
  structure_net_recv(first.data() + 6, 0, 4);
  EXPECT_EQ(s->burn_time, keep.burn_time);
  EXPECT_EQ(s->model_number, 10);
  session.host = 1;
  sent.clear();
  structure_net_send(s, 0, 0, 0, 0x10, 0x1);
  EXPECT_EQ(sent[0], first);
  session.host = 0;
  int32_t bad = net_bad_messages;
  s->burn_time = 1.0f;
  // The pool has records 0 to 109, so 110 is the first index outside it.
  structure_net_recv(first.data() + 6, 0, 110);  // no record 110
  std::vector<uint8_t> shorter(first.begin(), first.end() - 1);
  shorter[0] = static_cast<uint8_t>(shorter.size());
  shorter.resize(first.size() + 8, 0xEE);
  structure_net_recv(shorter.data() + 6, 0, 4);
  std::vector<uint8_t> wrong = first;
  // The model is the last field, behind the burn time. The burn time must still be 1.0 afterwards,
  // so the whole message has to be checked before any of its fields is taken over.
  wrong[first.size() - 1] = 84;  // model byte
  structure_net_recv(wrong.data() + 6, 0, 4);
  EXPECT_EQ(s->burn_time, 1.0f);
  EXPECT_EQ(net_bad_messages - bad, 3);
}

TEST_F(TurretTest, BarrelSideAndRecoil) {
  Structure* t = turret(0, 0, 10.5f, 10.5f);  // faces +z
  Structure* gun = turret(1, 1, 20.5f, 10.5f);
  ZtClump* fake[2][2][2];
  for (int32_t m = 0; m < 2; ++m)
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t side = 0; side < 2; ++side) {
        // The addresses are made up and differ in each slot: model 1, recoil 0, side 1 gives
        // 0x1101. They are compared and not followed, so no real clumps are needed.
        fake[m][r][side] = reinterpret_cast<ZtClump*>(static_cast<uintptr_t>(0x1000 + 0x100 * m + 0x10 * r + side));
        structure_models.barrels[m][r][side] = fake[m][r][side];
      }
  // The base gun's recoil pair is its ordinary pair, as its set loads it.
  structure_models.barrels[1][1][0] = fake[1][0][0];
  structure_models.barrels[1][1][1] = fake[1][0][1];
  // Camera at +x of the turret: (c.x - p.x) * forward.z >= (c.z - p.z) * forward.x
  // holds, so the far barrel is side 1 and the near one side 0.
  ZtVector camera{12.5f, 1.0f, 10.5f};
  t->countdown = 10;  // interval 24: more than 5 frames since the shot
  EXPECT_EQ(structure_barrel_model(t, camera, 1), fake[0][0][1]);
  EXPECT_EQ(structure_barrel_model(t, camera, 0), fake[0][0][0]);
  // From the other side the test reads -2 * 1 >= 0, which fails, so the far and near barrels
  // change places.
  camera = {8.5f, 1.0f, 10.5f};
  EXPECT_EQ(structure_barrel_model(t, camera, 1), fake[0][0][0]);
  // The time since the shot is the interval minus the countdown: 24 - 19 = 5 still shows the
  // recoil barrel, while 24 - 10 = 14 above showed the ordinary one.
  t->countdown = 19;  // 24 - 5: just fired
  EXPECT_EQ(structure_barrel_model(t, camera, 1), fake[0][1][0]);
  gun->countdown = 36;
  EXPECT_EQ(structure_barrel_model(gun, camera, 1), fake[1][0][0]);
  structure_state_set(t, kStructureCollapsing);
  EXPECT_EQ(structure_barrel_model(t, camera, 1), nullptr);
  // The made-up addresses must be gone before anything that follows takes them for real models.
  for (auto& a : structure_models.barrels)
    for (auto& b : a)
      for (ZtClump*& c : b) c = nullptr;
}

TEST_F(StructureTest, HoopFramesBlinkByStateAndClock) {
  Structure* h = make(0, kTypeBuilding, 0, 12.5f, 2.0f, 12.5f);
  h->hoop_index = 2;
  struct Row {
    int32_t state;
    double clock;
    bool carrying;
    int32_t frame;
  } rows[] = {
      {kStructureActive, 102.0, false, 1},  // k = 100: bit 4 set -> 0
      {kStructureActive, 106.5, false, 1},  // k = 104: bit 4 clear... see below
      {kStructureClosed, 102.0, false, 1},
      {kStructureOpened, 102.0, false, 2},
      {kStructureOpened, 106.0, false, 1},
      {kStructureOpened, 102.0, true, 0},
      {kStructureOpened, 106.0, true, 1},
  };
  PlayerCraft& c = player_pool[session.local_player];
  for (const Row& r : rows) {
    h->state = r.state;
    game_clock.clock = r.clock;
    c.items->slot_counts[3] = r.carrying ? 1 : 0;
    // The blink runs on whole clock units less the hoop's index, so hoops with different indexes
    // are out of step. Clock 102 gives k = 100, where the bit of value 4 is set, and 106 gives
    // 104, where it is clear. The frame thus changes every four units.
    int32_t k = static_cast<int32_t>(std::floor(r.clock)) - 2;
    // A closed hoop stays on frame 1. An opened one blinks between 2 and 1 while the player does
    // not carry the item in slot 3. In the other cases the hoop blinks between 0 and 1.
    int32_t expected = r.state == kStructureClosed ? 1
                       : r.state == kStructureOpened && !r.carrying ? ((k & 4) ? 2 : 1)
                                                                    : ((k & 4) ? 0 : 1);
    EXPECT_EQ(structure_hoop_frame(h), expected) << r.state << " " << r.clock;
  }
  c.items->slot_counts[3] = 0;
}

TEST_F(StructureTest, AnimationPhasesByRecordAndDetail) {
  structure_models.animation24_ready = true;
  structure_models.animation27_ready = true;
  Structure* a = make(0, kTypeBuilding, 24, 5.5f, -4.0f, 5.5f);
  Structure* b = make(9, kTypeBuilding, 27, 7.5f, -4.0f, 5.5f);
  game_clock.clock = 100.7;
  // The phase is the whole clock plus a shift by record number. Record 0 has no shift: 100 % 6 =
  // 4. Record 9 is shifted by 12, which gives 112 % 8 = 0 and keeps neighbours from moving in
  // step.
  EXPECT_EQ(structure_animation_frame(a), 100 % 6);
  EXPECT_EQ(structure_animation_frame(b), (100 + 99 / 8) % 8);  // record 9: 11 * 9 / 8 = 12
  b->lod = 2;
  EXPECT_EQ(structure_animation_frame(b), -1);  // farthest detail
  b->lod = 1;
  EXPECT_EQ(structure_animation_frame(b), (100 + 12) % 8);
  structure_state_set(a, kStructureCollapsing);
  EXPECT_EQ(structure_animation_frame(a), -1);
  structure_models.animation24_ready = false;
  structure_models.animation27_ready = false;
  // Without the loaded animation there is no frame to show, yet the flag set at the placement
  // stays on. A caller has to check for -1 and cannot go by the flag.
  EXPECT_EQ(structure_animation_frame(b), -1);
  EXPECT_NE(b->render_flags & kStructureVertexAnimation, 0);
}

TEST_F(StructureTest, VolcanoThrowsASpinningRock) {
  give(&structure_models.volcano, -0.5f, 0.0f, -0.5f, 0.5f, 0.8f, 0.5f);
  Structure* v = make(0, kTypeVolcano, 0, 30.5f, -4.0f, 30.5f);
  v->countdown = 0;
  structure_update(v);
  const Projectile& p = projectile_pool[0];
  ASSERT_EQ(p.owner, v);
  EXPECT_EQ(p.kind, 50);
  EXPECT_EQ(p.hit_mask, 99u);
  EXPECT_EQ(p.damage, 10);
  EXPECT_EQ(p.life, 30.0f);
  // Speed, spin and the next countdown are random, so the test checks their ranges. The spin has a
  // size of 10 to 30 and may go either way.
  EXPECT_GE(p.speed, 0.05f);
  EXPECT_LT(p.speed, 0.1f);
  EXPECT_GE(std::fabs(p.spin), 10.0f);
  EXPECT_LE(std::fabs(p.spin), 30.0f);
  // The rock starts at the top of the volcano's world box, so that box must have been worked out
  // before the first throw.
  EXPECT_FLOAT_EQ(p.frame->pos[1], v->box_max.y);
  EXPECT_GE(v->countdown, 0);
  EXPECT_LE(v->countdown, 7);
}

TEST_F(StructureTest, AnOpenedHoopDropsFuelAndStateMessagesCarryTheirFields) {
  give(&structure_models.buildings[0], -0.5f, 0.0f, -0.1f, 0.5f, 1.0f, 0.1f);
  session.net_game = 1;
  session.host = 1;
  sent.clear();
  Structure* h = make(0, kTypeBuilding, 0, 12.5f, 2.0f, 12.5f);
  // Leaving state 0: frame (0x10), burn time, flags, box and model (0x3C).
  ASSERT_FALSE(sent.empty());
  const std::vector<uint8_t>& first = sent[0];
  EXPECT_EQ(first[3], 3);
  EXPECT_EQ(first[5], 1);  // kind 1
  EXPECT_EQ(first.back(), kStructureActive);
  sent.clear();
  structure_state_set(h, kStructureOpened);
  Collectable* fuel = nullptr;
  for (Collectable& c : collectable_pool)
    if (c.state != kCollectableFree) fuel = &c;
  ASSERT_NE(fuel, nullptr);
  EXPECT_EQ(fuel->kind, 0x1000u);
  EXPECT_EQ(fuel->state, kCollectableLanding);
  EXPECT_EQ(fuel->time_out, 720.0f);
  EXPECT_EQ(fuel->expendable, 0);
  // The structure's own message: the frame and the mask 0xC (burn time 4
  // bytes, flags 1), then the new state.
  std::vector<uint8_t> own;
  for (const std::vector<uint8_t>& m : sent)
    if (m[3] == 3) own = m;
  ASSERT_FALSE(own.empty());
  sent.clear();
  // A message without fields gives the size of the envelope, so the test need not know it. The
  // state message may be longer by the burn time, the flags and the state byte: 4 + 1 + 1.
  structure_net_send(h, 0, 0, 0, 0x10, 0);  // the same envelope without fields
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(own.size(), sent[0].size() + 4u + 1u + 1u);
  EXPECT_EQ(own.back(), kStructureOpened);
}

// A structure that moves (a drifting block) sends its speed with its frame in
// its state messages (common flags 0x12); a still one its frame alone (0x10).
TEST_F(StructureTest, AMovingStructuresStateMessageCarriesItsSpeed) {
  session.current_level = 18;
  give(&structure_models.buildings[77], -0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f);
  give(&structure_models.buildings[10], -0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f);
  session.net_game = 1;
  session.host = 1;
  Structure* block = make(3, kTypeSplitBuilding, 77, 40.5f, 3.0f, 40.5f);
  Structure* house = make(4, kTypeBuilding, 10, 20.5f, -4.0f, 20.5f);
  ASSERT_FLOAT_EQ(block->speed, 0.03f);
  sent.clear();
  structure_state_set(block, kStructureCollapsing);
  structure_state_set(house, kStructureCollapsing);
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t> moving = sent[0], still = sent[1];
  // Behind the 6-byte header: the common flags, then (bit 1) the speed.
  EXPECT_EQ(moving[6], 0x12);
  EXPECT_EQ(still[6], 0x10);
  float speed = 0.0f;
  // The header takes 6 bytes and the common flags 4, so the speed begins at byte 10.
  std::memcpy(&speed, &moving[10], 4);
  EXPECT_EQ(speed, 0.03f);
  session.host = 0;
  block->speed = 0.0f;
  // Bytes 5 and 4 of the header are the kind and the record index. Passing them on from the
  // message sends it back to record 3, whose speed was cleared just before.
  structure_net_recv(moving.data() + 6, moving[5], moving[4]);
  EXPECT_EQ(block->speed, 0.03f);
}

TEST_F(StructureTest, ReclaimingAPickupSendsItsStateOnlyOnTheHost) {
  // The whole pool is filled and record 5 alone is marked as expendable. The next request finds no
  // free record and has to take that one.
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) {
    Collectable* c = static_cast<Collectable*>(collectable_alloc());
    c->kind = 0x1;
    c->expendable = i == 5 ? 1 : 0;
    place(c, 10.5f, 0.0f, 10.5f, kCollectableLying);
  }
  session.net_game = 1;
  session.host = 1;
  sent.clear();
  EXPECT_EQ(collectable_alloc(), &collectable_pool[5]);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3], 4);
  EXPECT_EQ(sent[0][4], 5);
  EXPECT_EQ(sent[0].back(), 0);  // the new state
  // The reclaimed record is placed and marked again, so the second request meets the same
  // situation on a client. It must get the same record but send nothing, since state messages are
  // the host's task.
  collectable_pool[5].expendable = 1;
  place(&collectable_pool[5], 10.5f, 0.0f, 10.5f, kCollectableLying);
  session.host = 0;
  sent.clear();
  EXPECT_EQ(collectable_alloc(), &collectable_pool[5]);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
