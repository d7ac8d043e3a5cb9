// Soldiers: attack patterns round a turned craft, step advance along the
// leg, close and circling patterns by the attacker count, speeds, the mosq's
// dart, lures, retargeting, message 13 and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/core/world.h"
#include "game/net/net_bytes.h"
#include "tests/game/creatures/flyer_fixture.h"

namespace {

// Every test starts with one patrol ship and one craft whose axes are turned against the world's,
// so an offset taken along the wrong axes gives different numbers. A soldier from launch() is
// already attacking; the tests then push it on by set_state, soldier_fly or whole frames.
class SoldierTest : public FlyerTest {
 protected:
  void SetUp() override {
    FlyerTest::SetUp();
    home = ship(0, kShipPatrol, {{28.0f, 30.0f}});
    craft = craft_at(0, 30.0f, 1.0f, 30.0f);
    // Turned a quarter: its right row points along -z, forward along +x.
    ZtMatrix* m = craft->frame;
    const float right[3] = {0, 0, -1}, up[3] = {0, 1, 0}, at[3] = {1, 0, 0};
    for (int32_t i = 0; i < 3; ++i) {
      m->right[i] = right[i];
      m->up[i] = up[i];
      m->at[i] = at[i];
    }
    // The axes above were written by hand, so the flag that marks the matrix as identity has to be
    // cleared with them.
    m->identity = 0;
  }
  Soldier* launch(int32_t index, int32_t kind) {
    Soldier* s = &soldier_pool[index];
    s->kind = kind;
    s->ship = home;
    // Kind and ship are filled in first, because the mode change already picks a target, a pattern
    // step and a speed.
    s->handlers.set_mode(s, kSoldierAttack, 1);
    return s;
  }
  FactoryShip* home = nullptr;
  PlayerCraft* craft = nullptr;
};

TEST_F(SoldierTest, ThePatternPointLiesInTheTargetsFrameOrFromItsPosition) {
  Soldier* s = launch(0, kFlyerPter);
  s->point = {1.0f, 0.5f, 2.0f};
  s->pattern_step = &attack_patterns[0].steps[0];
  // In the turned frame 1 right moves z from 30 to 29, 0.5 up moves y from 1 to 1.5, and 2 forward
  // moves x from 30 to 32.
  ZtVector p = soldier_pattern_point(s);
  // position + x right + y up + z forward
  EXPECT_FLOAT_EQ(p.x, 32.0f);
  EXPECT_FLOAT_EQ(p.y, 1.5f);
  EXPECT_FLOAT_EQ(p.z, 29.0f);
  // This step adds the point along the world axes instead: x is 30 + 1 and z is 30 + 2, whatever
  // way the craft is turned.
  s->pattern_step = &attack_patterns[4].steps[1];
  p = soldier_pattern_point(s);
  EXPECT_FLOAT_EQ(p.x, 31.0f);
  EXPECT_FLOAT_EQ(p.z, 32.0f);
  // Never below 0.2 over the ground.
  s->point = {0.0f, -5.0f, 0.0f};
  // The plain sum would be 1 - 5 = -4, so the lower limit decides the height.
  EXPECT_FLOAT_EQ(soldier_pattern_point(s).y, 0.2f);
}

// A new pattern: the draw (random_next() & 3, or 4 + & 1 when the craft
// has eight close attackers), then three jitter draws.
TEST_F(SoldierTest, ANewPatternIsDrawnCloseBelowEightAttackersElseCircling) {
  for (int32_t count : {0, 7, 8, 9}) {
    Soldier* s = launch(1, kFlyerPter);
    // The launch may have taken a place on the craft. State 0 gives it back before the count is
    // overwritten, so the count under test starts exact.
    s->handlers.set_state(s, 0);
    craft->attacker_count = count;
    random_seed(99);
    s->handlers.set_state(s, 1);
    // The same seed is set again so that the test can repeat the draws the soldier has just made.
    // They must be taken in the same order.
    random_seed(99);
    random_next();  // the launch's choice of player (one craft: it)
    int32_t r = random_next();
    // With 7 attackers the pattern is one of 0 to 3; with 8 it is 4 or 5.
    int32_t pattern = count < 8 ? (r & 3) : 4 + (r & 1);
    const AttackStep& step = attack_patterns[pattern].steps[0];
    float j = step.jitter;
    // Declarators are evaluated from left to right, so the three draws go to x, y and z in that
    // order.
    float r1 = rand_unit(), r2 = rand_unit(), r3 = rand_unit();
    ASSERT_EQ(soldier_step_index(s->pattern_step), pattern * 8) << count;
    // The table's offset is scaled by 4 and shifted by the jitter: a draw of 0 gives -j, and a
    // draw of 0.5 gives no shift.
    EXPECT_FLOAT_EQ(s->point.x, step.x * 4.0f + r1 * 2.0f * j - j);
    EXPECT_FLOAT_EQ(s->point.y, step.y * 4.0f + r2 * 2.0f * j - j);
    EXPECT_FLOAT_EQ(s->point.z, step.z * 4.0f + r3 * 2.0f * j - j);
    // Only a close pattern takes a place: 7 becomes 8, while 8 stays 8 because the soldier
    // circles.
    EXPECT_EQ(craft->attacker_count, count < 8 ? count + 1 : count) << count;
    ZtVector p = soldier_pattern_point(s);
    EXPECT_FLOAT_EQ(s->leg.x, p.x - s->frame->pos[0]);
    EXPECT_FLOAT_EQ(s->leg.z, p.z - s->frame->pos[2]);
    s->handlers.set_state(s, 0);
    EXPECT_EQ(craft->attacker_count, count) << "death gives the place back";
  }
}

TEST_F(SoldierTest, TheStepAdvancesOncePastItsPointAlongTheLeg) {
  Soldier* s = launch(0, kFlyerPter);
  // The time step is tiny, so the soldier's own flight can't carry it past the point; only move_to
  // does.
  game_clock.dt = 0.00001f;
  int32_t first = soldier_step_index(s->pattern_step);
  ZtVector p = soldier_pattern_point(s);
  // The leg is copied, so both positions are measured along the same line even after the step has
  // changed.
  ZtVector leg = s->leg;
  move_to(s, p.x - 0.01f * leg.x, p.y - 0.01f * leg.y, p.z - 0.01f * leg.z);
  soldier_fly(s, 1);
  EXPECT_EQ(soldier_step_index(s->pattern_step), first);
  move_to(s, p.x + 0.01f * leg.x, p.y + 0.01f * leg.y, p.z + 0.01f * leg.z);
  soldier_fly(s, 1);
  EXPECT_EQ(soldier_step_index(s->pattern_step), first + 1);
}

TEST_F(SoldierTest, LegSpeedsAndTheFightersThreefold) {
  for (int32_t kind : {kFlyerPter, kFlyerFighter}) {
    Soldier* s = launch(kind == kFlyerPter ? 0 : 1, kind);
    float k = kind == kFlyerFighter ? 3.0f : 1.0f;
    s->pattern_step = &attack_patterns[0].steps[0];
    // Setting state 1 again on an attacking soldier moves it to the next step of its pattern. The
    // start was fixed at step 0 of pattern 0, so the speeds don't depend on the draw.
    s->handlers.set_state(s, 1);  // step 1: a fast leg
    EXPECT_EQ(soldier_step_index(s->pattern_step), 1);
    EXPECT_FLOAT_EQ(s->speed, 0.08f * k);
    s->handlers.set_state(s, 1);
    EXPECT_FLOAT_EQ(s->speed, 0.04f * k);
    // After the last step a new pattern begins at its first step.
    s->pattern_step = &attack_patterns[0].steps[5];
    s->handlers.set_state(s, 1);
    // Each pattern takes 8 places in the index, so a remainder of 0 means a first step, whichever
    // pattern was drawn.
    EXPECT_EQ(soldier_step_index(s->pattern_step) % 8, 0);
  }
}

TEST_F(SoldierTest, TheMosqDartsWithinTwoUnitsAndKeepsItsFirstStep) {
  Soldier* s = launch(0, kFlyerMosq);
  int32_t first = soldier_step_index(s->pattern_step);
  EXPECT_FLOAT_EQ(s->speed, 0.04f);
  // This is 1 unit from the craft, inside the dart's range. Moving the craft to x = 40 later puts
  // it about 9 units away, which ends the dart and halves the speed again.
  move_to(s, 31.0f, 1.0f, 30.0f);
  game_clock.dt = 0.01f;
  frame(s);
  EXPECT_EQ(s->dart_phase, 1);
  EXPECT_FLOAT_EQ(s->speed, 0.08f);
  move_to(craft, 40.0f, 1.0f, 30.0f);
  frame(s);
  EXPECT_EQ(s->dart_phase, 0);
  EXPECT_FLOAT_EQ(s->speed, 0.04f);
  for (int32_t i = 0; i < 20; ++i) frame(s);
  EXPECT_EQ(soldier_step_index(s->pattern_step), first);
}

TEST_F(SoldierTest, WithoutALivePlayerItFliesToItsPointAndCountsNothing) {
  // The craft has to be out of play before the launch, since the target is chosen there.
  craft->state = 0;
  Soldier* s = launch(0, kFlyerPter);
  EXPECT_EQ(s->target, nullptr);
  EXPECT_EQ(s->pattern_step, nullptr);
  for (int32_t i = 0; i < 5; ++i) frame(s);
  EXPECT_EQ(craft->attacker_count, 0);
  // A soldier without a target holds no place, so its death must not take the count to -1.
  soldier_killed(s);
  EXPECT_EQ(craft->attacker_count, 0);
}

TEST_F(SoldierTest, ALureAndARetargetMoveTheCloseCount) {
  PlayerCraft* other = craft_at(1, 10.0f, 1.0f, 10.0f);
  session.player_count = 2;
  craft->attacker_count = 0;
  Soldier* s = launch(0, kFlyerPter);
  GameObject* counted_on = s->target;
  ASSERT_TRUE(counted_on == craft || counted_on == other);
  GameObject* second = counted_on == craft ? static_cast<GameObject*>(other) : craft;
  EXPECT_EQ(flyer_attackers(counted_on), 1);
  soldier_retarget(s, second);
  EXPECT_EQ(flyer_attackers(counted_on), 0);
  EXPECT_EQ(flyer_attackers(second), 1);
  // The target is overwritten before the behaviour changes, so the place has to be given back to
  // the craft it was counted on, not to whatever the target is now.
  s->target = &collectable_pool[0];
  soldier_behaviour_set(s, kSoldierAttracted, 1);
  EXPECT_EQ(flyer_attackers(second), 0);
  EXPECT_EQ(flyer_attackers(counted_on), 0);
}

TEST_F(SoldierTest, MessageFieldsGoInTheirOwnOrder) {
  Soldier* s = launch(2, kFlyerDragon);
  s->dart_phase = 1;
  s->point = {1.0f, 2.0f, 3.0f};
  s->leg = {4.0f, 5.0f, 6.0f};
  s->next_shot = 7.0f;
  session.net_game = 1;
  session.host = 1;
  capture_messages();
  soldier_net_send(s, 0, 0, 0, 0, 0);
  // A message with an empty mask shows where the fields begin, so the offsets below don't depend
  // on the length of the common part.
  size_t fields = messages()[0].size();
  messages().clear();
  soldier_net_send(s, 0, 0, 0, 0, 1);
  const std::vector<uint8_t>& m = messages()[0];
  // In order: state and behaviour 2, kind 1, target 2, ship 1, point 12, leg 12, next shot 4, dart
  // phase 1, step 1. That is 36 bytes, and mask 1 sends them all.
  ASSERT_EQ(m.size(), fields + 2 + 1 + 2 + 1 + 12 + 12 + 4 + 1 + 1);
  const uint8_t* b = m.data() + fields;
  EXPECT_EQ(b[0], 1);  // state
  EXPECT_EQ(b[1], 0);  // behaviour
  EXPECT_EQ(b[2], kFlyerDragon);
  EXPECT_EQ(b[3], 0);  // target: craft 0, class 0
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 0);  // ship 0
  EXPECT_FLOAT_EQ(net_getf(b + 6), 1.0f);
  EXPECT_FLOAT_EQ(net_getf(b + 18), 4.0f);
  EXPECT_FLOAT_EQ(net_getf(b + 30), 7.0f);
  EXPECT_EQ(b[34], 1);
  EXPECT_EQ(b[35], soldier_step_index(s->pattern_step));
}

TEST_F(SoldierTest, MessagesRoundTripAndBadIndicesAreDropped) {
  Soldier* s = launch(2, kFlyerEagle);
  session.net_game = 1;
  session.host = 1;
  capture_messages();
  for (uint32_t mask : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x200u, 0x400u, 0x800u, 0x1000u})
    expect_round_trip(s, soldier_net_send, soldier_net_recv, mask, [](Soldier* o) {
      o->point = {};
      o->leg = {};
      o->pattern_step = nullptr;
    });
  messages().clear();
  soldier_net_send(s, 0, 0, 0, 0, 0x1208);  // ship, kind, step
  std::vector<uint8_t> good = messages()[0];
  session.host = 0;
  // kind, ship, step: the last three bytes.
  size_t n = good.size();
  // Step 48 is the first index past 6 patterns of 8. Step 3 * 8 + 5 = 29 lies inside the table but
  // past the end of pattern 3, so a plain range check would let it through.
  struct Case {
    size_t at;
    uint8_t value;
  } cases[] = {{n - 3, 7}, {n - 2, 4}, {n - 1, 48}, {n - 1, 3 * 8 + 5}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    const AttackStep* step = s->pattern_step;
    EXPECT_TRUE(dropped(soldier_net_recv, bad, 2)) << c.at << " " << int(c.value);
    EXPECT_EQ(s->pattern_step, step);
    EXPECT_EQ(s->kind, kFlyerEagle);
  }
  std::vector<uint8_t> none = good;
  // The byte 255 means no step. Unlike 48 it is accepted, and it clears the pointer.
  none[n - 1] = 255;
  soldier_net_recv(none.data() + kNetHeader, 0, 2);
  EXPECT_EQ(s->pattern_step, nullptr);
}

TEST_F(SoldierTest, TheSavedRecordRoundTripsWithItsStep) {
  Soldier* s = launch(3, kFlyerWasp);
  std::vector<uint8_t> bytes = save(s, soldier_serialize);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kObjectLinksBlockSize + 64));
  const AttackStep* step = s->pattern_step;
  // The record is wiped first, so the step, the model table and the update handler have to be set
  // again by the load.
  soldier_reset(s);
  load(s, soldier_serialize, bytes);
  EXPECT_EQ(s->pattern_step, step);
  EXPECT_EQ(s->models, &soldier_models.tables[kFlyerWasp]);
  EXPECT_EQ(s->handlers.update, soldier_update_attack);
  EXPECT_EQ(save(s, soldier_serialize), bytes);
  // A step index outside the table, or past a pattern's end, reads as none.
  for (int32_t bad : {48, 3 * 8 + 5, -7}) {
    std::vector<uint8_t> b = bytes;
    std::memcpy(&b[kObjectLinksBlockSize + 40], &bad, 4);
    load(s, soldier_serialize, b);
    EXPECT_EQ(s->pattern_step, nullptr) << bad;
  }
  // No step is stored as -1, and saving again must write -1 back, so the bytes stay equal.
  int32_t none = -1;
  std::vector<uint8_t> b = bytes;
  std::memcpy(&b[kObjectLinksBlockSize + 40], &none, 4);
  load(s, soldier_serialize, b);
  EXPECT_EQ(save(s, soldier_serialize), b);
}

}  // namespace
