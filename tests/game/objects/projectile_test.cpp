// Projectiles: the allocator, launches on host and client, state entries,
// homing, the returning weapon, mines, carriers, fragments, messages and
// saved records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "zt/core/vertex.h"
#include "game/objects/particle_cloud.h"
#include "game/core/level_load.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/view_objects.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/net/net.h"
#include "game/objects/bridge.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/support/message_world.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/stream.h"

namespace {

class ProjectileTest : public MessageWorldTest {
 protected:
  // Every record reset, and the cell lists emptied with them.
  static void reset_all() {
    obj_pools_reset_all();
    for (MapCell& c : world_grid) c.objects = nullptr;
  }
  void TearDown() override {
    session.player_count = 1;
    view_target_chosen = nullptr;
    MessageWorldTest::TearDown();
  }
  // A record of the pool launched as the given kind at (x, y, z) along +z.
  Projectile* launch(int32_t index, int32_t kind, float x, float y, float z, int32_t state, GameObject* owner) {
    Projectile* p = &projectile_pool[index];
    ZtMatrixTranslate(p->frame, x, y, z, kZtCombineReplace);
    p->kind = kind;
    p->owner = owner;
    p->speed = 0.1f;
    p->life = 30.0f;
    p->damage = 10;
    p->hit_mask = kTypeWorker | kTypeProjectile;
    p->handlers.set_mode(p, 0, state);
    return p;
  }
};

TEST_F(ProjectileTest, AllocTakesTheFirstFreeThenAMineFromARandomStart) {
  EXPECT_EQ(projectile_alloc(60, 64), &projectile_pool[60]);
  for (int32_t i = 60; i < 64; ++i) projectile_pool[i].state = 1;
  // Busy and no mine: nothing.
  EXPECT_EQ(projectile_alloc(60, 64), nullptr);
  // All mines: the one the random start names, freed.
  for (int32_t i = 60; i < 64; ++i) projectile_pool[i].kind = kProjectileMine;
  random_reset();
  const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(random_next()) % 4u);
  random_reset();
  GameObject* got = projectile_alloc(60, 64);
  EXPECT_EQ(got, &projectile_pool[60 + r]);
  EXPECT_EQ(projectile_pool[60 + r].state, 0);
  EXPECT_EQ(projectile_pool[60 + r].kind, 0);  // reset
  // A client takes none of them, only a record whose life ran out 12 ago.
  session.net_game = 1;
  session.host = 0;
  for (int32_t i = 60; i < 64; ++i) {
    projectile_pool[i].state = 1;
    projectile_pool[i].life = -11.0f;
  }
  EXPECT_EQ(projectile_alloc(60, 64), nullptr);
  projectile_pool[62].life = -12.5f;
  EXPECT_EQ(projectile_alloc(60, 64), &projectile_pool[62]);
  EXPECT_EQ(projectile_pool[62].state, 0);
}

TEST_F(ProjectileTest, PlayerRunsByPlayerCount) {
  const int32_t lengths[8] = {64, 32, 21, 16, 12, 10, 9, 8};
  const int32_t unused[8] = {0, 0, 1, 0, 4, 4, 1, 0};
  session.net_game = 1;
  for (int32_t count = 1; count <= 8; ++count) {
    session.player_count = count;
    int32_t last_end = 60;
    for (int32_t p = 0; p < count; ++p) {
      int32_t first = 0, end = 0;
      projectile_run(p, &first, &end);
      EXPECT_EQ(first, last_end) << count;
      EXPECT_EQ(end - first, lengths[count - 1]) << count;
      last_end = end;
    }
    EXPECT_EQ(kProjectilePoolSize - last_end, unused[count - 1]) << count;
  }
}

struct EntryRow {
  int32_t explosion_type;
  int32_t damage;
  float life;
};

TEST_F(ProjectileTest, EnteringState7TakesTheExplosionsDamageLifeAndBlast) {
  const EntryRow rows[] = {{0, 1, 8.0f}, {1, 0, 4.0f}, {2, 2, 4.0f}};
  for (const EntryRow& r : rows) {
    Projectile* p = launch(5, 12, 10.5f, 1.0f, 10.5f, 1, nullptr);
    p->explosion_type = r.explosion_type;
    p->damage = 50;
    p->fall_speed = 0.2f;
    projectile_set_state(p, 7);
    EXPECT_EQ(p->damage, r.damage);
    EXPECT_EQ(p->life, r.life);
    EXPECT_FLOAT_EQ(p->radius, 0.07f);  // kind 12's blast
    EXPECT_EQ(p->fall_speed, 0.0f);
    EXPECT_EQ(p->models, nullptr);
    EXPECT_EQ(p->handlers.pre_render, nullptr);
    projectile_set_state(p, 0);
  }
}

TEST_F(ProjectileTest, AMineLaunchGetsItsRadiusAndExplosionType) {
  Projectile* p = &projectile_pool[70];
  ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
  p->kind = kProjectileMine;
  p->radius = 0.01f;
  p->explosion_type = 0;
  p->handlers.set_mode(p, 0, 2);
  EXPECT_EQ(p->state, 2);
  EXPECT_FLOAT_EQ(p->radius, 0.35f);
  EXPECT_EQ(p->explosion_type, 2);
  EXPECT_NE(p->cell, nullptr);
  EXPECT_EQ(p->handlers.pre_render, projectile_pre_render);
}

TEST_F(ProjectileTest, AKindOutsideTheTableHasNoModel) {
  for (int32_t kind : {5, 9, 23, 35, 49, 56, 98, 101, 255}) {
    Projectile* p = &projectile_pool[71];
    p->kind = kind;
    EXPECT_EQ(projectile_kind_models(p), nullptr) << kind;
    EXPECT_LT(projectile_blast_radius(kind), 0.0f) << kind;
    EXPECT_EQ(projectile_launch_sound(kind), -1) << kind;
  }
  // Rows of the table: kind 21 wears kind 15's models, 55 kind 0's.
  Projectile q{};
  q.kind = 21;
  ModelTable* t21 = projectile_kind_models(&q);
  q.kind = 15;
  EXPECT_EQ(t21, projectile_kind_models(&q));
  q.kind = 55;
  ModelTable* t55 = projectile_kind_models(&q);
  q.kind = 0;
  EXPECT_EQ(t55, projectile_kind_models(&q));
  EXPECT_FLOAT_EQ(projectile_blast_radius(22), 64.0f);
  EXPECT_EQ(projectile_launch_sound(13), 5);
}

TEST_F(ProjectileTest, ModeAndStateReportThroughTheEventTrace) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  static std::vector<std::pair<int32_t, int32_t>>* log;
  log = &seen;
  obj_event_trace = [](GameObject* o, int32_t e, int32_t v, int32_t) {
    if (o->type == kTypeProjectile) log->push_back({e, v});
  };
  Projectile* p = launch(3, 1, 10.5f, 1, 10.5f, 1, nullptr);
  projectile_killed(p);
  obj_event_trace = nullptr;
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {kObjEventSetMode, 0}, {kObjEventSetState, 1}, {kObjEventKilled, 1}, {kObjEventSetState, 7}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(p->state, 7);
}

// A client's own launch changes its record at once: the mode message, then
// the state message, both to every player. The host does not change the
// record of a client's launch itself.
TEST_F(ProjectileTest, ClientLaunchesAtOnceHostWaitsForTheStateMessage) {
  session.net_game = 1;
  session.player_count = 2;
  session.host = 0;
  session.local_player = 1;
  PlayerCraft* own = &player_pool[1];
  Projectile* p = launch(100, 12, 10.5f, 1, 10.5f, 1, own);
  EXPECT_EQ(p->state, 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][2], 255);  // destination every player
  EXPECT_EQ(sent[0][5], 2);    // mode message first
  EXPECT_EQ(sent[1][5], 1);    // then the state message
  const std::vector<uint8_t> mode_message = sent[0], state_message = sent[1];
  // The host: the mode message installs the handler, no state change.
  session.host = 1;
  session.local_player = 0;
  reset_all();
  sent.clear();
  int32_t ammo = player_pool[1].items->ammunition[1] = 5;
  projectile_net_recv(mode_message.data() + 6, mode_message[5], mode_message[4]);
  Projectile* h = &projectile_pool[100];
  EXPECT_EQ(h->state, 0);
  EXPECT_EQ(h->kind, 12);
  EXPECT_EQ(h->owner, &player_pool[1]);
  EXPECT_EQ(h->handlers.update, projectile_update);
  // Relayed to everyone but the launching player.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][2], static_cast<uint8_t>(~0x2u));
  sent.clear();
  projectile_net_recv(state_message.data() + 6, state_message[5], state_message[4]);
  EXPECT_EQ(h->state, 1);
  EXPECT_EQ(h->damage, 10);
  EXPECT_EQ(h->life, 30.0f);
  EXPECT_EQ(h->hit_mask, kTypeWorker | kTypeProjectile);
  // The host charged the client's round of weapon 1.
  EXPECT_EQ(player_pool[1].items->ammunition[1], ammo - 1);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0][2], static_cast<uint8_t>(~0x2u));
}

// The host charges a client's launch one round of the weapon that fires the
// kind: 12 weapon 1, 13 weapon 2, 14 weapon 3, 15 weapon 4, 18 weapon 6, 19
// weapon 8, 20 weapon 7; the basic gun and the scatter gun (10, 11, 16, 17)
// and every other kind charge nothing.
TEST_F(ProjectileTest, TheHostChargesAClientsLaunchByKind) {
  session.net_game = 1;
  session.host = 1;
  session.local_player = 0;
  session.player_count = 2;
  const struct {
    int32_t kind, weapon;
  } rows[] = {{12, 1}, {13, 2}, {14, 3}, {15, 4}, {18, 6}, {19, 8}, {20, 7},
              {10, -1}, {11, -1}, {16, -1}, {17, -1}, {4, -1}, {30, -1}, {99, -1}};
  PlayerCraft* client = &player_pool[1];
  for (const auto& r : rows) {
    for (int16_t& a : client->items->ammunition) a = 5;
    Projectile* p = &projectile_pool[100];
    projectile_reset(p);
    ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
    p->kind = r.kind;
    p->owner = client;
    projectile_set_state(p, r.kind == kProjectileMine ? 2 : 1);
    for (int32_t w = 0; w < 10; ++w)
      EXPECT_EQ(client->items->ammunition[w], w == r.weapon ? 4 : 5) << "kind " << r.kind << " weapon " << w;
    projectile_set_state(p, 0);
  }
  // The host's own launch is not charged here (its weapon code charges it).
  for (int16_t& a : player_pool[0].items->ammunition) a = 5;
  Projectile* own = &projectile_pool[61];
  ZtMatrixTranslate(own->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
  own->kind = 12;
  own->owner = &player_pool[0];
  projectile_set_state(own, 1);
  EXPECT_EQ(player_pool[0].items->ammunition[1], 5);
}

// A smoke trail's still particles jitter the point they are spawned at, and
// the next spawn of the trail starts from the jittered point, one spacing
// back along the projectile's forward row.
TEST_F(ProjectileTest, ASmokeTrailsJitterCarriesAlongTheTrail) {
  Projectile* p = &projectile_pool[45];
  ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);  // forward +z
  p->kind = kProjectileFragment;
  p->life = 30.0f;
  p->speed = 0.5f;
  game_clock.dt = 1.0f;  // floor(frac 0 + 0.5 x 1 x 6) = 3 spawns of 5
  random_seed(7);
  projectile_trail_smoke(p, 6.0f, 1.0f / 6.0f);
  random_seed(7);
  ZtVector at{10.5f, 1.0f, 10.5f};
  std::vector<ZtVector> want;
  for (int32_t spawn = 0; spawn < 3; ++spawn) {
    for (int32_t i = 0; i < 5; ++i) {
      at.x += rand_unit() * 0.02f - 0.01f;
      at.y += rand_unit() * 0.02f - 0.01f;
      at.z += rand_unit() * 0.02f - 0.01f;
      rand_unit();  // the life
      want.push_back(at);
    }
    at.z -= 1.0f / 6.0f;
  }
  size_t n = 0;
  for (int32_t k = 0; k < kParticleCount; ++k) {
    if (!(p->particle_mask[k / 32] & (1u << (k % 32)))) continue;
    ASSERT_LT(n, want.size());
    const ZtVector got = ZtClumpGetVertexPtr(particle_cloud.clump, k + 1)->position;
    EXPECT_FLOAT_EQ(got.x, want[n].x) << n;
    EXPECT_FLOAT_EQ(got.z, want[n].z) << n;
    EXPECT_EQ(particle_cloud.colour[k], standard_colours.red_orange);
    ++n;
  }
  EXPECT_EQ(n, want.size());
  particles_free_all(p->particle_mask);
}

// A spark trail carries the standard yellow whole, whatever the pixel
// width: at 16 bits per pixel (1, 1, 0) is 0xFFE0.
TEST_F(ProjectileTest, TrailColoursAreWholeDevicePixels) {
  const uint16_t yellow = standard_colours.yellow;
  standard_colours.yellow = 0xFFE0;
  Projectile* p = &projectile_pool[46];
  ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
  p->kind = 14;
  p->life = 30.0f;
  p->speed = 0.0625f;  // floor(0 + 0.0625 x 16) = 1 spawn of 3
  game_clock.dt = 1.0f;
  projectile_trail_sparks(p, 16.0f, 0.0625f);
  int32_t n = 0;
  for (int32_t k = 0; k < kParticleCount; ++k)
    if (p->particle_mask[k / 32] & (1u << (k % 32))) {
      EXPECT_EQ(particle_cloud.colour[k], 0xFFE0);
      ++n;
    }
  EXPECT_EQ(n, 3);
  particles_free_all(p->particle_mask);
  standard_colours.yellow = yellow;
}

// A received state byte 0 takes a linked record off its cell list.
TEST_F(ProjectileTest, AReceivedFreeStateUnlinksTheRecordFromItsCell) {
  session.net_game = 1;
  session.host = 1;
  Projectile* p = &projectile_pool[8];
  p->state = 0;
  p->mode = 0;
  projectile_net_send(p, 0, 0, 0, 0, 0x2);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t> m = sent[0];
  session.host = 0;
  place(p, 10.5f, 1.0f, 10.5f, 1);
  MapCell* cell = world_cell(10, 10);
  ASSERT_EQ(p->cell, cell);
  projectile_net_recv(m.data() + 6, m[5], m[4]);
  EXPECT_EQ(p->state, 0);
  EXPECT_EQ(p->cell, nullptr);
  for (GameObject* o = cell->objects; o; o = o->cell_next) EXPECT_NE(o, p);
}

TEST_F(ProjectileTest, TheHostKeepsARecordFreeForTheClientsNextShot) {
  session.net_game = 1;
  session.host = 1;
  session.player_count = 8;  // runs of 8
  int32_t first = 0, end = 0;
  projectile_run(1, &first, &end);
  for (int32_t i = first; i < end; ++i) {
    projectile_pool[i].state = 5;
    projectile_pool[i].kind = kProjectileMine;
  }
  Projectile* p = &projectile_pool[first];
  p->state = 0;
  p->kind = 12;
  p->owner = &player_pool[1];
  projectile_set_state(p, 1);
  EXPECT_EQ(p->state, 1);
  EXPECT_EQ(p->kind, 12);
  int32_t free_records = 0;
  for (int32_t i = first; i < end; ++i) free_records += projectile_pool[i].state == 0;
  EXPECT_EQ(free_records, 1);
}

TEST_F(ProjectileTest, ALostHomingTargetExplodesOrRetargets) {
  PlayerCraft* gone = craft_at(1, 20.5f, 1.0f, 20.5f);
  player_set_state(gone, kCraftDestroyed);
  GameObject* w = &worker_pool[0];
  ZtMatrixTranslate(w->frame, 12.5f, 2.0f, 12.5f, kZtCombineReplace);
  obj_own_words(w)[1] = 1;  // a live worker
  view_target_chosen = w;
  Projectile* missile = launch(61, 14, 10.5f, 1, 10.5f, 4, nullptr);
  missile->target = gone;
  projectile_update(missile);
  EXPECT_EQ(missile->state, 7);
  Projectile* seeker = launch(62, 15, 10.5f, 1, 10.5f, 4, nullptr);
  seeker->target = gone;
  seeker->speed = 0.6f;
  projectile_update(seeker);
  EXPECT_EQ(seeker->state, 4);
  EXPECT_EQ(seeker->target, w);
  // A launcher's speed above the top is cut to it; exactly the top stays.
  EXPECT_EQ(seeker->speed, 0.5f);
  projectile_update(seeker);
  EXPECT_EQ(seeker->speed, 0.5f);
  // The missile warning follows a shot homing on the local craft.
  PlayerCraft* local = craft_at(0, 15.5f, 1.0f, 15.5f);
  player_set_state(local, kCraftFlying);
  seeker->target = local;
  seeker->life = 20.0f;
  combat_time = 0.0f;
  projectile_update(seeker);
  EXPECT_NEAR(combat_time, game_clock.clock + 20.0f, 1e-3);
}

TEST_F(ProjectileTest, SweptSphereHitTable) {
  struct Row {
    ZtVector a, o, b;
    float r2;
    bool hit;
  } rows[] = {
      {{1, 0, 0}, {0.5f, 0, 0}, {0, 0, 0}, 0.01f, true},    // flies through the other
      {{-1, 0, 0}, {0.5f, 0, 0}, {0, 0, 0}, 0.01f, false},  // moving away
      {{1, 0, 0}, {0.5f, 0.2f, 0}, {0, 0, 0}, 0.01f, false},  // passes 0.2 off, radius 0.1
      {{1, 0, 0}, {0.5f, 0.05f, 0}, {0, 0, 0}, 0.01f, true},  // passes 0.05 off
      {{0.2f, 0, 0}, {0.5f, 0, 0}, {0, 0, 0}, 0.01f, false},  // stops short
      {{1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, 0.01f, false},  // both move alike: no approach
      {{2, 0, 0}, {0.8f, 0, 0}, {1, 0, 0}, 0.01f, true},  // both fast, relative pass
      {{2, 0, 0}, {1.5f, 0, 0}, {1, 0, 0}, 0.01f, false},  // relative motion stops short
  };
  for (const Row& r : rows) EXPECT_EQ(swept_sphere_hit(&r.a, &r.o, &r.b, r.r2), r.hit) << r.a.x << " " << r.o.y;
}

TEST_F(ProjectileTest, TheReturningWeaponIsCaughtAtSpeed) {
  PlayerCraft* owner = craft_at(0, 10.5f, 1.0f, 12.0f);
  owner->radius = 0.085f;
  owner->items->ammunition[8] = 0;
  Projectile* r = launch(60, kProjectileReturning, 10.5f, 1.0f, 10.5f, 6, owner);
  r->radius = 0.05f;
  // The weapon flies +z at 1.0 per unit; the owner moves -z by 1.0: they
  // cross between the two steps' positions without ever being close at one.
  r->velocity = {0, 0, 1.0f};
  r->acceleration = {0, 0, 0};
  r->owner_previous = {10.5f, 1.0f, 12.0f};
  ZtMatrixTranslate(owner->frame, 10.5f, 1.0f, 11.0f, kZtCombineReplace);
  game_clock.dt = 1.0f;
  EXPECT_EQ(projectile_return_step(r), 1);
  EXPECT_EQ(r->state, 0);
  EXPECT_EQ(owner->items->ammunition[8], 1);
}

TEST_F(ProjectileTest, ThreeMinesSetEachOtherOff) {
  Projectile* mines[3];
  for (int32_t i = 0; i < 3; ++i) {
    mines[i] = launch(60 + i, kProjectileMine, 10.6f + 0.6f * i, 0.0f, 10.5f, 2, nullptr);
    projectile_set_state(mines[i], 5);
    ASSERT_EQ(mines[i]->state, 5);
  }
  projectile_set_state(mines[0], 7);
  EXPECT_EQ(mines[0]->damage, 2);
  EXPECT_EQ(mines[1]->state, 5);
  // The first one's explosion ends: the next lies within its radius.
  for (int32_t i = 0; i < 5 && mines[0]->state == 7; ++i) projectile_update(mines[0]);
  EXPECT_EQ(mines[0]->state, 0);
  EXPECT_EQ(mines[1]->state, 7);
  EXPECT_EQ(mines[2]->state, 5);
  for (int32_t i = 0; i < 5 && mines[1]->state == 7; ++i) projectile_update(mines[1]);
  EXPECT_EQ(mines[2]->state, 7);
}

TEST_F(ProjectileTest, AMineReachingTheGroundLiesAndOthersExplode) {
  Projectile* mine = launch(60, kProjectileMine, 10.5f, 0.01f, 10.5f, 2, nullptr);
  mine->hit_mask = 0;
  projectile_update(mine);
  EXPECT_EQ(mine->state, 5);
  EXPECT_EQ(mine->speed, 0.0f);
  Projectile* shot = launch(61, 12, 12.5f, 0.01f, 12.5f, 2, nullptr);
  shot->hit_mask = 0;
  projectile_update(shot);
  EXPECT_EQ(shot->state, 7);
  EXPECT_EQ(shot->explosion_type, 1);
  // No ground contact on level 18.
  session.current_level = 18;
  Projectile* high = launch(62, 12, 14.5f, 0.01f, 14.5f, 2, nullptr);
  high->hit_mask = 0;
  projectile_update(high);
  EXPECT_EQ(high->state, 2);
}

struct DeliveryRow {
  uint32_t kind;
  uint8_t terrain;  // cell flags terrain type bits
  bool kept;
};

TEST_F(ProjectileTest, DeliveryIsLostOffPlainCellsExceptFuelTanks) {
  const DeliveryRow rows[] = {
      {0x1, 0x00, true}, {0x1, 0x20, false}, {0x40000000, 0x20, true}, {0x1, 0x60, false}};
  for (const DeliveryRow& r : rows) {
    reset_all();
    world_cell(10, 10)->flags = r.terrain;
    Projectile* c = &projectile_pool[60];
    ZtMatrixTranslate(c->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
    c->kind = kProjectileCarried;
    c->carried_kind = r.kind;
    c->carried_index = -1;
    c->handlers.set_mode(c, 1, 7);
    c->handlers.update(c);
    int32_t lying = 0;
    for (Collectable& k : collectable_pool) lying += k.state == kCollectableLying && k.kind == r.kind;
    EXPECT_EQ(lying, r.kept ? 1 : 0) << std::hex << r.kind << " " << int(r.terrain);
  }
}

TEST_F(ProjectileTest, AFragmentShowsAllOrOnePolygon) {
  static int32_t dummy_polygons[3];
  void* list[kFragmentListSize + 1] = {&dummy_polygons[0], &dummy_polygons[1], &dummy_polygons[2]};
  Projectile* p = &projectile_pool[45];
  p->kind = kProjectileFragment;
  p->polygon_list = list;
  p->polygon_index = 1;
  // Without a model nothing is set up.
  EXPECT_EQ(projectile_pre_render(p, 0), 1);
  // An index whose slot is empty shows the list's first polygon; an empty
  // list frees the fragment.
  void* empty[kFragmentListSize + 1] = {};
  p->polygon_list = empty;
  p->polygon_index = 4;
  ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
  p->handlers.set_mode(p, 0, 1);
  EXPECT_EQ(p->state, 0);
}

void* collected[kFragmentListSize + 1];
ZtPolygon* collect(ZtPolygon* polygon) {
  for (void*& e : collected)
    if (!e) {
      e = polygon;
      break;
    }
  return polygon;
}

// While drawn, a fragment's model draws through the fragment callback from
// the whole list (index -1) or a one-polygon list; afterwards the model is
// as it was.
TEST_F(ProjectileTest, AFragmentDrawsItsListOrOnePolygon) {
  ZtClump* model = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  for (int32_t i = 0; i < 4; ++i) ZtBuildVertex(static_cast<float>(i & 1), static_cast<float>(i >> 1), 0.0f);
  ZtBuildTriangle(1, 2, 3);
  ZtBuildTriangle(2, 4, 3);
  ZtClumpEnd(&model);
  ZtModelEnd();
  ASSERT_NE(model, nullptr);
  for (void*& e : collected) e = nullptr;
  ZtClumpForAllPolygons(model, collect);
  ASSERT_NE(collected[1], nullptr);
  ModelTable table{{model, model, model}};
  ZtClumpSetUserData(model, 77);
  Projectile* p = &projectile_pool[45];
  p->kind = kProjectileFragment;
  p->models = &table;
  p->polygon_list = collected;
  for (int32_t index : {-1, 1}) {
    p->polygon_index = index;
    EXPECT_EQ(projectile_pre_render(p, 0), 1);
    EXPECT_EQ(ZtClumpGetRenderCallback(model), projectile_fragment_draw);
    void** shown = reinterpret_cast<void**>(ZtClumpGetUserData(model));
    if (index < 0) {
      EXPECT_EQ(shown, collected);
    } else {
      ASSERT_EQ(shown, projectile_type.single_polygon);
      EXPECT_EQ(shown[0], collected[1]);
      EXPECT_EQ(shown[1], nullptr);
    }
    projectile_post_render(p);
    EXPECT_EQ(ZtClumpGetRenderCallback(model), nullptr);
    EXPECT_EQ(ZtClumpGetUserData(model), 77);
  }
  p->models = nullptr;
  ZtClumpDestroy(model);
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

TEST_F(ProjectileTest, MessageFieldOrderPutsKindSecond) {
  session.net_game = 1;
  session.host = 1;
  Projectile* p = &projectile_pool[7];
  p->state = 4;
  p->mode = 1;
  p->kind = 14;
  p->explosion_type = 2;
  p->owner = &player_pool[3];
  p->hit_mask = 0x01020304;
  p->damage = 9;
  projectile_net_send(p, 0, 0, 0, 0, 0x2 | 0x4 | 0x10 | 0x100 | 0x800);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& m = sent[0];
  const std::vector<uint8_t> want = {0x16, 0x09, 0, 0,  // mask 0x916
                                     4,    1,           // state, mode
                                     14,   2,           // kind, explosion type
                                     3,    0,           // owner: index 3, class 0
                                     4,    3, 2, 1,     // hit mask
                                     9};                // damage
  ASSERT_EQ(m.size(), 10 + want.size());
  EXPECT_EQ(m[3], 2);
  EXPECT_EQ(m[4], 7);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 10, m.end()), want);
}

TEST_F(ProjectileTest, BadMessagesAreDropped) {
  session.net_game = 1;
  session.host = 1;
  Projectile* p = &projectile_pool[7];
  p->kind = 13;
  p->carried_index = 90;  // beyond the collectable pool
  projectile_net_send(p, 0, 0, 0, 0, 0x1);
  std::vector<uint8_t> m = sent[0];
  session.host = 0;
  p->kind = 5;
  projectile_net_recv(m.data() + 6, 0, 124);  // no record 124
  EXPECT_EQ(p->kind, 5);
  std::vector<uint8_t> shorter(m.begin(), m.end() - 3);
  shorter[0] = static_cast<uint8_t>(shorter.size());
  shorter.resize(m.size() + 8, 0xEE);
  projectile_net_recv(shorter.data() + 6, 0, 7);
  EXPECT_EQ(p->kind, 5);
  projectile_net_recv(m.data() + 6, 0, 7);
  EXPECT_EQ(p->kind, 13);
  EXPECT_EQ(p->carried_index, -1);
}

TEST_F(ProjectileTest, PackUnpackPack) {
  session.net_game = 1;
  session.host = 1;
  Projectile* p = &projectile_pool[9];
  p->state = 6;
  p->mode = 0;
  p->kind = 19;
  p->owner = &player_pool[2];
  p->target = &worker_pool[4];
  p->hit_mask = 0xBD57F7;
  p->carried_kind = 0x800000;
  p->carried_index = -1;
  p->life = 12.5f;
  p->spin_rate = 90.0f;
  p->damage = 100;
  p->fall_speed = 0.25f;
  p->spin = 30.0f;
  // The rope an in-use rope piece, as a received rope must be.
  Structure* rope = &structure_pool[7];
  rope->type = kTypeBuilding;
  rope->model_number = 28;
  rope->state = kStructureActive;
  p->rope = rope;
  p->lay_position = {1, 2, 3};
  p->lay_heading = 45.0f;
  p->velocity = {0.5f, 0, -0.5f};
  projectile_net_send(p, 0, 0, 0, 0x12, 0x1);
  const std::vector<uint8_t> first = sent[0];
  session.host = 0;
  projectile_reset(p);
  p->rope = nullptr;
  p->velocity = {};
  projectile_net_recv(first.data() + 6, 0, 9);
  EXPECT_EQ(p->carried_index, -1);
  EXPECT_EQ(p->target, &worker_pool[4]);
  EXPECT_EQ(p->rope, obj_from_index(kTypeBridge, 7));
  session.host = 1;
  sent.clear();
  projectile_net_send(p, 0, 0, 0, 0x12, 0x1);
  EXPECT_EQ(sent[0], first);
}

std::vector<uint8_t> save_all() {
  std::vector<uint8_t> bytes;
  for (Projectile& p : projectile_pool) {
    const std::vector<uint8_t> one = saved_record_bytes(projectile_serialize, &p);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

TEST_F(ProjectileTest, SaveLoadSaveIsIdenticalWithTheKindTails) {
  Projectile* bridge = launch(60, kProjectileCarried, 10.5f, 1.0f, 10.5f, 2, &player_pool[0]);
  bridge->carried_kind = 0x800000;
  projectile_set_mode(bridge, 1, 2);
  bridge->lay_start = 77.0f;
  bridge->rope = obj_from_index(kTypeBridge, 2);
  Projectile* back = launch(61, kProjectileReturning, 11.5f, 1.0f, 10.5f, 6, &player_pool[0]);
  back->acceleration = {0.1f, 0.2f, 0.3f};
  Projectile* plain = launch(62, 12, 12.5f, 1.0f, 10.5f, 1, &player_pool[0]);
  plain->struck_object = &worker_pool[1];
  const std::vector<uint8_t> first = save_all();
  EXPECT_EQ(first.size(), static_cast<size_t>(kProjectilePoolSize * (kObjectLinksBlockSize + 69) + 24 + 36));
  reset_all();
  size_t at = 0;
  for (Projectile& p : projectile_pool) {
    const size_t n = kObjectLinksBlockSize + 69 + (&p == bridge ? 24 : &p == back ? 36 : 0);
    saved_record_read(projectile_serialize, &p, std::vector<uint8_t>(first.begin() + at, first.begin() + at + n));
    at += n;
  }
  EXPECT_EQ(bridge->lay_start, 77.0f);
  EXPECT_EQ(bridge->handlers.update, projectile_carrier_update);
  EXPECT_EQ(plain->models, projectile_kind_models(plain));
  EXPECT_EQ(plain->struck_object, &worker_pool[1]);
  EXPECT_EQ(back->acceleration.z, 0.3f);
  EXPECT_EQ(save_all(), first);
}

// A carrier laying a bridge piece (state 3) whose rope names no in-use rope
// structure has nothing to lay at: its next update frees it with the pickup
// it carries, on every machine, instead of drawing or finishing a laying.
class CarrierRopeTest : public ProjectileTest {
 protected:
  void TearDown() override {
    session.current_level = saved_level_;
    ProjectileTest::TearDown();
  }
  // A bridge carrier in state 3 at (10.5, 1, 10.5) carrying pickup record
  // 6 (carried), its laying begun now.
  Projectile* laying(GameObject* rope) {
    saved_level_ = session.current_level;
    session.current_level = 3;  // world 2
    Collectable* item = &collectable_pool[6];
    place(item, 10.5f, 1.0f, 10.5f, 5);
    Projectile* p = &projectile_pool[60];
    ZtMatrixTranslate(p->frame, 10.5f, 1.0f, 10.5f, kZtCombineReplace);
    p->kind = kProjectileCarried;
    p->carried_kind = 0x800000;
    p->carried_index = 6;
    p->owner = &player_pool[0];
    projectile_set_mode(p, 1, 2);
    p->rope = rope;
    p->lay_position = {10.5f, 1.0f, 10.5f};
    projectile_set_state(p, 3);
    return p;
  }
  // A structure record of a type and model in a state, placed in the cell
  // next to the carrier's.
  static Structure* structure(int32_t index, uint32_t type, int32_t model, int32_t state) {
    Structure* s = &structure_pool[index];
    s->type = type;
    s->model_number = model;
    s->box_min = {11.5f, 0.3f, 10.5f};
    s->box_max.y = 0.0f;
    structure_state_set(s, kStructureActive);
    if (state != kStructureActive) {
      structure_state_set(s, kStructureCollapsing);
      structure_state_set(s, state);
    }
    return s;
  }
  int32_t saved_level_ = -1;
};

TEST_F(CarrierRopeTest, OnlyAnInUseRopeStructureIsARope) {
  for (int32_t model : {28, 29, 54, 55}) {
    EXPECT_TRUE(bridge_rope_in_use(structure(5, kTypeBuilding, model, kStructureActive))) << model;
    EXPECT_TRUE(bridge_rope_in_use(structure(5, kTypeBuilding, model, kStructureRubble))) << model;
    structure_state_set(&structure_pool[5], kStructureFree);
    EXPECT_FALSE(bridge_rope_in_use(&structure_pool[5])) << model;
  }
  EXPECT_FALSE(bridge_rope_in_use(structure(5, kTypeBuilding, 10, kStructureActive)));
  EXPECT_FALSE(bridge_rope_in_use(structure(6, kTypeBridge, 29, kStructureActive)));
  EXPECT_FALSE(bridge_rope_in_use(nullptr));
  // A record of another pool that carries the building bit (as a save can
  // give it) is no structure.
  GameObject* w = &worker_pool[2];
  const uint32_t type = w->type;
  obj_own_words(w)[0] = 1;   // where a structure keeps its state
  obj_own_words(w)[1] = 29;  // and its model number
  w->type = kTypeBuilding;
  EXPECT_FALSE(bridge_rope_in_use(w));
  w->type = type;
  obj_own_words(w)[0] = obj_own_words(w)[1] = 0;
}

TEST_F(CarrierRopeTest, ALayingCarrierWithoutARopeIsFreedWithItsPickup) {
  struct Row {
    const char* what;
    GameObject* (*rope)();
  } rows[] = {
      {"none", [] { return static_cast<GameObject*>(nullptr); }},
      {"a building that is no rope", [] { return static_cast<GameObject*>(structure(5, kTypeBuilding, 10, 1)); }},
      {"a free rope record", [] {
         Structure* s = structure(5, kTypeBuilding, 29, 1);
         structure_state_set(s, kStructureFree);
         return static_cast<GameObject*>(s);
       }},
      {"a worker", [] { return static_cast<GameObject*>(&worker_pool[0]); }},
  };
  for (const Row& r : rows) {
    Projectile* p = laying(r.rope());
    ASSERT_EQ(p->state, 3) << r.what;
    p->handlers.update(p);
    EXPECT_EQ(p->state, 0) << r.what;
    EXPECT_EQ(collectable_pool[6].state, 0) << r.what;
  }
  // A rope piece in rubble: the laying goes on, wearing the piece.
  Structure* rope = structure(5, kTypeBuilding, 29, kStructureRubble);
  Projectile* p = laying(rope);
  p->handlers.update(p);
  EXPECT_EQ(p->state, 3);
  EXPECT_EQ(p->rope, rope);
  EXPECT_EQ(p->models, bridge_lay_model(p, rope));
  EXPECT_EQ(collectable_pool[6].state, 5);
}

// A client that receives a laying carrier whose rope byte is 255 frees it on
// its next update (before, it laid at a null anchor).
TEST_F(CarrierRopeTest, AClientsCarrierLayingAtNoRopeIsFreed) {
  session.net_game = 1;
  session.host = 1;
  Projectile* p = laying(nullptr);
  sent.clear();
  projectile_net_send(p, 1, 3, 0, 0x12, 0x1000 | 0x20);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t> m = sent[0];
  session.host = 0;
  projectile_reset(p);
  projectile_set_mode(p, 1, 0);
  projectile_net_recv(m.data() + 6, m[5], m[4]);
  ASSERT_EQ(p->state, 3);
  EXPECT_EQ(p->rope, nullptr);
  p->handlers.update(p);
  EXPECT_EQ(p->state, 0);
}

// A received rope byte must name an in-use rope structure: a house or a
// free rope record makes the message bad, and the record stays as it was;
// a rope piece is taken.
TEST_F(CarrierRopeTest, AReceivedRopeThatNamesNoRopeDropsTheMessage) {
  session.net_game = 1;
  Structure* rope = structure(5, kTypeBuilding, 55, kStructureActive);
  Structure* house = structure(7, kTypeBuilding, 10, kStructureActive);
  Structure* gone = structure(9, kTypeBuilding, 28, kStructureFree);
  struct Row {
    Structure* named;
    bool taken;
  } rows[] = {{rope, true}, {house, false}, {gone, false}};
  for (const Row& row : rows) {
    session.host = 1;
    Projectile* p = laying(row.named);
    sent.clear();
    projectile_net_send(p, 0, 0, 0, 0, 0x1000);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> m = sent[0];
    session.host = 0;
    p->rope = nullptr;
    const int32_t dropped = net_bad_messages;
    projectile_net_recv(m.data() + 6, m[5], m[4]);
    EXPECT_EQ(net_bad_messages, dropped + (row.taken ? 0 : 1)) << row.named->model_number;
    EXPECT_EQ(p->rope, row.taken ? row.named : nullptr) << row.named->model_number;
  }
}

// The structures are read after the projectiles: once all is read, a saved
// rope that names no in-use rope structure reads as none.
TEST_F(CarrierRopeTest, ASavedRopeThatNamesNoRopeReadsAsNone) {
  Structure* rope = structure(5, kTypeBuilding, 55, kStructureActive);
  Structure* house = structure(7, kTypeBuilding, 10, kStructureActive);
  Projectile* good = laying(rope);
  Projectile* bad = &projectile_pool[61];
  bad->kind = kProjectileCarried;
  bad->carried_kind = 0x800000;
  bad->rope = house;
  Projectile* odd = &projectile_pool[62];
  odd->rope = &worker_pool[1];
  projectile_ropes_after_load();
  EXPECT_EQ(good->rope, rope);
  EXPECT_EQ(bad->rope, nullptr);
  EXPECT_EQ(odd->rope, nullptr);
}

}  // namespace
