// Scorpions: strikes by bearing, damage and cocoons at the ends of the
// strike stretches, the slow-down near a goal, messages and saved records.
#include "game/creatures/scorpion.h"

#include <cmath>

#include "game/net/net.h"
#include "tests/game/creatures/beasts_fixture.h"

namespace {

using namespace beasts;

class ScorpionTest : public BeastTest {
 protected:
  // Takes the slot as a parameter, so tests can use different records. The goal is the scorpion's
  // own position until a test moves it.
  Scorpion* live(int32_t n, float x, float z) {
    Scorpion* s = &scorpion_pool[n];
    s->goal = {x, 0.0f, z};
    scorpion_set_mode(s, 0, 1);
    face(s, x, z, 0.0f);
    return s;
  }
};

// A target at a bearing (degrees off the scorpion's forward row) one unit
// away; the strike that is due; the state the end of the cycle chooses.
TEST_F(ScorpionTest, ClawOnlyAheadTailOnlyBehind) {
  // The rows sit one degree either side of the limits: claws (2) go ahead at 44 degrees but not at
  // 46, the tail (3) at 136 but not at 134. A strike that is refused leaves state 1.
  struct Row {
    float bearing;
    int32_t strike;
    int32_t next;
  } rows[] = {
      {0.0f, 2, 2},   {44.0f, 2, 2},   {46.0f, 2, 1},  {180.0f, 2, 1},
      {180.0f, 3, 3}, {136.0f, 3, 3},  {134.0f, 3, 1}, {0.0f, 3, 1},
      {0.0f, 1, 1},
  };
  for (const Row& r : rows) {
    Scorpion* s = live(0, 20.0f, 20.0f);
    PlayerCraft* craft = craft_at(0, 0, 0, 0);
    GameObject* t = r.strike == 3 ? static_cast<GameObject*>(person(1, 0, 0, 1)) : craft;
    float a = r.bearing * 3.14159265f / 180.0f;
    // Sine goes to x and cosine to z, so bearing 0 lies along +z, the way the scorpion faces; 180
    // degrees puts the target at (20, 19).
    ZtMatrixTranslate(t->frame, 20.0f + std::sin(a), 0.0f, 20.0f + std::cos(a), kZtCombineReplace);
    s->tracker.target = t;
    s->strike = r.strike;
    s->state = 1;
    scorpion_next_state(s);
    EXPECT_EQ(s->state, r.next) << r.bearing << " " << r.strike;
    // The pending strike falls back to 1 whether or not it was carried out.
    EXPECT_EQ(s->strike, 1);
  }
}

TEST_F(ScorpionTest, ClawsDamageAtTheEndOfState2AndTheTailCocoonsAtTheEndOf3) {
  Scorpion* s = live(0, 20.0f, 20.0f);
  PlayerCraft* craft = craft_at(0, 20.0f, 0.0f, 20.3f);
  s->tracker.target = craft;
  s->state = 2;
  // Starting on a half frame shows that the excess past the end of the strike is carried over into
  // the next state, not rounded away.
  s->anim_frame = 12.5f;
  scorpion_animate(s);  // 13.5: still striking
  EXPECT_EQ(craft->health, 100.0f);
  EXPECT_EQ(s->state, 2);
  scorpion_animate(s);  // 14.5: the end of the claw strike
  EXPECT_LT(craft->health, 100.0f);
  EXPECT_EQ(s->state, 4);
  EXPECT_NEAR(s->anim_frame, 14.5f, 1e-5f);  // 0.5 into the claw recovery

  // She stands 0.3 behind the scorpion, on the tail's side. One step from 21.5 to 22.5 ends the
  // tail strike and must put her in state 15 exactly once.
  Human* h = person(2, 20.0f, 19.7f, 1);
  s->tracker.target = h;
  s->state = 3;
  s->anim_frame = 21.5f;
  scorpion_animate(s);
  ASSERT_EQ(state_calls.size(), 1u);
  EXPECT_EQ(state_calls[0].first, h);
  EXPECT_EQ(state_calls[0].second, 15);
  EXPECT_EQ(s->state, 5);
}

TEST_F(ScorpionTest, SlowsDownInTheLastHalfUnitWithoutATarget) {
  Scorpion* s = live(0, 20.0f, 20.0f);
  s->goal = {20.0f, 0.0f, 20.3f};
  s->state = 1;
  s->anim_frame = 1.0f;
  s->tracker.research_countdown = 100;
  scorpion_update_hunt(s);
  // The distance before the step was 0.3, the move 0.03 (the speed then).
  float dist = 0.3f - 0.03f;
  // The factor falls from about 1 at half a unit to a third at the goal. At 0.27 it is 0.27 x
  // 1.333 + 0.333 = 0.693, a speed of about 0.0208.
  EXPECT_NEAR(s->speed, (dist * 1.333f + 0.333f) * 0.03f, 2e-4f);
  s->tracker.target = craft_at(0, 20.0f, 0.0f, 24.0f);
  scorpion_update_hunt(s);
  EXPECT_EQ(s->speed, 0.03f);
}

TEST_F(ScorpionTest, SavedRecordHoldsTheTrackerOnlyWhileLive) {
  Scorpion* s = live(3, 30.0f, 30.0f);
  s->tracker.target = &human_pool[2];
  s->anim_frame = 4.5f;
  s->strike = 3;
  s->side = 0;
  std::vector<uint8_t> first = save_records(scorpion_pool, kScorpionPoolSize, scorpion_serialize);
  const size_t free_size = kObjectLinksBlockSize + 4 * 4 + 12 + 4 + 4 + 48 + 4 + 4 + 4;
  // Only slot 3 is live, so the 56 bytes of the tracker are added once for the whole pool.
  EXPECT_EQ(first.size(), free_size * kScorpionPoolSize + 56);
  obj_pools_reset_all();
  load_records(scorpion_pool, kScorpionPoolSize, scorpion_serialize, first);
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(s->tracker.target, &human_pool[2]);
  EXPECT_EQ(s->strike, 3);
  EXPECT_EQ(s->handlers.update, scorpion_update_hunt);
  EXPECT_EQ(save_records(scorpion_pool, kScorpionPoolSize, scorpion_serialize), first);
}

TEST_F(ScorpionTest, MessagesRoundTripPerMaskValue) {
  session.net_game = 1;
  session.host = 1;
  Scorpion* s = live(4, 12.0f, 13.0f);
  s->lure = &human_pool[1];
  s->tracker.target = &human_pool[5];
  for (uint32_t mask : {1u, 2u, 4u, 8u, 16u, 32u}) {
    sent.clear();
    scorpion_net_send(s, 0, 0, 0, 0, mask);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint8_t> m = sent[0];
    EXPECT_EQ(m[3], 19);
    Scorpion keep = *s;
    // Wiping the fields before receiving means that equal bytes in the second send must come from
    // the message and not from leftovers.
    s->goal = {};
    s->lure = nullptr;
    s->tracker.target = nullptr;
    session.host = 0;
    deliver(m, scorpion_net_recv);
    session.host = 1;
    sent.clear();
    scorpion_net_send(s, 0, 0, 0, 0, mask);
    EXPECT_EQ(sent[0], m) << mask;
    s->goal = keep.goal;
    s->lure = keep.lure;
    s->tracker.target = keep.tracker.target;
  }
  // Short bodies are dropped whole.
  sent.clear();
  scorpion_net_send(s, 0, 0, 0, 0, 1);
  std::vector<uint8_t> m = sent[0];
  session.host = 0;
  s->lure = nullptr;
  for (size_t cut = 1; cut < 8; ++cut) {
    std::vector<uint8_t> shorter(m.begin(), m.end() - static_cast<long>(cut));
    // Byte 0 holds the message length, so it is rewritten to agree with the cut; what remains
    // wrong is the body being too short for its contents.
    shorter[0] = static_cast<uint8_t>(shorter.size());
    deliver(shorter, scorpion_net_recv);
    EXPECT_EQ(s->lure, nullptr) << cut;
  }
}

// Kinds 1, 2 and 3 applied on a client: the record changes through its
// handlers and nothing is sent back.
TEST_F(ScorpionTest, AClientAppliesStateModeAndKilledMessages) {
  session.net_game = 1;
  session.host = 1;
  Scorpion* s = live(5, 14.0f, 15.0f);
  struct Row {
    int32_t kind, a1, a2;
  } rows[] = {{1, 4, 0}, {2, 1, 2}, {3, 0, 0}};
  // Each row is sent as host and received as client, so the role is switched back at the end of
  // every pass.
  for (const Row& r : rows) {
    sent.clear();
    scorpion_net_send(s, r.kind, r.a1, r.a2, 0, 0);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint8_t> m = sent[0];
    EXPECT_EQ(m[5], r.kind);
    session.host = 0;
    // Emptied after the host's own send, so anything found later was sent while receiving.
    sent.clear();
    deliver(m, scorpion_net_recv);
    EXPECT_TRUE(sent.empty()) << r.kind;
    if (r.kind == 1) EXPECT_EQ(s->state, 4);
    if (r.kind == 2) {
      EXPECT_EQ(s->behaviour, 2);
      EXPECT_EQ(s->handlers.update, scorpion_update_repelled);
    }
    // A kill message only marks the kill as pending; this row does not expect the state to change.
    if (r.kind == 3) EXPECT_EQ(s->kill_pending, 1);
    session.host = 1;
  }
}

TEST_F(ScorpionTest, AWalkBlockNamingNoCityDropsTheMessage) {
  session.net_game = 1;
  session.host = 1;
  Scorpion* s = live(6, 14.0f, 15.0f);
  sent.clear();
  scorpion_net_send(s, 0, 0, 0, 0, 4 + 16);
  std::vector<uint8_t> m = sent[0];
  ASSERT_EQ(m.back(), 255);  // not walking
  m.back() = 25;             // a city past the 20
  // The 38 extra bytes fill out the walk block that a city number calls for, so the message is
  // refused for its city and not for its length.
  m.resize(m.size() + 38, 0);
  m[0] = static_cast<uint8_t>(m.size());
  session.host = 0;
  // Known values that the message would overwrite: the goal must survive even though the fault
  // sits at the very end, so the walk block has to be checked before any field is stored.
  s->goal = {1.0f, 2.0f, 3.0f};
  int32_t bad = net_bad_messages;
  deliver(m, scorpion_net_recv);
  EXPECT_EQ(net_bad_messages, bad + 1);
  EXPECT_EQ(s->goal.x, 1.0f);  // nothing applied
}

TEST_F(ScorpionTest, KilledIgnoresRepeatedCalls) {
  Scorpion* s = live(0, 20.0f, 20.0f);
  // Both counters are compared with their values before the kill, so the second call must neither
  // count another kill nor take another enemy off the active total.
  int32_t killed = mission.creatures_killed, live_count = mission.active_enemies;
  scorpion_killed(s);
  scorpion_killed(s);
  EXPECT_EQ(s->state, 0);
  EXPECT_EQ(mission.creatures_killed, killed + 1);
  EXPECT_EQ(mission.active_enemies, live_count - 1);
}

}  // namespace
