// Workers: launch, the hunt and capture, carrying to the ship, the infected
// drop, death, heat, shooting limits, the swarm's attacker counts, message 1
// and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/core/world.h"
#include "game/net/net_bytes.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/game/creatures/flyer_fixture.h"

namespace {

class WorkerTest : public FlyerTest {
 protected:
  void SetUp() override {
    FlyerTest::SetUp();
    home = ship(0, kShipPatrol, {{10.0f, 10.0f}});
  }
  FactoryShip* home = nullptr;
};

TEST_F(WorkerTest, LaunchStartsAtTheShipAndClimbsToAPointNearIt) {
  Worker* w = worker(0, kFlyerWasp, home);
  EXPECT_EQ(w->behaviour, kWorkerClimb);
  EXPECT_EQ(w->state, 1);
  EXPECT_FLOAT_EQ(w->frame->pos[0], 10.0f);
  EXPECT_FLOAT_EQ(w->frame->pos[1], 2.0f);
  // Within 4 on x and z; between the ground (0) and the ship's height + 0.6.
  EXPECT_LE(std::fabs(w->point.x - 10.0f), 4.0f);
  EXPECT_LE(std::fabs(w->point.z - 10.0f), 4.0f);
  EXPECT_GE(w->point.y, 0.6f);
  EXPECT_LT(w->point.y, 2.6f);
  // The wasp's values.
  EXPECT_FLOAT_EQ(w->speed, 0.05f);
  EXPECT_EQ(w->strength, 10);
  EXPECT_EQ(w->score_value, 10);
  EXPECT_EQ(w->lod_scale, 64);
  EXPECT_EQ(mission.active_enemies, 1);
  // Traced: the mode, then the state it enters.
  ASSERT_EQ(events(w, kObjEventSetMode).size(), 1u);
  ASSERT_EQ(events(w, kObjEventSetState).size(), 1u);
  EXPECT_EQ(events(w, kObjEventSetState)[0].value, 1);
}

TEST_F(WorkerTest, AFighterWorkerTakesThePtersValues) {
  Worker* w = worker(0, kFlyerFighter, home);
  EXPECT_FLOAT_EQ(w->speed, 0.03f);
  EXPECT_EQ(w->strength, 5);
  EXPECT_EQ(w->models, &worker_models.tables[kFlyerPter]);
}

// The scenario table: one worker hunting a person who stands right at the
// point it flies to.
struct CaptureCase {
  const char* name;
  float pickup;       // the level's pickup probability
  int32_t saved;      // humans saved (minsave 100)
  bool seized;
};

class WorkerCaptureTest : public WorkerTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(WorkerCaptureTest, TheRollDecidesUnlessEnoughPeopleAreSaved) {
  const CaptureCase& c = GetParam();
  level_params.worker_pickup = c.pickup;
  mission.humans_saved = c.saved;
  Human* h = person(0, 11.0f, 0.0f, 10.0f, 1);
  Worker* w = worker(0, kFlyerPter, home);
  worker_behaviour_set(w, kWorkerHunt, 1);
  move_to(w, 11.0f, 0.07f, 10.0f);
  game_clock.dt = 0.001f;
  frame(w);  // picks the person
  ASSERT_EQ(w->target, h);
  frame(w);  // reaches it
  if (c.seized) {
    EXPECT_EQ(h->sub_state, 11);
    EXPECT_EQ(h->carrier, w);
    EXPECT_EQ(w->behaviour, kWorkerCarry);
    EXPECT_EQ(w->target, h);
  } else {
    EXPECT_EQ(h->sub_state, 1);
    EXPECT_EQ(h->attacker, w);
    EXPECT_EQ(w->target, nullptr);
    EXPECT_EQ(w->behaviour, kWorkerHunt);
  }
}

INSTANTIATE_TEST_SUITE_P(Rolls, WorkerCaptureTest,
                         ::testing::Values(CaptureCase{"passes", 1.0f, 0, true}, CaptureCase{"fails", 0.0f, 0, false},
                                           CaptureCase{"saved", 0.0f, 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hunting worker seizes its person when it comes within 0.1 of the point
// it flies to (the person's position 0.07 higher). The person stands 0.2 up
// so that the worker, kept 0.1 (its radius) above the ground, can sit level
// with the point; it moves 0.00003 a frame at dt 0.001.
TEST_F(WorkerTest, TheCaptureReachIsPointOne) {
  struct Row {
    const char* name;
    float dx, dy;
    bool seized;
  } rows[] = {{"0.099 beside", 0.099f, 0.0f, true},
              {"0.101 beside", 0.101f, 0.0f, false},
              {"0.099 above", 0.0f, 0.099f, true},
              {"0.101 above", 0.0f, 0.101f, false}};
  level_params.worker_pickup = 1.0f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Human* h = person(0, 11.0f, 0.2f, 10.0f, 1);
    Worker* w = worker(0, kFlyerPter, home);
    worker_behaviour_set(w, kWorkerHunt, 1);
    move_to(w, 11.0f + r.dx, 0.27f + r.dy, 10.0f);
    game_clock.dt = 0.001f;
    frame(w);  // picks the person
    ASSERT_EQ(w->target, h);
    frame(w);
    EXPECT_EQ(h->sub_state, r.seized ? 11 : 1);
    EXPECT_EQ(w->behaviour, r.seized ? kWorkerCarry : kWorkerHunt);
    EXPECT_EQ(h->attacker, nullptr) << "no failed roll: out of reach nothing is tried";
    w->handlers.set_state(w, 0);
    h->carrier = nullptr;
  }
}

// A carrying worker shoots with twice the level's idle probability. In its
// frame the flight sound's draw comes first, then the shot's draw r, which
// fires when r < 2 x idleshoot: idleshoot 0.51 r fires, 0.49 r does not.
TEST_F(WorkerTest, ACarryingWorkerShootsAtTwiceTheIdleProbability) {
  PlayerCraft* craft = craft_at(0, 15.0f, 2.0f, 10.0f);
  uint32_t seed = 1;
  float r = 0.0f;
  for (; seed < 100; ++seed) {
    random_seed(seed);
    rand_unit();
    r = rand_unit();
    if (r >= 0.25f) break;
  }
  ASSERT_GE(r, 0.25f);
  for (float k : {0.51f, 0.49f}) {
    SCOPED_TRACE(k);
    Human* h = person(0, 14.0f, 2.0f, 10.0f, 11);
    Worker* w = worker(0, kFlyerEagle, home);
    w->target = h;
    h->carrier = w;
    worker_behaviour_set(w, kWorkerCarry, 1);
    move_to(w, 14.0f, 2.0f, 10.0f);  // 4 from the ship, 1 from the craft
    level_params.idle_shoot = k * r;
    w->next_shot = 0.0f;
    game_clock.clock = 10.0;
    game_clock.dt = 0.001f;
    log().clear();
    random_seed(seed);
    frame(w);
    ASSERT_EQ(w->behaviour, kWorkerCarry);
    EXPECT_EQ(events(w, kObjEventShot).size(), k > 0.5f ? 1u : 0u);
    w->handlers.set_state(w, 0);
    h->carrier = nullptr;
  }
  (void)craft;
}

// The swarm's offset from its craft: (2 s r1 - s, 0.5 r2 - 0.25, 2 s r3 - s)
// from three draws, s = 1 while the mission phase (the factory ships'
// WAVE_STATE) is 0 and 2 in phases 1, 2 and 3.
TEST_F(WorkerTest, TheSwarmOffsetDoublesWhileTheMissionPhaseIsNotZero) {
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 20.0f);
  uint32_t seed = 1;
  float r1 = 0.0f, r2 = 0.0f, r3 = 0.0f;
  for (; seed < 100; ++seed) {
    random_seed(seed);
    r1 = rand_unit();
    r2 = rand_unit();
    r3 = rand_unit();
    if (r1 >= 0.8f && r3 <= 0.2f) break;  // |x| and |z| beyond 1 once doubled
  }
  ASSERT_GE(r1, 0.8f);
  ASSERT_LE(r3, 0.2f);
  for (int32_t phase = 0; phase <= 3; ++phase) {
    SCOPED_TRACE(phase);
    Worker* w = worker(0, kFlyerPter, home);
    mission.mission_phase = phase;
    w->attacker = craft;
    random_seed(seed);
    worker_behaviour_set(w, kWorkerSwarm, 1);
    const float s = phase == 0 ? 1.0f : 2.0f;
    EXPECT_EQ(w->target, craft);
    EXPECT_FLOAT_EQ(w->point.x, r1 * 2.0f * s - s);
    EXPECT_FLOAT_EQ(w->point.y, r2 * 0.5f - 0.25f);
    EXPECT_FLOAT_EQ(w->point.z, r3 * 2.0f * s - s);
    EXPECT_EQ(std::fabs(w->point.x) > 1.0f, phase != 0);
    w->handlers.set_state(w, 0);
  }
  mission.mission_phase = 0;
}

TEST_F(WorkerTest, PeopleOnVehiclesOrOutOfReachAreNotHunted) {
  Human* riding = person(0, 11.0f, 0.0f, 10.0f, 1);
  riding->vehicle = &player_pool[1];
  person(1, 11.0f, 0.0f, 10.0f, 3);   // a sub-state not taken
  person(2, 17.0f, 0.0f, 10.0f, 2);   // 7 from the ship and the worker
  Human* near = person(3, 13.0f, 0.0f, 10.0f, 17);
  Worker* w = worker(0, kFlyerPter, home);
  ZtVector centre{10.0f, 2.0f, 10.0f};
  worker_pick_human(w, &centre, 36.0f);
  EXPECT_EQ(w->target, near);
}

TEST_F(WorkerTest, AtTheShipTheCarriedPersonIsLostAndTheWorkerClimbs) {
  Human* h = person(0, 10.0f, 2.0f, 10.0f, 11);
  Worker* w = worker(0, kFlyerPter, home);
  w->target = h;
  worker_behaviour_set(w, kWorkerCarry, 1);
  game_clock.dt = 0.001f;
  log().clear();
  frame(w);
  // Killed, then freed, by the worker.
  std::vector<FlyerEvent> seen;
  for (const FlyerEvent& e : log())
    if (e.object == h) seen.push_back(e);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, kObjEventKilled);
  EXPECT_EQ(seen[1].event, kObjEventSetState);
  EXPECT_EQ(seen[1].value, 0);
  EXPECT_EQ(w->behaviour, kWorkerClimb);
}

TEST_F(WorkerTest, ACarrierWhosePersonWasTakenHuntsAgain) {
  Human* h = person(0, 20.0f, 2.0f, 20.0f, 12);
  Worker* w = worker(0, kFlyerPter, home);
  move_to(w, 20.0f, 2.0f, 20.0f);
  w->target = h;
  worker_behaviour_set(w, kWorkerCarry, 1);
  frame(w);
  EXPECT_EQ(w->behaviour, kWorkerHunt);
}

TEST_F(WorkerTest, AnInfectedPersonIsDroppedBesideAHealthyOne) {
  Human* carried = person(0, 20.0f, 1.0f, 20.0f, 11);
  carried->kind = 2;
  Worker* w = worker(0, kFlyerPter, home);
  move_to(w, 20.2f, 1.0f, 20.2f);
  w->target = carried;
  carried->carrier = w;
  worker_behaviour_set(w, kWorkerCarry, 1);
  frame(w);
  EXPECT_EQ(carried->sub_state, 11) << "nobody healthy in the cell yet";
  Human* healthy = person(1, 20.5f, 0.0f, 20.5f, 1);
  healthy->kind = 0;
  frame(w);
  EXPECT_EQ(carried->sub_state, 12);
  EXPECT_EQ(carried->carrier, nullptr);
  EXPECT_EQ(w->target, nullptr);
  EXPECT_EQ(w->behaviour, kWorkerHunt);
}

TEST_F(WorkerTest, KilledWhileCarryingDropsThePersonOnce) {
  Human* h = person(0, 20.0f, 1.0f, 20.0f, 11);
  Worker* w = worker(0, kFlyerPter, home);
  w->target = h;
  h->carrier = w;
  worker_behaviour_set(w, kWorkerCarry, 1);
  worker_killed(w);
  EXPECT_EQ(h->sub_state, 12);
  EXPECT_EQ(h->carrier, nullptr);
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(mission.creatures_killed, 1);
  EXPECT_EQ(mission.active_enemies, 0);
  worker_killed(w);
  EXPECT_EQ(mission.creatures_killed, 1);
  EXPECT_EQ(mission.active_enemies, 0);
  EXPECT_EQ(events(w, kObjEventKilled).size(), 1u);
}

TEST_F(WorkerTest, VolcanoHeatBurnsFivePerContactAboveItsFoot) {
  Structure* volcano = box_structure(0, kTypeVolcano, 30.0f, 30.0f, 1.0f, 2.0f);
  volcano->box_min = {29.0f, 0.0f, 29.0f};
  ZtMatrix* before = ZtMatrixCreate();
  struct Case {
    int32_t kind;
    float y;
    int32_t strength_after;
    bool dies;
  } cases[] = {{kFlyerPter, 1.0f, 0, true}, {kFlyerWasp, 1.0f, 5, false}, {kFlyerWasp, 0.1f, 10, false}};
  for (const Case& c : cases) {
    Worker* w = worker(1, c.kind, home);
    move_to(w, 30.0f, c.y, 30.0f);
    ZtMatrixCopy(w->frame, before);
    bool died = worker_obstacle_hit(w, volcano, before);
    EXPECT_EQ(died, c.dies) << c.kind << " at " << c.y;
    EXPECT_EQ(w->strength, c.strength_after) << c.kind << " at " << c.y;
    EXPECT_EQ(w->state != 0, !c.dies);
    if (w->state) worker_state_set(w, 0);
  }
  ZtMatrixDestroy(before);
}

TEST_F(WorkerTest, ShootsOnlyAtACraftBetweenTheTwoLimits) {
  level_params.idle_shoot = 1.0f;
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 20.0f);
  Worker* w = worker(0, kFlyerEagle, home);
  struct Case {
    float dx;
    bool shot;
  } cases[] = {{0.2f, false}, {0.7f, true}, {1.6f, false}};
  for (const Case& c : cases) {
    move_to(w, 20.0f + c.dx, 1.0f, 20.0f);
    w->next_shot = 0.0f;
    game_clock.clock = 10.0;
    log().clear();
    worker_shoot(w, 1.0f);
    EXPECT_EQ(events(w, kObjEventShot).size(), c.shot ? 1u : 0u) << c.dx;
    EXPECT_FLOAT_EQ(w->next_shot, 70.0f) << "the interval runs whether it fired or not";
  }
  (void)craft;
}

TEST_F(WorkerTest, ASwarmHoldsItsCountOnTheCraftEvenWhenALureTakesTheTarget) {
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 20.0f);
  Worker* w = worker(0, kFlyerPter, home);
  w->attacker = craft;
  worker_behaviour_set(w, kWorkerSwarm, 1);
  EXPECT_EQ(w->target, craft);
  EXPECT_EQ(craft->attacker_count, 1);
  // The lure rule writes the pickup into the target, then changes the mode.
  Collectable* lure = &collectable_pool[0];
  w->target = lure;
  worker_behaviour_set(w, kWorkerAttracted, 3);
  EXPECT_EQ(craft->attacker_count, 0);
}

TEST_F(WorkerTest, TheClimbJoinsACraftOnlyBelowSevenAttackers) {
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 20.0f);
  Worker* w = worker(0, kFlyerPter, home);
  craft->attacker_count = 7;
  frame(w);
  EXPECT_EQ(w->behaviour, kWorkerClimb);
  craft->attacker_count = 6;
  frame(w);
  EXPECT_EQ(w->behaviour, kWorkerSwarm);
  EXPECT_EQ(craft->attacker_count, 7);
}

TEST_F(WorkerTest, TheHuntJoinsACraftBelowEightAttackers) {
  PlayerCraft* craft = craft_at(0, 40.0f, 1.0f, 40.0f);
  Worker* w = worker(0, kFlyerPter, home);
  worker_behaviour_set(w, kWorkerHunt, 1);
  craft->attacker_count = 7;
  frame(w);
  EXPECT_EQ(w->behaviour, kWorkerSwarm);
  EXPECT_EQ(craft->attacker_count, 8);
}

// Message 1: every field bit alone and all fields; a client applies it and
// packs the same body.
TEST_F(WorkerTest, MessagesRoundTripPerMaskBit) {
  PlayerCraft* craft = craft_at(2, 5.0f, 1.0f, 5.0f);
  Worker* w = worker(3, kFlyerBat, home);
  w->target = craft;
  w->point = {1.5f, 2.5f, 3.5f};
  session.net_game = 1;
  session.host = 1;
  capture_messages();
  for (uint32_t mask : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x40u, 0x5Cu})
    expect_round_trip(w, worker_net_send, worker_net_recv, mask, [](Worker* o) {
      o->point = {};
      o->target = nullptr;
    });
}

TEST_F(WorkerTest, AClientChangesStateWithoutSending) {
  Worker* w = worker(0, kFlyerPter, home);
  session.net_game = 1;
  session.host = 0;
  capture_messages();
  worker_state_set(w, 2);
  worker_behaviour_set(w, kWorkerHunt, 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(w->state, 2);
}

// A message naming an index outside its pool or table, or a short body, is
// dropped whole.
TEST_F(WorkerTest, BadMessagesAreDropped) {
  Worker* w = worker(1, kFlyerPter, home);
  session.net_game = 1;
  session.host = 1;
  capture_messages();
  worker_net_send(w, 0, 0, 0, 0, 0x48);  // ship, kind
  std::vector<uint8_t> good = messages()[0];
  size_t ship_at = good.size() - 2, kind_at = good.size() - 1;
  session.host = 0;
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    int32_t index;
    size_t cut;
  } cases[] = {{"ship 4", ship_at, 4, 1, 0}, {"kind 7", kind_at, 7, 1, 0}, {"pool 24", 0, 0, 24, 0},
               {"short", 0, 0, 1, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.at) bad[c.at] = c.value;
    if (c.cut) {
      bad.resize(bad.size() - c.cut);
      net_put16(bad.data(), static_cast<uint32_t>(bad.size()));
    }
    w->kind = 2;
    EXPECT_TRUE(dropped(worker_net_recv, bad, c.index)) << c.name;
    EXPECT_EQ(w->kind, 2) << c.name;
  }
}

TEST_F(WorkerTest, TheSavedRecordRoundTripsAndRebuildsHandlersAndCounts) {
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 20.0f);
  Worker* w = worker(2, kFlyerBat, home);
  w->attacker = craft;
  worker_behaviour_set(w, kWorkerSwarm, 1);
  std::vector<uint8_t> bytes = save(w, worker_serialize);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kObjectLinksBlockSize + 48));
  worker_reset(w);
  w->handlers.update = obj_handler_none;
  load(w, worker_serialize, bytes);
  EXPECT_EQ(w->behaviour, kWorkerSwarm);
  EXPECT_EQ(w->handlers.update, worker_update_swarm);
  EXPECT_EQ(w->models, &worker_models.tables[kFlyerBat]);
  EXPECT_EQ(w->target, craft);
  EXPECT_EQ(w->ship, home);
  EXPECT_EQ(save(w, worker_serialize), bytes);
  // The rebuilt count holder lowers the craft's count when it breaks off.
  worker_behaviour_set(w, kWorkerClimb, 1);
  EXPECT_EQ(craft->attacker_count, 0);
}

TEST_F(WorkerTest, ASavedBadKindReadsAsPter) {
  Worker* w = worker(2, kFlyerBat, home);
  std::vector<uint8_t> bytes = save(w, worker_serialize);
  int32_t bad = 9;
  std::memcpy(&bytes[kObjectLinksBlockSize + 8], &bad, 4);
  load(w, worker_serialize, bytes);
  EXPECT_EQ(w->kind, 0);
  EXPECT_EQ(w->models, &worker_models.tables[kFlyerPter]);
}

}  // namespace
