// Lizards: the target priority, the eating sequence, the bite, the attack's
// give-up, killed while holding, message 10 and the saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/lizard.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/game/creatures/walker_cities.h"
#include "tests/support/golden_game.h"
#include "tests/support/span_rig.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

std::vector<std::vector<uint8_t>> sent;
void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

class LizardTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    // Walks are not touched by the reset: none is left from another test.
    for (auto& record : lizard_pool) record.walk = CityWalk{};
    random_seed(11);
    sent.clear();
    obj_message_sink = sink;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    for (City& c : level_cities) c = City{};
    WorldTest::TearDown();
  }
  // A lizard brought into play at (x, z) facing +z, in mode 0, state 1.
  static Lizard* lizard_at(int32_t k, float x, float z) {
    Lizard* l = &lizard_pool[k];
    l->goal = {x, 0.0f, z};  // no spread
    lizard_set_mode(l, 0, 1);
    ZtMatrixTranslate(l->frame, x, 0.0f, z, kZtCombineReplace);
    obj_relink_cell(l);
    l->timer = 1e6f;
    return l;
  }
  static Human* human_at(int32_t k, float x, float z, int32_t sub_state) {
    Human* h = &human_pool[k];
    ZtMatrixTranslate(h->frame, x, 0.0f, z, kZtCombineReplace);
    h->sub_state = sub_state;
    h->vehicle = nullptr;
    return h;
  }
  static void step(Lizard* l) {
    game_clock.clock += 1.0;
    l->handlers.update(l);
  }
};

TEST_F(LizardTest, TargetPriorityHumansBeaconsStructuresThenAPoint) {
  Lizard* l = lizard_at(0, 20.5f, 20.5f);
  // The nearest free human; one held by another creature is passed over.
  human_at(1, 23.5f, 20.5f, 1);
  Human* near = human_at(2, 20.5f, 22.5f, 2);
  human_at(3, 21.0f, 20.5f, 9);
  human_at(4, 20.5f, 19.9f, 16);
  EXPECT_EQ(lizard_pick_target(l), near);
  for (Human& h : human_pool) h.sub_state = 0;
  // No human: the beacon met last in the rotated scan.
  for (int32_t i : {3, 7}) {
    collectable_pool[i].state = kCollectableLying;
    collectable_pool[i].kind = kCollectableBeacon;
  }
  collectable_pool[9].state = kCollectableLying;
  collectable_pool[9].kind = 0x1;
  random_seed(5);
  random_next();  // the human scan's start
  uint32_t r = static_cast<uint32_t>(random_next());
  int32_t last = (3 + 40 - static_cast<int32_t>(r % 40)) % 40 > (7 + 40 - static_cast<int32_t>(r % 40)) % 40 ? 3 : 7;
  random_seed(5);
  EXPECT_EQ(lizard_pick_target(l), &collectable_pool[last]);
  for (Collectable& c : collectable_pool) c.state = 0;
  // No beacon: a live structure.
  structure_pool[40].state = 1;
  EXPECT_EQ(lizard_pick_target(l), &structure_pool[40]);
  structure_pool[40].state = 0;
  // Nothing at all: a point nearby, no prey.
  EXPECT_EQ(lizard_pick_target(l), nullptr);
  ZtVector d{l->goal.x - 20.5f, 0.0f, l->goal.z - 20.5f};
  world_wrap_delta(&d);
  EXPECT_GT(std::hypot(d.x, d.z), 0.0f);
  EXPECT_LT(std::hypot(d.x, d.z), 40.0f);
}

TEST_F(LizardTest, ReachedBeaconGetsStateNineAndIsDroppedAtOnce) {
  Lizard* l = lizard_at(0, 20.5f, 20.5f);
  Collectable* beacon = &collectable_pool[2];
  ZtMatrixTranslate(beacon->frame, 20.5f, 0.0f, 20.6f, kZtCombineReplace);
  beacon->state = kCollectableLying;
  beacon->kind = kCollectableBeacon;
  l->prey = beacon;
  step(l);
  EXPECT_EQ(beacon->state, 9);
  EXPECT_EQ(l->state, 3);
  step(l);
  EXPECT_EQ(l->state, 1);
  EXPECT_EQ(l->prey, nullptr);
}

TEST_F(LizardTest, EatingFramesPerStep) {
  Lizard* l = lizard_at(0, 20.5f, 20.5f);
  Human* h = human_at(5, 20.5f, 20.6f, 9);
  l->prey = h;
  double t0 = game_clock.clock;
  l->timer = static_cast<float>(t0 + 50.0);
  lizard_set_state(l, 3);
  // Drag 1..11, rear 19..25, shake 27, then the chewing loop until the
  // 50 units from the catch have passed at a loop's end (frames shown one
  // time unit into each step: its first frame falls on the step change).
  std::vector<int32_t> expected;
  for (int32_t f = 1; f <= 11; ++f) expected.push_back(f);
  for (int32_t f = 19; f <= 25; ++f) expected.push_back(f);
  expected.push_back(27);
  for (int32_t loop = 0; loop < 4; ++loop)
    for (int32_t f : {16, 17, 16, 15, 13, 14, 13, 12}) expected.push_back(f);
  std::vector<int32_t> got;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(l->state, 3) << i;
    step(l);
    got.push_back(l->anim_frame);
  }
  EXPECT_EQ(got, expected);
  EXPECT_DOUBLE_EQ(game_clock.clock, t0 + 51.0);
  EXPECT_EQ(l->state, 1);
  EXPECT_EQ(l->prey, nullptr);
  EXPECT_NE(h->sub_state, 9);  // eaten: its killed handler ran
}

TEST_F(LizardTest, BitesOnlyAtFrame25WhenFacingTheCraft) {
  for (bool facing : {true, false}) {
    Lizard* l = lizard_at(0, 20.5f, 20.5f);
    PlayerCraft* craft = craft_at(0, 20.5f, 0.0f, facing ? 20.6f : 20.4f);
    l->prey = craft;
    l->behaviour = 1;
    l->handlers.update = lizard_update_attack;
    lizard_set_state(l, 3);
    std::vector<int32_t> bites;
    for (int32_t i = 0; i < 40 && l->state == 3; ++i) {
      float before = craft->health;
      step(l);
      if (craft->health < before) bites.push_back(l->anim_frame);
    }
    if (facing) {
      EXPECT_EQ(bites, std::vector<int32_t>{25});
      EXPECT_FLOAT_EQ(l->give_up_time, static_cast<float>(game_clock.clock) + 200.0f - 20.0f);
    } else {
      EXPECT_TRUE(bites.empty());
    }
    EXPECT_EQ(l->state, 1);  // backed off for 20 units, then charges again
    l->handlers.set_state(l, 0);
  }
}

TEST_F(LizardTest, AttackGivesUpAfter200UnitsWithoutABite) {
  Lizard* l = lizard_at(0, 20.5f, 20.5f);
  PlayerCraft* craft = craft_at(0, 20.5f, 0.0f, 30.5f);
  l->attacker = craft;
  step(l);  // mode 0 hands the shot on to mode 1
  ASSERT_EQ(l->behaviour, 1);
  step(l);
  ASSERT_EQ(l->prey, craft);
  double taken = game_clock.clock;
  while (l->behaviour == 1 && game_clock.clock < taken + 300.0) step(l);
  EXPECT_DOUBLE_EQ(game_clock.clock, taken + 200.0);
  EXPECT_EQ(l->behaviour, 0);
  EXPECT_EQ(l->prey, nullptr);
}

TEST_F(LizardTest, KilledWhileHoldingLetsTheHumanFallOnce) {
  Lizard* l = lizard_at(0, 20.5f, 20.5f);
  Human* h = human_at(5, 20.5f, 20.6f, 9);
  l->prey = h;
  lizard_set_state(l, 3);
  int32_t killed = mission.creatures_killed;
  int32_t live = mission.active_enemies;
  lizard_killed(l);
  EXPECT_EQ(h->sub_state, 12);
  EXPECT_EQ(l->state, 0);
  EXPECT_EQ(mission.creatures_killed, killed + 1);
  EXPECT_EQ(mission.active_enemies, live - 1);
  lizard_killed(l);  // a second hit on the freed record
  EXPECT_EQ(mission.creatures_killed, killed + 1);
  EXPECT_EQ(mission.active_enemies, live - 1);
}

std::vector<uint8_t> send_now(Lizard* l, uint32_t mask) {
  sent.clear();
  lizard_net_send(l, 0, 0, 0, 0, mask);
  return sent.empty() ? std::vector<uint8_t>{} : sent[0];
}

TEST_F(LizardTest, MessageTenRoundTripsWithTheLongWalkBlock) {
  session.net_game = 1;
  session.host = 1;
  City* city = walker_city(7, {{10, 10}, {12, 10}, {14, 10}}, {{0, 1}, {1, 2}});
  Lizard* l = &lizard_pool[3];
  l->state = 3;
  l->behaviour = 2;
  l->goal = {5.5f, 1.0f, 6.5f};
  l->prey = &collectable_pool[4];
  struct Row {
    uint32_t mask;
    bool walking;
    size_t body;
  } rows[] = {{2, false, 2}, {4, false, 12}, {8, false, 2},   {16, false, 1},
              {16, true, 55}, {1, false, 17}, {1, true, 71}};
  for (const Row& r : rows) {
    l->walk = {};
    if (r.walking) {
      l->walk = {city, &city->nodes[1], &city->nodes[2], {12, 0, 10}, {2, 0, 0}, {14, 0, 11}};
      l->segment_start = {10, 0, 10};
      l->corner.passed_half = 1;
    }
    std::vector<uint8_t> m = send_now(l, r.mask);
    ASSERT_EQ(m.size(), 14 + r.body) << r.mask;
    Lizard keep = *l;
    l->state = 1, l->behaviour = 0, l->goal = {}, l->prey = nullptr, l->walk = {}, l->segment_start = {};
    l->corner.passed_half = 0;
    session.host = 0;
    lizard_net_recv(m.data() + kNetHeader, 0, 3);
    session.host = 1;
    if (r.walking) {
      EXPECT_EQ(l->walk.node, &city->nodes[1]);
      EXPECT_EQ(l->segment_start.x, 10.0f);
      EXPECT_EQ(l->corner.passed_half, 1);
    }
    if (r.mask == 1) EXPECT_EQ(l->prey, &collectable_pool[4]);
    std::vector<uint8_t> again = send_now(l, r.mask);
    EXPECT_EQ(again, m) << r.mask;
    *l = keep;
  }
}

std::vector<uint8_t> save_pool() { return walker_pool_save(lizard_pool, lizard_serialize); }
void load_pool(std::vector<uint8_t> bytes) { walker_pool_load(lizard_pool, lizard_serialize, std::move(bytes)); }

TEST_F(LizardTest, SavedRecordKeepsTheWholeCorner) {
  City* city = walker_city(0, {{10, 10}, {12, 10}, {12, 12}}, {{0, 1}, {1, 2}});
  Lizard* l = lizard_at(2, 10.5f, 10.5f);
  l->walk = {city, &city->nodes[1], &city->nodes[2], {12, 0, 10}, {2, 0, 0}, {12, 0, 12}};
  ZtVector a{10, 0, 10}, b{12, 0, 10}, p{12, 0, 12};
  path_corner_setup(&l->corner, &a, &b, 0.1f, &p);
  l->corner.passed_half = 1;
  l->segment_start = a;
  l->phase = 4;
  l->behaviour = 3;
  l->handlers.update = lizard_update_repelled;
  std::vector<uint8_t> first = save_pool();
  ASSERT_EQ(first.size(), static_cast<size_t>(kLizardPoolSize * (kObjectLinksBlockSize + 228)));
  PathCorner keep = l->corner;
  obj_pools_reset_all();
  l->corner = PathCorner{};
  load_pool(first);
  EXPECT_EQ(std::memcmp(&l->corner, &keep, sizeof keep), 0);
  EXPECT_EQ(l->walk.goal_node, &city->nodes[2]);
  EXPECT_EQ(l->handlers.update, lizard_update_repelled);
  EXPECT_EQ(first_difference(save_pool(), first), first.size());
  std::vector<uint8_t> bad = first;
  bad[2 * (kObjectLinksBlockSize + 228) + kObjectLinksBlockSize] = 4;  // mode 4
  load_pool(bad);
  EXPECT_EQ(l->handlers.update, obj_handler_none);
}

TEST_F(LizardTest, TrackRoundsTheCornersOfACity) {
  // An L of three nodes; the lizard walks from node 0 to a goal past node 2
  // and never passes nearer the corner node than the arc allows.
  walker_city(0, {{10, 10}, {14, 10}, {14, 14}}, {{0, 1}, {1, 2}});
  walker_city_cells(0, 8, 16, 8, 16);
  Lizard* l = lizard_at(0, 9.8f, 10.0f);
  ZtMatrixRotate(l->frame, 0.0f, 1.0f, 0.0f, 90.0f, kZtCombinePreConcat);  // facing +x
  for (Human& h : human_pool) h.sub_state = 0;
  l->prey = &structure_pool[0];  // a far target keeps the goal fixed
  structure_pool[0].state = 1;
  ZtMatrixTranslate(structure_pool[0].frame, 14.0f, 0.0f, 15.0f, kZtCombineReplace);
  float nearest = 100.0f;
  bool rounded = false;
  std::vector<int32_t> track;  // x and z in ten-thousandths
  for (int32_t i = 0; i < 1200 && l->state == 1; ++i) {
    step(l);
    track.push_back(static_cast<int32_t>(std::lround(l->frame->pos[0] * 1e4f)));
    track.push_back(static_cast<int32_t>(std::lround(l->frame->pos[2] * 1e4f)));
    float dx = l->frame->pos[0] - 14.0f, dz = l->frame->pos[2] - 10.0f;
    nearest = std::min(nearest, std::hypot(dx, dz));
    if (l->walk.node == &level_cities[0].nodes[2]) rounded = true;
  }
  EXPECT_TRUE(rounded);
  // The arc of radius 0.1 at a right angle passes 0.1 (sqrt 2 - 1) from the node.
  EXPECT_GT(nearest, 0.02f);
  EXPECT_LT(nearest, 0.2f);
  // The golden track, and a picture of it from above (beside the test
  // binary, golden/walkers_track.ppm): the path's nodes red, the track white,
  // 50 pixels a unit over x 9.5..14.5 and z 9.5..15.5.
  std::vector<uint8_t> image(250 * 300 * 3, 0);
  auto dot_at = [&](float x, float z, uint8_t r, uint8_t g, uint8_t b) {
    int32_t px = static_cast<int32_t>(std::lround((x - 9.5f) * 50.0f));
    int32_t py = static_cast<int32_t>(std::lround((15.5f - z) * 50.0f));
    if (px < 0 || px >= 250 || py < 0 || py >= 300) return;
    uint8_t* q = &image[static_cast<size_t>((py * 250 + px) * 3)];
    q[0] = r, q[1] = g, q[2] = b;
  };
  for (size_t i = 0; i + 1 < track.size(); i += 2)
    dot_at(static_cast<float>(track[i]) * 1e-4f, static_cast<float>(track[i + 1]) * 1e-4f, 255, 255, 255);
  for (const CityNode* n = level_cities[0].nodes; n < level_cities[0].nodes + 3; ++n)
    for (int32_t d = -2; d <= 2; ++d) dot_at(n->x + 0.02f * d, n->z, 255, 0, 0), dot_at(n->x, n->z + 0.02f * d, 255, 0, 0);
  std::string ppm = "P6\n250 300\n255\n" + std::string(image.begin(), image.end());
  EXPECT_EQ(golden_keep("walkers_track.ppm", ppm), 0x7D51E25Cu);
  EXPECT_EQ(track.size(), 1196u);
  EXPECT_EQ(span_rig_crc32(track.data(), track.size() * sizeof(int32_t)), 0x1077F6DFu);
}

}  // namespace
