// People's behaviours: the lifecycle transitions, boarding the craft, the
// infection, the hoop course and the bomb maker.
#include <gtest/gtest.h>

#include "game/core/game_frame.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/game/objects/human_fixture.h"

namespace {

// Adds nothing to HumanTest; it gives these tests their own suite name and BoardingTest a base. In
// the calls below, person takes pool index, x, z, behaviour, sub-state and an optional kind, and
// run takes the person and a number of updates.
class HumanBehaviourTest : public HumanTest {};

// The beacon stands at (20, 20). With beacon state 3 the place decides: x = 40 gives a wanderer, x
// = 20.5 a person going home. With state 4 the same x = 20.5 gives a wanderer again, so being near
// the beacon is not enough by itself.
TEST_F(HumanBehaviourTest, GathererWithNothingToGatherWandersAwayOrGoesHome) {
  struct Row {
    float x;            // the gatherer's place: inside the circle at 20, outside at 40
    int32_t beacon;     // beacon state
    int32_t behaviour;  // what it becomes
  } rows[] = {{40.0f, 3, kHumanWanderer}, {20.5f, 3, kHumanHomeward}, {20.5f, 4, kHumanWanderer}};
  for (const Row& r : rows) {
    Tribe* t = tribe(0, 20.0f, 20.0f, r.beacon);
    Human* h = person(0, r.x, 20.0f, kHumanGatherer, 2);
    h->tribe = t;
    h->destination = {r.x, 0.0f, 21.0f};
    run(h, 1);
    EXPECT_EQ(h->behaviour, r.behaviour) << r.x << " " << r.beacon;
    // The next row reuses tribe 0 and person 0, so this row's beacon is put out of play first.
    t->beacon->handlers.set_state(t->beacon, 0);
  }
}

// Sub-state 21 is the arrival at the target, set by hand so that one update handles it. With
// capacity 1 the first follower fills the line and the gatherer turns homeward; with capacity 2
// there is still room and it goes on gathering. Either way it walks again in sub-state 2.
TEST_F(HumanBehaviourTest, GathererLeadsWhatItReachesAndAFullLineGoesHome) {
  Tribe* t = tribe(0, 40.0f, 40.0f, 3);
  for (int32_t capacity : {1, 2}) {
    Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 21);
    h->tribe = t;
    h->follower_capacity = capacity;
    Human* homecomer = person(1, 10.5f, 10.55f, kHumanHomeward, 2);
    h->target = homecomer;
    h->sub_state = 21;
    run(h, 1);
    EXPECT_EQ(h->followers[0], homecomer);
    // The led person's target holds the kHumanLed marker, not its leader; the link between the two
    // is the leader's followers entry. Code that follows target has to tell the marker from a real
    // object.
    EXPECT_EQ(homecomer->target, kHumanLed);
    EXPECT_EQ(h->behaviour, capacity == 1 ? kHumanHomeward : kHumanGatherer) << capacity;
    EXPECT_EQ(h->sub_state, 2);
  }
}

// This fighter is given no tribe, so it has no home to return to and wanders. A fighter at home in
// its tribe's circle turns homeward instead, as a later test shows.
TEST_F(HumanBehaviourTest, FighterWithoutEnemiesWanders) {
  Human* h = person(0, 10.5f, 10.5f, kHumanFighter, 2, 1);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanWanderer);
}

TEST_F(HumanBehaviourTest, ArmedWandererShotAtBecomesAFighter) {
  PlayerCraft* craft = craft_at(0, 30.0f, 0.0f, 30.0f);
  Human* h = person(0, 10.5f, 10.5f, kHumanWanderer, 2, 1);
  h->target = person(1, 12.5f, 10.5f, kHumanWanderer, 2);
  h->attacker = craft;
  // The alarm still has 50 clock units to run, so the attack counts as current and wins over the
  // meeting with person 1.
  h->alarm_until = static_cast<float>(game_clock.clock + 50.0);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanFighter);
}

// Kind 1 becomes a fighter, and the one update of the arriving person also sets its partner's
// sub-state and timer, so both stand for the same time.
TEST_F(HumanBehaviourTest, WanderersThatMeetStandAndTalkThenTakeUpTheirKinds) {
  Human* a = person(0, 10.5f, 10.5f, kHumanWanderer, 21, 1);
  Human* b = person(1, 10.5f, 10.55f, kHumanWanderer, 2, 0);
  a->target = b;
  run(a, 1);
  EXPECT_EQ(a->behaviour, kHumanFighter);
  EXPECT_EQ(a->sub_state, 1);
  // The clock moves on by 1 after the update, so the step itself ran at clock - 1. A step at 100
  // sets the timer to 148 and leaves the clock at 101, and 101 - 1 + 48 is 148.
  EXPECT_FLOAT_EQ(a->timer, static_cast<float>(game_clock.clock - 1.0 + 48.0));
  EXPECT_EQ(b->sub_state, 1);
  EXPECT_FLOAT_EQ(b->timer, a->timer);
}

TEST_F(HumanBehaviourTest, InfectedNearSerumSeeksTheCureAndIsCured) {
  Human* h = person(0, 10.5f, 10.5f, kHumanInfected, 2, 0);
  // The behaviour is set again through the real setter, because that call stores the old kind 0 in
  // kind_before_infection and makes the kind 2. The cure below depends on that stored kind.
  human_behaviour_set(h, kHumanInfected, 2);
  EXPECT_EQ(h->kind, 2);
  EXPECT_EQ(h->kind_before_infection, 0);
  Collectable* serum = pickup(kCollectableSerum, 10.5f, 11.2f);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanCureSeeker);
  EXPECT_EQ(h->target, serum);
  // Arrival at the serum is set by hand instead of walking the 0.7 units. The cure then restores
  // kind 0 and with it the gatherer's behaviour.
  h->sub_state = 21;
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanGatherer);
  EXPECT_EQ(h->kind, 0);
  EXPECT_EQ(h->sub_state, 7);
}

TEST_F(HumanBehaviourTest, CureSeekerWhoseSerumIsGoneFallsIllAgain) {
  Human* h = person(0, 10.5f, 10.5f, kHumanCureSeeker, 2, 2);
  Collectable* serum = pickup(kCollectableSerum, 10.5f, 11.2f);
  h->target = serum;
  // The deadline is far off, so death by infection cannot be what ends the search for the cure.
  h->infection_deadline = static_cast<float>(game_clock.clock + 1000.0);
  // The serum is taken out of play while the seeker still has it as its target.
  serum->handlers.set_state(serum, 0);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanInfected);
}

TEST_F(HumanBehaviourTest, InfectionKillsAtItsDeadlineButNotAboard) {
  Human* h = person(0, 10.5f, 10.5f, kHumanInfected, 1, 2);
  h->infection_deadline = static_cast<float>(game_clock.clock + 3.0);
  // The sitting time outlasts the deadline, so the person does not get up before it falls due. The
  // first three updates run at 0, 1 and 2 units after the start, all short of the deadline at 3;
  // the next two reach and pass it.
  h->timer = static_cast<float>(game_clock.clock + 100.0);
  run(h, 3);
  EXPECT_EQ(h->sub_state, 1);
  run(h, 2);
  EXPECT_EQ(h->sub_state, 13);
  Human* aboard = person(1, 12.5f, 10.5f, kHumanInfected, 4, 2);
  // This deadline is already past at the first update, so sub-state 4, aboard, is what keeps the
  // person alive.
  aboard->infection_deadline = static_cast<float>(game_clock.clock - 10.0);
  run(aboard, 5);
  EXPECT_EQ(aboard->sub_state, 4);
}

// One update of the infected person changes both: the victim falls ill in sub-state 8, and the
// infected one goes back to walking in sub-state 2.
TEST_F(HumanBehaviourTest, TouchedByTheInfectedShakesIll) {
  Human* ill = person(0, 10.5f, 10.5f, kHumanInfected, 21, 2);
  Human* other = person(1, 10.5f, 10.55f, kHumanWanderer, 2, 0);
  ill->target = other;
  ill->infection_deadline = static_cast<float>(game_clock.clock + 500.0);
  run(ill, 1);
  EXPECT_EQ(other->behaviour, kHumanInfected);
  EXPECT_EQ(other->sub_state, 8);
  EXPECT_EQ(ill->sub_state, 2);
}

// Places a craft that is calling people and puts each boarder 0.05 units from it, already arrived,
// so a single update per person settles whether it gets in.
class BoardingTest : public HumanBehaviourTest {
 protected:
  PlayerCraft* craft = nullptr;
  void SetUp() override {
    HumanBehaviourTest::SetUp();
    craft = craft_at(0, 10.5f, 0.0f, 10.5f);
    // Without an open request a summoned person goes back to its kind's behaviour instead of
    // boarding.
    craft->pickup_request = 1;
  }
  Human* arriving(int32_t i, uint8_t kind) {
    Human* h = person(i, 10.5f, 10.55f, kHumanSummoned, 21, kind);
    h->target = craft;
    return h;
  }
};

TEST_F(BoardingTest, TheCabinTakesFiveInSinglePlay) {
  for (int32_t i = 0; i < 6; ++i) run(arriving(i, 0), 1);
  EXPECT_EQ(craft->items->slot_counts[3], 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(human_pool[i].sub_state, 4);
    // Passengers are held from index 5 on, in boarding order, so five of them fill held[5] to
    // held[9], while slot_counts[3] holds their number.
    EXPECT_EQ(craft->items->held[5 + i], &human_pool[i]);
  }
  // The sixth person is refused and returns to the behaviour of its kind, 0 for a gatherer. The
  // craft's request is closed as well.
  EXPECT_EQ(human_pool[5].behaviour, kHumanGatherer);
  EXPECT_EQ(human_pool[5].sub_state, 2);
  EXPECT_EQ(craft->pickup_request, 0);
  EXPECT_EQ(craft->selected_item, 3);
}

// The limit drops from five to three when net_game is set. The boarders are of kind 1, so the
// refused fourth becomes a fighter, not a gatherer.
TEST_F(BoardingTest, TheCabinTakesThreeInANetworkGame) {
  session.net_game = 1;
  session.host = 1;
  for (int32_t i = 0; i < 4; ++i) run(arriving(i, 1), 1);
  EXPECT_EQ(craft->items->slot_counts[3], 3);
  EXPECT_EQ(human_pool[2].sub_state, 4);
  EXPECT_EQ(human_pool[3].behaviour, kHumanFighter);
  EXPECT_EQ(human_pool[3].sub_state, 2);
  EXPECT_EQ(craft->pickup_request, 0);
}

TEST_F(BoardingTest, AnInfectedBoarderInfectsThePassengersAndDoesNotDieAboard) {
  run(arriving(0, 0), 1);
  run(arriving(1, 1), 1);
  Human* ill = arriving(2, 2);
  // The deadline is 1 unit away and ten more updates follow, so the boarder would die if the
  // deadline counted aboard.
  ill->infection_deadline = static_cast<float>(game_clock.clock + 1.0);
  run(ill, 1);
  EXPECT_EQ(human_pool[0].behaviour, kHumanInfected);
  EXPECT_EQ(human_pool[1].behaviour, kHumanInfected);
  // The passenger's own kind is kept when it is infected aboard, so a later cure can still give it
  // back.
  EXPECT_EQ(human_pool[1].kind_before_infection, 1);
  EXPECT_EQ(human_pool[0].sub_state, 4);
  run(ill, 10);
  EXPECT_EQ(ill->sub_state, 4);
}

TEST_F(BoardingTest, TheCallRunsTheNearestPersonToTheCraft) {
  Human* h = person(0, 11.5f, 10.5f, kHumanGatherer, 2);
  // The summons acts on nearest_human, so the person must be offered as the nearest before the
  // call. The summons then uses up that choice and leaves it null.
  human_nearest_update(h);
  ASSERT_EQ(nearest_human, h);
  human_summon(craft);
  EXPECT_EQ(nearest_human, nullptr);
  EXPECT_EQ(h->behaviour, kHumanSummoned);
  EXPECT_EQ(h->target, craft);
  // The request cleared: back to its kind's behaviour.
  craft->pickup_request = 0;
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanGatherer);
}

TEST_F(HumanBehaviourTest, TheFirstHoopIsFlownTwice) {
  five_hoops(10.5f);
  for (int32_t i = 0; i < 5; ++i) level_hoops.hoops[i]->handlers.set_state(level_hoops.hoops[i], 1);
  Human* h = person(0, 10.0f, 9.8f, kHumanHoopFlyer, 2);
  human_behaviour_set(h, kHumanHoopFlyer, 3);
  // The index starts one below the first hoop, although the target is hoop 0 already.
  EXPECT_EQ(h->hoop_index, -1);
  EXPECT_EQ(h->target, level_hoops.hoops[0]);
  // Through the first hoop along +z: the index only reaches 0.
  h->speed = 0.8f;
  ZtMatrixTranslate(h->frame, 10.0f, 0.5f, 10.7f, kZtCombineReplace);
  EXPECT_EQ(human_hoop_passed(h, level_hoops.hoops[0]), 1);
  // Not through it: beside the hoop.
  ZtMatrixTranslate(h->frame, 11.5f, 0.5f, 10.7f, kZtCombineReplace);
  // The place differs from the passing one in x alone, 11.5 instead of 10.0.
  EXPECT_EQ(human_hoop_passed(h, level_hoops.hoops[0]), 0);
  // A hoop that is not active or opened is never passed.
  level_hoops.hoops[0]->handlers.set_state(level_hoops.hoops[0], 4);
  // Back to the place that counted as a pass above, so the hoop's state 4 is the one thing that
  // can make the answer 0.
  ZtMatrixTranslate(h->frame, 10.0f, 0.5f, 10.7f, kZtCombineReplace);
  EXPECT_EQ(human_hoop_passed(h, level_hoops.hoops[0]), 0);
}

// Arrival in sub-state 21 takes the flyer out of play with state 0 and adds it to the mission's
// saved count.
TEST_F(HumanBehaviourTest, TheLastHoopSavesTheFlyer) {
  Human* h = person(0, 10.5f, 10.5f, kHumanHoopFlyer, 21);
  run(h, 1);
  EXPECT_EQ(h->sub_state, 0);
  EXPECT_EQ(mission.humans_saved, 1);
}

TEST_F(HumanBehaviourTest, HoopFlyerOnFootGoesHomeWhenItsBeaconIsCarried) {
  Tribe* t = tribe(0, 40.0f, 40.0f, 5);
  Human* h = person(0, 10.5f, 10.5f, kHumanHoopFlyer, 2);
  h->tribe = t;
  h->destination = {10.5f, 0.0f, 12.0f};
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanHomeward);
}

// Each part is brought in its own arrival: the follower entry, target and sub-state 21 are set by
// hand in place of the walk. The arrival uses up the part and raises bomb_parts; the bomb itself
// comes one update after the second part.
TEST_F(HumanBehaviourTest, BombMakerWithTwoPartsMakesOneBombAUnitEast) {
  Structure* lab = box_structure(0, kTypeBuilding, 20.0f, 20.0f, 0.3f, 0.5f);
  Human* h = person(0, 20.0f, 20.0f, kHumanBombMaker, 2, 1);
  h->home = lab;
  h->target = lab;
  Collectable* part1 = pickup(0x1000000, 30.0f, 30.0f);
  Collectable* part2 = pickup(0x2000000, 31.0f, 30.0f);
  h->followers[0] = part1;
  h->follower_count = 1;
  human_state_set(h, 21);
  run(h, 1);
  EXPECT_EQ(h->sub_state, 10);
  EXPECT_EQ(h->bomb_parts, 1);
  EXPECT_EQ(part1->state, 0);
  h->followers[0] = part2;
  h->follower_count = 1;
  h->target = lab;
  human_state_set(h, 21);
  run(h, 1);
  EXPECT_EQ(h->bomb_parts, 2);
  int32_t before = 0;
  // Counted after both parts are in, to show that the second arrival does not make the bomb yet.
  for (Collectable& c : collectable_pool) before += c.kind == 0x100 && c.state != 0;
  run(h, 1);
  int32_t bombs = 0;
  for (Collectable& c : collectable_pool)
    if (c.kind == 0x100 && c.state != 0) {
      ++bombs;
      EXPECT_NEAR(c.frame->pos[0], h->frame->pos[0] + 1.0f, 1e-5f);
      EXPECT_NEAR(c.frame->pos[2], h->frame->pos[2], 1e-5f);
      EXPECT_EQ(c.expendable, 0);
    }
  EXPECT_EQ(before, 0);
  EXPECT_EQ(bombs, 1);
  // The part count starts over, so the next bomb needs two new parts.
  EXPECT_EQ(h->bomb_parts, 0);
}

TEST_F(HumanBehaviourTest, WandererHomeInItsCircleWithoutAPartnerTurnsHomeward) {
  Tribe* t = tribe(0, 20.0f, 20.0f, 3);
  Human* h = person(0, 20.5f, 20.0f, kHumanWanderer, 2);
  h->tribe = t;
  h->destination = {20.5f, 0.0f, 21.0f};
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanHomeward);
  EXPECT_EQ(h->target, t->beacon);
}

TEST_F(HumanBehaviourTest, HomewardAtHomeWithSomethingToGatherTakesUpItsKind) {
  Tribe* t = tribe(0, 20.0f, 20.0f, 3);
  Human* h = person(0, 20.0f, 20.05f, kHumanHomeward, 21);
  h->tribe = t;
  h->target = nullptr;
  run(h, 1);
  // Nothing to do: it stays at the beacon.
  EXPECT_EQ(h->behaviour, kHumanHomeward);
  EXPECT_EQ(h->sub_state, 21);
  // The pickup lies 2 units from the beacon. It is the one thing that changed since the last
  // update, so it is what makes the person leave its place at the beacon.
  Collectable* item = pickup(0x2, 22.0f, 20.0f);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanGatherer);
  EXPECT_EQ(h->sub_state, 2);
  EXPECT_EQ(h->target, nullptr);  // the gatherer's mode starts without a target
  (void)item;
}

TEST_F(HumanBehaviourTest, FighterAtHomeWithoutEnemiesGoesHomewardAndOutsideWhenItsBeaconIsCarried) {
  Tribe* t = tribe(0, 20.0f, 20.0f, 3);
  Human* h = person(0, 20.5f, 20.0f, kHumanFighter, 2, 1);
  h->tribe = t;
  h->destination = {20.5f, 0.0f, 21.0f};
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanHomeward);
  // Outside the circle with an enemy, while the beacon is carried.
  Structure* gun = box_structure(0, kTypeTurret, 40.0f, 41.0f, 0.2f, 0.5f);
  gun->model_number = 0;
  // The state field is written directly, so none of the state handler's other work runs. The
  // second fighter belongs to the same tribe and sees this beacon as carried.
  static_cast<Collectable*>(t->beacon)->state = 5;
  Human* g = person(1, 40.0f, 40.0f, kHumanFighter, 2, 1);
  g->tribe = t;
  g->destination = {40.0f, 0.0f, 41.0f};
  run(g, 1);
  EXPECT_EQ(g->behaviour, kHumanHomeward);
}

TEST_F(HumanBehaviourTest, BehaviourAboveEightLeavesTheEmptyHandler) {
  Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 2);
  human_behaviour_set(h, 9, 2);
  // Behaviour 9 has no update of its own and gets the shared empty handler.
  EXPECT_EQ(h->handlers.update, &obj_handler_none);
}

// A behaviour that changes its own behaviour or sub-state while walking ends
// its step, not the frame: the person is still relinked and offered to the
// craft (nearest choice) that frame.
TEST_F(HumanBehaviourTest, ASetModeWhileWalkingStillRunsTheFramesTail) {
  craft_at(0, 20.5f, 0.0f, 21.0f);
  const struct {
    const char* what;
    int32_t behaviour, beacon, becomes, sub_state;
    float x, z;
    uint8_t kind;
  } rows[] = {
      {"wanderer at home", kHumanWanderer, 3, kHumanHomeward, 2, 20.5f, 20.0f, 0},
      {"fighter without enemies", kHumanFighter, 3, kHumanHomeward, 2, 20.5f, 20.0f, 1},
      {"hoop flyer whose beacon is carried", kHumanHoopFlyer, 5, kHumanHomeward, 2, 20.5f, 24.5f, 0},
      {"homeward whose beacon is free", kHumanHomeward, 0, kHumanHomeward, 1, 20.5f, 20.0f, 0},
  };
  for (const auto& r : rows) {
    // The carried beacon is put at x = 40, so that row's person is well away from it; the other
    // rows stand 0.5 units from theirs.
    Tribe* t = tribe(0, r.beacon == 5 ? 40.0f : 20.0f, 20.0f, r.beacon);
    Human* h = person(0, r.x, r.z, r.behaviour, 2, r.kind);
    h->tribe = t;
    h->destination = {r.x, 0.0f, r.z + 0.5f};
    // The choice is cleared for each row, with 16, the square of 4 units, as the distance to beat.
    // The craft is at (20.5, 21): people at z = 20 are at squared distance 1, and the hoop flyer
    // at z = 24.5 is at 12.25, so each is near enough to be chosen.
    nearest_human = nullptr;
    nearest_human_d2 = 16.0f;
    run(h, 1);
    EXPECT_EQ(h->behaviour, r.becomes) << r.what;
    EXPECT_EQ(h->sub_state, r.sub_state) << r.what;
    EXPECT_EQ(nearest_human, h) << r.what;
    t->beacon->handlers.set_state(t->beacon, 0);
  }
}

// The bomb maker reaching its building is relinked into the cell it walked
// into that frame.
TEST_F(HumanBehaviourTest, TheBombMakerIsRelinkedWhenItArrives) {
  Human* h = person(0, 10.995f, 10.5f, kHumanBombMaker, 2, 1);
  face(h, 90.0f);  // +x
  // One step of 0.01 with dt = 1 moves x from 10.995 to 11.005, across the cell border at 11 and
  // to within 0.025 of the building at 11.03.
  h->speed = 0.01f;
  GameObject* home = &structure_pool[0];
  ZtMatrixTranslate(home->frame, 11.03f, 0.0f, 10.5f, kZtCombineReplace);
  h->home = home;
  h->target = home;
  game_clock.dt = 1.0f;
  run(h, 1);
  EXPECT_EQ(h->sub_state, 21);
  // The cell is given as z first, then x: z = 10.5 is row 10 and x = 11.005 is column 11.
  EXPECT_EQ(h->cell, world_cell(10, 11));
}

// The infection deadline is tested in the frame in which an infected person
// with no one to infect sits down (set_state 1).
TEST_F(HumanBehaviourTest, AnInfectedPersonSittingDownPastItsDeadlineDies) {
  Human* h = person(0, 10.5f, 10.5f, kHumanInfected, 2, 2);
  h->destination = {10.5f, 0.0f, 11.0f};
  // The deadline is already past when the update begins, so ending in sub-state 13 instead of 1
  // shows that sitting down does not skip the test.
  h->infection_deadline = static_cast<float>(game_clock.clock - 1.0);
  const int32_t lost = mission.humans_lost;
  run(h, 1);
  EXPECT_EQ(h->sub_state, 13);
  EXPECT_EQ(mission.humans_lost, lost + 1);
}

// A gatherer away from home that finds a pickup while its beacon is carried
// turns homeward in the same step (step 4 runs after the search).
TEST_F(HumanBehaviourTest, AGathererThatJustFoundAPickupGoesHomeWhenItsBeaconIsCarried) {
  Tribe* t = tribe(0, 20.0f, 20.0f, 5);
  Human* h = person(0, 40.5f, 40.5f, kHumanGatherer, 2);
  h->tribe = t;
  h->destination = {40.5f, 0.0f, 41.0f};
  // The pickup is 4 units from the gatherer, near enough to be found, so the search succeeds
  // before the beacon is looked at.
  pickup(0x2, 44.5f, 40.5f);
  run(h, 1);
  EXPECT_EQ(h->behaviour, kHumanHomeward);
  // The beacon has replaced the pickup as the target.
  EXPECT_EQ(h->target, t->beacon);
}

}  // namespace
