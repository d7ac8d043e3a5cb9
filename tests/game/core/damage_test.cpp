// Collision response and player damage, with test handlers in the records'
// slots standing in for the types' own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/damage.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "game/net/net.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

int32_t killed_calls = 0;
GameObject* killed_last = nullptr;
int32_t set_mode_calls = 0;
int32_t set_mode_last[2] = {};

void count_killed(GameObject* o) {
  ++killed_calls;
  killed_last = o;
}
void record_set_mode(GameObject*, int32_t mode, int32_t argument) {
  ++set_mode_calls;
  set_mode_last[0] = mode;
  set_mode_last[1] = argument;
}

class DamageTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    killed_calls = 0;
    killed_last = nullptr;
    set_mode_calls = 0;
    game_settings.difficulty = 1;
    tint_kind = 0;
    tint_end_time = 0.0f;
    flat(0.0f);
  }
  Projectile* shot(GameObject* owner, int32_t damage, int32_t kind, float x, float z) {
    Projectile* p = &projectile_pool[0];
    place(p, x, 0.5f, z, 4);
    p->owner = owner;
    p->damage = damage;
    p->kind = kind;
    return p;
  }
  Worker* worker(int32_t hp) {
    Worker* w = &worker_pool[0];
    place(w, 20.0f, 0.0f, 20.0f, 1);
    w->strength = hp;
    w->handlers.killed = count_killed;
    w->handlers.set_mode = record_set_mode;
    return w;
  }
};

struct DamageRow {
  int32_t difficulty;
  bool by_player;
  int32_t expected_loss;
};

TEST_F(DamageTest, ShotDamageByDifficultyAndOwner) {
  const DamageRow rows[] = {{0, true, 20}, {0, false, 10}, {1, true, 10}, {2, true, 10}};
  for (const DamageRow& r : rows) {
    game_settings.difficulty = r.difficulty;
    Worker* w = worker(100);
    GameObject* owner = r.by_player ? static_cast<GameObject*>(craft_at(0, 5, 1, 5)) : &worker_pool[1];
    Projectile* p = shot(owner, 10, 10, 20.0f, 20.0f);
    // The damage the shot carries, before the hit spends it.
    EXPECT_EQ(projectile_damage_apply(50, p), 50 - r.expected_loss);
    obj_collision_respond(p, w, nullptr, 0, nullptr);
    EXPECT_EQ(w->strength, 100 - r.expected_loss) << r.difficulty << " " << r.by_player;
  }
}

TEST_F(DamageTest, WorkerKillScoresAndAlarmedWorkerTurns) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Worker* w = worker(5);
  w->score_value = 250;
  obj_collision_respond(shot(c, 10, 10, 20, 20), w, nullptr, 0, nullptr);
  EXPECT_EQ(killed_calls, 1);
  EXPECT_EQ(c->level_score, 250);
  EXPECT_EQ(set_mode_calls, 0);

  Worker* v = worker(100);
  v->behaviour = 1;
  obj_collision_respond(shot(c, 10, 10, 20, 20), v, nullptr, 0, nullptr);
  EXPECT_EQ(v->attacker, c);  // the craft's shot marks the attacker first
  EXPECT_EQ(set_mode_calls, 1);
  EXPECT_EQ(set_mode_last[0], 3);
  EXPECT_EQ(set_mode_last[1], 1);
}

TEST_F(DamageTest, PlayerDamageInGroundStateAndDifficulty) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  c->state = 1;
  game_settings.difficulty = 0;
  player_damage(c, &worker_pool[0], 8.0f, nullptr);
  EXPECT_FLOAT_EQ(c->health, 99.0f);  // 8 x 0.5 x 0.25
  EXPECT_EQ(c->shake_frames, 0);
  EXPECT_EQ(tint_kind, 1);
  EXPECT_FLOAT_EQ(tint_end_time, static_cast<float>(game_clock.clock) + 3.0f);
  game_settings.difficulty = 1;
  player_damage(c, &worker_pool[0], 8.0f, nullptr);
  EXPECT_FLOAT_EQ(c->health, 97.0f);
  c->state = 2;
  player_damage(c, &worker_pool[0], 20.0f, nullptr);
  EXPECT_EQ(c->shake_frames, 5);  // floor(20) >> 2
}

TEST_F(DamageTest, ImmuneCraftIsUntouched) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  ZtVector impulse{1.0f, 0.0f, 0.0f};
  struct Case {
    float invulnerable;
    int32_t state;
    int32_t leaving;
  } cases[] = {{200.0f, 2, 0}, {100.0f, 2, 0}, {0.0f, 5, 0}, {0.0f, 2, 1}};
  for (const Case& k : cases) {
    c->invulnerable_time = k.invulnerable;
    c->state = k.state;
    c->exit_flight = k.leaving;
    c->velocity = {};
    tint_kind = 0;
    player_damage(c, &worker_pool[0], 50.0f, &impulse);
    EXPECT_FLOAT_EQ(c->health, 100.0f);
    EXPECT_EQ(c->velocity.x, 0.0f);
    EXPECT_EQ(impulse.x, 1.0f);
    EXPECT_EQ(tint_kind, 0);
  }
}

TEST_F(DamageTest, ImpulseScaledAndKillOutsideNetwork) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  c->handlers.killed = count_killed;
  c->score_value = 0;
  ZtVector impulse{0.0f, 0.0f, 2.0f};
  player_damage(c, &worker_pool[0], 150.0f, &impulse);
  EXPECT_FLOAT_EQ(impulse.z, 3.0f);  // 2 x 150 x 0.01
  EXPECT_FLOAT_EQ(c->velocity.z, 3.0f);
  EXPECT_EQ(killed_calls, 1);
  EXPECT_EQ(killed_last, c);
}

TEST_F(DamageTest, IndestructibleBuildingAndHitSound) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Structure* s = box_structure(0, kTypeBuilding, 30, 30, 1.0f, 2.0f);
  s->handlers.killed = count_killed;
  s->strength = 10000;
  obj_collision_respond(shot(c, 500, 10, 30, 30), s, nullptr, 0, nullptr);
  EXPECT_EQ(s->strength, 10000);
  s->strength = 9999;
  obj_collision_respond(shot(c, 10, 10, 30, 30), s, nullptr, 0, nullptr);
  EXPECT_EQ(s->strength, 9989);
  s->handlers.set_state(s, 2);  // collapsing: not damageable
  obj_collision_respond(shot(c, 10, 10, 30, 30), s, nullptr, 0, nullptr);
  EXPECT_EQ(s->strength, 9989);
  EXPECT_EQ(killed_calls, 0);
}

TEST_F(DamageTest, AlarmRadiusWrapsAndIsStrict) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  // Target at x 62; others at 0.9 (3.0 away across the seam, wrapped), 67 - 5 = 62+5 exactly on the edge.
  Human* target = &human_pool[0];
  place(target, 62.0f, 0, 10, 1);
  target->strength = 100;
  Human* near_seam = &human_pool[1];
  place(near_seam, 1.0f, 0, 10, 1);
  Human* on_edge = &human_pool[2];
  place(on_edge, 62.0f, 0, 15.0f, 1);
  Human* carried = &human_pool[3];
  place(carried, 62.5f, 0, 10, 11);
  for (int32_t i = 0; i < 4; ++i) human_pool[i].alarm_until = 0.0f;
  obj_collision_respond(shot(c, 10, 10, 62, 10), target, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(target->alarm_until, 280.0f);
  EXPECT_EQ(target->attacker, c);
  EXPECT_FLOAT_EQ(near_seam->alarm_until, 280.0f);
  EXPECT_EQ(on_edge->alarm_until, 0.0f);  // squared distance 25 is not below 25
  EXPECT_EQ(carried->alarm_until, 0.0f);  // state 11 is never alarmed
}

TEST_F(DamageTest, HumanKillIsSilentAndKilledTwiceForHeavyShots) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Human* h = &human_pool[0];
  place(h, 20, 0, 20, 1);
  h->strength = 10;
  h->handlers.killed = count_killed;
  Projectile* p = shot(c, 30, 10, 20, 20);
  ZtMatrixRotate(p->frame, 0, 1, 0, 90.0f, kZtCombinePreConcat);  // forward +x
  obj_collision_respond(p, h, nullptr, 0, nullptr);
  EXPECT_EQ(killed_calls, 2);
  EXPECT_NEAR(h->frame->at[0], -1.0f, 1e-5f);  // faces against the shot
  EXPECT_NEAR(h->frame->up[1], 1.0f, 1e-6f);
}

// The human's carrier field holds the worker that has seized it; a leader
// that lets its followers go leaves the released mark there (and the led
// mark in the target field while it leads). A marked follower is a human
// on its own: the shot takes its strength (4 x 2 from a player's shot at
// difficulty 0), where a seized human passes the shot to its worker.
TEST_F(DamageTest, AShotAtAReleasedFollowerHitsTheFollower) {
  game_settings.difficulty = 0;
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Worker* holder = worker(100);
  struct Case {
    GameObject* carrier;
    GameObject* target;
    int32_t human_left, worker_left;
  } cases[] = {
      {kHumanReleased, nullptr, 2, 100},
      {kHumanReleased, kHumanLed, 2, 100},
      {nullptr, kHumanLed, 2, 100},
      {holder, nullptr, 10, 92},
      {&soldier_pool[0], nullptr, 10, 100},  // held by something else: nothing more
  };
  for (const Case& k : cases) {
    Human* h = &human_pool[0];
    place(h, 20, 0, 20, 2);
    h->strength = 10;
    h->handlers.killed = count_killed;
    h->carrier = k.carrier;
    h->target = k.target;
    holder->strength = 100;
    obj_collision_respond(shot(c, 4, 10, 20, 20), h, nullptr, 0, nullptr);
    EXPECT_EQ(h->strength, k.human_left) << (k.carrier == kHumanReleased) << " " << (k.target == kHumanLed);
    EXPECT_EQ(holder->strength, k.worker_left);
    EXPECT_EQ(killed_calls, 0);
    h->carrier = nullptr;
    h->target = nullptr;
  }
}

std::vector<std::vector<uint8_t>> sent;
void keep_message(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// A player's shot that kills a human costs the shooter a kill and every
// craft of its team a point of team score, each change sent as a player
// message of kind 0 with field mask 0x40: only on the host of a network
// game of kind 0, and not for a human that was dying already (state 13).
// The crafts of the team are those of the game's players.
TEST_F(DamageTest, TeamPenaltyOnlyOnTheHostOfGameKindZero) {
  struct Case {
    int32_t net_game, host, kind, state;
    bool penalty;
  } cases[] = {
      {1, 1, 0, 2, true}, {1, 1, 1, 2, false}, {1, 0, 0, 2, false}, {0, 0, 0, 2, false}, {1, 1, 0, 13, false},
  };
  const SessionState saved = session;
  const int32_t saved_kind = game_settings.net_game_kind;
  obj_message_sink = keep_message;
  for (const Case& k : cases) {
    session.net_game = k.net_game;
    session.host = k.host;
    session.player_count = 3;
    game_settings.net_game_kind = k.kind;
    const uint8_t teams[3] = {2, 2, 5};
    for (int32_t i = 0; i < 3; ++i) {
      PlayerCraft* p = craft_at(i, 5.0f + 10.0f * i, 1, 5);
      p->team = teams[i];
      p->frags = 5;
      p->team_frags = 7;
    }
    // A craft record beyond the player count is in no game, whatever its team.
    player_pool[3].team = 2;
    player_pool[3].team_frags = 7;
    Human* h = &human_pool[0];
    place(h, 20, 0, 20, k.state);
    h->strength = 1;
    h->handlers.killed = count_killed;
    sent.clear();
    obj_collision_respond(shot(&player_pool[0], 10, 10, 20, 20), h, nullptr, 0, nullptr);
    EXPECT_EQ(player_pool[0].frags, k.penalty ? 4 : 5) << k.net_game << k.host << k.kind << k.state;
    EXPECT_EQ(player_pool[0].team_frags, k.penalty ? 6 : 7);
    EXPECT_EQ(player_pool[1].team_frags, k.penalty ? 6 : 7);
    EXPECT_EQ(player_pool[2].team_frags, 7);  // another team
    EXPECT_EQ(player_pool[3].team_frags, 7);
    std::vector<int32_t> players_sent;
    for (const std::vector<uint8_t>& m : sent) {
      if (m.size() < 14 || m[3] != 6) continue;  // player messages (type 6)
      players_sent.push_back(m[4]);
      EXPECT_EQ(m[5], 0);                            // kind 0
      EXPECT_EQ(m[10] | m[11] << 8 | m[12] << 16 | m[13] << 24, 0x40);  // after a 4-byte state block
    }
    const std::vector<int32_t> want = k.penalty ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{};
    EXPECT_EQ(players_sent, want);
    for (int32_t i = 0; i < 4; ++i) player_pool[i].team = 8;
  }
  obj_message_sink = nullptr;
  game_settings.net_game_kind = saved_kind;
  session = saved;
}

TEST_F(DamageTest, KindTwelveOnHumanFreesTheShot) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Human* h = &human_pool[0];
  place(h, 20, 0, 20, 1);
  h->strength = 10;
  Projectile* p = shot(c, 30, 12, 20, 20);
  obj_collision_respond(p, h, nullptr, 0, nullptr);
  EXPECT_EQ(p->state, 0);
  EXPECT_EQ(h->strength, 10);
}

TEST_F(DamageTest, OtherShotsExplodeAndRememberTheHit) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Worker* w = worker(100);
  Projectile* p = shot(c, 1, 10, 20, 20);
  obj_collision_respond(p, w, nullptr, 0, nullptr);
  EXPECT_EQ(p->state, 7);
  EXPECT_EQ(p->struck_object, w);
}

TEST_F(DamageTest, SoldierTurnsOnItsAttacker) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Soldier* s = &soldier_pool[0];
  place(s, 20, 0, 20, 1);
  s->strength = 100;
  obj_collision_respond(shot(c, 10, 10, 20, 20), s, nullptr, 0, nullptr);
  EXPECT_EQ(s->target, c);
  EXPECT_EQ(s->attacker, nullptr);
}

TEST_F(DamageTest, PushOutOntoTheSlidePoint) {
  Structure* s = box_structure(0, kTypeBuilding, 30, 30, 1.0f, 2.0f);
  s->last_hit_volume = 0;
  PlayerCraft* c = craft_at(0, 30.0f, 1.0f, 28.5f);
  ZtMatrix* previous = ZtMatrixCreate();
  ZtMatrixCopy(c->frame, previous);
  ZtMatrixTranslate(c->frame, 30.0f, 1.0f, 29.5f, kZtCombineReplace);  // moved 0.5 into the box's -z face
  const ZtVector point{0.0f, 0.0f, 0.0f};
  obj_collision_respond(c, s, &point, 1, previous);
  EXPECT_LE(c->frame->pos[2], 29.0f + 1e-4f);  // back on the face
  EXPECT_GE(c->frame->pos[2], 28.5f - 1e-4f);
  EXPECT_NEAR(c->frame->pos[0], 30.0f, 1e-4f);

  // A contact point that did not move between the frames never pushes.
  ZtMatrixCopy(c->frame, previous);
  ZtMatrixTranslate(c->frame, 30.0f, 1.0f, 29.5f, kZtCombineReplace);
  ZtMatrixCopy(c->frame, previous);
  obj_collision_respond(c, s, &point, 1, previous);
  EXPECT_FLOAT_EQ(c->frame->pos[2], 29.5f);
  ZtMatrixDestroy(previous);
}

TEST_F(DamageTest, RamDamagesCraftOnlyInSinglePlay) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  Worker* w = worker(100);
  w->speed = 0.4f;
  w->mass = 10.0f;
  obj_collision_respond(w, c, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(c->health, 99.5f);  // 0.4 x 10 x 0.125
  session.net_game = 1;
  obj_collision_respond(w, c, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(c->health, 99.5f);
  session.net_game = 0;
}

TEST_F(DamageTest, NullObjectsDoNothing) {
  PlayerCraft* c = craft_at(0, 5, 1, 5);
  obj_collision_respond(nullptr, c, nullptr, 0, nullptr);
  obj_collision_respond(c, nullptr, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(c->health, 100.0f);
}

}  // namespace
