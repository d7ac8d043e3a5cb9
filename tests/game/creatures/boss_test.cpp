// The boss: entering play per variant, approach and engage, the flying
// variants' shots, the ground variants' driving into buildings, the kill,
// message 39 and the saved record with and without its turret mount.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/turret.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/message_world.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

struct Event {
  GameObject* object;
  int32_t event, value, argument;
};
std::vector<Event> events;
void trace(GameObject* o, int32_t e, int32_t v, int32_t a) { events.push_back({o, e, v, a}); }

std::vector<GameObject*> flattened;
void killed_probe(GameObject* o) { flattened.push_back(o); }

class BossTest : public MessageWorldTest {
 protected:
  void SetUp() override {
    MessageWorldTest::SetUp();
    events.clear();
    flattened.clear();
    obj_event_trace = trace;
    boss = &boss_pool[0];
    ship = &factoryship_pool[0];
    ZtMatrixTranslate(ship->frame, 20.0f, 2.0f, 30.0f, kZtCombineReplace);
  }
  void TearDown() override {
    obj_event_trace = nullptr;
    random_reset();
    for (Projectile& p : projectile_pool)
      if (p.state != 0) p.handlers.set_state(&p, 0);
    MessageWorldTest::TearDown();
  }
  // The ship's launch: variant, ship, set_mode (boss, 0, 1).
  void launch(int32_t variant) {
    GameObject* slot = boss_slot_if_free();
    ASSERT_EQ(slot, boss);
    boss->factory_ship = ship;
    boss->variant = variant;
    boss->handlers.set_mode(boss, 0, 1);
  }
  std::vector<uint8_t> saved() { return saved_record_bytes(boss_serialize, boss); }
  void load(const std::vector<uint8_t>& bytes) { saved_record_read(boss_serialize, boss, bytes); }
  Boss* boss = nullptr;
  FactoryShip* ship = nullptr;
};

struct VariantRow {
  int32_t variant, strength, score;
  float speed;
  const TurretDef* turret;
};
const VariantRow kRows[] = {
    {0, 500, 500, 0.1f, nullptr},          {1, 600, 1500, 0.04f, &turret_def_b},
    {2, 700, 2000, 0.04f, &turret_def_a},  {3, 800, 2500, 0.04f, &turret_def_c},
    {4, 900, 3000, 0.1f, nullptr},         {5, 1000, 4000, 0.1f, nullptr},
};

TEST_F(BossTest, EachVariantEntersPlayAtItsShip) {
  for (const VariantRow& r : kRows) {
    SCOPED_TRACE(r.variant);
    boss->handlers.reset(boss);
    collectable_pool[7].time_out = 30.0f;
    int32_t enemies = mission.active_enemies;
    events.clear();
    launch(r.variant);
    EXPECT_EQ(boss->state, 1);
    EXPECT_EQ(boss->behaviour, 0);
    EXPECT_EQ(boss->handlers.update, boss_update);
    EXPECT_EQ(boss->strength, r.strength);
    EXPECT_EQ(boss->score_value, r.score);
    EXPECT_FLOAT_EQ(boss->speed, r.speed);
    EXPECT_EQ(boss->models, boss_model_table(r.variant));
    EXPECT_EQ(boss->frame->pos[0], 20.0f);
    EXPECT_EQ(boss->frame->pos[1], 2.0f);
    EXPECT_EQ(boss->frame->pos[2], 30.0f);
    EXPECT_EQ(collectable_pool[7].time_out, -1.0f);
    EXPECT_EQ(mission.active_enemies, enemies + 1);
    if (r.turret) {
      ASSERT_NE(boss->turret, nullptr);
      EXPECT_EQ(boss->turret->definition.yaw_pivot_height, r.turret->yaw_pivot_height);
      EXPECT_EQ(boss->turret->owner, boss);
    } else {
      EXPECT_EQ(boss->turret, nullptr);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, kObjEventSetMode);
    EXPECT_EQ(events[1].event, kObjEventSetState);
    EXPECT_EQ(events[1].value, 1);
    EXPECT_EQ(boss_slot_if_free(), nullptr) << "one boss at a time";
    boss->handlers.set_state(boss, 0);
    EXPECT_EQ(boss->turret, nullptr) << "the mount goes with the boss";
    EXPECT_EQ(mission.active_enemies, enemies);
  }
}

// A flying boss engages within one unit; variants 4 and 5 never do.
TEST_F(BossTest, EngagingBelowOneUnitExceptVariantsFourAndFive) {
  struct Row {
    int32_t variant;
    float distance;
    int32_t state;
  } rows[] = {{0, 0.6f, 2}, {0, 3.0f, 1}, {4, 0.6f, 1}, {5, 0.6f, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.variant);
    boss->handlers.reset(boss);
    launch(r.variant);
    PlayerCraft* craft = craft_at(0, 20.0f + r.distance, 2.0f, 30.0f);
    boss->handlers.update(boss);
    EXPECT_EQ(boss->prey, craft);
    EXPECT_EQ(boss->state, r.state);
    EXPECT_GE(combat_time, game_clock.clock + 12.0 - 1e-3) << "the attack music plays while a boss lives";
    boss->handlers.set_state(boss, 0);
    craft->handlers.set_state(craft, 0);
  }
}

TEST_F(BossTest, TheNearestLiveCraftBecomesThePrey) {
  session.player_count = 3;
  launch(4);
  craft_at(0, 40.0f, 2.0f, 30.0f);
  PlayerCraft* near = craft_at(1, 18.0f, 2.0f, 31.0f);
  craft_at(2, 20.0f, 2.0f, 60.0f);  // 30 units away
  EXPECT_EQ(boss_choose_player(boss), near);
  near->handlers.set_state(near, 0);
  boss->handlers.update(boss);
  EXPECT_NE(boss->prey, near) << "a free craft is dropped";
}

// Variant 5's shot counter a multiple of 4 before the shot: kind 14 homing
// at the boss's speed; the others kind 4. Intervals 48 or 6.
TEST_F(BossTest, EveryFourthShotOfVariantFiveHomes) {
  launch(5);
  PlayerCraft* craft = craft_at(0, 24.0f, 2.0f, 30.0f);
  boss->prey = craft;
  bool long_gap = false, short_gap = false;
  for (int32_t shot = 0; shot < 12; ++shot) {
    boss->next_fire_time = static_cast<float>(game_clock.clock) - 1.0f;
    boss_fire(boss);
    ASSERT_EQ(boss->shot_count, shot + 1);
    const Projectile* p = nullptr;
    for (Projectile& q : projectile_pool)
      if (q.owner == boss && q.state != 0) p = &q;
    ASSERT_NE(p, nullptr);
    const bool homing = shot % 4 == 0;
    EXPECT_EQ(p->kind, homing ? kBossHomingShotKind : kBossShotKind) << shot;
    EXPECT_EQ(p->damage, 20);
    EXPECT_EQ(p->hit_mask, kTypePlayer);
    if (homing) {
      EXPECT_EQ(p->target, craft);
      EXPECT_EQ(p->speed, boss->speed);
      EXPECT_EQ(p->life, 160.0f);
    } else {
      EXPECT_EQ(p->speed, 0.3f);
      EXPECT_EQ(p->life, 100.0f);
      EXPECT_EQ(p->spin, 30.0f);
    }
    float gap = boss->next_fire_time - static_cast<float>(game_clock.clock);
    EXPECT_TRUE(gap == 48.0f || gap == 6.0f) << gap;
    long_gap |= gap == 48.0f;
    short_gap |= gap == 6.0f;
    const_cast<Projectile*>(p)->handlers.set_state(const_cast<Projectile*>(p), 0);
    const_cast<Projectile*>(p)->owner = nullptr;
  }
  EXPECT_TRUE(long_gap && short_gap);
  // Variant 4 never homes.
  boss->handlers.set_state(boss, 0);
  boss->handlers.reset(boss);
  launch(4);
  boss->prey = craft;
  boss->next_fire_time = static_cast<float>(game_clock.clock) - 1.0f;
  boss_fire(boss);
  for (Projectile& q : projectile_pool)
    if (q.owner == boss && q.state != 0) EXPECT_EQ(q.kind, kBossShotKind);
}

TEST_F(BossTest, AFullProjectileRangeKeepsTheFireTime) {
  launch(0);
  boss->prey = craft_at(0, 24.0f, 2.0f, 30.0f);
  for (int32_t i = 0; i < 20; ++i) projectile_pool[i].state = 1;
  boss->next_fire_time = 50.0f;
  boss_fire(boss);
  EXPECT_EQ(boss->next_fire_time, 50.0f);
  EXPECT_EQ(boss->shot_count, 0);
  for (int32_t i = 0; i < 20; ++i) projectile_pool[i].state = 0;
}

// Driving into a building in state 1 flattens it; an exit hoop (model 0) is
// spared.
TEST_F(BossTest, ADrivingBossFlattensBuildingsButNotExitHoops) {
  launch(1);
  ZtMatrixTranslate(boss->frame, 20.0f, 0.0f, 30.0f, kZtCombineReplace);
  obj_relink_cell(boss);
  box_structure(0, kTypeBuilding, 20.0f, 30.4f, 0.3f, 1.0f);
  GameObject* house = obj_from_index(kTypeBuilding, 0);
  house->handlers.killed = killed_probe;
  ZtVector ahead{20.0f, 0.0f, 40.0f};
  boss_drive(boss, &ahead);
  ASSERT_EQ(flattened.size(), 1u);
  EXPECT_EQ(flattened[0], house);
  house->handlers.set_state(house, 0);
  flattened.clear();
  box_structure(1, kTypeBuilding, 20.0f, 30.6f, 0.3f, 1.0f);
  GameObject* hoop = obj_from_index(kTypeBuilding, 1);
  obj_own_words(hoop)[1] = 0;  // model 0: an exit hoop
  hoop->handlers.killed = killed_probe;
  boss_drive(boss, &ahead);
  EXPECT_TRUE(flattened.empty());
  EXPECT_GT(boss->odometer, 0.0f);
  hoop->handlers.set_state(hoop, 0);
}

// The boss's own event log over a burst of its turret: into play, then the
// shots (kind 30) from the update after the tracker's first scan, 3 time
// units apart with the fourth gap 15 (turret A: 0.25 s, then 1.25 s).
TEST_F(BossTest, EventLogOfATurretBurst) {
  random_seed(77u);
  launch(2);
  ZtMatrixTranslate(boss->frame, 10.0f, 0.0f, 20.0f, kZtCombineReplace);
  craft_at(0, 14.0f, 1.0f, 20.0f);
  const int32_t scan_at = boss->turret->tracker.research_countdown + 1;  // the update of the first scan
  struct Logged {
    int32_t frame, event, value;
    bool operator==(const Logged&) const = default;
  };
  std::vector<Logged> log;
  for (const Event& e : events)
    if (e.object == boss) log.push_back({0, e.event, e.value});
  for (int32_t frame = 1; frame <= scan_at + 40; ++frame) {
    events.clear();
    boss->handlers.update(boss);
    for (const Event& e : events)
      if (e.object == boss) log.push_back({frame, e.event, e.value});
    for (Projectile& p : projectile_pool)
      if (p.state != 0) p.handlers.set_state(&p, 0);
    game_clock.clock += 1.0;
  }
  std::vector<Logged> expected = {{0, kObjEventSetMode, 0}, {0, kObjEventSetState, 1}};
  int32_t at = scan_at;
  const int32_t gaps[] = {3, 3, 3, 15, 3, 3, 3, 15};
  for (int32_t i = 0; at <= scan_at + 40; at += gaps[i++]) expected.push_back({at, kObjEventShot, kTurretShotKind});
  EXPECT_EQ(log, expected);
}

// Driving into a house flattens it through the house's own killed handler
// (logged once); the exit hoop beside it is not touched.
TEST_F(BossTest, EventLogOfABossFlatteningABuilding) {
  launch(1);
  ZtMatrixTranslate(boss->frame, 20.0f, 0.0f, 30.0f, kZtCombineReplace);
  obj_relink_cell(boss);
  box_structure(0, kTypeBuilding, 20.0f, 30.45f, 0.2f, 1.0f);
  GameObject* house = obj_from_index(kTypeBuilding, 0);
  box_structure(1, kTypeBuilding, 20.0f, 31.6f, 0.2f, 1.0f);
  GameObject* hoop = obj_from_index(kTypeBuilding, 1);
  obj_own_words(hoop)[1] = 0;
  events.clear();
  ZtVector ahead{20.0f, 0.0f, 40.0f};
  boss_drive(boss, &ahead);
  int32_t house_killed = 0, hoop_events = 0;
  for (const Event& e : events) {
    if (e.object == house && e.event == kObjEventKilled) ++house_killed;
    if (e.object == hoop) ++hoop_events;
  }
  EXPECT_EQ(house_killed, 1);
  EXPECT_EQ(hoop_events, 0);
  for (GameObject* s : {house, hoop})
    if (obj_state(s) != 0) s->handlers.set_state(s, 0);
}

TEST_F(BossTest, KilledOnceCountsOnceAndFreesTheRecord) {
  launch(2);
  ASSERT_NE(boss->turret, nullptr);
  int32_t kills = mission.bosses_destroyed, creatures = mission.creatures_killed;
  boss->handlers.killed(boss);
  boss->handlers.killed(boss);
  EXPECT_EQ(mission.bosses_destroyed, kills + 1);
  EXPECT_EQ(mission.creatures_killed, creatures + 1);
  EXPECT_EQ(boss->state, 0);
  EXPECT_EQ(boss->turret, nullptr);
}

TEST_F(BossTest, RandomGoalStopsOnAMapWithoutTerrainTypeZero) {
  for (MapCell& c : world_grid) c.flags |= 0x20;  // every cell terrain type 1
  ZtMatrixTranslate(boss->frame, 5.0f, 0.0f, 6.0f, kZtCombineReplace);
  boss_random_goal(boss);
  EXPECT_EQ(boss->goal.x, 5.0f);
  EXPECT_EQ(boss->goal.z, 6.0f);
  for (MapCell& c : world_grid) c.flags &= ~0x60;
  boss_random_goal(boss);
  EXPECT_FALSE(boss->goal.x == 5.0f && boss->goal.z == 6.0f);
}

// A live turreted boss saves 76 more bytes; reading, resetting and reading
// again never leaves a second mount (the fixture checks that every matrix
// is freed).
TEST_F(BossTest, SaveLoadAndResetCyclesKeepOneMount) {
  const std::vector<uint8_t> free_record = saved();
  launch(2);
  boss->turret->shot_count = 5;
  const std::vector<uint8_t> live = saved();
  EXPECT_EQ(live.size(), free_record.size() + kTurretRecordSize);
  TurretMount* mount = boss->turret;
  load(live);
  EXPECT_EQ(boss->turret, mount) << "the mount held is read into";
  EXPECT_EQ(saved(), live);
  boss->handlers.reset(boss);
  EXPECT_EQ(boss->turret, nullptr) << "the reset frees a mount it still holds";
  load(live);
  ASSERT_NE(boss->turret, nullptr);
  EXPECT_EQ(boss->turret->shot_count, 5);
  EXPECT_EQ(boss->turret->definition.yaw_pivot_height, turret_def_a.yaw_pivot_height);
  EXPECT_EQ(saved(), live);
  load(free_record);
  EXPECT_EQ(boss->turret, nullptr);
  EXPECT_EQ(boss->state, 0);
  // A variant outside 0..5 reads as variant 0 without a mount.
  std::vector<uint8_t> bad = live;
  const size_t variant_at = live.size() - 4 - 4 - kTurretRecordSize - 4 - 4 - 4;
  const int32_t nine = 9;
  std::memcpy(bad.data() + variant_at, &nine, 4);
  load(bad);
  EXPECT_EQ(boss->variant, 0);
  EXPECT_EQ(boss->turret, nullptr);
  boss->state = 0;
}

TEST_F(BossTest, MessageFieldsAndTheirOwnBitValues) {
  session.net_game = 1;
  session.host = 1;
  launch(3);
  boss->goal = {1.5f, 2.5f, 3.5f};
  boss->turning = 7;
  sent.clear();
  struct Row {
    uint32_t mask;
    size_t fields;  // bytes after the mask word
  } rows[] = {{0x2, 2}, {0x4, 12}, {0x8, 1}, {0x40, 5}, {0x80, 4}, {0x40 | 0x80, 9}};
  for (const Row& r : rows) {
    sent.clear();
    boss_net_send(boss, 0, 0, 0, 0, r.mask);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 6u + 4u + 4u + r.fields) << r.mask;
    EXPECT_EQ(sent[0][3], kNetBoss);
  }
  // Value 1 sends the blocks of 2 to 16, not those of 64 and 128.
  sent.clear();
  boss_net_send(boss, 0, 0, 0, 0, 0x1);
  std::vector<uint8_t> every = sent[0];
  sent.clear();
  boss_net_send(boss, 0, 0, 0, 0, 0x2 | 0x4 | 0x8 | 0x10);
  EXPECT_EQ(sent[0].size(), every.size());
  // 64: the ship index, then the variant.
  sent.clear();
  boss_net_send(boss, 0, 0, 0, 0, 0x40);
  std::vector<uint8_t> m = sent[0];
  sent.clear();
  EXPECT_EQ(m[14], 0);
  EXPECT_EQ(m[15], 3);
  // A client reads it; a variant outside 0..5 or a ship index outside 0..3
  // (255 none) drops the message.
  session.host = 0;
  int32_t bad = net_bad_messages;
  boss->variant = 1;
  boss_net_recv(m.data() + 6, 0, 0);
  EXPECT_EQ(boss->variant, 3);
  EXPECT_EQ(boss->factory_ship, ship);
  std::vector<uint8_t> wrong = m;
  wrong[15] = 6;
  boss_net_recv(wrong.data() + 6, 0, 0);
  wrong = m;
  wrong[14] = 4;
  boss_net_recv(wrong.data() + 6, 0, 0);
  EXPECT_EQ(net_bad_messages, bad + 2);
  EXPECT_EQ(boss->variant, 3);
  wrong = m;
  wrong[14] = 255;
  boss_net_recv(wrong.data() + 6, 0, 0);
  EXPECT_EQ(boss->factory_ship, nullptr);
  EXPECT_EQ(net_bad_messages, bad + 2);
  EXPECT_TRUE(sent.empty());
  session.host = 1;
}

// A client's copy enters play from the host's state message and makes its
// own mount; it sends nothing.
TEST_F(BossTest, AClientEntersPlayFromTheHostsStateMessage) {
  session.net_game = 1;
  session.host = 1;
  boss->variant = 1;
  boss->factory_ship = ship;
  boss_net_send(boss, 1, 1, 0, 1, 0xFFFFFFFCu);
  std::vector<uint8_t> m = sent[0];
  boss->variant = 0;
  boss->factory_ship = nullptr;
  session.host = 0;
  sent.clear();
  boss_net_recv(m.data() + 6, 1, 0);
  EXPECT_EQ(boss->state, 1);
  EXPECT_EQ(boss->variant, 1);
  EXPECT_NE(boss->turret, nullptr);
  EXPECT_TRUE(sent.empty());
  // The client's turret never finds a target, so its prey stays none and in
  // state 2 it falls back to state 1 by itself.
  boss->state = 2;
  boss->handlers.update(boss);
  EXPECT_EQ(boss->state, 1);
  EXPECT_TRUE(sent.empty());
  boss->handlers.set_state(boss, 0);
}

}  // namespace

namespace {

// The generated data set: the turreted bosses' levels load their body, the
// turret's three parts and (variant 2) the animation; variant 3's level
// finds the four-frame track texture.
class BossLevelTest : public GameTest {};

TEST_F(BossLevelTest, TurretedBossLevelsLoadTheirModels) {
  ASSERT_LT(start(), 0);
  struct Row {
    int32_t level, variant;
  } rows[] = {{5, 1}, {8, 2}, {11, 3}, {2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    ASSERT_EQ(game_load_level(r.level, 1), kStateGame);
    ZtErrorGetAndClear();
    EXPECT_EQ(level_params.boss_kind, r.variant);
    ASSERT_NE(boss_model_table(r.variant)->clumps[0], nullptr);
    if (r.variant >= 1 && r.variant <= 3)
      for (const ModelTable& part : boss_turret_models[r.variant - 1]) EXPECT_NE(part.clumps[0], nullptr);
    if (r.variant == 2) EXPECT_EQ(ZtClumpGetVertexCount(boss_model_table(2)->clumps[0]), 68);
    // Only variant 3's two tracks (six faces each) are drawn in "TRAKS".
    ZtClump* body = boss_model_table(r.variant)->clumps[0];
    int32_t in_tracks = 0, textured = 0;
    ZtTexture* tracks = ZtTextureFind("TRAKS");
    for (int32_t k = 1; k <= ZtClumpGetPolygonCount(body); ++k) {
      ZtTexture* t = ZtPolygonGetTexture(ZtClumpGetPolygon(body, k));
      textured += t != nullptr;
      in_tracks += t && t == tracks;
    }
    EXPECT_EQ(textured, r.variant == 3 ? 12 : 0);
    EXPECT_EQ(in_tracks, textured);
    if (r.variant == 3) {
      ASSERT_NE(tracks, nullptr);
      EXPECT_EQ(ZtTextureGetFrameCount(tracks), 4);
    }
  }
}

}  // namespace
