// Yetis: the animation state machine under scripted decisions, the throw,
// the prey test, messages and saved records.
#include "game/creatures/yeti.h"

#include <cmath>
#include <cstring>

#include "game/creatures/vehicle.h"
#include "game/objects/projectile.h"
#include "tests/game/creatures/beasts_fixture.h"

namespace {

using namespace beasts;

std::vector<int32_t> script;  // decisions handed out in turn; the last repeats
size_t script_at = 0;
int32_t scripted(GameObject*) {
  int32_t v = script[script_at < script.size() ? script_at : script.size() - 1];
  ++script_at;
  return v;
}

class YetiTest : public BeastTest {
 protected:
  void SetUp() override {
    BeastTest::SetUp();
    yeti_decide_hook = scripted;
    script_at = 0;
  }
  void TearDown() override {
    yeti_decide_hook = nullptr;
    BeastTest::TearDown();
  }
  Yeti* live(float x, float z) {
    Yeti* y = &yeti_pool[0];
    y->goal = {x, 0.0f, z};
    yeti_set_mode(y, 0, 1);
    face(y, x, z, 0.0f);
    return y;
  }
  // Puts the yeti into a state at a frame without the state change's side
  // effects on the frame.
  static void at(Yeti* y, int32_t state, float frame) {
    y->state = state;
    y->anim_frame = frame;
  }
};

TEST_F(YetiTest, TheWalkLoopsOverFrames27To34WhileTheDecisionIsToWalk) {
  Yeti* y = live(20.0f, 20.0f);
  script = {1};
  at(y, 1, 30.0f);
  game_clock.dt = 0.75f;
  for (int32_t i = 0; i < 60; ++i) {
    yeti_animate(y);
    ASSERT_EQ(y->state, 1);
    ASSERT_GE(y->anim_frame, 27.0f);
    ASSERT_LT(y->anim_frame, 34.0f);
  }
  // A decision other than walking plays the cycle out (state 6) to 37.
  script = {3};
  script_at = 0;
  while (y->state == 1) yeti_animate(y);
  EXPECT_EQ(y->state, 6);
  while (y->state == 6) yeti_animate(y);
  EXPECT_EQ(y->state, 3);  // decided again at the cycle's end
  EXPECT_TRUE(y->anim_frame < 1.0f || (y->anim_frame >= 7.0f && y->anim_frame < 15.0f)) << y->anim_frame;
}

TEST_F(YetiTest, StandingSwingsForwardAndBack) {
  Yeti* y = live(20.0f, 20.0f);
  script = {2};
  at(y, 2, 6.5f);
  yeti_animate(y);  // 7.5: played back from 5.5
  EXPECT_EQ(y->state, 7);
  EXPECT_NEAR(y->anim_frame, 5.5f, 1e-5f);
  for (int32_t i = 0; i < 4; ++i) yeti_animate(y);  // 1.5
  EXPECT_EQ(y->state, 7);
  // 0.5: forward again at 7.5, past the stretch's end: the next state is
  // decided and starts from the lead-in.
  yeti_animate(y);
  EXPECT_EQ(script_at, 1u);
  EXPECT_EQ(y->state, 2);
  EXPECT_NEAR(y->anim_frame, 0.5f, 1e-5f);
}

TEST_F(YetiTest, GatheringAddsAMissileAndTheThrowLaunchesIt) {
  Yeti* y = live(20.0f, 20.0f);
  PlayerCraft* craft = craft_at(0, 20.0f, 0.0f, 21.5f);
  y->prey = craft;
  y->last_hit_time = 100.0f;
  script = {4};
  at(y, 3, 14.5f);
  yeti_animate(y);
  EXPECT_EQ(y->ammo, 1);
  EXPECT_EQ(y->state, 4);
  at(y, 4, 23.5f);
  yeti_animate(y);
  EXPECT_EQ(y->ammo, 0);
  Projectile* p = nullptr;
  for (int32_t i = 0; i < 20; ++i)
    if (projectile_pool[i].state != 0 && projectile_pool[i].kind == 34) p = &projectile_pool[i];
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hit_mask, 0x40005u);
  EXPECT_EQ(p->speed, 0.15f);
  EXPECT_EQ(p->damage, 9);
  EXPECT_EQ(p->spin, 30.0f);
  EXPECT_EQ(p->owner, y);
  // Launched from just above the yeti's origin, toward the craft (+z).
  EXPECT_GT(p->frame->at[2], 0.9f);
}

TEST_F(YetiTest, ASteepSlopeCurlsRollsWholeTurnsAndUncurls) {
  Yeti* y = live(20.0f, 20.0f);
  at(y, 5, 40.5f);
  game_clock.dt = 1.0f;
  yeti_animate(y);
  EXPECT_EQ(y->state, 9);
  EXPECT_EQ(y->anim_frame, 41.0f);
  script = {5, 1};  // still steep after the first turn, then not
  int32_t updates = 0;
  while (y->state == 9 && updates < 100) {
    yeti_animate(y);
    ++updates;
  }
  // 0.63 per update from 0.63: the first turn ends on the 9th update, the
  // second 10 updates later.
  EXPECT_EQ(script_at, 2u);
  EXPECT_EQ(updates, 19);
  EXPECT_EQ(y->state, 8);
  EXPECT_EQ(y->anim_frame, 41.0f);
  script = {2};
  script_at = 0;
  while (y->state == 8) yeti_animate(y);  // uncurls backward to 37, then decides
  EXPECT_EQ(y->state, 2);
}

TEST_F(YetiTest, NextStateByPreyDistanceFacingAndAmmo) {
  yeti_decide_hook = nullptr;
  Yeti* y = live(20.0f, 20.0f);
  EXPECT_EQ(yeti_next_state(y), 1);  // no prey
  PlayerCraft* craft = craft_at(0, 20.0f, 0.0f, 21.5f);
  y->prey = craft;
  y->ammo = 1;
  EXPECT_EQ(yeti_next_state(y), 4);  // faces it within sqrt 5 with a missile
  ZtMatrixTranslate(craft->frame, 20.0f, 0.0f, 20.8f, kZtCombineReplace);
  EXPECT_EQ(yeti_next_state(y), 1);  // nearer than 0.866: the product stays small
  ZtMatrixTranslate(craft->frame, 21.5f, 0.0f, 20.0f, kZtCombineReplace);
  EXPECT_EQ(yeti_next_state(y), 1);  // beside it
  y->frame->at[1] = -0.6f;
  EXPECT_EQ(yeti_next_state(y), 5);
  y->behaviour = 1;
  EXPECT_EQ(yeti_next_state(y), 1);
}

TEST_F(YetiTest, PreyTestTable) {
  Yeti* y = live(20.0f, 20.0f);
  float d2 = -1.0f;
  for (int32_t sub = 0; sub < 22; ++sub) {
    Human* h = person(3, 21.0f, 20.0f, sub);
    bool refused = sub == 0 || sub == 4 || sub == 6 || sub == 10 || sub == 11 || sub == 13 || sub == 16;
    EXPECT_EQ(yeti_target_test(y, h, &d2, 400.0f), refused ? 0 : 1) << sub;
  }
  Human* maker = person(4, 21.0f, 20.0f, 1);
  maker->behaviour = 8;
  EXPECT_EQ(yeti_target_test(y, maker, &d2, 400.0f), 0);
  Vehicle* v = &vehicle_pool[1];
  ZtMatrixTranslate(v->frame, 22.0f, 0.0f, 20.0f, kZtCombineReplace);
  EXPECT_EQ(yeti_target_test(y, v, &d2, 400.0f), 0);
  v->state = 1;
  EXPECT_EQ(yeti_target_test(y, v, &d2, 400.0f), 1);
  EXPECT_NEAR(d2, 4.0f, 1e-5f);
  PlayerCraft* craft = craft_at(1, 20.0f, 5.0f, 39.0f);
  craft->state = 4;  // flying craft are taken
  EXPECT_EQ(yeti_target_test(y, craft, &d2, 400.0f), 1);
  EXPECT_EQ(yeti_target_test(y, craft, &d2, 386.0f), 0);  // 5 up and 19 along: not below 386
  craft->state = 5;
  EXPECT_EQ(yeti_target_test(y, craft, &d2, 400.0f), 0);
}

TEST_F(YetiTest, GivesUpAPreyNotHitFor180) {
  Yeti* y = live(20.0f, 20.0f);
  Human* far = person(1, 25.0f, 20.0f, 1);
  yeti_choose_target(y, 0);
  EXPECT_EQ(y->prey, far);
  EXPECT_EQ(y->last_hit_time, 100.0f);
  Human* nearer = person(2, 22.0f, 20.0f, 1);
  game_clock.clock = 250.0;
  yeti_choose_target(y, 0);
  EXPECT_EQ(y->prey, far);
  game_clock.clock = 281.0;
  yeti_choose_target(y, 0);
  EXPECT_EQ(y->prey, nearer);
  EXPECT_EQ(y->last_hit_time, 281.0f);
}

TEST_F(YetiTest, MessagesAndSavedRecordsRoundTrip) {
  session.net_game = 1;
  session.host = 1;
  Yeti* y = live(12.0f, 13.0f);
  y->prey = &vehicle_pool[2];
  y->anim_frame = 17.25f;
  for (uint32_t mask : {1u, 2u, 4u, 8u, 16u, 32u}) {
    sent.clear();
    yeti_net_send(y, 0, 0, 0, 0, mask);
    std::vector<uint8_t> m = sent[0];
    EXPECT_EQ(m[3], 18);
    Yeti keep = *y;
    y->goal = {};
    y->prey = nullptr;
    y->anim_frame = 0.0f;
    session.host = 0;
    deliver(m, yeti_net_recv);
    session.host = 1;
    sent.clear();
    yeti_net_send(y, 0, 0, 0, 0, mask);
    EXPECT_EQ(sent[0], m) << mask;
    y->goal = keep.goal;
    y->prey = keep.prey;
    y->anim_frame = keep.anim_frame;
  }
  session.net_game = 0;
  y->ammo = 2;
  y->roll_angle = 1.25f;
  std::vector<uint8_t> first = save_records(yeti_pool, kYetiPoolSize, yeti_serialize);
  EXPECT_EQ(first.size(), static_cast<size_t>(kYetiPoolSize * (kObjectLinksBlockSize + 100)));
  obj_pools_reset_all();
  load_records(yeti_pool, kYetiPoolSize, yeti_serialize, first);
  EXPECT_EQ(y->prey, &vehicle_pool[2]);
  EXPECT_EQ(y->ammo, 2);
  EXPECT_EQ(save_records(yeti_pool, kYetiPoolSize, yeti_serialize), first);
  // A frame outside the animation reads as 0.
  std::vector<uint8_t> bad = first;
  const float big = 99.0f;
  std::memcpy(bad.data() + kObjectLinksBlockSize + 8, &big, 4);
  load_records(yeti_pool, kYetiPoolSize, yeti_serialize, bad);
  EXPECT_EQ(y->anim_frame, 0.0f);
}

}  // namespace
