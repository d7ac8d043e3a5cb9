// Pickups taken by a craft: each kind's effect and condition, the pockets,
// the not-before time, the reappearing copy, the announcement's tint, and
// the lures that pull and push creatures.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/lizard.h"
#include "game/creatures/spider.h"
#include "game/creatures/worker.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

// Calls collectable_pickup_test and collectable_lure_notify directly on pool records in a flat
// world and checks the fields they change. The fixture stands craft 0 at (20.5, 20.5), and item()
// lays pickups on that same spot by default, so one call takes a pickup unless some condition
// refuses it. A taken pickup ends free, carried in a pocket or waiting to reappear, and a refused
// one stays lying. Set-mode and set-state calls on creatures and people are seen through the trace
// hook, which appends them to a shared list that the lure tests search afterwards.
struct Event {
  GameObject* object;
  int32_t event, value, argument;
};
std::vector<Event> events;
// Appends and drops nothing, so a test that makes a second call and wants just its events has to
// clear the list in between.
void trace(GameObject* o, int32_t event, int32_t value, int32_t argument) {
  events.push_back({o, event, value, argument});
}
// The last set_mode of an object, or none (value -1).
Event last_mode(GameObject* o) {
  // The index is tested before it is decremented, so it runs from size - 1 down to 0 and an empty
  // list skips the loop. With an unsigned index, a condition of i >= 0 would not end it.
  for (size_t i = events.size(); i-- > 0;)
    if (events[i].object == o && events[i].event == kObjEventSetMode) return events[i];
  return {o, -1, -1, -1};
}

class PickupTakeTest : public WorldTest {
 protected:
  // The base set-up comes first because the ground and the craft are placed in the world it
  // prepares.
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    events.clear();
    obj_event_trace = trace;
    craft_ = craft_at(0, 20.5f, 0.0f, 20.5f);
    craft_->state = kCraftGround;
    // Health and fuel start below full, as a full craft refuses repair and fuel pickups.
    craft_->health = 50.0f;
    craft_->items->fuel = 0.5f;
    craft_->selected_weapon = 0;
    // A non-null target lets a test tell a pickup that clears the target from one that keeps it.
    craft_->target = &player_pool[1];
    tint_kind = 0;
  }
  // The hook and the session flags are globals that would carry over into the next test. The hook
  // goes before the base tear-down, so nothing done there is recorded.
  void TearDown() override {
    obj_event_trace = nullptr;
    session.net_game = 0;
    session.host = 0;
    WorldTest::TearDown();
  }
  // A lying pickup of a kind at the craft (or at x, z).
  Collectable* item(uint32_t kind, float time_out = -1.0f, float x = 20.5f, float z = 20.5f) {
    Collectable* c = static_cast<Collectable*>(collectable_alloc());
    c->kind = kind;
    c->spent = 1;
    c->time_out = time_out;
    place(c, x, 0.0f, z, kCollectableLying);
    return c;
  }
  PlayerCraft* craft_ = nullptr;
};

// Each row starts from 3 rounds, so the check tells adding from overwriting: kind 0x1 must give 3
// + 50 = 53.
TEST_F(PickupTakeTest, AmmunitionRowsAddRoundsAndSelect) {
  struct Row {
    uint32_t kind;
    int32_t weapon, rounds;
    bool selects, keeps_target;
  } rows[] = {
      {0x1, 1, 50, true, false},  {0x2, 2, 30, true, false},  {0x8, 3, 2, false, true},
      {0x4, 4, 10, true, true},   {0x10, 5, 100, true, false}, {0x20, 6, 10, true, false},
      {0x40, 7, 10, true, false}, {0x80, 8, 1, true, false},  {0x100, 9, 1, false, true},
  };
  for (const Row& r : rows) {
    // Reset for each row because a selection outlives the pickup. Otherwise row 0x8, which selects
    // nothing, would find weapon 2 left by row 0x2 where 0 is expected.
    craft_->selected_weapon = 0;
    craft_->target = &player_pool[1];
    craft_->items->ammunition[r.weapon] = 3;
    Collectable* c = item(r.kind);
    collectable_pickup_test(c);
    // An ammunition pickup is used up on the spot, so its record goes back to the pool and is not
    // carried.
    EXPECT_EQ(c->state, kCollectableFree) << r.kind;
    EXPECT_EQ(craft_->items->ammunition[r.weapon], 3 + r.rounds) << r.kind;
    EXPECT_EQ(craft_->selected_weapon, r.selects ? r.weapon : 0) << r.kind;
    EXPECT_EQ(craft_->target, r.keeps_target ? &player_pool[1] : nullptr) << r.kind;
  }
  // A higher weapon already selected stays selected.
  craft_->selected_weapon = 8;
  collectable_pickup_test(item(0x1));
  EXPECT_EQ(craft_->selected_weapon, 8);
}

// The steps build on each other: the health or fuel left by one take decides whether the next is
// accepted, so their order matters.
TEST_F(PickupTakeTest, RepairsAndPowersWithTheirConditions) {
  Collectable* shield = item(0x200);
  collectable_pickup_test(shield);
  // 50 + 20 = 70.
  EXPECT_EQ(craft_->health, 70.0f);
  craft_->health = 90.0f;
  collectable_pickup_test(item(0x200));
  // 90 + 20 would be 110, so the sum is capped at 100.
  EXPECT_EQ(craft_->health, 100.0f);
  Collectable* refused = item(0x200);
  collectable_pickup_test(refused);
  EXPECT_EQ(refused->state, kCollectableLying);  // full health leaves it lying
  // Health is still 100 here, so this kind is refused too. The same record is then taken once
  // health has dropped to 1, which shows that a refusal leaves the pickup usable.
  Collectable* health = item(0x400);
  collectable_pickup_test(health);
  EXPECT_EQ(health->state, kCollectableLying);
  craft_->health = 1.0f;
  collectable_pickup_test(health);
  EXPECT_EQ(craft_->health, 100.0f);
  collectable_pickup_test(item(0x1000));
  EXPECT_EQ(craft_->items->fuel, 0.75f);
  craft_->items->fuel = 0.9f;
  collectable_pickup_test(item(0x1000));
  // 0.9 + 0.25 would be 1.15, so the tank is capped at 1.
  EXPECT_EQ(craft_->items->fuel, 1.0f);
  Collectable* fuel = item(0x1000);
  collectable_pickup_test(fuel);
  EXPECT_EQ(fuel->state, kCollectableLying);
  double now = game_clock.clock;
  collectable_pickup_test(item(0x800));
  // The field holds the clock time at which the effect ends, not a remaining duration. The sum is
  // made in double and rounded once to float, which is what allows an exact comparison.
  EXPECT_EQ(craft_->freeze_time, static_cast<float>(now + 120.0));
  collectable_pickup_test(item(0x8000000));
  EXPECT_EQ(craft_->invulnerable_time, static_cast<float>(now + 360.0));
  craft_->fuel_leak = 1;
  collectable_pickup_test(item(0x40000000));
  EXPECT_EQ(craft_->fuel_leak, 0);
  Collectable* cache = item(0x20000000);
  // Ten different counts, 1 to 10, on top of 100 rounds each must give 101 to 110, so a count
  // added to the wrong weapon would show.
  for (int32_t w = 0; w < 10; ++w) cache->cache_counts[w] = static_cast<int16_t>(w + 1);
  for (int32_t w = 0; w < 10; ++w) craft_->items->ammunition[w] = 100;
  collectable_pickup_test(cache);
  for (int32_t w = 0; w < 10; ++w) EXPECT_EQ(craft_->items->ammunition[w], 101 + w);
  // Cleared first so that a set flag can come from the pickup alone. The cell lies well away from
  // the craft, so the effect has to reach beyond its surroundings.
  world_cell(5, 7)->flags = 0;
  collectable_pickup_test(item(0x10000000));
  EXPECT_NE(world_cell(5, 7)->flags & kCellExplored, 0);
  EXPECT_EQ(tint_kind, 2);
  EXPECT_EQ(tint_end_time, static_cast<float>(game_clock.clock + 3.0));
}

// Fills each pocket to its number of places, then offers one more of the same kind, which must be
// left lying.
TEST_F(PickupTakeTest, PocketsAndTheirLimits) {
  // Pocket numbers don't follow the order of the kind bits: 0x80000 goes to pocket 8 but 0x200000
  // to pocket 4.
  struct Row {
    uint32_t kind;
    int32_t pocket, places;
  } rows[] = {{0x10000, 0, 2}, {0x20000, 1, 2}, {0x40000, 2, 1}, {0x80000, 8, 2},
              {0x200000, 4, 1}, {0x100000, 5, 2}, {0x400000, 6, 2}, {0x4000000, 7, 5}};
  for (const Row& r : rows) {
    std::vector<Collectable*> taken;
    for (int32_t i = 0; i < r.places; ++i) {
      Collectable* c = item(r.kind);
      collectable_pickup_test(c);
      EXPECT_EQ(c->state, kCollectableCarried) << r.kind;
      // While a pickup is carried, time_out holds its pocket number, so the original time-out is
      // gone from this record.
      EXPECT_EQ(c->time_out, static_cast<float>(r.pocket)) << r.kind;
      // All pockets share one flat array. A pocket starts at its kItemSlotFirst entry and fills
      // upward, so its second pickup lies at first + 1.
      EXPECT_EQ(craft_->items->held[kItemSlotFirst[r.pocket] + i], c) << r.kind;
    }
    EXPECT_EQ(craft_->items->slot_counts[r.pocket], r.places) << r.kind;
    Collectable* extra = item(r.kind);
    collectable_pickup_test(extra);
    EXPECT_EQ(extra->state, kCollectableLying) << r.kind;
    collectable_state_set(extra, kCollectableFree);
  }
  // Bridge, detonator and power part share pocket 9.
  Collectable* bridge = item(0x800000);
  Collectable* detonator = item(0x1000000);
  Collectable* power = item(0x2000000);
  collectable_pickup_test(bridge);
  collectable_pickup_test(detonator);
  collectable_pickup_test(power);
  EXPECT_EQ(bridge->state, kCollectableCarried);
  EXPECT_EQ(detonator->state, kCollectableCarried);
  EXPECT_EQ(power->state, kCollectableLying);
  EXPECT_EQ(craft_->items->slot_counts[9], 2);
}

TEST_F(PickupTakeTest, NotBeforeFlyingCraftAndDistance) {
  Collectable* c = item(0x1);
  c->not_before = static_cast<float>(game_clock.clock + 1.0);
  collectable_pickup_test(c);
  EXPECT_EQ(c->state, kCollectableLying);
  // The bound is inclusive: a not_before equal to the clock no longer bars the pickup, as the
  // successful take further down shows.
  c->not_before = static_cast<float>(game_clock.clock);
  craft_->state = kCraftFlying;  // a flying craft takes only falling pickups
  collectable_pickup_test(c);
  EXPECT_EQ(c->state, kCollectableLying);
  craft_->state = kCraftGround;
  // Four units from the craft along x, a squared distance of 16, is out of reach.
  Collectable* far = item(0x1, -1.0f, 24.5f, 20.5f);
  collectable_pickup_test(far);
  EXPECT_EQ(far->state, kCollectableLying);
  // The pickup refused twice above is now taken, so those refusals came from the time and the
  // flying state and not from the record.
  collectable_pickup_test(c);
  EXPECT_EQ(c->state, kCollectableFree);
  // A client takes nothing.
  session.net_game = 1;
  Collectable* d = item(0x2);
  collectable_pickup_test(d);
  EXPECT_EQ(d->state, kCollectableLying);
}

TEST_F(PickupTakeTest, ReappearanceUsesTheTimeOutItHadBeforeThePocket) {
  Collectable* plasma = item(0x1, 240.0f);
  // The check on the reused record below relies on this being the pool's first record: once freed,
  // it is the first one found when the copy is allocated.
  ASSERT_EQ(plasma, &collectable_pool[0]);
  // A marker value that shows the field is handed on to the copy.
  plasma->reserved = 9;
  double now = game_clock.clock;
  collectable_pickup_test(plasma);
  // Freed and taken again by the copy: itself, waiting.
  EXPECT_EQ(plasma->state, kCollectableWaiting);
  EXPECT_EQ(plasma->reappear_time, static_cast<float>(now + 240.0));
  EXPECT_EQ(plasma->time_out, 240.0f);
  EXPECT_EQ(plasma->spent, 1);
  EXPECT_EQ(plasma->reserved, 9);
  EXPECT_EQ(plasma->models, &collectable_models[kCollectableModelCount - 1]);
  // A carried kind: the copy is another record with the old time-out; the
  // carried one keeps its pocket number.
  Collectable* atron = item(0x10000, 120.0f, 20.6f, 20.5f);
  collectable_pickup_test(atron);
  ASSERT_EQ(atron->state, kCollectableCarried);
  // Pocket 0 has replaced the 120. A reappearance worked out from the field after this point would
  // come back at once, so the old value has to be read before the pickup goes into the pocket.
  EXPECT_EQ(atron->time_out, 0.0f);
  EXPECT_EQ(atron->reappear_time, 0.0f);
  Collectable* copy = nullptr;
  // The plasma record is still waiting and has to be skipped to find the new copy.
  for (Collectable& c : collectable_pool)
    if (&c != plasma && c.state == kCollectableWaiting) copy = &c;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, 0x10000u);
  EXPECT_EQ(copy->time_out, 120.0f);
  EXPECT_EQ(copy->reappear_time, static_cast<float>(now + 120.0));
  EXPECT_FLOAT_EQ(copy->frame->pos[0], 20.6f);
  // A pickup that never reappears leaves no copy, though its pocket is 1.
  int32_t waiting = 0;
  Collectable* rtron = item(0x20000, -1.0f);
  collectable_pickup_test(rtron);
  EXPECT_EQ(rtron->state, kCollectableCarried);
  for (Collectable& c : collectable_pool) waiting += c.state == kCollectableWaiting;
  // The two are the plasma and the copy of the atron.
  EXPECT_EQ(waiting, 2);
  // A full pocket: neither announced nor copied.
  craft_->items->slot_counts[1] = 2;
  tint_kind = 0;
  // The time-out of 60 would leave a waiting copy if the pickup were taken, so an unchanged count
  // proves that none was made.
  Collectable* refused = item(0x20000, 60.0f);
  collectable_pickup_test(refused);
  EXPECT_EQ(refused->state, kCollectableLying);
  EXPECT_EQ(tint_kind, 0);
  waiting = 0;
  for (Collectable& c : collectable_pool) waiting += c.state == kCollectableWaiting;
  EXPECT_EQ(waiting, 2);
}

// In a network game a weapon or repair pickup (a kind within 0x9FF) comes
// back as drop_kind_random (0x9FF) of the level's allowed kinds: with cannon
// (0x20) the only one allowed, a plasma pickup reappears as cannon. Other
// kinds, and every kind in single play, come back as they were.
TEST_F(PickupTakeTest, AReappearingPickupInANetworkGameTakesARandomAllowedKind) {
  // level_params is global, so the old mask is put back at the end.
  const uint32_t allowed = level_params.gen_collects;
  level_params.gen_collects = 0x20;
  const struct {
    bool network;
    uint32_t kind, comes_back;
  } rows[] = {{true, 0x1, 0x20},       {true, 0x800, 0x20},        {true, 0x400, 0x400},  // 0x400 is not in 0x9FF
              {false, 0x1, 0x1},       {true, 0x10000, 0x10000}};
  for (const auto& r : rows) {
    session.net_game = r.network ? 1 : 0;
    // The host flag goes with the network flag because a client takes nothing.
    session.host = r.network ? 1 : 0;
    // The row with kind 0x400 needs a craft below full health, or the pickup would be refused and
    // leave no copy.
    craft_->health = 50.0f;
    craft_->items->slot_counts[0] = 0;
    // Empties the pool between rows, so the one waiting record found below is this row's copy.
    for (Collectable& c : collectable_pool)
      if (c.state != kCollectableFree) collectable_state_set(&c, kCollectableFree);
    Collectable* taken = item(r.kind, 60.0f);
    collectable_pickup_test(taken);
    Collectable* copy = nullptr;
    for (Collectable& c : collectable_pool)
      if (c.state == kCollectableWaiting) copy = &c;
    ASSERT_NE(copy, nullptr) << std::hex << r.kind;
    EXPECT_EQ(copy->kind, r.comes_back) << std::hex << r.kind << " network " << r.network;
  }
  level_params.gen_collects = allowed;
}

// The x values differ by 63, but across the edge of the 64-unit world they are 1 apart. With 2
// along z that gives 1 + 4 = 5.
TEST_F(PickupTakeTest, WrappedDistance) {
  Collectable* a = item(0x1, -1.0f, 0.5f, 10.0f);
  Collectable* b = item(0x1, -1.0f, 63.5f, 12.0f);
  EXPECT_FLOAT_EQ(collectable_distance_squared(a, b), 1.0f + 4.0f);
}

TEST_F(PickupTakeTest, CreaturesFollowOnlyAStrictlyNearerLure) {
  Spider* s = &spider_pool[0];
  ZtMatrixTranslate(s->frame, 30.0f, 0.0f, 30.0f, kZtCombineReplace);
  // The numbers after these lines are squared distances from the spider at (30, 30), for example
  // (34 - 30)^2 = 16. A lure counts up to 225, which is 15 units.
  Collectable* first = item(0x10000, -1.0f, 34.0f, 30.0f);   // 16
  Collectable* same = item(0x10000, -1.0f, 30.0f, 26.0f);    // 16
  Collectable* nearer = item(0x20000, -1.0f, 33.0f, 30.0f);  // 9
  Collectable* far = item(0x10000, -1.0f, 46.0f, 30.0f);     // 256 > 225
  s->behaviour = 0;
  collectable_lure_notify(s, far, 1);
  EXPECT_EQ(s->prey, nullptr);
  collectable_lure_notify(s, first, 1);
  EXPECT_EQ(s->prey, first);
  EXPECT_EQ(last_mode(s).value, 3);
  // The last argument of the notify picks the direction: 1 pulls, which for a spider is mode 3,
  // and 0 pushes, which is mode 4.
  EXPECT_EQ(last_mode(s).argument, 1);
  s->behaviour = 3;
  s->prey = first;
  // Without this, last_mode would find the mode 3 set for the first lure and the check for no new
  // mode would fail.
  events.clear();
  // 16 against 16 is a tie, so the spider keeps the lure it has. The next one, at 9, wins.
  collectable_lure_notify(s, same, 1);
  EXPECT_EQ(s->prey, first);
  EXPECT_EQ(last_mode(s).value, -1);
  collectable_lure_notify(s, nearer, 0);
  EXPECT_EQ(s->prey, nearer);
  EXPECT_EQ(last_mode(s).value, 4);  // push
  EXPECT_EQ(last_mode(s).argument, 1);
}

TEST_F(PickupTakeTest, LuredCreaturesDropThePeopleTheyHold) {
  Collectable* lure = item(0x10000, -1.0f, 31.0f, 30.0f);
  Lizard* l = &lizard_pool[0];
  ZtMatrixTranslate(l->frame, 30.0f, 0.0f, 30.0f, kZtCombineReplace);
  Human* h = static_cast<Human*>(obj_from_index(kTypeHuman, 0));
  // This and the three fields below put the lizard in the middle of holding the person, without
  // playing the capture.
  h->sub_state = 9;
  l->behaviour = 0;
  l->state = 3;
  l->prey = h;
  events.clear();
  collectable_lure_notify(l, lure, 1);
  bool dropped = false;
  // Matches object, event and value together, as the lizard's own events are in the same list.
  for (const Event& e : events) dropped |= e.object == h && e.event == kObjEventSetState && e.value == 12;
  EXPECT_TRUE(dropped);
  EXPECT_EQ(l->prey, lure);
  Worker* w = &worker_pool[0];
  ZtMatrixTranslate(w->frame, 30.0f, 2.0f, 30.0f, kZtCombineReplace);
  Human* held = static_cast<Human*>(obj_from_index(kTypeHuman, 1));
  // A worker's hold is recorded on both sides, in the person's carrier and the worker's target,
  // and the lure has to undo both.
  held->carrier = w;
  w->behaviour = 2;
  w->target = held;
  events.clear();
  collectable_lure_notify(w, lure, 0);
  EXPECT_EQ(held->carrier, nullptr);
  EXPECT_EQ(w->target, lure);
  bool fell = false, pushed = false;
  for (const Event& e : events) {
    fell |= e.object == held && e.event == kObjEventSetState && e.value == 12;
    // The mode numbers belong to the creature type: a push is mode 5 with argument 3 for a worker,
    // but mode 4 with argument 1 for a spider.
    pushed |= e.object == w && e.event == kObjEventSetMode && e.value == 5 && e.argument == 3;
  }
  EXPECT_TRUE(fell);
  EXPECT_TRUE(pushed);
}

}  // namespace
