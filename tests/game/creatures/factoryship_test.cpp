// Factory ships: the wave timeline by wave sizes, the all-out attack, the
// boss steps after the mission is met, structure and person choice, the
// waypoint sequences, idle shots, message 7 and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "game/core/camera_modes.h"
#include "game/creatures/boss.h"
#include "game/creatures/lizard.h"
#include "game/net/net_bytes.h"
#include "game/objects/structure.h"
#include "tests/game/creatures/flyer_fixture.h"

namespace {

// Drives one ship with its own update only, so creatures it launches never move. Since run() frees
// them again after each frame, a test that needs launched creatures to stay must call frame()
// itself, as the all-out test does.
class FactoryShipTest : public FlyerTest {
 protected:
  // Counts the records of a pool whose state is not 0, which is how a slot in use is told from a
  // free one. A type other than worker or soldier gives 0.
  static int32_t live(uint32_t type) {
    int32_t n = 0;
    if (type == kTypeWorker)
      for (Worker& w : worker_pool) n += w.state != 0;
    if (type == kTypeSoldier)
      for (Soldier& s : soldier_pool) n += s.state != 0;
    return n;
  }
  // Runs frames of the ship alone (clock from 1 on); per frame whether a
  // worker and a soldier were launched and whether the wave was announced.
  struct Frame {
    // Each flag says that at least one creature of the kind appeared in the frame; two launched at
    // once look the same as one.
    bool worker, soldier, announced;
  };
  // Compares the live counts before and after each update. Creatures already out when it starts
  // are in the first "before" count and so are not taken for launches, but they are freed with the
  // rest at the end of that frame.
  std::vector<Frame> run(FactoryShip* f, int32_t frames) {
    std::vector<Frame> out;
    for (int32_t i = 0; i < frames; ++i) {
      int32_t w = live(kTypeWorker), s = live(kTypeSoldier);
      // Zeroed before each update, so that a positive end time afterwards can only have been set
      // in this very frame, not left over from an earlier announcement.
      message_bottom.end_time = 0.0f;
      frame(f);
      // The counts must be read here, before the loops below free the creatures; afterwards they
      // would never exceed the earlier ones.
      out.push_back({live(kTypeWorker) > w, live(kTypeSoldier) > s, message_bottom.end_time > 0.0f});
      // Launched creatures are taken back so that the pools never fill.
      for (Worker& c : worker_pool)
        if (c.state) worker_state_set(&c, 0);
      for (Soldier& c : soldier_pool)
        if (c.state) soldier_state_set(&c, 0);
    }
    return out;
  }
  // Turns flags into frame numbers counted from 1. As the clock starts at 0 and dt is 1, the
  // number equals the clock in that frame: entry 5 of the list is frame 6, clock 6. The member
  // pointer picks which flag is read.
  static std::vector<int32_t> frames_where(const std::vector<Frame>& t, bool Frame::*what) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].*what) out.push_back(static_cast<int32_t>(i) + 1);
    return out;
  }
};

// Wave sizes and the frames, within the 66 that are run, in which launches and announcements are
// expected.
struct WaveCase {
  int32_t workers, soldiers;
  std::vector<int32_t> worker_frames, soldier_frames, announcements;
};

class WaveSizeTest : public FactoryShipTest, public ::testing::WithParamInterface<WaveCase> {};

// Initial wave time 5 and wave time 30 at dt 1: the first step comes in
// frame 6 (the timer below 0), the next ones 13 frames apart (12 units,
// then below 0); after the last step the next wave comes 31 frames later.
TEST_P(WaveSizeTest, LaunchesPerStepAndReload) {
  const WaveCase& c = GetParam();
  level_params.workers_per_wave = c.workers;
  level_params.soldiers_per_wave = c.soldiers;
  FactoryShip* f = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  // 66 frames reach into the second wave without completing it: for sizes 3 and 1 the last step is
  // in frame 32, the next wave opens at 32 + 31 = 63, and its second step at 76 is out of reach.
  std::vector<Frame> t = run(f, 66);
  EXPECT_EQ(frames_where(t, &Frame::worker), c.worker_frames);
  EXPECT_EQ(frames_where(t, &Frame::soldier), c.soldier_frames);
  EXPECT_EQ(frames_where(t, &Frame::announced), c.announcements);
}

// The larger size gives the number of steps, and the smaller kind joins in the last ones: with 3
// and 1 the only soldier comes in step three, frame 32. Equal sizes of 2 launch both kinds at 6
// and 19, then reload to 50. With both sizes 0 no reload is seen: both kinds come every 13 frames
// and only the first step is announced.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WaveSizeTest,
    ::testing::Values(WaveCase{3, 1, {6, 19, 32, 63}, {32}, {6, 63}}, WaveCase{1, 3, {32}, {6, 19, 32, 63}, {6, 63}},
                      WaveCase{2, 2, {6, 19, 50, 63}, {6, 19, 50, 63}, {6, 50}},
                      WaveCase{0, 0, {6, 19, 32, 45, 58}, {6, 19, 32, 45, 58}, {6}}),
    [](const auto& info) {
      return "w" + std::to_string(info.param.workers) + "s" + std::to_string(info.param.soldiers);
    });

// Ship 0 exists only so that the ship under test is not the first one. With the mission done, the
// second ship's steps go on but bring neither creatures nor an announcement.
TEST_F(FactoryShipTest, OnceTheMissionIsMetASecondShipSpawnsNothing) {
  level_params.workers_per_wave = 2;
  level_params.soldiers_per_wave = 2;
  ship(0, kShipPatrol, {{20.0f, 20.0f}});
  FactoryShip* second = ship(1, kShipPatrol, {{40.0f, 40.0f}});
  second->bosses_allowed = 1;
  mission.level_done = 1;
  // 60 frames go well past frame 6, where an ordinary first wave would start, so the empty lists
  // are not just a wait for the timer.
  std::vector<Frame> t = run(second, 60);
  EXPECT_TRUE(frames_where(t, &Frame::worker).empty());
  EXPECT_TRUE(frames_where(t, &Frame::soldier).empty());
  EXPECT_TRUE(frames_where(t, &Frame::announced).empty());
  // An ordinary reload would set the timer to 30 here, so a value of at most 12 shows that the
  // ship did not fall back to waiting for a wave.
  EXPECT_LE(second->wave_timer, 12.0f) << "the boss hurry keeps the steps a second apart";
}

// Sets up one example of everything the attack touches, lets the first ship start it in a single
// frame, then shows that a second ship joins without repeating the start, and finally plays the
// remaining steps to the end phase.
TEST_F(FactoryShipTest, TheAllOutStartHappensOnceAndLastsThirtySixSteps) {
  FactoryShip* first = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  FactoryShip* second = ship(1, kShipPatrol, {{40.0f, 40.0f}});
  PlayerCraft* craft = craft_at(0, 5.0f, 1.0f, 5.0f);
  craft->items->slot_counts[3] = 4;
  // Static because the handler below is a plain function pointer, so its lambda can't capture a
  // local. It is cleared by hand, as a static keeps its contents if the test runs again in the
  // same process.
  static std::vector<GameObject*> killed;
  killed.clear();
  for (int32_t i = 0; i < 3; ++i) {
    Human* h = person(i, 30.0f, 0.0f, 30.0f, i == 1 ? 4 : 1);
    // Must come after person(), which installs its own killed handler and would overwrite this
    // one.
    h->handlers.killed = [](GameObject* o) { killed.push_back(o); };
  }
  Worker* carrier = worker(0, kFlyerPter, first);
  // The person is set as target before the carry behaviour is entered, so the carrier already has
  // its load when the attack begins.
  carrier->target = &human_pool[0];
  worker_behaviour_set(carrier, kWorkerCarry, 1);
  Lizard* eating = &lizard_pool[0];
  eating->behaviour = 0;
  eating->state = 3;
  static int32_t lizard_calls;
  lizard_calls = 0;
  // Counts only a call with mode 0 and argument 1; a call with other values would leave the count
  // at 0 and fail the check below.
  eating->handlers.set_mode = [](GameObject*, int32_t mode, int32_t argument) {
    if (mode == 0 && argument == 1) ++lizard_calls;
  };
  // One item gets a long time to live, so that the later check for -1 over the whole pool has a
  // value that really must change.
  collectable_pool[5].time_out = 720.0f;
  // Both values are powers of two, so doubling them is exact. The doubling also reveals a repeated
  // start: a second one would take 0.25 through 0.5 to 1.0.
  level_params.idle_shoot = 0.25f;
  level_params.soldier_shoot = 0.125f;
  mission.mission_phase = 1;
  frame(first);
  EXPECT_EQ(mission.mission_phase, 2);
  EXPECT_EQ(first->wave_counter, 35) << "36 steps, the first taken at once";
  // People: the one aboard a craft twice, the others once; then the rest of
  // the pool once each.
  ASSERT_GE(killed.size(), 4u);
  // The order is part of the check: person 1, in sub-state 4, is killed in the pass over craft
  // passengers and again in the pass over the pool, between persons 0 and 2.
  EXPECT_EQ(killed[0], &human_pool[0]);
  EXPECT_EQ(killed[1], &human_pool[1]);
  EXPECT_EQ(killed[2], &human_pool[1]);
  EXPECT_EQ(killed[3], &human_pool[2]);
  EXPECT_EQ(craft->items->slot_counts[3], 0);
  EXPECT_EQ(carrier->behaviour, kWorkerHunt);
  EXPECT_EQ(lizard_calls, 1);
  for (Collectable& c : collectable_pool) EXPECT_FLOAT_EQ(c.time_out, -1.0f);
  EXPECT_FLOAT_EQ(level_params.idle_shoot, 0.5f);
  EXPECT_FLOAT_EQ(level_params.soldier_shoot, 0.25f);
  // The second ship does not start it again, and launches both kinds.
  size_t before = killed.size();
  // At 0 the timer drops below 0 in the next frame, which makes a step due at once instead of
  // after the ship's initial wait.
  second->wave_timer = 0.0f;
  // Differences are used because creatures are already out: the carrier, and whatever the first
  // ship launched in its opening step.
  int32_t workers = live(kTypeWorker), soldiers = live(kTypeSoldier);
  frame(second);
  EXPECT_EQ(killed.size(), before);
  EXPECT_FLOAT_EQ(level_params.idle_shoot, 0.5f);
  EXPECT_EQ(live(kTypeWorker), workers + 1);
  EXPECT_EQ(live(kTypeSoldier), soldiers + 1);
  // The first ship's wave ends the attack.
  for (int32_t step = 0; step < 35; ++step) {
    // Forces one step per frame. The counter stood at 35 after the first step, so these 35 frames
    // use up the rest of the 36.
    first->wave_timer = 0.0f;
    frame(first);
  }
  EXPECT_EQ(mission.mission_phase, 3);
  // The timer is parked so far ahead that, at dt 1, no further step comes for about a million
  // frames.
  EXPECT_FLOAT_EQ(first->wave_timer, 1000000.0f);
}

// One structure at a time against a conquer ship at (1, 2, 20).
struct FilterCase {
  // Becomes part of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  int32_t model;
  uint32_t type;
  int32_t state;
  float x, z;
  bool gate;  // the level's shootgate
  bool chosen;
};

class StructureFilterTest : public FactoryShipTest, public ::testing::WithParamInterface<FilterCase> {};

// The structure and the gate setting must be ready before ship() is called: the target is chosen
// while the conquer mode is entered, and no frame is run before the result is read.
TEST_P(StructureFilterTest, TheShipChoosesOnlyWhatItMayShoot) {
  const FilterCase& c = GetParam();
  level_params.shoot_gate = c.gate ? 1 : 0;
  Structure* s = box_structure(0, c.type, c.x, c.z, 0.2f, 0.5f);
  // Puts the structure's origin at height 0.5, which fixes the vertical part of the distance at
  // 1.5 against the ship's height of 2.
  zt_matrix_set_position(s->frame, c.x, 0.5f, c.z);
  s->model_number = c.model;
  s->state = c.state;
  FactoryShip* f = ship(0, kShipConquer, {{1.0f, 20.0f}});
  EXPECT_EQ(f->default_target == s, c.chosen);
}

// Apart from the gate pair, each case departs from "plain" in one respect. The limit is a distance
// sum of 10: x 9.4 gives 8.4 + 1.5 = 9.9 and is taken, 9.6 gives 10.1 and is not. Across the seam
// of the 64-unit world, x 56.6 is 64 - 55.6 = 8.4 away and so also 9.9, while 56.4 gives 10.1.
INSTANTIATE_TEST_SUITE_P(
    Filters, StructureFilterTest,
    ::testing::Values(FilterCase{"plain", 3, kTypeBuilding, 1, 5.0f, 20.0f, false, true},
                      FilterCase{"gate_off", 0, kTypeBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"gate_on", 0, kTypeBuilding, 1, 5.0f, 20.0f, true, true},
                      FilterCase{"rope_end", 28, kTypeBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"rope", 29, kTypeBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"rock", 53, kTypeBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"rock_last", 55, kTypeBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"turret", 3, kTypeTurret, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"volcano", 3, kTypeVolcano, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"splitting", 3, kTypeSplitBuilding, 1, 5.0f, 20.0f, false, false},
                      FilterCase{"bridge", 3, kTypeBridge, 1, 5.0f, 20.0f, false, true},
                      FilterCase{"closed_hoop", 3, kTypeBuilding, 4, 5.0f, 20.0f, false, true},
                      FilterCase{"rubble", 3, kTypeBuilding, 3, 5.0f, 20.0f, false, false},
                      // |dx| + |dy| + |dz| with dy = 2 - 0.5: across the seam
                      FilterCase{"seam_near", 3, kTypeBuilding, 1, 56.6f, 20.0f, false, true},
                      FilterCase{"seam_far", 3, kTypeBuilding, 1, 56.4f, 20.0f, false, false},
                      FilterCase{"near", 3, kTypeBuilding, 1, 9.4f, 20.0f, false, true},
                      FilterCase{"far", 3, kTypeBuilding, 1, 9.6f, 20.0f, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FactoryShipTest, AHillBlocksTheShipsSight) {
  Structure* s = box_structure(0, kTypeBuilding, 6.0f, 20.0f, 0.2f, 0.5f);
  s->model_number = 3;
  // Raises a wall to height 6 between the ship at x 1, height 2, and the structure at x 6. The
  // structure is near enough to be chosen, so only the blocked view can leave the target null.
  for (int32_t row = 18; row <= 22; ++row)
    for (int32_t column = 3; column <= 4; ++column) hill(row, column, 6.0f);
  FactoryShip* f = ship(0, kShipConquer, {{1.0f, 20.0f}});
  EXPECT_EQ(f->default_target, nullptr);
}

// Path length, whether the path is closed, and the point index expected after each entry into the
// travel state.
struct PathCase {
  int32_t points;
  bool loop;
  std::vector<int32_t> indices;
};

class WaypointTest : public FactoryShipTest, public ::testing::WithParamInterface<PathCase> {};

// Enters state 3 again and again without running a frame, so the order of points is tested apart
// from flying. An open path turns round at its ends, 0 1 2 1 0; a closed one goes from the last
// point straight to the first, 0 1 2 0; a single point is simply chosen again.
TEST_P(WaypointTest, SequenceOfIndices) {
  const PathCase& c = GetParam();
  std::vector<std::pair<float, float>> points;
  // Every point has its own x (10, 15, 20), so comparing x alone is enough below to prove that the
  // target position belongs to the index.
  for (int32_t i = 0; i < c.points; ++i) points.push_back({10.0f + 5.0f * i, 10.0f});
  FactoryShip* f = ship(0, kShipPatrol, points, c.loop);
  std::vector<int32_t> seen;
  for (size_t k = 0; k < c.indices.size(); ++k) {
    factoryship_state_set(f, 3);
    seen.push_back(f->waypoint_index);
    EXPECT_FLOAT_EQ(f->waypoint.x, f->path->points[f->waypoint_index][0]);
  }
  EXPECT_EQ(seen, c.indices);
}

INSTANTIATE_TEST_SUITE_P(Paths, WaypointTest,
                         ::testing::Values(PathCase{1, false, {0, 0, 0}}, PathCase{2, false, {0, 1, 0, 1, 0}},
                                           PathCase{3, false, {0, 1, 2, 1, 0, 1, 2, 1}},
                                           PathCase{3, true, {0, 1, 2, 0, 1, 2}}));

TEST_F(FactoryShipTest, APathWithoutPointsKeepsItsShipInPlace) {
  FactoryShip* f = ship(0, kShipPatrol, {});
  // An empty path supplies no position, so one is given by hand. The frames must then neither move
  // the ship in x or z nor advance the index past 0.
  zt_matrix_set_position(f->frame, 12.0f, 2.0f, 13.0f);
  for (int32_t i = 0; i < 5; ++i) frame(f);
  EXPECT_EQ(f->waypoint_index, 0);
  EXPECT_FLOAT_EQ(f->frame->pos[0], 12.0f);
  EXPECT_FLOAT_EQ(f->frame->pos[2], 13.0f);
}

TEST_F(FactoryShipTest, APatrolShipTravelsItsPathAtTwoAboveTheGround) {
  FactoryShip* f = ship(0, kShipPatrol, {{10.0f, 10.0f}, {10.0f, 20.0f}});
  // It starts on point 0, arrives there at once and heads for point 1.
  for (int32_t i = 0; i < 5 && f->waypoint_index != 1; ++i) frame(f);
  ASSERT_EQ(f->waypoint_index, 1);
  ASSERT_EQ(f->state, 3);
  // Ten frames in, the ship is still under way: it must already have gained z towards point 1
  // while holding the height of its path.
  for (int32_t i = 0; i < 10; ++i) frame(f);
  EXPECT_FLOAT_EQ(f->frame->pos[1], 2.0f);
  EXPECT_GT(f->frame->pos[2], 10.0f);
  // The bound of 400 frames lets a ship that never arrives fail the check below rather than hang
  // the test.
  for (int32_t i = 0; i < 400 && f->waypoint_index == 1; ++i) frame(f);
  EXPECT_EQ(f->waypoint_index, 0) << "it arrived and turned back";
}

// A craft within 2 units is shot at only in the first quarter of each
// 8-second period; shots in a window are 6 or 24 units apart.
TEST_F(FactoryShipTest, IdleShotsComeInTheWindowOnly) {
  FactoryShip* f = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  craft_at(0, 21.0f, 1.0f, 20.0f);
  // Puts the next wave far beyond the run, so launches don't mix with the shots being timed.
  f->wave_timer = 1.0e6f;
  std::vector<double> shots;
  // Clock values 1 to 287 cover exactly three periods of 96 units: 0 to 95, 96 to 191 and 192 to
  // 287. Hence the three windows expected at the end.
  for (int32_t i = 0; i < 287; ++i) {
    // The log is emptied first, so that a shot event found after the update belongs to this frame
    // and can be stamped with the present clock.
    log().clear();
    frame(f);
    if (!events(f, kObjEventShot).empty()) shots.push_back(game_clock.clock);
  }
  ASSERT_GE(shots.size(), 3u);
  std::set<int32_t> windows;
  for (size_t i = 0; i < shots.size(); ++i) {
    double in = std::fmod(shots[i], 96.0);
    EXPECT_LT(in, 24.0) << shots[i];
    windows.insert(static_cast<int32_t>(shots[i] / 96.0));
    // Gaps are compared only within one period; between the last shot of one window and the first
    // of the next lies the long silent part.
    if (i > 0 && static_cast<int32_t>(shots[i] / 96.0) == static_cast<int32_t>(shots[i - 1] / 96.0)) {
      double gap = shots[i] - shots[i - 1];
      // 7 and 25 are allowed besides 6 and 24 because time moves in whole units here, and getting
      // past the end of an interval can take one more frame.
      EXPECT_TRUE(gap == 6.0 || gap == 24.0 || gap == 7.0 || gap == 25.0) << gap;
    }
  }
  EXPECT_EQ(windows.size(), 3u);
}

TEST_F(FactoryShipTest, AHitIsAnsweredOutsideTheWindow) {
  FactoryShip* f = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  PlayerCraft* far = craft_at(0, 40.0f, 1.0f, 40.0f);
  f->wave_timer = 1.0e6f;
  // The two frames run at clock 50 and 51, both past the 24 units of the idle window. The craft is
  // also 20 units off on each axis, so the first frame stays silent and only the recorded attacker
  // can cause the shot in the second.
  game_clock.clock = 49.0;
  frame(f);
  EXPECT_TRUE(events(f, kObjEventShot).empty());
  f->attacker = far;
  frame(f);
  EXPECT_EQ(events(f, kObjEventShot).size(), 1u);
  // The attacker is forgotten once answered, so one hit brings one shot.
  EXPECT_EQ(f->attacker, nullptr);
}

TEST_F(FactoryShipTest, TheNearestLyingBeaconIsKept) {
  FactoryShip* f = ship(0, kShipPatrol, {{20.0f, 20.0f}});
  // Seen from the ship at x 20, the two closest are ruled out: index 4 is waiting, not lying, and
  // index 5 has another kind. Indices 3 and 6 tie at 4 units and the lower index wins, so a later
  // one must be strictly nearer to replace it.
  struct B {
    int32_t index;
    float x;
    int32_t state;
    uint32_t kind;
  } beacons[] = {{2, 30.0f, kCollectableLying, 0x40000}, {3, 24.0f, kCollectableLying, 0x40000},
                 {4, 21.0f, kCollectableWaiting, 0x40000}, {5, 22.0f, kCollectableLying, 0x1},
                 {6, 24.0f, kCollectableLying, 0x40000}};
  for (const B& b : beacons) {
    Collectable& c = collectable_pool[b.index];
    ZtMatrixTranslate(c.frame, b.x, 0.0f, 20.0f, kZtCombineReplace);
    c.state = b.state;
    c.kind = b.kind;
  }
  frame(f);
  EXPECT_EQ(f->beacon, &collectable_pool[3]);
}

TEST_F(FactoryShipTest, KilledFreesOnceAndIgnoresRepeats) {
  FactoryShip* f = ship(0, kShipConquer, {{20.0f, 20.0f}});
  factoryship_killed(f);
  EXPECT_EQ(f->state, 0);
  // The ship is already in state 0 here, so this second kill must add no event; otherwise one
  // death would be reported twice.
  factoryship_killed(f);
  EXPECT_EQ(events(f, kObjEventKilled).size(), 1u);
}

TEST_F(FactoryShipTest, MessagesRoundTripAndBadIndicesAreDropped) {
  FactoryShip* f = ship(1, kShipConquer, {{20.0f, 20.0f}, {30.0f, 20.0f}});
  f->default_target = &structure_pool[7];
  structure_pool[7].type = kTypeBuilding;
  f->beacon = &collectable_pool[9];
  f->boss_list[0] = &boss_pool[0];
  f->waypoint_index = 1;
  // A negative counter also checks that the sign survives packing and unpacking.
  f->wave_counter = -3;
  f->wave_timer = 4.5f;
  session.net_game = 1;
  session.host = 1;
  capture_messages();
  for (uint32_t mask : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x100u, 0x400u, 0xFFFFFFFCu})
    expect_round_trip(f, factoryship_net_send, factoryship_net_recv, mask, [](FactoryShip* o) {
      // Wipes what the masks carry, so that a receiver which skipped a field would pack different
      // bytes in the second message and fail the comparison.
      o->default_target = o->beacon = nullptr;
      o->boss_list[0] = nullptr;
      o->waypoint = {};
      o->waypoint_index = 0;
      o->wave_counter = 0;
    });
  messages().clear();
  factoryship_net_send(f, 0, 0, 0, 0, 0x108);  // beacon, boss list
  std::vector<uint8_t> good = messages()[0];
  // The good message was packed as host; from here on the same record plays the client that
  // receives it.
  session.host = 0;
  size_t n = good.size();
  // Each case changes one byte near the end of the message, or, with position 0, leaves the bytes
  // alone and passes the ship index 4, which must be refused as well.
  struct Case {
    size_t at;
    uint8_t value;
    int32_t index;
  } cases[] = {{n - 4, 40, 1}, {n - 3, 1, 1}, {n - 1, 7, 1}, {0, 0, 4}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.at) bad[c.at] = c.value;
    // Set anew for each case, so that a beacon changed by one message can't affect the verdict on
    // the next.
    f->beacon = &collectable_pool[9];
    EXPECT_TRUE(dropped(factoryship_net_recv, bad, c.index));
    EXPECT_EQ(f->beacon, &collectable_pool[9]);
  }
}

TEST_F(FactoryShipTest, TheSavedRecordHoldsTheWholePath) {
  FactoryShip* f = ship(2, kShipPatrol, {{20.0f, 20.0f}, {30.0f, 25.0f}, {35.0f, 40.0f}}, true);
  f->boss_list[1] = &boss_pool[0];
  f->bosses_spawned = 2;
  std::vector<uint8_t> bytes = save(f, factoryship_serialize);
  // The path takes a fixed 728 bytes, whether it has 3 points or 30, so the size of the record
  // does not depend on the path's length.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kObjectLinksBlockSize + 12 + 12 + 728 + 2 + 1 + 8 + 12 + 28));
  factoryship_reset(f);
  // Taken away on purpose: the patrol update found after loading must then have been put back by
  // the load and can't be a leftover.
  f->handlers.update = obj_handler_none;
  load(f, factoryship_serialize, bytes);
  EXPECT_EQ(f->path->count, 3);
  EXPECT_EQ(f->path->loop, 1);
  EXPECT_FLOAT_EQ(f->path->points[2][2], 40.0f);
  EXPECT_EQ(f->handlers.update, factoryship_update_patrol);
  EXPECT_EQ(f->boss_list[1], &boss_pool[0]);
  // Saving the loaded ship must give the same bytes again, which also covers the fields not
  // compared one by one.
  EXPECT_EQ(save(f, factoryship_serialize), bytes);
  // A point count outside 0..30 is brought within the path.
  int32_t count = 77;
  std::vector<uint8_t> b = bytes;
  // The count opens the path's block, which follows two groups of 12 bytes, hence offset 24.
  // memcpy is used because that place in a byte buffer need not be aligned for an int.
  std::memcpy(&b[kObjectLinksBlockSize + 24], &count, 4);
  load(f, factoryship_serialize, b);
  EXPECT_EQ(f->path->count, 30);
}

}  // namespace

namespace {

// The conquer cycle at a waypoint: no structure, so the people nearby; the
// ship waits for ever (humanshoot negative) or humanshoot units.
TEST_F(FactoryShipTest, AConquerShipWaitsAtPeopleThenTravels) {
  for (float wait : {-1.0f, 24.0f}) {
    SCOPED_TRACE(wait);
    // With -1 the computed end lies one unit before the present clock, so the ship must treat a
    // negative value as its own case; a plain comparison of clock and end would send it off at
    // once.
    level_params.human_shoot_time = wait;
    Human* far = person(0, 20.0f, 0.0f, 27.0f, 1);    // 7 away
    Human* riding = person(1, 21.0f, 0.0f, 20.0f, 1);
    // This person is the closest, 1 unit away, but sits in a vehicle and must be passed over in
    // favour of the one at (22, 21).
    riding->vehicle = &player_pool[3];
    Human* near = person(2, 22.0f, 0.0f, 21.0f, 2);
    FactoryShip* f = ship(0, kShipConquer, {{20.0f, 20.0f}, {40.0f, 20.0f}});
    frame(f);
    ASSERT_EQ(f->state, 2);
    EXPECT_EQ(f->default_target, near);
    EXPECT_FLOAT_EQ(f->person_shooting_end, static_cast<float>(game_clock.clock) + wait);
    float end = f->person_shooting_end;
    int32_t frames = 0;
    // The bound of 40 frames is longer than the 24 units of the timed wait and yet ends the round
    // in which the ship never leaves.
    while (f->state == 2 && frames < 40) {
      frame(f);
      ++frames;
    }
    if (wait < 0.0f) {
      EXPECT_EQ(f->state, 2) << "it waits for ever";
      // Losing its target is what ends the endless wait: one frame after the person becomes unfit,
      // the ship has left state 2.
      near->sub_state = 13;  // a person who may not be shot
      frame(f);
    } else {
      // It leaves in the first frame whose clock no longer lies before the end.
      EXPECT_GE(game_clock.clock, end);
      EXPECT_LT(game_clock.clock - game_clock.dt, end);
    }
    // Off to the next waypoint: the path's first point, where it stands.
    EXPECT_NE(f->state, 2);
    EXPECT_EQ(f->waypoint_index, 0);
    (void)far;
    // Frees the ship so that the second round can launch the same record afresh; the people are
    // placed again by person(), which also puts the sub-state back from 13.
    factoryship_state_set(f, 0);
  }
}

}  // namespace
