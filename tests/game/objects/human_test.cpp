// People: the animation stepping, killed counting, the nearest person, the
// sub-state entry work, followers in line, falls and the cocoon.
#include <gtest/gtest.h>

#include "game/core/game_frame.h"
#include "game/objects/player.h"
#include "game/objects/raft.h"
#include "game/core/level_load.h"
#include "game/core/random.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/stream.h"
#include "tests/game/objects/human_fixture.h"

namespace {

// Checks the rules people live by, calling their functions directly on records placed by hand.
// Time moves only as a test moves it: by writing the game clock, or through run, which calls the
// person's update handler and then advances the clock by one step. The animation, killing,
// nearest-person and follower tests call one function and read the record back, while the fall,
// cocoon and raft tests let the handlers carry a person from one sub-state to the next. The last
// test reads generated model sets through the global data stream and frees them again, since the
// model tables are shared.
TEST_F(HumanTest, CycleOfThreeFramesShowsEachOnceAndCountsFromItsFourthUnit) {
  Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 2);
  const double t = 200.0;
  game_clock.clock = t;
  h->animation_frame = 5;
  h->animation_direction = 0;  // a still frame ends at once
  ASSERT_EQ(human_anim_set(h, 96, 98, 1, 0.0f), 1);
  // The frame is 96 plus the elapsed units modulo 3, and the cycles are the units divided by 3:
  // after 7 units that is frame 97 and 2 cycles. The row at 6 units shows 98 and not 96, because
  // the step from 4 to 6 jumped over the end frame, which is shown first.
  struct Row {
    double at;
    int32_t shown, cycles;
  } rows[] = {{t, 96, 0}, {t + 1, 97, 0}, {t + 2, 98, 0}, {t + 3, 96, 1}, {t + 4, 97, 1}, {t + 6, 98, 2}, {t + 7, 97, 2}};
  for (const Row& r : rows) {
    game_clock.clock = r.at;
    EXPECT_EQ(human_anim_step(h), r.cycles) << r.at;
    EXPECT_EQ(h->animation_frame, r.shown) << r.at;
  }
}

TEST_F(HumanTest, ContainingRangeIsAcceptedAndOtherRangeWaitsForTheEndFrame) {
  Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 2);
  game_clock.clock = 300.0;
  h->animation_frame = 0;
  h->animation_direction = 0;
  ASSERT_EQ(human_anim_set(h, 99, 106, 1, 0.01f), 1);
  // Two units after the start at 300, so the frame is 99 + 2 = 101.
  game_clock.clock = 302.0;
  human_anim_step(h);
  ASSERT_EQ(h->animation_frame, 101);
  // A range that holds frame 101: accepted, nothing restarted.
  EXPECT_EQ(human_anim_set(h, 100, 110, 1, 0.5f), 1);
  // Accepted here means that the running range may go on: its bounds and its speed of 0.01 stay,
  // and the 0.5 just passed is not taken.
  EXPECT_EQ(h->animation_first, 99);
  EXPECT_FLOAT_EQ(h->speed, 0.01f);
  // Another range waits until the running one shows frame 106.
  EXPECT_EQ(human_anim_set(h, 2, 4, 1, 0.0f), 0);
  // Seven units after the start: 99 + 7 = 106, the end frame, at which another range may take
  // over.
  game_clock.clock = 307.0;
  human_anim_step(h);
  ASSERT_EQ(h->animation_frame, 106);
  EXPECT_EQ(human_anim_set(h, 2, 4, 1, 0.0f), 1);
  EXPECT_EQ(h->animation_frame, 2);
  // The new range counts from the moment it was accepted, so it begins at its first frame whatever
  // the old one had reached.
  EXPECT_FLOAT_EQ(h->animation_start, 307.0f);
  EXPECT_FLOAT_EQ(h->speed, 0.0f);
}

TEST_F(HumanTest, StepShowsTheLastFrameBeforeWrapping) {
  Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 2);
  game_clock.clock = 100.0;
  h->animation_frame = 0;
  h->animation_direction = 0;
  // Four frames, 10 to 13, counted from clock 100; at 102 the frame is 12.
  human_anim_set(h, 10, 13, 1, 0.0f);
  game_clock.clock = 102.0;
  human_anim_step(h);
  ASSERT_EQ(h->animation_frame, 12);
  // A long frame jumps past 13 to 10: the end frame is shown first.
  game_clock.clock = 104.0;
  human_anim_step(h);
  EXPECT_EQ(h->animation_frame, 13);
  // The clock has not moved. The end frame has been shown now, so the wrap goes through: 4 units
  // modulo 4 frames gives frame 10.
  human_anim_step(h);
  EXPECT_EQ(h->animation_frame, 10);
}

TEST_F(HumanTest, KilledCountsOnceExplodesDyingAndFrozenBombMakersNever) {
  Human* a = person(0, 10.5f, 10.5f, kHumanGatherer, 2);
  human_killed(a);
  // The first killing moves the person to sub-state 13 and counts it; the second frees the record
  // without counting again.
  EXPECT_EQ(a->sub_state, 13);
  EXPECT_EQ(mission.humans_lost, 1);
  human_killed(a);  // the body explodes
  EXPECT_EQ(a->sub_state, 0);
  EXPECT_EQ(mission.humans_lost, 1);
  human_killed(a);  // a free record: nothing
  EXPECT_EQ(mission.humans_lost, 1);
  Human* b = person(1, 12.5f, 10.5f, kHumanGatherer, 16);
  human_killed(b);
  // A frozen person skips sub-state 13: its record is freed at once, and it still counts as lost.
  EXPECT_EQ(b->sub_state, 0);
  EXPECT_EQ(mission.humans_lost, 2);
  Human* c = person(2, 14.5f, 10.5f, kHumanBombMaker, 2, 1);
  human_killed(c);
  EXPECT_EQ(c->sub_state, 13);
  // The bomb maker dies like the others, but the count stays at 2.
  EXPECT_EQ(mission.humans_lost, 2);
}

TEST_F(HumanTest, NearestSkipsThePersonTheLocalCraftShotAt) {
  PlayerCraft* craft = craft_at(0, 10.0f, 0.0f, 10.0f);
  Human* near = person(0, 10.5f, 10.0f, kHumanGatherer, 2);
  Human* far = person(1, 11.5f, 10.0f, kHumanGatherer, 1);
  Human* out = person(2, 15.0f, 10.0f, kHumanGatherer, 2);  // 5 units: beyond 4
  // Both conditions are needed for the skip: the attacker is the local craft, and the alarm still
  // lies ahead of the clock.
  near->attacker = craft;
  near->alarm_until = static_cast<float>(game_clock.clock + 10.0);
  // The search starts from the squared distance 16 set by the fixture. The distances are 0.5, 1.5
  // and 5, so with the first one skipped, 1.5 squared = 2.25 is kept.
  for (Human* h : {near, far, out}) human_nearest_update(h);
  EXPECT_EQ(nearest_human, far);
  EXPECT_FLOAT_EQ(nearest_human_d2, 1.5f * 1.5f);
  // Once the alarm has passed the nearer one is offered.
  near->alarm_until = static_cast<float>(game_clock.clock - 1.0);
  // Nothing is reset in between: 0.5 squared = 0.25 beats the stored 2.25, so the nearer person
  // replaces the other.
  human_nearest_update(near);
  EXPECT_EQ(nearest_human, near);
  // Only sub-states 1, 2, 17 and 21 are offered.
  nearest_human = nullptr;
  human_state_set(near, 7);
  human_state_set(far, 12);
  human_nearest_update(near);
  human_nearest_update(far);
  EXPECT_EQ(nearest_human, nullptr);
}

TEST_F(HumanTest, SubStateEntryTable) {
  // One row for each sub-state entered, with what human_state_set must leave behind: the model
  // table, whether a debris group is set, the level-of-detail scale, the timer, whether followers
  // are let go and whether the tribe's beacon is armed again.
  struct Row {
    int32_t state;
    ModelTable* models;
    bool groups;
    int32_t lod_scale;  // -1: not written
    double timer;       // from the clock; -1 not written
    bool releases;
    bool rearms;
  } rows[] = {
      {1, &human_type.walking, true, 64, -1, false, false},
      {2, &human_type.walking, true, 64, -1, false, false},
      {3, &human_type.glider, false, -1, -1, true, false},
      {4, nullptr, false, -1, -1, true, false},
      {6, nullptr, false, -1, -1, false, false},
      {7, &human_type.walking, true, 64, 24, true, false},
      {8, &human_type.walking, true, 64, 24, true, false},
      {9, &human_type.walking, true, 64, -1, true, true},
      {10, nullptr, false, -1, -1, false, false},
      {11, &human_type.walking, true, 64, -1, true, true},
      {13, &human_type.walking, true, 256, 48, true, false},
      {15, &human_type.cocoon, false, -1, 180, true, true},
      {16, &human_type.frozen, true, -1, -1, true, true},
      {17, &human_type.walking, true, 64, -1, false, false},
  };
  Tribe* t = tribe(0, 30.0f, 30.0f, 0);
  for (const Row& r : rows) {
    Human* h = person(0, 10.5f, 10.5f, kHumanWanderer, 2);
    h->tribe = t;
    Collectable* f = pickup(0x1, 10.5f, 10.4f);
    static_cast<Collectable*>(t->beacon)->state = 0;  // a free beacon record
    h->followers[0] = f;
    h->follower_count = 1;
    // The flags of a follower being led. Letting it go turns expendable to 1, which the check
    // below uses to tell the two cases apart.
    f->spare = 1;
    f->expendable = 0;
    // Marker values for the scale, the timer and the step. A row with -1 expects to find its
    // marker untouched, while the step must become 0 in each row.
    h->lod_scale = 7;
    h->timer = 1.0f;
    h->step = 9;
    human_state_set(h, r.state);
    EXPECT_EQ(h->models, r.models) << r.state;
    EXPECT_EQ(h->debris != nullptr, r.groups) << r.state;
    EXPECT_EQ(h->lod_scale, r.lod_scale < 0 ? 7 : r.lod_scale) << r.state;
    // For sub-state 13 the timer must be the clock plus 48; where the row has -1, it is the 1.0
    // set above.
    EXPECT_FLOAT_EQ(h->timer, r.timer < 0 ? 1.0f : static_cast<float>(game_clock.clock + r.timer)) << r.state;
    EXPECT_EQ(h->step, 0u) << r.state;
    EXPECT_EQ(h->follower_count, r.releases ? 0 : 1) << r.state;
    EXPECT_EQ(f->expendable, r.releases ? 1 : 0) << r.state;
    // Rearming takes the beacon from state 0 to 2. Sub-states 9, 11, 15 and 16 do it, and each of
    // them also releases the followers.
    EXPECT_EQ(obj_state(t->beacon), r.rearms ? 2 : 0) << r.state;
    // Sub-states 4, 6 and 10 have no models, and they also take the person out of its map cell.
    if (!r.models) EXPECT_EQ(h->cell, nullptr) << r.state;
    f->handlers.set_state(f, 0);
    // State 0 marks a free record, so the beacon gets another state before the next round's pickup
    // asks for one and could be given the beacon's.
    static_cast<Collectable*>(t->beacon)->state = 3;
  }
}

// An attacker is kept for as long as the alarm lies ahead. Once it has passed, entering sub-state
// 21 clears the attacker and sets a new alarm 240 units on. The second call enters 21 from 21, so
// the entry work runs even when the sub-state does not change.
TEST_F(HumanTest, FighterEnteringArrivalForgetsAnOldAttackerButKeepsAFreshOne) {
  PlayerCraft* craft = craft_at(0, 20.0f, 0.0f, 20.0f);
  Human* h = person(0, 10.5f, 10.5f, kHumanFighter, 2, 1);
  h->attacker = craft;
  h->alarm_until = static_cast<float>(game_clock.clock + 5.0);
  human_state_set(h, 21);
  EXPECT_EQ(h->attacker, craft);
  EXPECT_FLOAT_EQ(h->alarm_until, static_cast<float>(game_clock.clock + 5.0));
  h->alarm_until = static_cast<float>(game_clock.clock - 1.0);
  human_state_set(h, 21);
  EXPECT_EQ(h->attacker, nullptr);
  EXPECT_FLOAT_EQ(h->alarm_until, static_cast<float>(game_clock.clock + 240.0));
}

TEST_F(HumanTest, FollowersStandInLineAndANonHomewardOneCutsIt) {
  Human* lead = person(0, 20.0f, 20.0f, kHumanGatherer, 2);
  Human* a = person(1, 5.0f, 5.0f, kHumanHomeward, 2);
  Collectable* b = pickup(0x2, 6.0f, 6.0f);
  Human* c = person(2, 7.0f, 7.0f, kHumanHomeward, 2);
  lead->followers[0] = a;
  lead->followers[1] = b;
  lead->followers[2] = c;
  lead->follower_count = 3;
  // Marks the three as led (spare 1, expendable 0) before the update, as they would be if they had
  // been picked up in play.
  for (GameObject* f : {static_cast<GameObject*>(a), static_cast<GameObject*>(b), static_cast<GameObject*>(c)})
    human_follower_flags(f, 1, 0);
  human_followers_update(lead);
  // Facing +z: each one 0.05 further behind.
  EXPECT_NEAR(a->frame->pos[2], 19.95f, 1e-5f);
  EXPECT_NEAR(b->frame->pos[2], 19.90f, 1e-5f);
  EXPECT_NEAR(c->frame->pos[2], 19.85f, 1e-5f);
  EXPECT_NEAR(c->frame->pos[0], 20.0f, 1e-5f);
  EXPECT_EQ(lead->follower_count, 3);
  // The pickup stops lying: it drops out with its flags, the rest is let go.
  b->state = kCollectableCarried;
  human_followers_update(lead);
  EXPECT_EQ(lead->follower_count, 1);
  // The carried pickup keeps its led flags, whereas the person behind it is let go with its target
  // cleared and its carrier set to kHumanReleased. The line is cut at the gap and does not close
  // up.
  EXPECT_EQ(b->spare, 1);
  EXPECT_EQ(b->expendable, 0);
  EXPECT_EQ(c->target, nullptr);
  EXPECT_EQ(c->carrier, kHumanReleased);
  EXPECT_EQ(a->target, kHumanLed);
}

TEST_F(HumanTest, FallsLandOnTypeTwoAndKillOnOneAndThree) {
  struct Row {
    int32_t type;
    int32_t state;
  } rows[] = {{0, 2}, {2, 2}, {1, 13}, {3, 13}};
  int32_t i = 0;
  for (const Row& r : rows) {
    // Steps of 3 units (10.5, 13.5, 16.5, 19.5) give each person its own column, so the terrain
    // types do not overwrite one another.
    float x = 10.5f + 3.0f * static_cast<float>(i);
    terrain(10, static_cast<int32_t>(x), r.type);
    Human* h = person(i, x, 10.5f, kHumanWanderer, 12);
    // person puts the record at height 0, so it is lifted to 1 afterwards to have something to
    // fall.
    ZtMatrixTranslate(h->frame, x, 1.0f, 10.5f, kZtCombineReplace);
    // The limit of 40 frames makes a fall that never lands fail the check below instead of looping
    // for ever.
    for (int32_t k = 0; k < 40 && h->sub_state == 12; ++k) run(h, 1);
    EXPECT_EQ(h->sub_state, r.state) << r.type;
    EXPECT_NEAR(h->frame->pos[1], 0.0f, 0.06f) << r.type;
    ++i;
  }
  EXPECT_EQ(mission.humans_lost, 2);
}

TEST_F(HumanTest, CocoonRocksAndOpensInfectedAfter180Units) {
  Human* h = person(0, 10.5f, 10.5f, kHumanGatherer, 15);
  double entered = game_clock.clock;
  EXPECT_EQ(h->animation_last, 3);
  // While the 180 units run, the person must stay in sub-state 15 and its animation within frames
  // 0 to 3.
  while (game_clock.clock < entered + 180.0) {
    run(h, 1);
    ASSERT_EQ(h->sub_state, 15);
    EXPECT_LE(h->animation_frame, 3);
  }
  run(h, 2);
  EXPECT_EQ(h->behaviour, kHumanInfected);
  EXPECT_EQ(h->kind, 2);
  EXPECT_EQ(h->sub_state, 2);
  // The opening falls one unit after the 180, and the infection runs 1440 from there: 180 + 1 +
  // 1440 = 1621 units after entering the cocoon.
  EXPECT_FLOAT_EQ(h->infection_deadline, static_cast<float>(entered + 180.0 + 1.0 + 1440.0));
}

TEST_F(HumanTest, ReleasingLinksDropsTheOfferAndTheTurret) {
  Human* h = person(0, 10.5f, 10.5f, kHumanFighter, 2, 1);
  Collectable* turret = pickup(0x200000, 10.5f, 10.6f);
  h->carried_turret = turret;
  // Gives the turret the flags of something led, so that the release has to turn both round, to
  // spare 0 and expendable 1.
  human_follower_flags(turret, 1, 0);
  nearest_human = h;
  human_release_links(h);
  EXPECT_EQ(nearest_human, nullptr);
  EXPECT_EQ(h->carried_turret, nullptr);
  EXPECT_EQ(turret->spare, 0);
  EXPECT_EQ(turret->expendable, 1);
}

TEST_F(HumanTest, AFourthRaftPassengerIsRefusedAndStaysWhereItStands) {
  Raft* raft = &raft_pool[0];
  raft->state = 3;
  ZtMatrixTranslate(raft->frame, 30.0f, 0.0f, 30.0f, kZtCombineReplace);
  Human* people[4];
  for (int32_t i = 0; i < 4; ++i) {
    // The people stand 0.1 apart along z, so the fourth, at 29.0 + 0.3 = 29.3, can be told from
    // the others when its place is checked.
    people[i] = person(i, 28.5f, 29.0f + 0.1f * static_cast<float>(i), kHumanHomeward, 17);
    people[i]->raft = raft;
    // The seat is taken on entering sub-state 19, so the order of this loop decides the seats:
    // people 0 to 2 fill the three there are.
    human_state_set(people[i], 19);
  }
  EXPECT_EQ(raft->passenger_count, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(raft->seats[i], people[i]);
  EXPECT_NEAR(people[3]->frame->pos[0], 28.5f, 1e-6f);
  EXPECT_NEAR(people[3]->frame->pos[2], 29.3f, 1e-6f);
  // At the next stop everyone steps off one unit along the raft's heading.
  raft->state = 2;
  // The refused person is still in sub-state 19 and leaves it like a passenger: one frame takes it
  // to 20 and the next to 2, one unit on from where it stood, 29.3 + 1 = 30.3.
  run(people[3], 1);
  EXPECT_EQ(people[3]->sub_state, 20);
  run(people[3], 1);
  EXPECT_EQ(people[3]->sub_state, 2);
  EXPECT_NEAR(people[3]->frame->pos[2], 30.3f, 1e-5f);
  // Still 3, since the fourth never held a seat and its stepping off must not lower the count.
  EXPECT_EQ(raft->passenger_count, 3);
}

// Waiting at the shore, a person boards a raft that is boarding (state 3)
// within 2 units (squared horizontal distance below 4), not one farther off
// nor one under way; boarding still places its followers that frame.
TEST_F(HumanTest, AtTheShoreABoardingRaftWithin2UnitsIsBoarded) {
  // The rows straddle the limit of 4: 1.99 squared is 3.96 and twice 1.4 squared is 3.92, both
  // boarding; 2.01 squared is 4.04 and twice 1.42 squared is 4.03, both too far. The last row is
  // near enough, but its raft is in state 1.
  const struct {
    float dx, dz;
    int32_t raft_state;
    bool boards;
  } rows[] = {{1.99f, 0.0f, 3, true}, {1.4f, 1.4f, 3, true}, {2.01f, 0.0f, 3, false},
              {1.42f, 1.42f, 3, false}, {1.0f, 0.0f, 1, false}};
  terrain(10, 10, 1);  // the shore's water: the way on stays shut
  for (const auto& r : rows) {
    Raft* raft = &raft_pool[0];
    raft->state = r.raft_state;
    ZtMatrixTranslate(raft->frame, 10.5f + r.dx, 0.0f, 10.5f + r.dz, kZtCombineReplace);
    Human* h = person(0, 10.5f, 10.5f, kHumanHomeward, 17);
    h->destination = {10.5f, 0.0f, 20.5f};  // straight on: it keeps facing +z
    // Placed far away, so finding it right behind the leader shows that this frame's update moved
    // it.
    Human* follower = person(1, 30.5f, 30.5f, kHumanHomeward, 2);
    h->followers[0] = follower;
    h->follower_count = 1;
    run(h, 1);
    EXPECT_EQ(h->sub_state, r.boards ? 18 : 17) << r.dx << " " << r.dz;
    EXPECT_EQ(h->raft, r.boards ? raft : nullptr) << r.dx << " " << r.dz;
    // In line behind the leader: 0.05 back along its forward row (+z).
    EXPECT_NEAR(follower->frame->pos[0], 10.5f, 1e-5f) << r.dx;
    EXPECT_NEAR(follower->frame->pos[2], 10.45f, 1e-5f) << r.dx;
    raft->state = 0;
  }
}

// Stepping off: one unit along the raft's forward row, then walking.
TEST_F(HumanTest, APassengerStepsOffOneUnitAlongTheRaftsHeading) {
  Raft* raft = &raft_pool[0];
  // Heading asin(0.6) about +y: the forward row is (0.6, 0, 0.8).
  ZtMatrixRotate(raft->frame, 0.0f, 1.0f, 0.0f, 36.8698976f, kZtCombineReplace);
  // Appended to the rotation and not replacing it; with kZtCombineReplace the heading set above
  // would be lost.
  ZtMatrixTranslate(raft->frame, 12.0f, 0.0f, 12.0f, kZtCombinePostConcat);
  raft->state = 2;
  Human* h = person(0, 10.5f, 10.5f, kHumanHomeward, 2);
  h->raft = raft;
  // Written directly, so the entry work of sub-state 20 does not run and just the handler's step
  // is tested.
  h->sub_state = 20;
  run(h, 1);
  // Counted from the person's own place and not from the raft at 12: 10.5 + 0.6 = 11.1 here, and
  // 10.5 + 0.8 = 11.3 along z.
  EXPECT_NEAR(h->frame->pos[0], 11.1f, 1e-5f);
  EXPECT_NEAR(h->frame->pos[2], 11.3f, 1e-5f);
  EXPECT_EQ(h->sub_state, 2);
  EXPECT_EQ(h->raft, nullptr);
  raft->state = 0;
}

// Loads set `set` of the people from the generated section into the type.
void load_people_set(int32_t set, int32_t section) {
  std::vector<uint8_t> payload = geometry_section_payload(section);
  // The block points into the payload without owning it, so the vector has to live until the
  // stream is closed.
  ZtMemoryBlock block{payload.data(), static_cast<int32_t>(payload.size())};
  data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  // human_set_load works on the global stream and section end, so both are set before the call and
  // put back after it, leaving no closed stream behind for the next reader.
  geometry_section_end = static_cast<int64_t>(payload.size());
  human_set_load(set, 1);
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  geometry_section_end = -1;
}

// Counts up to the first null. A full group has no null to end it, so the size limit has to be
// tested before the entry is read.
int32_t group_size(ZtPolygon* const* group) {
  int32_t n = 0;
  while (n < kHumanGroupSize && group[n]) ++n;
  return n;
}

TEST_F(HumanTest, ModelSetsSortTheWalkersPolygonsByTagAndTakeARandomHalfOfTheFrozen) {
  load_people_set(0, 27);
  ASSERT_NE(human_type.walking.clumps[0], nullptr);
  EXPECT_EQ(human_type.walking.clumps[1], human_type.walking.clumps[0]);
  EXPECT_TRUE(human_type.walk_ready);
  // The generated figure: 2 boxes tagged 100, 3 tagged 200, 4 tagged 300
  // and 6 tagged 400 (36 faces: the group keeps its first 30).
  EXPECT_EQ(group_size(human_type.groups[0]), 12);
  EXPECT_EQ(group_size(human_type.groups[1]), 18);
  EXPECT_EQ(group_size(human_type.groups[2]), 24);
  EXPECT_EQ(group_size(human_type.groups[3]), 30);
  load_people_set(2, 29);
  EXPECT_TRUE(human_type.cocoon_ready);
  // The frozen figure's 12 faces: each joins on an odd draw, one draw each.
  random_seed(5);
  int32_t odd = 0;
  for (int32_t i = 0; i < 12; ++i) odd += random_next() & 1;
  // The same seed again, so the load sees the draws just counted. This holds only while loading
  // the set draws nothing else before or between the 12 faces.
  random_seed(5);
  load_people_set(3, 30);
  EXPECT_EQ(group_size(human_type.frozen_group), odd);
  // With 0 as second argument the call frees a set. The shared tables must then hold null pointers
  // and a cleared ready flag, so that nothing points at freed models.
  for (int32_t set = 0; set < 4; ++set) human_set_load(set, 0);
  EXPECT_EQ(human_type.walking.clumps[0], nullptr);
  EXPECT_EQ(human_type.groups[0][0], nullptr);
  EXPECT_FALSE(human_type.walk_ready);
}

}  // namespace
