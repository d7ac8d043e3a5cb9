// Player weapons, carried items and the mode switch.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/camera_modes.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

// Tests firing, item use, dropping and mode switching by replacing the handler that starts a
// projectile with one that only records the call. The fixture installs that recorder on the whole
// projectile pool, clears the counters and the ready time, and places player 0's craft on flat
// ground. A test then sets ammunition, items or craft state, calls the player function, and reads
// the recorded mode, argument and projectile by launch order. Since these records are globals, a
// test that fires repeatedly in a loop must reset them itself.
int32_t launches = 0;
int32_t launch_mode[64], launch_argument[64];
Projectile* launched[64];

// Stands in for the projectile type: a launched projectile takes its slot.
void projectile_launch(GameObject* o, int32_t mode, int32_t argument) {
  // The count goes on past 64 while the arrays stop there, so an excess of launches still fails a
  // count check without writing out of bounds.
  Projectile* p = static_cast<Projectile*>(o);
  if (launches < 64) {
    launch_mode[launches] = mode;
    launch_argument[launches] = argument;
    launched[launches] = p;
  }
  ++launches;
  // State 0 marks a free slot, so a nonzero state keeps the next shot from reusing this record.
  p->state = 4;
}

int32_t drone_modes[8], drone_count = 0;
void drone_set_mode(GameObject*, int32_t mode, int32_t argument) {
  // Only calls with argument 12 are recorded, so a drone started with a different argument shows
  // up as a missing entry in the count.
  if (argument == 12 && drone_count < 8) drone_modes[drone_count++] = mode;
}

class WeaponsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    launches = 0;
    drone_count = 0;
    // A ready time left by an earlier test could refuse the first shot.
    fire_ready_time = 0.0;
    for (Projectile& p : projectile_pool) p.handlers.set_mode = projectile_launch;
    craft_ = craft_at(0, 10, 1, 10);
    // The craft's speed is part of the expected shot speeds: weapon 3 without a target leaves at
    // 0.05 + 0.3 = 0.35.
    craft_->speed = 0.05f;
  }
  PlayerCraft* craft_ = nullptr;
};

// One expected shot: `weapon` and `state` are set on the craft before firing, `launch` is the
// argument the launch handler must receive, and the rest is read from the projectile.
struct WeaponRow {
  int32_t weapon;
  int32_t state;
  int32_t kind;
  float speed;
  float life;  // 0: not set by the weapon
  int32_t damage;
  float spin, spin_rate;
  int32_t launch;
};

TEST_F(WeaponsTest, EachWeaponsShot) {
  // Weapons 0 and 5 appear twice because the craft's state changes their shot: weapon 5 gives kind
  // 16 at speed 0.35 in state 2, but kind 17 at 0.15 with spin 30 in state 1.
  const WeaponRow rows[] = {
      {0, 2, 10, 0.35f, 0, 4, 0, 0, 1},     {0, 1, 11, 0.15f, 0, 15, 30, 0, 1},
      {1, 2, 12, 0.2f, 8, 20, 0, 90, 1},    {2, 2, 13, 0.25f, 50, 30, 30, 0, 1},
      {3, 2, 14, 0.35f, 240, 75, 0, 0, 1},  {4, 2, 15, 0.35f, 48, 20, 0, 0, 1},
      {5, 2, 16, 0.35f, 16, 10, 0, 0, 1},   {5, 1, 17, 0.15f, 16, 30, 30, 0, 1},
      {6, 2, 18, 0.15f, 32, 100, 30, 0, 1}, {7, 2, 20, 0.15f, 0, 100, 0, 0, 2},
      {8, 2, 19, 0.35f, 180, 100, 0, 90, 6},
  };
  for (const WeaponRow& r : rows) {
    // Frees the slot taken by the previous row and zeroes the fields a weapon may leave alone, so
    // that an expected 0 really means "not set" and not a leftover.
    for (Projectile& p : projectile_pool) {
      p.state = 0;
      p.life = 0;
      p.spin = p.spin_rate = 0;
    }
    craft_->state = r.state;
    craft_->selected_weapon = r.weapon;
    craft_->items->ammunition[r.weapon] = 5;
    craft_->target = nullptr;
    // Without this the interval started by the previous row's shot would refuse this one.
    fire_ready_time = 0.0;
    launches = 0;
    player_fire(0);
    ASSERT_EQ(launches, 1) << r.weapon;
    Projectile* p = launched[0];
    EXPECT_GE(p - projectile_pool, 60);  // the player's run of the pool
    EXPECT_EQ(p->kind, r.kind) << r.weapon;
    EXPECT_NEAR(p->speed, r.speed, 1e-6f) << r.weapon;
    EXPECT_EQ(p->life, r.life) << r.weapon;
    EXPECT_EQ(p->damage, r.damage) << r.weapon;
    EXPECT_EQ(p->spin, r.spin) << r.weapon;
    EXPECT_EQ(p->spin_rate, r.spin_rate) << r.weapon;
    EXPECT_EQ(launch_mode[0], 0);
    EXPECT_EQ(launch_argument[0], r.launch) << r.weapon;
    EXPECT_EQ(p->owner, craft_);
    // Weapons 0 and 5 fire without using ammunition, so their count stays at 5; the others go from
    // 5 to 4.
    const bool uses = r.weapon != 0 && r.weapon != 5;
    EXPECT_EQ(craft_->items->ammunition[r.weapon], uses ? 4 : 5) << r.weapon;
  }
}

TEST_F(WeaponsTest, MineIsDroppedBehindWithoutFrameBits) {
  craft_->selected_weapon = 7;
  craft_->items->ammunition[7] = 1;
  player_fire(0);
  ASSERT_EQ(launches, 1);
  Projectile* p = launched[0];
  // Clearing 0x380 takes bits 7 to 9 out of the mask, leaving 0xBD5477.
  EXPECT_EQ(p->hit_mask, 0xBD57F7u & ~0x380u);
  // The craft stands at z 10, so the mine starts a quarter unit behind it, with its forward row
  // turned towards -z.
  EXPECT_NEAR(p->frame->pos[2], 10.0f - 0.25f, 1e-5f);
  EXPECT_NEAR(p->frame->at[2], -1.0f, 1e-5f);
}

TEST_F(WeaponsTest, GroundRecoilRaisesGunPitch) {
  craft_->state = 1;
  craft_->pitch_value = 0.0f;
  craft_->selected_weapon = 6;
  craft_->items->ammunition[6] = 3;
  player_fire(0);
  EXPECT_FLOAT_EQ(craft_->pitch_value, 0.2f);
  fire_ready_time = 0.0;
  craft_->selected_weapon = 0;
  player_fire(0);
  // Recoil adds up: 0.2 from weapon 6, then 0.05 from the gun.
  EXPECT_FLOAT_EQ(craft_->pitch_value, 0.25f);
}

TEST_F(WeaponsTest, HomingWithAndWithoutTarget) {
  craft_->selected_weapon = 3;
  craft_->items->ammunition[3] = 3;
  craft_->target = &human_pool[0];
  player_fire(0);
  EXPECT_EQ(launch_argument[0], 4);
  EXPECT_EQ(launched[0]->target, &human_pool[0]);
  // With a target the missile starts at the craft's own speed, 0.05, with nothing added; the
  // launch argument 4 instead of 1 tells the two cases apart.
  EXPECT_FLOAT_EQ(launched[0]->speed, 0.05f);
  EXPECT_EQ(view_followed_projectile, launched[0]);
  fire_ready_time = 0.0;
  craft_->target = nullptr;
  craft_->speed = 0.4f;
  player_fire(0);
  EXPECT_EQ(launch_argument[1], 1);
  EXPECT_FLOAT_EQ(launched[1]->speed, 0.5f);  // 0.4 + 0.3 capped
}

TEST_F(WeaponsTest, LastRoundSelectsTheGunAndDropsTheLock) {
  craft_->selected_weapon = 3;
  craft_->items->ammunition[3] = 1;
  craft_->target = &human_pool[0];
  player_fire(0);
  EXPECT_EQ(craft_->items->ammunition[3], 0);
  EXPECT_EQ(craft_->selected_weapon, 0);
  EXPECT_EQ(craft_->target, nullptr);
}

TEST_F(WeaponsTest, FireReadyTimeAndStaleness) {
  // A refused shot must not push the ready time back: set to clock + 4, it is 3 ahead once the
  // clock has moved by 1.
  craft_->selected_weapon = 2;  // interval 4
  craft_->items->ammunition[2] = 10;
  player_fire(0);
  EXPECT_EQ(launches, 1);
  EXPECT_DOUBLE_EQ(fire_ready_time, game_clock.clock + 4.0);
  game_clock.clock += 1.0;
  player_fire(0);  // refused: nothing changes
  EXPECT_EQ(launches, 1);
  EXPECT_DOUBLE_EQ(fire_ready_time, game_clock.clock + 3.0);
  // A loaded game set the clock back: a ready time 60 or more ahead is stale.
  fire_ready_time = game_clock.clock + 60.0;
  player_fire(0);
  EXPECT_EQ(launches, 2);
  // Just under the limit of 60 the ready time still counts, so the shot is refused.
  fire_ready_time = game_clock.clock + 59.0;
  player_fire(0);
  EXPECT_EQ(launches, 2);
}

TEST_F(WeaponsTest, ModeSwitchTimeHoldsFire) {
  craft_->selected_weapon = 2;
  craft_->items->ammunition[2] = 10;
  craft_->freeze_time = static_cast<float>(game_clock.clock) + 5.0f;
  player_fire(0);
  EXPECT_EQ(launches, 0);
  // The held shot still starts the weapon's interval of 4, although nothing is launched.
  EXPECT_DOUBLE_EQ(fire_ready_time, game_clock.clock + 4.0);
}

// Direction 0 steps upwards and 1 downwards, both wrapping: from 2 past the empty slots to 7, on
// round to 0, then back down to 7. With every slot empty the selection stays put.
TEST_F(WeaponsTest, ItemSelectStepSkipsEmptySlots) {
  craft_->selected_item = 2;
  item_select_step(0, 0);
  EXPECT_EQ(craft_->selected_item, 2);  // every count 0
  craft_->items->slot_counts[7] = 1;
  craft_->items->slot_counts[0] = 1;
  item_select_step(0, 0);
  EXPECT_EQ(craft_->selected_item, 7);
  item_select_step(0, 0);
  EXPECT_EQ(craft_->selected_item, 0);
  item_select_step(0, 1);
  EXPECT_EQ(craft_->selected_item, 7);
}

// Carried objects are used last in, first out: of the two held, the one at pool index 8 goes, and
// the projectile carries it as a kind and a pool index, not a pointer.
TEST_F(WeaponsTest, UseItemLaunchesTheLastCarriedObject) {
  Collectable* a = &collectable_pool[3];
  Collectable* b = &collectable_pool[8];
  craft_->items->slot_counts[1] = 2;
  craft_->items->held[kItemSlotFirst[1]] = a;
  craft_->items->held[kItemSlotFirst[1] + 1] = b;
  craft_->selected_item = 1;
  player_use_item(0);
  ASSERT_EQ(launches, 1);
  EXPECT_EQ(launched[0]->kind, kProjectileKindCarrier);
  EXPECT_EQ(launched[0]->carried_kind, 0x20000u);
  EXPECT_EQ(launched[0]->carried_index, 8);
  EXPECT_EQ(launch_mode[0], 1);
  EXPECT_EQ(launch_argument[0], 2);
  EXPECT_EQ(craft_->items->slot_counts[1], 1);
}

// Kinds 0, 1 and 2 start in modes 0, 1 and 4. Using an item takes the last drone held, while
// dropping releases the remaining two from the first upwards.
TEST_F(WeaponsTest, DronesStartByTheirKind) {
  for (int32_t k = 0; k < 3; ++k) {
    Human* h = &human_pool[k];
    h->kind = static_cast<uint8_t>(k);
    h->handlers.set_mode = drone_set_mode;
    craft_->items->held[kItemSlotFirst[3] + k] = h;
  }
  craft_->items->slot_counts[3] = 3;
  craft_->selected_item = 3;
  player_use_item(0);
  ASSERT_EQ(drone_count, 1);
  EXPECT_EQ(drone_modes[0], 4);  // the third drone, kind 2
  const float dx = human_pool[2].frame->pos[0] - 10.0f;
  EXPECT_LE(std::fabs(dx), 0.15f);
  EXPECT_EQ(craft_->items->slot_counts[3], 2);
  player_drop_items(0);
  ASSERT_EQ(drone_count, 3);
  EXPECT_EQ(drone_modes[1], 0);
  EXPECT_EQ(drone_modes[2], 1);
  EXPECT_EQ(craft_->items->slot_counts[3], 0);
}

TEST_F(WeaponsTest, DropOrderAndTheWeaponsPickup) {
  // Only the gun: no weapons pickup.
  player_drop_items(0);
  EXPECT_EQ(launches, 0);
  // Each round stocks the craft afresh, since a drop empties it; ammunition for either weapon
  // alone must be enough to produce the weapons pickup.
  for (int32_t ammo : {1, 9}) {
    launches = 0;
    for (Projectile& p : projectile_pool) p.state = 0;
    craft_->items->ammunition[ammo] = 4;
    craft_->items->slot_counts[0] = 1;
    craft_->items->held[kItemSlotFirst[0]] = &collectable_pool[1];
    craft_->items->slot_counts[7] = 2;
    craft_->items->held[kItemSlotFirst[7]] = &collectable_pool[2];
    craft_->items->held[kItemSlotFirst[7] + 1] = &collectable_pool[4];
    craft_->items->slot_counts[9] = 1;
    // Slot 9's object is expected to travel under its own record's kind, so the test sets one
    // here.
    collectable_pool[5].kind = 0x400;
    craft_->items->held[kItemSlotFirst[9]] = &collectable_pool[5];
    craft_->selected_weapon = ammo;
    player_drop_items(0);
    // Five launches in a fixed order: the weapons pickup, one object from slot 0, two from slot 7
    // in held order, and one from slot 9. The pickup stands for no pool record, hence its index of
    // -1.
    ASSERT_EQ(launches, 5) << ammo;
    EXPECT_EQ(launched[0]->carried_kind, kDropWeapons);
    EXPECT_EQ(launched[0]->carried_index, -1);
    EXPECT_EQ(launched[1]->carried_kind, 0x10000u);
    EXPECT_EQ(launched[2]->carried_kind, 0x4000000u);
    EXPECT_EQ(launched[2]->carried_index, 2);
    EXPECT_EQ(launched[3]->carried_index, 4);
    EXPECT_EQ(launched[4]->carried_kind, 0x400u);
    EXPECT_EQ(craft_->items->ammunition[ammo], 0);
    EXPECT_EQ(craft_->selected_weapon, 0);
    for (int16_t c : craft_->items->slot_counts) EXPECT_EQ(c, 0);
  }
}

// Mode 0 leads to state 3 and mode 1 to state 2. Too little fuel refuses the switch to mode 0, and
// level 18 refuses mode 1 while still allowing mode 0.
TEST_F(WeaponsTest, ModeSwitchRules) {
  craft_->items->fuel = 0.001f;
  EXPECT_FALSE(player_switch_mode(0, 0));
  craft_->items->fuel = 0.5f;
  session.current_level = 18;
  EXPECT_FALSE(player_switch_mode(1, 0));
  EXPECT_TRUE(player_switch_mode(0, 0));
  EXPECT_EQ(craft_->state, 3);
  session.current_level = 0;
  EXPECT_TRUE(player_switch_mode(1, 0));
  EXPECT_EQ(craft_->state, 2);
  PlayerCraft* other = craft_at(1, 20, 1, 20);
  // True here does not mean a switch took place: the call succeeds but leaves the other craft's
  // state as it was.
  EXPECT_TRUE(player_switch_mode(0, 1));
  EXPECT_EQ(other->state, 2);  // another player's craft: nothing done
}

TEST(ProjectileRun, RunLengthsByPlayerCount) {
  // The 64 slots from index 60 are shared out evenly, rounded down: three players get 21 each, so
  // the last one's run is 102 up to but not including 123.
  const int32_t n[8] = {64, 32, 21, 16, 12, 10, 9, 8};
  session.net_game = 1;
  for (int32_t count = 1; count <= 8; ++count) {
    session.player_count = count;
    int32_t first = 0, end = 0;
    projectile_run(count - 1, &first, &end);
    EXPECT_EQ(first, 60 + n[count - 1] * (count - 1));
    EXPECT_EQ(end - first, n[count - 1]);
    EXPECT_LE(end, 124);
  }
  // This test has no fixture to restore the session, so it puts back single-player values for
  // whatever runs next.
  session.net_game = 0;
  session.player_count = 1;
}

}  // namespace
