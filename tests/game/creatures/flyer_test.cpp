// The flying creatures' kinds and models: the far models' exact shapes, the
// loader's stepping through GEOMETRY.ZTB (only changed sets touched, the
// next loaders in step, shared samples kept), posing, the animation phase,
// the generated data against the level table, and the attacker-count
// invariant over random swarms, break-offs, deaths, lures and patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/core/level_load.h"
#include "game/core/sound.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/game/creatures/flyer_fixture.h"
#include "tests/game/creatures/model_sets_fixture.h"
#include "tools/writers/dig_ini_writer.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/level_data.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/vertex.h"

namespace {

// Trims the material stack and both matrix stacks, which the model tests may have used while
// building clumps; called from the fixture's teardown.
void trim_stacks() {
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

// A box model from lo to hi, its faces tagged.
ZtClump* box_model(ZtVector lo, ZtVector hi, int32_t tag) {
  // The clump block is nested inside the model block and must be closed first; ZtClumpEnd hands
  // out the finished clump. The caller owns it and has to destroy it.
  ZtModelBegin();
  ZtClumpBegin();
  // One tag for each of the six faces, all alike, so that a search for the tag finds a face
  // whichever one it looks at first.
  const int32_t tags[6] = {tag, tag, tag, tag, tag, tag};
  geometry_box(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, tags);
  ZtClump* c = nullptr;
  ZtClumpEnd(&c);
  ZtModelEnd();
  return c;
}

// Vertices are numbered from 1. The result starts at zero, so a number the library does not fill
// in reads as the origin.
ZtVector vertex(ZtClump* c, int32_t n) {
  ZtVector v{};
  ZtClumpGetVertex(c, n, &v);
  return v;
}

// The list is sized from the polygon's own vertex count before the library writes into it.
// Polygons, like vertices, are numbered from 1, and the order of the indices gives the facing.
std::vector<int32_t> polygon_vertices(ZtClump* c, int32_t n) {
  ZtPolygon* p = ZtClumpGetPolygon(c, n);
  std::vector<int32_t> out(static_cast<size_t>(ZtPolygonGetNumVertices(p)));
  ZtPolygonGetVertexIndices(p, out.data());
  return out;
}

// Allows for rounding only; the number in a failure message is that of the vertex.
void expect_vertex(ZtClump* c, int32_t n, float x, float y, float z) {
  ZtVector v = vertex(c, n);
  EXPECT_NEAR(v.x, x, 1e-5f) << n;
  EXPECT_NEAR(v.y, y, 1e-5f) << n;
  EXPECT_NEAR(v.z, z, 1e-5f) << n;
}

// Stored coordinates carry the library's sampling bias of under 1/128.
void expect_uv(ZtClump* c, int32_t n, float u, float v) {
  // The coordinates are 16.16 fixed point, so 65536 stands for 1.0. The tolerance of 0.008 lies
  // just above 1/128, which is 0.0078.
  ZtVertex* p = ZtClumpGetVertexPtr(c, n);
  EXPECT_NEAR(p->u / 65536.0f, u, 0.008f) << n;
  EXPECT_NEAR(p->v / 65536.0f, v, 0.008f) << n;
}

// Base for the tests that build clumps; it adds the trimming of the stacks to the flyer world.
class FlyerModelTest : public FlyerTest {
 protected:
  void TearDown() override {
    // The stacks are trimmed before the base class takes down the world they were used in.
    trim_stacks();
    FlyerTest::TearDown();
  }
};

// Box (-1, 0, -2)..(3, 2, 4): centre (1, 1, 1), half sizes (2, 1, 3).
TEST_F(FlyerModelTest, TheWingSilhouetteSpansTheModelsBox) {
  // Unequal sizes and a centre off the origin make each axis and side give a different number, so
  // swapped axes or a forgotten centre can't pass unnoticed.
  ZtClump* model = box_model({-1.0f, 0.0f, -2.0f}, {3.0f, 2.0f, 4.0f}, 0);
  ZtClump* far = flyer_far_wing(model, 0);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(ZtClumpGetVertexCount(far), 5);
  expect_vertex(far, 1, 3.0f, 2.0f, 1.0f);
  // The front of the silhouette lies only half way from the centre to the box's edge: z = 1 - 3 /
  // 2 = -0.5. The rear point below reaches the full 1 + 3 = 4.
  expect_vertex(far, 2, 1.0f, 1.0f, -0.5f);
  expect_vertex(far, 3, 1.0f, 1.0f, 4.0f);
  expect_vertex(far, 4, -1.0f, 2.0f, 1.0f);
  // No polygon uses this vertex. It stretches the far model's bounds down to y 0 and forward to z
  // -2, which the four drawn corners do not reach.
  expect_vertex(far, 5, 1.0f, 0.0f, -2.0f);
  expect_uv(far, 1, 0.0f, 0.5f);
  expect_uv(far, 2, 0.5f, 0.0f);
  expect_uv(far, 3, 0.5f, 1.0f);
  expect_uv(far, 4, 1.0f, 0.5f);
  ASSERT_EQ(ZtClumpGetPolygonCount(far), 4);
  // Each wing is one triangle given twice, in both vertex orders, so that it can be seen from
  // above and below: 1 2 3 and 3 2 1 for one side, 4 3 2 and 2 3 4 for the other.
  EXPECT_EQ(polygon_vertices(far, 1), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(polygon_vertices(far, 2), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(polygon_vertices(far, 3), (std::vector<int32_t>{4, 3, 2}));
  EXPECT_EQ(polygon_vertices(far, 4), (std::vector<int32_t>{2, 3, 4}));
  // The far model is a clump of its own, not a part of the source model, so both have to be
  // destroyed.
  ZtClumpDestroy(far);
  ZtClumpDestroy(model);
}

TEST_F(FlyerModelTest, TheBoxSidesAreAQuarterWideWithTwoLooseCorners) {
  ZtClump* model = box_model({-1.0f, 0.0f, -2.0f}, {3.0f, 2.0f, 4.0f}, 200);
  ZtClump* far = flyer_far_box(model, 200);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(ZtClumpGetVertexCount(far), 10);
  // The x limits are a quarter of the box's, -1 / 4 and 3 / 4, taken about the origin and not
  // about the centre. The height is halved and the length in z is kept whole.
  const float x[2] = {-0.25f, 0.75f}, y[2] = {0.0f, 1.0f}, z[2] = {-2.0f, 4.0f};
  // Corners 1..8: (x0 y0 z0), (x0 y0 z1), (x0 y1 z0), (x0 y1 z1), (x1 y0 z0) ...
  for (int32_t i = 0; i < 8; ++i) {
    // Takes the corner number apart bit by bit, z changing fastest. For i = 5 the bits are x 1, y
    // 0, z 1, so corner 6 is (0.75, 0, 4).
    int32_t xi = i >> 2 & 1, yi = i >> 1 & 1, zi = i & 1;
    expect_vertex(far, i + 1, x[xi], y[yi], z[zi]);
    // Texture u follows x, while v runs downwards: 1 at the bottom corners and 0 at the top ones.
    expect_uv(far, i + 1, static_cast<float>(xi), yi ? 0.0f : 1.0f);
  }
  // The two loose corners are opposite corners of the full box. No polygon uses them; they keep
  // the bounds of the far model as large as those of the near one.
  expect_vertex(far, 9, -1.0f, 0.0f, -2.0f);
  expect_vertex(far, 10, 3.0f, 2.0f, 4.0f);
  ASSERT_EQ(ZtClumpGetPolygonCount(far), 4);
  // Four sides only, the two ends in z and then the two in x; the box has neither top nor bottom.
  EXPECT_EQ(polygon_vertices(far, 1), (std::vector<int32_t>{1, 3, 7, 5}));
  EXPECT_EQ(polygon_vertices(far, 2), (std::vector<int32_t>{4, 2, 6, 8}));
  EXPECT_EQ(polygon_vertices(far, 3), (std::vector<int32_t>{3, 1, 2, 4}));
  EXPECT_EQ(polygon_vertices(far, 4), (std::vector<int32_t>{8, 6, 5, 7}));
  ZtClumpDestroy(far);
  ZtClumpDestroy(model);
}

TEST_F(FlyerModelTest, AMissingTaggedPolygonGivesAnUntexturedFarModel) {
  ZtClump* model = box_model({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 100);
  // The model's faces carry tag 100 while tag 0 is asked for, so the search finds nothing. The
  // shape must be built all the same, merely without a texture.
  ZtClump* far = flyer_far_wing(model, 0);
  ASSERT_NE(far, nullptr);
  for (int32_t n = 1; n <= ZtClumpGetPolygonCount(far); ++n)
    EXPECT_EQ(ZtPolygonGetTexture(ZtClumpGetPolygon(far, n)), nullptr);
  ZtClumpDestroy(far);
  ZtClumpDestroy(model);
}

// Posing copies animation frame f (n positions from f x n) into the
// model's first vertices, at most as many as the model has.
TEST_F(FlyerModelTest, PosingCopiesOneFrameAtNearDetailOnly) {
  ZtClump* model = box_model({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 100);
  FlyerModels m{};
  // Ten positions per frame against eight vertices: the last two of a frame must be ignored, yet
  // they still count when the start of the next frame is worked out.
  const int32_t frames = 3, n = 10;  // more vertices than the model's 8
  // Filled so that every position names its origin: x is 10 times the frame plus the vertex and y
  // is minus the frame. Frame 1 starts at entry 10 with (10, -1, 0.5).
  std::vector<ZtVector> animation(frames * n);
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t i = 0; i < n; ++i) animation[f * n + i] = {f * 10.0f + i, -1.0f * f, 0.5f};
  m.animation[kFlyerBat] = animation.data();
  m.frames[kFlyerBat] = frames;
  m.vertices[kFlyerBat] = n;
  // The same clump serves all three detail levels, so the check at level 2 shows that the level
  // itself stops the posing and not a different model.
  ModelTable table{{model, model, model}};
  Worker* w = &worker_pool[0];
  w->models = &table;
  w->lod = 2;
  // The call still returns 1 at far detail, although it leaves the vertices alone; the result does
  // not tell whether a pose was copied.
  EXPECT_EQ(flyer_pose(&m, w, kFlyerBat, 1), 1);
  expect_vertex(model, 1, 0.0f, 0.0f, 0.0f);
  w->lod = 0;
  // At near detail, but for a kind without animation: this too returns 1 and changes nothing.
  EXPECT_EQ(flyer_pose(&m, w, kFlyerFighter, 1), 1);
  expect_vertex(model, 1, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(flyer_pose(&m, w, kFlyerBat, 4), 1);  // frame 4 of 3 is frame 1
  for (int32_t i = 0; i < 8; ++i) expect_vertex(model, i + 1, 10.0f + i, -1.0f, 0.5f);
  ZtClumpDestroy(model);
}

TEST_F(FlyerModelTest, ThePhaseSetsCreaturesOfAKindOutOfStep) {
  game_clock.clock = 5.7;
  // Each value is the whole part of the clock plus the index plus one more for every three
  // indices. Index 7 gives 5 + 7 + 2 = 14, and indices 2 and 3 are two steps apart, at 7 and 9.
  const int32_t expected[8] = {5, 6, 7, 9, 10, 11, 13, 14};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(flyer_phase(i), expected[i]) << i;
}

// The generated GEOMETRY.ZTB loaded through the set walk.
class FlyerLoaderTest : public FlyerModelTest {
 protected:
  void SetUp() override {
    FlyerModelTest::SetUp();
    std::vector<uint8_t> file = geometry_model_file_bytes(58);
    write_file("GEOMETRY.ZTB", std::string(file.begin(), file.end()));
    // Marks both words of sets as not loaded, so that the first load of each test really reads the
    // file, whatever an earlier test left there.
    geometry_loaded[0] = geometry_loaded[1] = 0;
  }
  void TearDown() override {
    // The sets go first because some of them hold references to sound samples, which have to be
    // given back while the sound system is still running.
    geometry_sets_free();
    test_sound_stop();
    FlyerModelTest::TearDown();
  }
  // Both words are handed over in each of the two calls, with 0 and then 1. A bit missing from the
  // wanted words frees its set, so each call must name everything that is to stay.
  static void load(uint32_t w1, uint32_t w2) {
    const uint32_t wanted[2] = {w1, w2};
    geometry_sets_load(wanted, 0);
    geometry_sets_load(wanted, 1);
  }
  // Kept out of SetUp, since only the sample test needs sound; it must be called before the sets
  // are loaded.
  void sound_start() { test_sound_start(path("DIG.INI")); }
};

// The bits belong to two different words, and names ending in 2 go in the second. The word matters
// because values repeat: the first worker set and the ship's set are both 0x1.
constexpr uint32_t kWorkerPter = 0x1, kWorkerWasp = 0x2, kWorkerBat2 = 0x100000;
constexpr uint32_t kSoldierPter = 0x400000, kSoldierWasp = 0x2000000, kSoldierBat2 = 0x200000;
constexpr uint32_t kShip2 = 0x1;

TEST_F(FlyerLoaderTest, SetsLoadWithTheirBuffersAndOnlyChangedSetsAreTouched) {
  load(kWorkerPter | kSoldierPter, kWorkerBat2 | kSoldierBat2 | kShip2);
  // Expected sizes for one type and kind, and whether the far level has a model of its own.
  struct Want {
    const FlyerModels* m;
    int32_t kind, frames, vertices;
    bool far;
  } wants[] = {{&worker_models, kFlyerPter, 17, 61, true},
               {&worker_models, kFlyerBat, 10, 78, true},
               {&soldier_models, kFlyerPter, 16, 51, true},
               {&soldier_models, kFlyerBat, 10, 78, true}};
  for (const Want& w : wants) {
    const ModelTable& t = w.m->tables[w.kind];
    ASSERT_NE(t.clumps[0], nullptr) << w.kind;
    // Near and middle detail share one clump; only the far level gets a separate one.
    EXPECT_EQ(t.clumps[1], t.clumps[0]);
    EXPECT_EQ(t.clumps[2] != t.clumps[0], w.far);
    EXPECT_EQ(ZtClumpGetVertexCount(t.clumps[0]), w.vertices);
    EXPECT_EQ(w.m->frames[w.kind], w.frames);
    EXPECT_EQ(w.m->vertices[w.kind], w.vertices);
    ASSERT_NE(w.m->animation[w.kind], nullptr);
  }
  // A set that was not asked for must stay empty, although the loader has to step over its data in
  // the file.
  EXPECT_EQ(worker_models.tables[kFlyerWasp].clumps[0], nullptr);
  // Later loaders stayed in step: the ship's model is its own.
  ASSERT_NE(factoryship_models.clumps[0], nullptr);
  // The ship's data is found only if the loaders before it consumed exactly their own chunks, so
  // the right vertex count here vouches for the steps before it.
  EXPECT_EQ(ZtClumpGetVertexCount(factoryship_models.clumps[0]), 32);
  EXPECT_NE(factoryship_groups[0], nullptr);
  EXPECT_NE(factoryship_groups[2 * kDebrisGroup], nullptr);
  // Debris groups of the last loaded set, in the types' tag orders.
  ASSERT_NE(soldier_models.groups[0], nullptr);
  // The hundreds of a polygon's tag tell the types apart, 2 for soldiers and 1 for workers, so
  // this would notice one type's groups stored in the other's table.
  EXPECT_EQ(ZtPolygonGetTag(soldier_models.groups[0]) / 100, 2);
  EXPECT_EQ(ZtPolygonGetTag(worker_models.groups[0]) / 100, 1);

  // The address is kept because it proves more than equal contents would: a set that was freed and
  // read again need not return to the same place.
  ZtClump* pter = worker_models.tables[kFlyerPter].clumps[0];
  // Keeps the first set of each type and the ship, drops both bat sets and adds the wasp workers,
  // so keeping, freeing and adding are all seen in one call.
  load(kWorkerPter | kWorkerWasp | kSoldierPter, kShip2);
  EXPECT_EQ(worker_models.tables[kFlyerPter].clumps[0], pter) << "a set still wanted is not read again";
  EXPECT_EQ(worker_models.tables[kFlyerBat].clumps[0], nullptr);
  EXPECT_EQ(worker_models.animation[kFlyerBat], nullptr);
  EXPECT_EQ(soldier_models.tables[kFlyerBat].clumps[2], nullptr);
  ASSERT_NE(worker_models.tables[kFlyerWasp].clumps[0], nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(worker_models.tables[kFlyerWasp].clumps[0]), 151);
  EXPECT_NE(factoryship_models.clumps[0], nullptr);
}

TEST_F(FlyerLoaderTest, TheInsectSampleStaysWhileTheOtherTypeHoldsIt) {
  sound_start();
  load(kWorkerWasp | kSoldierWasp, 0);
  ASSERT_NE(sound_slots, nullptr);
  // Worker and soldier wasps share this sample and each holds one reference. The count, not the
  // first release, decides how long its data stays.
  EXPECT_EQ(sound_slots[129].references, 2);
  EXPECT_NE(sound_slots[129].data, nullptr);
  EXPECT_NE(sound_slots[53].data, nullptr);
  EXPECT_NE(sound_slots[54].data, nullptr);
  // Dropping only the soldiers takes one of the two references to the shared sample and the only
  // one to sample 54.
  load(kWorkerWasp, 0);
  EXPECT_EQ(sound_slots[129].references, 1);
  EXPECT_NE(sound_slots[129].data, nullptr);
  EXPECT_EQ(sound_slots[54].references, 0);
  load(0, 0);
  EXPECT_EQ(sound_slots[129].references, 0);
}

// Each level's ships, waves and kinds need the sets its table row loads.
TEST(FlyerData, LevelDescriptionsMatchTheirTableRows) {
  // For each kind, the number of the word, counted from 1, and the bit within it. Workers have six
  // rows and soldiers seven, because fighter workers have no row of their own.
  const uint32_t worker_bits[6][2] = {{1, 0x1}, {1, 0x2}, {2, 0x100000}, {2, 0x4000}, {2, 0x10000}, {2, 0x400000}};
  const uint32_t soldier_bits[7][2] = {{1, 0x400000}, {1, 0x2000000}, {2, 0x200000}, {2, 0x8000},
                                       {2, 0x20000},  {2, 0x800000},  {1, 0x800000}};
  // Must stay in the order of the kind constants: the position of a name here is used as the kind
  // and as the row in the tables above.
  const char* kinds[7] = {"pter", "wasp", "bat", "mosq", "eagle", "dragon", "fighter"};
  // Returns the kind named after a key, -1 if the key is absent and -2 if the word is unknown, so
  // that both failures stop the test at the checks for a value of at least 0.
  auto kind_of = [&](const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    // Cuts from behind the key up to the end of the line: for "workertype=wasp" the key takes 11
    // characters and the remaining 4 are compared. This relies on the newline added to every line
    // when the text is joined.
    std::string word = text.substr(at + std::strlen(key), text.find('\n', at) - at - std::strlen(key));
    for (int32_t k = 0; k < 7; ++k)
      if (word == kinds[k]) return k;
    return -2;
  };
  for (int32_t level = 0; level < kLevelCount; ++level)
    for (int32_t difficulty = 0; difficulty < 3; ++difficulty) {
      std::string text;
      for (const std::string& line : level_data_description(level, difficulty)) text += line + "\n";
      const uint32_t words[2] = {level_table[level].geometry1, level_table[level].geometry2};
      bool ships = text.find("factoryships=0") == std::string::npos;
      // A level without ships needs none of these sets, so its row may lack them.
      if (!ships) continue;
      EXPECT_TRUE(words[1] & 0x1) << level;
      int32_t w = kind_of(text, "workertype="), s = kind_of(text, "soldiertype=");
      ASSERT_GE(w, 0) << level;
      ASSERT_GE(s, 0) << level;
      // Fighter workers are looked up under the first kind's set; without this step, index 6 would
      // run past the six worker rows.
      int32_t wk = w == kFlyerFighter ? kFlyerPter : w;
      EXPECT_TRUE(words[worker_bits[wk][0] - 1] & worker_bits[wk][1]) << "level " << level << " workers " << kinds[w];
      EXPECT_TRUE(words[soldier_bits[s][0] - 1] & soldier_bits[s][1]) << "level " << level << " soldiers " << kinds[s];
    }
}

// The craft's count equals the creatures attacking it at close range:
// workers swarming round it in state 1 and soldiers on a close step.
TEST_F(FlyerTest, TheAttackerCountFollowsEveryEvent) {
  FactoryShip* f = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  // One craft on either side of the ship, 2 units away, so that creatures can change from one to
  // the other and a count left behind on the old craft shows.
  PlayerCraft* crafts[2] = {craft_at(0, 22.0f, 1.0f, 20.0f), craft_at(1, 18.0f, 1.0f, 20.0f)};
  session.player_count = 2;
  for (int32_t i = 0; i < 6; ++i) worker(i, kFlyerPter, f);
  for (int32_t i = 0; i < 6; ++i) {
    soldier_pool[i].kind = kFlyerPter;
    soldier_pool[i].ship = f;
    soldier_behaviour_set(&soldier_pool[i], kSoldierAttack, 1);
  }
  Collectable* lure = &collectable_pool[0];
  // Counts from scratch over both pools, using only state, behaviour, target and pattern step. The
  // craft's own counter is kept up event by event, so the two can only agree if every change was
  // booked.
  auto expected = [&](const PlayerCraft* c) {
    int32_t n = 0;
    for (Worker& w : worker_pool) n += w.state == 1 && w.behaviour == kWorkerSwarm && w.target == c;
    // A soldier counts only while its step lies in the first kClosePatterns groups of eight;
    // moving on to a later pattern must take it off the count although its target stays the same.
    for (Soldier& s : soldier_pool)
      n += s.state == 1 && s.behaviour == kSoldierAttack && s.target == c && s.pattern_step &&
           soldier_step_index(s.pattern_step) < kClosePatterns * 8;
    return n;
  };
  // Seeded again so that the events do not depend on how many numbers the setup above has drawn.
  random_seed(2024);
  for (int32_t step = 0; step < 600; ++step) {
    // The event and its worker, soldier and craft are drawn in every round, even if unused. Adding
    // or moving a draw changes the whole sequence after it.
    int32_t what = random_next() % 9;
    Worker* w = &worker_pool[random_next() % 6];
    Soldier* s = &soldier_pool[random_next() % 6];
    PlayerCraft* c = crafts[random_next() & 1];
    switch (what) {
      case 0:  // joins a swarm (the hunt or the climb's decision, or a hit)
        if (w->state) {
          // The craft is handed over as attacker, not as target. The worker may already be
          // swarming round this or the other craft, so the change has to release the old one
          // before it counts the new.
          w->attacker = c;
          worker_behaviour_set(w, kWorkerSwarm, 1);
        }
        break;
      case 1:  // breaks off
        if (w->state) worker_behaviour_set(w, kWorkerClimb, 1);
        break;
      case 2:  // dies, and comes back
        if (w->state)
          worker_killed(w);
        else
          worker(static_cast<int32_t>(w - worker_pool), kFlyerPter, f);
        break;
      case 3:  // a lure takes it
        if (w->state) {
          // The target is overwritten before the behaviour changes, so at that moment it no longer
          // names the craft that was attacked; the count must come down all the same.
          w->target = lure;
          worker_behaviour_set(w, (random_next() & 1) ? kWorkerAttracted : kWorkerRepelled, 3);
        }
        break;
      case 4:  // the next step of its pattern
        // Entering state 1 again moves the pattern on, which can lead from a close step to a
        // distant one or back.
        if (s->state && s->behaviour == kSoldierAttack) soldier_state_set(s, 1);
        break;
      case 5:
        if (s->state) {
          s->target = lure;
          soldier_behaviour_set(s, (random_next() & 1) ? kSoldierAttracted : kSoldierRepelled, 1);
        }
        break;
      case 6:  // back to the attack with a fresh target
        if (s->state && s->behaviour != kSoldierAttack) {
          // Cleared first, so that the attack has to look for a craft anew instead of going on
          // after the lure.
          s->target = nullptr;
          soldier_behaviour_set(s, kSoldierAttack, 1);
        }
        break;
      case 7:
        // The new craft may be the one already under attack; the count must then stay as it is and
        // not rise twice for one soldier.
        if (s->state && s->behaviour == kSoldierAttack) soldier_retarget(s, c);
        break;
      case 8:
        if (s->state) {
          soldier_killed(s);
        } else {
          // Kind and ship are filled in before the behaviour is set, in the same order as for the
          // first launch.
          s->kind = kFlyerPter;
          s->ship = f;
          soldier_behaviour_set(s, kSoldierAttack, 1);
        }
        break;
    }
    // Both crafts are checked after every single event, so the first mismatch names the event that
    // caused it, and a gain on one craft can't hide a loss on the other.
    for (PlayerCraft* k : crafts) ASSERT_EQ(k->attacker_count, expected(k)) << "step " << step << " event " << what;
  }
}

}  // namespace

namespace {

using Recv = void (*)(const uint8_t*, int32_t, int32_t);

// A host's state change, mode change and kill of a record, applied on a
// client: the record follows, and the client sends nothing back.
void state_mode_kill_round_trip(GameObject* o, Recv recv, int32_t state, int32_t mode) {
  int32_t index = obj_pool_index(o);
  // Gives the record's own fields as words, so that one helper serves all three types: word 0 is
  // the behaviour and word 1 the state.
  int32_t* words = obj_own_words(o);
  session.net_game = 1;
  // Runs an action as host and returns the first message it sent. If none was sent it records a
  // failure and returns an empty list, so the caller never indexes an empty log.
  auto host = [&](auto action) {
    session.host = 1;
    FlyerTest::messages().clear();
    action();
    session.host = 0;
    EXPECT_FALSE(FlyerTest::messages().empty());
    return FlyerTest::messages().empty() ? std::vector<uint8_t>{} : FlyerTest::messages()[0];
  };
  // Applies the message as a client, past its header. The kind is 1 for a state, 2 for a mode and
  // 3 for a kill. An empty message is skipped, and anything sent in reply is a failure.
  auto client = [&](const std::vector<uint8_t>& m, int32_t kind) {
    FlyerTest::messages().clear();
    if (m.size() > static_cast<size_t>(kNetHeader)) recv(m.data() + kNetHeader, kind, index);
    EXPECT_TRUE(FlyerTest::messages().empty());
  };
  std::vector<uint8_t> m = host([&] { o->handlers.set_state(o, state); });
  // Sets a state that surely differs from the expected one, 1 for an even state and 0 for an odd
  // one. The host's action already changed this same record, so without it the message could do
  // nothing and still pass.
  words[1] = 1 - (state & 1);
  client(m, 1);
  EXPECT_EQ(words[1], state);
  m = host([&] { o->handlers.set_mode(o, mode, state); });
  words[0] = 1 - (mode & 1);
  client(m, 2);
  EXPECT_EQ(words[0], mode);
  EXPECT_EQ(words[1], state) << "a client's mode change enters no state";
  m = host([&] { o->handlers.killed(o); });
  // The host's kill has just freed the record; the state is put back so that the client starts
  // with a live one.
  words[1] = state;
  // Host and client share one record and one log, so the host's own kill is already in it and only
  // the increase counts.
  size_t kills = FlyerTest::events(o, kObjEventKilled).size();
  client(m, 3);
  client(m, 3);
  EXPECT_EQ(FlyerTest::events(o, kObjEventKilled).size(), kills + 1) << "a repeated kill is ignored";
  EXPECT_EQ(words[1], state) << "the client waits for the host's free";
  // Ends the net game, so that setting up the next creature happens outside it.
  session.net_game = 0;
}

}  // namespace

TEST_F(FlyerTest, StateModeAndKillMessagesApplyOnAClientWithoutAnswer) {
  FactoryShip* f = ship(1, kShipPatrol, {{20.0f, 20.0f}});
  // Must be in place before the helper runs, since the helper only reads what the sink has
  // collected.
  capture_messages();
  {
    SCOPED_TRACE("worker");
    state_mode_kill_round_trip(worker(1, kFlyerPter, f), worker_net_recv, 2, kWorkerHunt);
  }
  {
    SCOPED_TRACE("soldier");
    Soldier* s = &soldier_pool[1];
    s->ship = f;
    soldier_behaviour_set(s, kSoldierAttack, 1);
    // The soldier is tried with state 1 where the other two use 2, so both the odd and the even
    // case of the helper's disturbed values occur.
    state_mode_kill_round_trip(s, soldier_net_recv, 1, kSoldierAttack);
  }
  {
    SCOPED_TRACE("factory ship");
    state_mode_kill_round_trip(ship(2, kShipConquer, {{30.0f, 30.0f}}), factoryship_net_recv, 2, kShipPatrol);
  }
}

// An animation chunk of more frames than the set's buffer fills the buffer;
// the rest is skipped and the samples after it are still found.
TEST_F(FlyerModelTest, ALargerAnimationChunkFillsTheBufferOnly) {
  // The section is copied chunk by chunk into a new buffer with only the animation chunk
  // exchanged, so the data around it stays exactly as generated.
  std::vector<uint8_t> payload = geometry_section_payload(0);
  std::vector<uint8_t> out;
  // Chunk headers and values are big-endian, so numbers are put together and written high byte
  // first, whatever the machine's own order.
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  auto put32 = [&](uint32_t v) {
    for (int32_t k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  bool replaced = false;
  // Goes on only while a whole 8-byte header is left. The length in a header does not include the
  // header itself.
  for (size_t at = 0; at + 8 <= payload.size();) {
    uint32_t tag = be32(&payload[at]), length = be32(&payload[at + 4]);
    if (tag == kZtChunkGameBase + 33) {
      // 20 frames against the 17 the set's buffer holds, with the usual 61 vertices, so that only
      // the number of frames is too large.
      const uint32_t frames = 20, vertices = 61;
      put32(tag);
      // The length covers the two counts and three 4-byte floats per vertex: 8 + 12 x 20 x 61 =
      // 14648. The loader needs it to find the next chunk after dropping the extra frames.
      put32(8 + 12 * frames * vertices);
      put32(frames);
      put32(vertices);
      for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t v = 0; v < vertices * 3; ++v) {
          // Every coordinate holds the number of its frame, so a value read back later tells which
          // frame it came from.
          float x = static_cast<float>(f);
          uint32_t bits;
          std::memcpy(&bits, &x, 4);
          put32(bits);
        }
      replaced = true;
    } else {
      out.insert(out.end(), payload.begin() + at, payload.begin() + at + 8 + length);
    }
    // Steps by the length of the old chunk, as the position refers to the original payload and not
    // to the longer output.
    at += 8 + length;
  }
  // Without this, a payload lacking that chunk would be loaded unchanged and the checks below
  // could pass without testing anything.
  ASSERT_TRUE(replaced);
  ZtMemoryBlock block{out.data(), static_cast<int32_t>(out.size())};
  data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  // The end of the section has to match the enlarged data; the end of the original payload would
  // cut off the chunks behind the animation.
  geometry_section_end = static_cast<int64_t>(out.size());
  flyer_set_load(&worker_models, 0, 1);
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  ASSERT_NE(worker_models.animation[kFlyerPter], nullptr);
  EXPECT_EQ(worker_models.frames[kFlyerPter], 17);
  // The last vertex of the last frame that fits: entry 16 x 61 + 60 = 1036 must hold 16. Frames 17
  // to 19 have no room and must not have overwritten it.
  EXPECT_FLOAT_EQ(worker_models.animation[kFlyerPter][16 * 61 + 60].z, 16.0f);
  EXPECT_NE(worker_models.tables[kFlyerPter].clumps[0], nullptr);
  // The last argument says whether the set is wanted: 1 loaded it above, and 0 now frees both its
  // model and its animation. No stream is needed for that.
  flyer_set_load(&worker_models, 0, 0);
  EXPECT_EQ(worker_models.tables[kFlyerPter].clumps[0], nullptr);
  EXPECT_EQ(worker_models.animation[kFlyerPter], nullptr);
}
