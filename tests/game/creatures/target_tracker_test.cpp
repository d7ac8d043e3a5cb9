// The target tracker: scans, keeping and dropping targets, the velocity
// estimate, the lead, the filter list and the saved record.
#include "game/creatures/target_tracker.h"

#include <cmath>

#include "game/creatures/boss.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/vehicle.h"
#include "game/objects/flight.h"
#include "tests/game/creatures/beasts_fixture.h"

namespace {

using namespace beasts;

int32_t accept_all(GameObject*, GameObject*) { return 1; }

class TrackerTest : public BeastTest {
 protected:
  void SetUp() override {
    BeastTest::SetUp();
    def = {kTypePlayer | kTypeHuman, accept_all, 25.0f, 0.0f};
    tracker = TargetTracker{};
    tracker.definition = &def;
    shooter = &scorpion_pool[0];
    face(shooter, 10.0f, 10.0f, 0.0f);
  }
  GameObject* scan(GameObject* exclude = nullptr) {
    ZtVector aim{};
    float d2 = 0;
    return target_tracker_scan(&tracker, &aim, &d2, exclude);
  }
  int32_t update(ZtVector* aim, float shot = 0.0f) {
    float d2 = 0;
    return target_tracker_update(&tracker, shooter, aim, &d2, shot);
  }
  TargetTrackerDef def{};
  TargetTracker tracker{};
  GameObject* shooter = nullptr;
};

TEST_F(TrackerTest, ScanTakesTheStrictlyNearestEarlierPoolFirstCraftLast) {
  ZtVector aim{};
  float d2 = 0;
  target_tracker_update(&tracker, shooter, &aim, &d2, 0);  // records the shooter
  person(7, 12.0f, 10.0f, 1);
  person(3, 10.0f, 12.0f, 1);  // the same distance, lower record
  craft_at(0, 8.0f, 0.03f, 10.0f);  // the same distance again (people are aimed at 0.03 up), visited last
  EXPECT_EQ(scan(), &human_pool[3]);
  EXPECT_EQ(scan(&human_pool[3]), &human_pool[7]);
  EXPECT_EQ(tracker.excluded, &human_pool[3]);
  person(9, 10.0f, 11.5f, 1);
  EXPECT_EQ(scan(), &human_pool[9]);
}

TEST_F(TrackerTest, RangeIsStrictAndTheWalkStopsInside042) {
  ZtVector aim{};
  update(&aim);
  person(2, 15.0f, 10.0f, 1);  // exactly 5 units: outside
  EXPECT_EQ(scan(), nullptr);
  person(4, 10.4f, 10.0f, 1);   // inside 0.42: the walk stops here
  person(6, 10.1f, 10.0f, 1);   // nearer, but visited after
  EXPECT_EQ(scan(), &human_pool[4]);
  person(4, 10.43f, 10.0f, 1);  // just outside 0.42: the walk goes on
  EXPECT_EQ(scan(), &human_pool[6]);
  float d2 = 0;
  ASSERT_EQ(target_tracker_scan(&tracker, &aim, &d2, nullptr), &human_pool[6]);
  EXPECT_NEAR(d2, 0.01f + 0.0009f, 1e-5f);
  EXPECT_NEAR(aim.x, 0.1f, 1e-5f);
}

TEST_F(TrackerTest, ScansEvery16thUpdateAndReSearchesAfter180) {
  ZtVector aim{};
  tracker.research_countdown = 0;
  Human* far = person(5, 13.0f, 10.0f, 1);
  EXPECT_EQ(update(&aim), 1);  // countdown below 0: scan
  EXPECT_EQ(tracker.target, far);
  EXPECT_EQ(tracker.research_countdown, 15);
  Human* nearer = person(8, 11.0f, 10.0f, 1);
  for (int32_t i = 0; i < 40; ++i) update(&aim);
  EXPECT_EQ(tracker.target, far);  // kept: the forced time has not come
  game_clock.clock += 181.0;
  for (int32_t i = 0; i < 16; ++i) update(&aim);
  EXPECT_EQ(tracker.target, nearer);
  // Only its current target acceptable: the excluding scan finds nothing and it stays.
  game_clock.clock += 181.0;
  def.filter = [](GameObject*, GameObject* c) -> int32_t { return c == &human_pool[8]; };
  for (int32_t i = 0; i < 16; ++i) update(&aim);
  EXPECT_EQ(tracker.target, nearer);
}

// The forced re-search comes 180 time units after the target was taken: a
// countdown that runs out at 179.5 keeps the target, one that runs out at
// 180.0 changes to the nearer candidate.
TEST_F(TrackerTest, TheForcedReSearchComesAt180Units) {
  struct Row {
    double clock;
    bool changes;
  } rows[] = {{179.5, false}, {180.0, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.clock);
    tracker = TargetTracker{};
    tracker.definition = &def;
    game_clock.clock = 0.0;
    Human* far = person(5, 13.0f, 10.0f, 1);
    Human* nearer = person(8, 16.0f, 10.0f, 1);  // out of range at first
    ZtVector aim{};
    tracker.research_countdown = 0;
    ASSERT_EQ(update(&aim), 1);
    ASSERT_EQ(tracker.target, far);
    EXPECT_EQ(tracker.next_research_time, 180.0f);
    person(8, 11.0f, 10.0f, 1);
    game_clock.clock = r.clock;
    tracker.research_countdown = 0;
    update(&aim);
    EXPECT_EQ(tracker.target, r.changes ? nearer : far);
    EXPECT_EQ(tracker.research_countdown, 15);
    if (r.changes) EXPECT_EQ(tracker.next_research_time, 360.0f);
  }
  // A strike or a hit puts the forced time 180 units after the clock.
  game_clock.clock = 42.0;
  target_tracker_research_delay(&tracker);
  EXPECT_EQ(tracker.next_research_time, 222.0f);
}

// The scorpion's filter: people only in sub-states 1 (idle), 2 (walking), 17
// (waiting at the water's edge) and 21 (arrived), in no vehicle and not
// infected; player craft unless flying (4) or destroyed (5); nothing else.
TEST_F(TrackerTest, TheScorpionFilterTakesPeopleIn1_2_17And21Only) {
  GameObject* scorpion = &scorpion_pool[0];
  for (int32_t sub_state = 0; sub_state <= 22; ++sub_state) {
    Human* h = person(3, 11.0f, 10.0f, sub_state);
    const bool free_state = sub_state == 1 || sub_state == 2 || sub_state == 17 || sub_state == 21;
    EXPECT_EQ(scorpion_target_accept(scorpion, h), free_state ? 1 : 0) << sub_state;
    h->vehicle = &vehicle_pool[0];
    EXPECT_EQ(scorpion_target_accept(scorpion, h), 0) << sub_state << " in a vehicle";
    h->vehicle = nullptr;
    h->kind = kHumanIll;
    EXPECT_EQ(scorpion_target_accept(scorpion, h), 0) << sub_state << " infected";
    h->kind = kHumanArmed;
    EXPECT_EQ(scorpion_target_accept(scorpion, h), free_state ? 1 : 0) << sub_state << " armed";
  }
  PlayerCraft* craft = craft_at(0, 12.0f, 0.0f, 10.0f);
  for (int32_t st = 0; st <= 6; ++st) {
    craft->state = st;
    EXPECT_EQ(scorpion_target_accept(scorpion, craft), st == 4 || st == 5 ? 0 : 1) << st;
  }
  EXPECT_EQ(scorpion_target_accept(scorpion, &vehicle_pool[0]), 0);
  EXPECT_EQ(scorpion_target_accept(scorpion, &scorpion_pool[1]), 0);
  EXPECT_EQ(scorpion_target_accept(scorpion, nullptr), 0);
}

TEST_F(TrackerTest, ARefusedTargetIsDroppedInTheSameUpdate) {
  def.filter = scorpion_target_accept;
  ZtVector aim{};
  PlayerCraft* craft = craft_at(0, 0.0f, 0.0f, 0.0f);
  ZtMatrixTranslate(craft->frame, 11.0f, 0.0f, 10.0f, kZtCombineReplace);
  craft->state = 3;
  tracker.research_countdown = 0;
  EXPECT_EQ(update(&aim), 1);
  EXPECT_EQ(tracker.target, craft);
  for (int32_t st : {4, 5}) {
    craft->state = st;
    tracker.target = craft;
    tracker.research_countdown = 5;
    EXPECT_EQ(update(&aim), 0) << st;
    EXPECT_EQ(tracker.target, nullptr);
  }
  Human* h = person(1, 11.0f, 11.0f, 2);
  tracker.target = h;
  EXPECT_EQ(update(&aim), 1);
  h->vehicle = &vehicle_pool[0];  // boards a vehicle
  EXPECT_EQ(update(&aim), 0);
  EXPECT_EQ(tracker.target, nullptr);
}

TEST_F(TrackerTest, VelocityFromTheWrappedDeltaOrForwardTimesSpeed) {
  Human* h = person(0, 63.9f, 10.0f, 1);
  face(shooter, 62.0f, 10.0f, 0.0f);
  tracker.target = h;
  tracker.research_countdown = 100;
  h->speed = 0.25f;
  ZtVector aim{};
  update(&aim);  // first update after the change: forward (+z) times speed
  EXPECT_NEAR(tracker.target_velocity.z, 0.25f, 1e-6f);
  EXPECT_NEAR(tracker.target_velocity.x, 0.0f, 1e-6f);
  game_clock.dt = 0.5f;
  ZtMatrixTranslate(h->frame, 0.1f, 0.0f, 10.0f, kZtCombineReplace);
  update(&aim);
  EXPECT_NEAR(tracker.target_velocity.x, 0.2f / 0.5f, 1e-4f);
  EXPECT_NEAR(tracker.target_velocity.z, 0.0f, 1e-6f);
  EXPECT_NEAR(aim.x, 2.1f, 1e-4f);  // across the seam, wrapped
  game_clock.dt = 0.0f;
  update(&aim);
  EXPECT_NEAR(tracker.target_velocity.z, 0.25f, 1e-6f);
}

TEST_F(TrackerTest, LeadsExceptACraftInANetworkGame) {
  PlayerCraft* craft = craft_at(0, 11.5f, 0.0f, 10.0f);
  craft->speed = 0.02f;
  ZtMatrixRotate(craft->frame, 0.0f, 1.0f, 0.0f, 0.0f, kZtCombinePreConcat);
  tracker.target = craft;
  tracker.research_countdown = 100;
  ZtVector aim{};
  update(&aim, 0.0009f);
  // Expected meeting point from the flight steering's own solver.
  ZtVector direct{1.5f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.02f}, expect{};
  ASSERT_EQ(aim_intercept(&direct, 0.0009f, &v, &expect), 1);
  EXPECT_NEAR(aim.z, expect.z, 1e-5f);
  EXPECT_GT(aim.z, 0.1f);
  session.net_game = 1;
  session.host = 1;
  tracker.velocity_valid = 0;
  update(&aim, 0.0009f);
  EXPECT_NEAR(aim.z, 0.0f, 1e-6f);
  EXPECT_NEAR(aim.x, 1.5f, 1e-5f);
}

TEST_F(TrackerTest, AClientNeitherTestsNorScans) {
  session.net_game = 1;
  session.host = 0;
  Human* h = person(0, 11.0f, 10.0f, 0);  // refused by any scorpion
  def.filter = scorpion_target_accept;
  target_tracker_target_set(&tracker, h);
  tracker.research_countdown = 0;
  ZtVector aim{};
  float d2 = -1.0f;
  EXPECT_EQ(target_tracker_update(&tracker, shooter, &aim, &d2, 0), 1);
  EXPECT_EQ(tracker.target, h);
  EXPECT_EQ(tracker.research_countdown, 0);
  EXPECT_EQ(d2, -1.0f);
  EXPECT_NEAR(aim.x, 1.0f, 1e-5f);
  EXPECT_NEAR(aim.y, 0.03f, 1e-5f);  // a little above a person's origin
}

TEST_F(TrackerTest, FilterListHoldsFiveAndTheRecordKeepsTheIndex) {
  target_filter_list.count = 0;
  boss_target_filter_register();
  scorpion_target_filter_register();
  for (int32_t i = 0; i < 6; ++i) target_filter_register(accept_all);
  EXPECT_EQ(target_filter_list.count, 5);
  EXPECT_EQ(target_filter_list.filters[1], &scorpion_target_accept);

  def.filter = scorpion_target_accept;
  tracker.target = &human_pool[4];
  tracker.velocity_valid = 1;
  tracker.last_target_position = {1.5f, 2.5f, 3.5f};
  tracker.research_countdown = 7;
  tracker.next_research_time = 99.0f;
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  target_tracker_serialize(&tracker, s, 1);
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes[0], 5);   // class mask
  EXPECT_EQ(bytes[4], 1);   // filter index
  EXPECT_EQ(bytes[16], (4 << 5) | 2);  // the person as a reference
  TargetTrackerDef other{0, accept_all, 0.0f, 0.0f};
  TargetTracker back{};
  back.definition = &other;
  ZtMemoryBlock in{bytes.data(), static_cast<int32_t>(bytes.size())};
  s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &in);
  target_tracker_serialize(&back, s, 0);
  ZtStreamClose(s, nullptr);
  EXPECT_EQ(other.filter, &scorpion_target_accept);
  EXPECT_EQ(other.class_mask, 5u);
  EXPECT_EQ(other.max_range_sq, 25.0f);
  EXPECT_EQ(back.target, &human_pool[4]);
  EXPECT_EQ(back.research_countdown, 7);
  // A stored index outside the list keeps the definition's own filter.
  bytes[4] = 9;
  other.filter = accept_all;
  ZtMemoryBlock bad{bytes.data(), static_cast<int32_t>(bytes.size())};
  s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &bad);
  target_tracker_serialize(&back, s, 0);
  ZtStreamClose(s, nullptr);
  EXPECT_EQ(other.filter, &accept_all);
}

}  // namespace
