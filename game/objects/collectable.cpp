// Collectable: the pickups, their models, allocation, states, messages and
// saved records.
#include "game/objects/collectable.h"

#include <cmath>

#include "game/core/collision.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/creatures/lizard_record.h"
#include "game/creatures/stamper_record.h"
#include "game/creatures/scorpion_record.h"
#include "game/creatures/soldier_record.h"
#include "game/creatures/spider_record.h"
#include "game/creatures/worker_record.h"
#include "game/creatures/yeti_record.h"
#include "game/core/settings.h"
#include "game/core/view.h"
#include "game/core/weapons.h"
#include "game/net/net.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

// Runs the pickups from allocation until they are taken, destroyed or reused. State changes go
// through collectable_state_set, which ends what the old state held, prepares the new one and, on
// a network host, first tells the other machines. The per-frame update moves a record through
// falling, landing and lying and tests it against player craft; a hit looks up the kind in
// kPickupRows, applies the effect and may leave a waiting copy for later. Decisions are made where
// obj_decides() holds, while other machines follow the messages.
int32_t collectable_sequence = 0;
ModelTable collectable_models[kCollectableModelCount];
ModelTable collectable_falling_table;
// Runs parallel to collectable_models: a kind's shadow sits at the same index as its model table.
ZtClump* collectable_shadows[kCollectableModelCount];

// The position in this list is the model's index. The closing 0 belongs to the model shown while a
// pickup waits, and the lookup by kind stops before it.
const uint32_t collectable_model_kinds[kCollectableModelCount] = {
    0x1,       0x2,        0x200,      0x800,      0x1000,     0x4,       0x8,       0x10,
    0x20,      0x40,       0x80,       0x400,      0x8000000,  0x10000000, 0x20000000, 0x40000000,
    0x4000000, 0x10000,    0x20000,    0x40000,    0x80000,    0x200000,  0x100000,  0x400000,
    0x800000,  0x1000000,  0x2000000,  0x100,      0};

namespace {

int32_t use_count = 0;
constexpr int32_t kWaitingModel = kCollectableModelCount - 1;
// Creatures a beacon reveals itself to.
constexpr uint32_t kBeaconWatchers = 0xB94462;

Collectable* item_of(GameObject* object) { return static_cast<Collectable*>(object); }

ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }

void set_position(GameObject* o, const ZtVector& p) {
  o->frame->pos[0] = p.x;
  o->frame->pos[1] = p.y;
  o->frame->pos[2] = p.z;
  o->frame->changed = 1;
}

void normalise(ZtVector* v) {
  float n = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // A zero vector stays zero instead of being divided by its length.
  if (n > 0.0f) {
    v->x /= n;
    v->y /= n;
    v->z /= n;
  }
}

ZtVector cross(const ZtVector& a, const ZtVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void set_row(float* row, const ZtVector& v) {
  row[0] = v.x;
  row[1] = v.y;
  row[2] = v.z;
}

// The kind's model table and footprint shadow; a kind without a model
// keeps the table it has.
void own_models(Collectable* item) {
  if (ModelTable* t = collectable_model_table(item->kind)) {
    item->models = t;
    item->shadow_model = collectable_shadows[t - collectable_models];
  }
}

// Turns the frame about the vertical by an angle in degrees (pre-concatenated).
void spin(GameObject* o, float degrees) { ZtMatrixRotate(o->frame, 0.0f, 1.0f, 0.0f, degrees, kZtCombinePreConcat); }

// The handle is cleared even with sound off, so an old event cannot be stopped a second time after
// its number has been given to another sound.
void stop_sound(Collectable* item) {
  if (session.sound_on && item->sound_event >= 0) sound_event_stop(item->sound_event);
  item->sound_event = -1;
}

// Serum counts here, so it spins, sounds and runs out like the other two, although
// collectable_lures_pull does not let it draw creatures.
bool live_lure(const Collectable* item) {
  return !item->spent &&
         (item->kind == kCollectableAtron || item->kind == kCollectableRtron || item->kind == kCollectableSerum);
}

void start_falling(Collectable* item) {
  int32_t count = session.player_count > 0 ? session.player_count : 1;
  // The unsigned casts keep the remainder from going negative, and the count is at least 1, so
  // there is no division by zero.
  int32_t p = static_cast<int32_t>(static_cast<uint32_t>(random_next()) % static_cast<uint32_t>(count));
  ZtVector s = position_of(&player_pool[p & 7]);
  world_scatter_position(&s, 1.0f);
  ZtVector start{s.x, s.y + 3.0f, s.z};
  ZtMatrixTranslate(item->frame, start.x, start.y, start.z, kZtCombineReplace);
  // A second scatter picks the aim point, so the pickup drops at a slant from 3 units above the
  // first one instead of straight down.
  ZtVector t = s;
  world_scatter_position(&t, 1.0f);
  item->speed = 0.0f;
  item->landing_counter = 0;
  ZtVector forward{t.x - start.x, t.y - start.y, t.z - start.z};
  normalise(&forward);
  // This x axis is a helper, not the final up: crossed with forward it gives right, and up is then
  // made again from those two so that the rows are perpendicular. A straight fall, forward (0, -1,
  // 0), gives right (0, 0, -1) and up (1, 0, 0).
  ZtVector up{1.0f, 0.0f, 0.0f};
  ZtVector right = cross(up, forward);
  normalise(&right);
  up = cross(forward, right);
  set_row(item->frame->right, right);
  set_row(item->frame->up, up);
  set_row(item->frame->at, forward);
  item->frame->identity = 0;
  item->frame->changed = 1;
}

void start_lying(Collectable* item) {
  own_models(item);
  // These two kinds stand upright just above the ground, while the others tilt with the slope they
  // lie on.
  if (item->kind == kCollectableAtron || item->kind == kCollectableRtron) {
    ZtVector p = position_of(item);
    p.y += 0.05f;
    item->carrier = ground_probe(&p);
    set_position(item, p);
    obj_orient_upright(item);
  } else {
    item->carrier = obj_align_to_ground(item);
  }
  item->speed = 0.0f;
  item->spare = 0;
  // Written for any kind, but read only for live lures, which spin and expire by it.
  item->activation_deadline = static_cast<float>(game_clock.clock + 720.0);
  obj_relink_cell(item);
  if (session.sound_on && !item->spent) {
    int32_t sound = item->kind == kCollectableAtron   ? 35
                    : item->kind == kCollectableRtron ? 34
                    : item->kind == kCollectableSerum ? 33
                                                      : -1;
    // The event is kept so that stop_sound can end it when the pickup leaves this state or runs
    // out.
    if (sound >= 0) item->sound_event = sound_event_play(sound, 5, reinterpret_cast<const ZtVector*>(item->frame->pos));
  }
}

struct BeaconSearch {
  float x, z, radius_sq;
};

int32_t beacon_watch(GameObject* o, void* user) {
  const BeaconSearch* s = static_cast<const BeaconSearch*>(user);
  float dx = o->frame->pos[0] - s->x, dz = o->frame->pos[2] - s->z;
  // 0 ends the walk at the first creature in range, and update_waiting reads a zero result as
  // found. Height plays no part.
  return dx * dx + dz * dz < s->radius_sq ? 0 : 1;
}

void update_falling(Collectable* item) {
  float dt = game_clock.dt;
  item->models = &collectable_falling_table;
  // The test comes before the addition, so the speed can pass 0.15 by one step: with dt = 1 it
  // stops growing at 8 * 0.0204375 = 0.1635.
  if (item->speed < 0.15f) item->speed += 0.0204375f * dt;
  ZtVector p = position_of(item);
  p.x += item->frame->at[0] * item->speed * dt;
  p.y += item->frame->at[1] * item->speed * dt;
  p.z += item->frame->at[2] * item->speed * dt;
  world_wrap_position(&p);
  ZtVector ground = p;
  item->carrier = ground_height_at(&ground, p.y - item->speed * dt, nullptr);
  // Below the ground the pickup is set onto it. A machine that does not decide keeps it there in
  // the falling state until told otherwise.
  if (p.y < ground.y) {
    set_position(item, ground);
    if (obj_decides()) collectable_state_set(item, kCollectableLanding);
  } else {
    set_position(item, p);
    obj_relink_cell(item);
  }
  collectable_pickup_test(item);
}

void update_landing(Collectable* item) {
  own_models(item);
  // Entering this state sets the counter to 0, so the first update already takes it to -1 and the
  // pickup lies down.
  if (--item->landing_counter < 0 && obj_decides()) {
    collectable_state_set(item, kCollectableLying);
    uint8_t type = item->cell ? static_cast<uint8_t>(item->cell->flags & 0x60) : 0;
    // Pickups do not survive on cells of these two types. The early return keeps a record that was
    // just destroyed out of the pickup test.
    if (type == 0x20 || type == 0x60) {
      collectable_killed(item);
      return;
    }
  }
  collectable_pickup_test(item);
}

void update_lying(Collectable* item) {
  own_models(item);
  // Once the thing it rests on reaches state 2, the pickup looks for new ground beneath itself.
  if (item->carrier && obj_state(item->carrier) == 2) {
    ZtVector p = position_of(item);
    item->carrier = ground_probe(&p);
    set_position(item, p);
  }
  if (live_lure(item)) {
    // The spin slows as time runs out: with the full 720 left it turns 720 / 24 = 30 degrees per
    // unit of dt, and near the deadline almost none.
    spin(item, static_cast<float>((item->activation_deadline - game_clock.clock) / 24.0) * game_clock.dt);
    if (obj_decides()) collectable_lures_pull(item);
    if (obj_decides() && game_clock.clock > item->activation_deadline) {
      // Running out is not a state change; the pickup goes on lying there. The host therefore
      // sends this one field by itself, mask 0x80.
      item->spent = 1;
      stop_sound(item);
      if (session.net_game && session.host) collectable_net_send(item, 0, 0, 0, 0, 0x80);
    }
  }
  collectable_pickup_test(item);
}

void update_waiting(Collectable* item) {
  // A beacon waits for a creature to come near rather than for a time, and shows itself by moving
  // to landing.
  if (item->kind == kCollectableBeacon) {
    if (!obj_decides()) return;
    BeaconSearch s{item->frame->pos[0], item->frame->pos[2], item->reveal_radius_sq};
    if (!obj_pools_walk(kBeaconWatchers, beacon_watch, &s)) item->handlers.set_state(item, kCollectableLanding);
    return;
  }
  if (item->reappear_time < game_clock.clock) {
    if (obj_decides()) collectable_state_set(item, kCollectableLanding);
  } else {
    // Until its time comes the place is marked by the waiting model, whose spin also slows towards
    // the end.
    item->models = &collectable_models[kWaitingModel];
    spin(item, static_cast<float>((item->reappear_time - game_clock.clock) / 24.0) * game_clock.dt);
  }
}

void load_set(int32_t, int32_t load) {
  // Records keep no pointer into a set that is made again or freed.
  for (Collectable& c : collectable_pool)
    for (ZtClump* shadow : collectable_shadows)
      if (shadow && c.shadow_model == shadow) c.shadow_model = nullptr;
  for (int32_t i = 0; i < kCollectableModelCount; ++i) {
    // The old footprint is released for loading as well as unloading, since a load makes a new
    // one. A slot whose model fails to load gets no new footprint.
    model_footprint_free(&collectable_shadows[i]);
    if (load) {
      if (model_table_load(data_stream, &collectable_models[i]))
        collectable_shadows[i] = model_footprint(collectable_models[i].clumps[0]);
    } else {
      model_table_free(&collectable_models[i]);
    }
  }
}

}  // namespace

int32_t collectable_pre_render(GameObject* object, int32_t) {
  GameObject* owner = item_of(object)->owner;
  return owner && obj_state(owner) == 1 ? 0 : 1;
}

GameObject* collectable_take(int32_t, int32_t) { return collectable_alloc(); }

// With no free record, the lying, expendable pickup with the lowest sequence is given up: of 12, 7
// and 31 it is 7. It is freed through its handler so that its cell link and sound end and a host
// reports it. The result is null if nothing qualifies. The record comes back still in the free
// state, so the caller must fill it and set a state before asking for another.
GameObject* collectable_alloc() {
  Collectable* found = static_cast<Collectable*>(
      obj_type_first_free(collectable_pool, sizeof(Collectable), 0, kCollectablePoolSize, kStateWordFirst));
  if (!found) {
    for (Collectable& c : collectable_pool)
      if (c.state == kCollectableLying && c.expendable && (!found || c.sequence < found->sequence)) found = &c;
    if (!found) return nullptr;
    found->handlers.set_state(found, kCollectableFree);
  }
  found->sequence = collectable_sequence++;
  return found;
}

ModelTable* collectable_model_table(uint32_t kind) {
  // Kind 0 marks an empty record and must not find a table. The comparison is exact, so a value
  // with several kind bits finds none either.
  if (kind == 0) return nullptr;
  for (int32_t i = 0; i < kWaitingModel; ++i)
    if (collectable_model_kinds[i] == kind) return &collectable_models[i];
  return nullptr;
}

int32_t collectable_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryCollectables, wanted1, wanted2, load, load_set);
}

void collectable_state_set(GameObject* object, int32_t n) {
  Collectable* item = item_of(object);
  // Mask ~0x3 leaves out the "everything" bit and the state field, because the new state travels
  // as the argument. The receiver thus still holds its old state when it runs this function and
  // does the same leaving and entering work.
  if (session.net_game && session.host) collectable_net_send(object, 1, n, 0, 0x20, ~0x3u);
  // Both tests look at the state being left, so they must come before the assignment. The first
  // drops a carrier remembered from the record's last use.
  if (item->state == kCollectableFree) item->carrier = nullptr;
  if (item->state == kCollectableLying) stop_sound(item);
  item->state = n;
  switch (n) {
    case kCollectableFree:
      cell_unlink_object(item->cell, item);
      // The next user of the record relies on these defaults, since collectable_alloc sets nothing
      // but the sequence.
      item->expendable = 1;
      item->spent = 0;
      item->not_before = 0.0f;
      break;
    case kCollectableFalling:
      start_falling(item);
      break;
    case kCollectableLanding:
      own_models(item);
      item->speed = 0.0f;
      item->landing_counter = 0;
      obj_relink_cell(item);
      break;
    case kCollectableLying:
      start_lying(item);
      break;
    case kCollectableWaiting:
      // A pickup with a time still to come stands in the world with the waiting model; one
      // without, such as a beacon, is taken out of its cell. Callers must therefore set
      // reappear_time first.
      if (item->reappear_time > game_clock.clock) {
        item->models = &collectable_models[kWaitingModel];
        obj_relink_cell(item);
      } else {
        cell_unlink_object(item->cell, item);
      }
      break;
    case kCollectableCarried:
      // Out of the cell list, a carried pickup is no longer found in the world, while its record
      // stays in use for the pocket that points to it.
      cell_unlink_object(item->cell, item);
      break;
    default:
      break;
  }
  obj_state_entered(object, n);
}

void collectable_update(GameObject* object) {
  Collectable* item = item_of(object);
  switch (item->state) {
    case kCollectableFalling:
      update_falling(item);
      break;
    case kCollectableLanding:
      update_landing(item);
      break;
    case kCollectableLying:
      update_lying(item);
      break;
    case kCollectableWaiting:
      update_waiting(item);
      break;
    default:
      break;
  }
}

namespace {

// What taking a kind does to the craft (the pocket kinds go into their
// pocket instead).
enum class Effect { kAmmo, kShield, kHealth, kFreeze, kFuel, kPocket, kInvulnerable, kAllMap, kCache, kFuelTank };

// One row says what a kind does when taken. The meaning of weapon and amount depends on the
// effect, and unused fields are 0.
struct PickupRow {
  uint32_t kind;
  Effect effect;
  int32_t weapon;      // ammo: the weapon; pocket: the pocket
  int32_t amount;      // ammo: rounds added; pocket: places
  int32_t select;      // 0 none, 1 select clearing the target, 2 select keeping it
  uint32_t items_bits; // of the items message; 0 none
  // Kinds used up on the spot have 0 here. Pocket kinds have 5, because the craft's held list
  // points at the record and it must stay allocated.
  int32_t after;       // the collectable's next state
  int32_t text;
  int32_t sound;
};

// The first row, for example, adds 50 rounds to weapon 1, may select it and shows text 2 with
// sound 66. Kinds 0x800000, 0x1000000 and 0x2000000 share pocket 9, so its two places are split
// among them.
const PickupRow kPickupRows[] = {
    {0x1, Effect::kAmmo, 1, 50, 1, 0x800, 0, 2, 66},
    {0x2, Effect::kAmmo, 2, 30, 1, 0x800, 0, 3, 67},
    {0x8, Effect::kAmmo, 3, 2, 0, 0x800, 0, 4, 102},
    {0x4, Effect::kAmmo, 4, 10, 2, 0x800, 0, 5, 116},
    {0x10, Effect::kAmmo, 5, 100, 1, 0x800, 0, 6, 118},
    {0x20, Effect::kAmmo, 6, 10, 1, 0x800, 0, 7, 117},
    {0x40, Effect::kAmmo, 7, 10, 1, 0x800, 0, 8, 120},
    {0x80, Effect::kAmmo, 8, 1, 1, 0x800, 0, 9, 119},
    {0x100, Effect::kAmmo, 9, 1, 0, 0x800, 0, 10, 107},
    {0x200, Effect::kShield, 0, 0, 0, 0x1000, 0, 11, 82},
    {0x400, Effect::kHealth, 0, 0, 0, 0x1000, 0, 12, 110},
    {0x800, Effect::kFreeze, 0, 0, 0, 0x2000, 0, 13, 108},
    {0x1000, Effect::kFuel, 0, 0, 0, 0, 0, 14, 83},
    {0x10000, Effect::kPocket, 0, 2, 0, 0x2, 5, 15, 84},
    {0x20000, Effect::kPocket, 1, 2, 0, 0x4, 5, 16, 85},
    {0x40000, Effect::kPocket, 2, 1, 0, 0x8, 5, 17, 89},
    {0x80000, Effect::kPocket, 8, 2, 0, 0x200, 5, 18, 88},
    {0x200000, Effect::kPocket, 4, 1, 0, 0x20, 5, 19, 87},
    {0x100000, Effect::kPocket, 5, 2, 0, 0x40, 5, 20, 90},
    {0x400000, Effect::kPocket, 6, 2, 0, 0x80, 5, 21, 112},
    {0x800000, Effect::kPocket, 9, 2, 0, 0x400, 5, 22, 113},
    {0x1000000, Effect::kPocket, 9, 2, 0, 0x400, 5, 23, 105},
    {0x2000000, Effect::kPocket, 9, 2, 0, 0x400, 5, 24, 106},
    {0x4000000, Effect::kPocket, 7, 5, 0, 0x100, 5, 25, 111},
    {0x8000000, Effect::kInvulnerable, 0, 0, 0, 0x4000, 0, 26, 109},
    {0x10000000, Effect::kAllMap, 0, 0, 0, 0x8000, 0, 27, 121},
    {0x20000000, Effect::kCache, 0, 0, 0, 0x800, 0, 28, 122},
    {0x40000000, Effect::kFuelTank, 0, 0, 0, 0, 0, 29, 124},
};

const PickupRow* pickup_row(uint32_t kind) {
  for (const PickupRow& r : kPickupRows)
    if (r.kind == kind) return &r;
  return nullptr;
}

int16_t add_rounds(int16_t have, int32_t more) {
  // The sum is made in 32 bits and then clamped, so a large stock stays at the top instead of
  // turning negative: 32760 + 50 gives 32767.
  int32_t v = have + more;
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Applies the row to the craft; false when it is not taken (the condition
// fails). A pocket kind is put at the end of its pocket's list.
bool pickup_apply(const PickupRow& row, PlayerCraft* craft, Collectable* item) {
  PlayerItems* items = craft->items;
  switch (row.effect) {
    case Effect::kAmmo:
      if (!items) return false;
      items->ammunition[row.weapon] = add_rounds(items->ammunition[row.weapon], row.amount);
      // Switches upward only: a craft on weapon 2 that takes rounds for 5 changes to 5, one on
      // weapon 7 stays. Ammunition is accepted however full the stock is.
      if (row.select && craft->selected_weapon < row.weapon) {
        craft->selected_weapon = row.weapon;
        if (row.select == 1) craft->target = nullptr;
      }
      return true;
    case Effect::kShield:
      // At full health the pickup is refused and stays in the world. Otherwise the gain is capped,
      // so 90 becomes 100.
      if (craft->health >= 100.0f) return false;
      craft->health = craft->health + 20.0f > 100.0f ? 100.0f : craft->health + 20.0f;
      return true;
    case Effect::kHealth:
      if (craft->health >= 100.0f) return false;
      craft->health = 100.0f;
      return true;
    case Effect::kFreeze:
      // Counted from now, so a second pickup restarts the time rather than adding to it.
      craft->freeze_time = static_cast<float>(game_clock.clock + 120.0);
      return true;
    case Effect::kFuel:
      // A full tank refuses the pickup; 0.9 is filled to 1.0, not 1.15.
      if (!items || items->fuel >= 1.0f) return false;
      items->fuel = items->fuel + 0.25f > 1.0f ? 1.0f : items->fuel + 0.25f;
      return true;
    case Effect::kPocket: {
      if (!items) return false;
      // The count is also the index of the next place. With room for two and a count of 1, the
      // item goes to the pocket's second place and the count becomes 2; the next one is refused. A
      // negative count would point before the pocket, so it is refused too.
      int16_t& count = items->slot_counts[row.weapon];
      if (count < 0 || count >= row.amount) return false;
      items->held[kItemSlotFirst[row.weapon] + count] = item;
      ++count;
      return true;
    }
    case Effect::kInvulnerable:
      craft->invulnerable_time = static_cast<float>(game_clock.clock + 360.0);
      return true;
    case Effect::kAllMap:
      for (MapCell& c : world_grid) c.flags |= kCellExplored;
      return true;
    case Effect::kCache:
      if (!items) return false;
      // A cache holds its own number of rounds for each of the ten weapons.
      for (int32_t w = 0; w < 10; ++w) items->ammunition[w] = add_rounds(items->ammunition[w], item->cache_counts[w]);
      return true;
    case Effect::kFuelTank:
      craft->fuel_leak = 0;
      return true;
  }
  return false;
}

// A waiting copy of a taken pickup at its place, available again after the
// time-out.
void reappear(Collectable* t, float time_out) {
  Collectable* r = static_cast<Collectable*>(collectable_alloc());
  if (!r) return;
  // A pickup used up on the spot is already free here, so the allocation can return that same
  // record. It then needs no copy, and the clearing at the end must not wipe the wait just set up.
  // A pocketed pickup is still in use and gets a separate record.
  if (r != t) {
    ZtMatrixCopy(t->frame, r->frame);
    r->centre = t->centre;
    r->radius = t->radius;
    r->kind = t->kind;
    r->reserved = t->reserved;
    r->expendable = t->expendable;
  }
  // In a network game a kind made up of bits within 0x9FF comes back as a random kind from that
  // set: 0x800 is drawn again, while 0x200 lies outside and stays as it was.
  if (session.net_game && r->kind != 0 && (r->kind & ~0x9FFu) == 0) r->kind = drop_kind_random(0x9FF);
  r->time_out = time_out;
  r->spare = 0;
  // A lure that comes back is marked spent, so start_lying gives it no sound and update_lying
  // neither spins it nor lets it pull.
  r->spent = 1;
  // Has to be set before the state change, which compares it with the clock.
  r->reappear_time = static_cast<float>(game_clock.clock + time_out);
  collectable_state_set(r, kCollectableWaiting);
  if (r != t) {
    // The copy now carries the reappearance, so the original must not cause another one.
    t->time_out = -1.0f;
    t->reappear_time = 0.0f;
  }
}

struct LureRule {
  uint32_t type;
  int32_t pull_mode, push_mode, argument;
};

const LureRule kLureRules[] = {
    {kTypeWorker, 4, 5, 3},      {kTypeSoldier, 1, 2, 1},  {kTypeSpider, 3, 4, 1},
    {kTypeLizard, 2, 3, 1},      {kTypeMammoth, 2, 3, 1},  {kTypeYeti, 1, 2, 1},
    {kTypeScorpion, 1, 2, 1},    {kTypeTriceratops, 1, 2, 1},
};

// The creature's lure reference and its mode word.
GameObject** lure_field(GameObject* c) {
  // Gives the address of the field rather than its value, so the caller can both compare the
  // present target and replace it. Types that follow no lure give null.
  switch (c->type) {
    case kTypeWorker: return &static_cast<Worker*>(c)->target;
    case kTypeSoldier: return &static_cast<Soldier*>(c)->target;
    case kTypeSpider: return &static_cast<Spider*>(c)->prey;
    case kTypeLizard: return &static_cast<Lizard*>(c)->prey;
    case kTypeMammoth: return &static_cast<Mammoth*>(c)->prey;
    case kTypeYeti: return &static_cast<Yeti*>(c)->prey;
    case kTypeScorpion: return &static_cast<Scorpion*>(c)->lure;
    case kTypeTriceratops: return &static_cast<Triceratops*>(c)->prey;
    default: return nullptr;
  }
}

// Every creature type's record begins its own fields with the behaviour word.
int32_t behaviour_of(GameObject* c) { return obj_own_words(c)[0]; }

void set_state_of(GameObject* o, int32_t n) {
  if (o && o->handlers.set_state) o->handlers.set_state(o, n);
}

// Before it follows a lure a creature lets go of a person it holds.
void lure_release(GameObject* c) {
  if (c->type == kTypeWorker && behaviour_of(c) == 2) {
    GameObject* held = static_cast<Worker*>(c)->target;
    if (held) {
      if (held->type == kTypeHuman)
        static_cast<Human*>(held)->carrier = nullptr;
      else
        held->carrier = nullptr;
      set_state_of(held, 12);
    }
  } else if (c->type == kTypeLizard) {
    Lizard* l = static_cast<Lizard*>(c);
    // A lizard counts as holding its prey only when its behaviour, its own state and the prey's
    // state all agree; prey it is merely after is left alone.
    if (l->behaviour == 0 && l->state == 3 && l->prey && obj_state(l->prey) == 9) set_state_of(l->prey, 12);
  }
}

int32_t lure_walk(GameObject* creature, void* user) {
  Collectable* lure = static_cast<Collectable*>(user);
  // The pull flag is 1 for an atron and 0 for an rtron, which selects the pull or the push mode.
  // Returning 1 keeps the walk going through the remaining creatures.
  collectable_lure_notify(creature, lure, lure->kind == kCollectableAtron ? 1 : 0);
  return 1;
}

constexpr uint32_t kLuredCreatures = 0xB84062;

}  // namespace

float collectable_distance_squared(const GameObject* a, const GameObject* b) {
  ZtVector d{b->frame->pos[0] - a->frame->pos[0], b->frame->pos[1] - a->frame->pos[1],
             b->frame->pos[2] - a->frame->pos[2]};
  // Measures the short way across the world's edge.
  world_wrap_delta(&d);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

void collectable_lure_notify(GameObject* c, GameObject* lure, int32_t pull) {
  float d = collectable_distance_squared(c, lure);
  // The reach is 15 units, compared as a square.
  if (d > 225.0f) return;
  const LureRule* rule = nullptr;
  for (const LureRule& r : kLureRules)
    if (r.type == c->type) rule = &r;
  GameObject** field = lure_field(c);
  if (!rule || !field) return;
  int32_t mode = behaviour_of(c);
  // A creature already following a lure keeps it unless the new one is strictly nearer: with
  // squares of 100 now and 144 offered it stays. Equality counts as staying, so the repeated calls
  // from its own lure do not restart its mode.
  if ((mode == rule->pull_mode || mode == rule->push_mode) && *field &&
      collectable_distance_squared(c, *field) <= d)
    return;
  // Must come before the field is replaced, because for workers and lizards the same field names
  // the person they hold.
  lure_release(c);
  *field = lure;
  if (c->handlers.set_mode) c->handlers.set_mode(c, pull == 1 ? rule->pull_mode : rule->push_mode, rule->argument);
}

void collectable_lures_pull(Collectable* item) {
  if (item->kind == kCollectableAtron || item->kind == kCollectableRtron) obj_pools_walk(kLuredCreatures, lure_walk, item);
}

void collectable_pickup_test(Collectable* t) {
  GameObject* k = obj_find_collision(t, kTypePlayer);
  if (!k || !obj_decides() || game_clock.clock < t->not_before) return;
  PlayerCraft* craft = static_cast<PlayerCraft*>(k);
  // A craft off the ground can still catch a pickup that is falling, but not one that has landed.
  if (craft->state != kCraftGround && t->state != kCollectableFalling) return;
  const PickupRow* row = pickup_row(t->kind);
  if (!row) return;
  // The reappearance is decided from the time-out the pickup had; a carried
  // pickup's time-out then holds its pocket number.
  float time_out = t->time_out;
  if (!pickup_apply(*row, craft, t)) return;
  if (session.net_game && session.host) {
    // Fuel goes out in a player message, while the other effects name the item fields they
    // changed. Rows without item bits, apart from fuel, send nothing here.
    if (row->effect == Effect::kFuel)
      player_net_send(craft, 0, 0, 0, 0, 0x10);
    else if (row->items_bits)
      net_player_items_send(craft, 6, row->items_bits);
  }
  // Comes before the reappearance, so that a used-up record is free and can be taken again as the
  // waiting copy.
  collectable_state_set(t, row->after);
  int32_t player = obj_pool_index(craft);
  net_message_line_show(player, language_string(row->text), 20.0f, row->sound);
  if (player == session.local_player) {
    tint_kind = 2;
    tint_end_time = static_cast<float>(game_clock.clock + 3.0);
  }
  if (time_out >= 0.0f) reappear(t, time_out);
  // Has to follow reappear, which sets this field of the original to -1.
  if (row->effect == Effect::kPocket) t->time_out = static_cast<float>(row->weapon);
}

void collectable_killed(GameObject* object) {
  Collectable* item = item_of(object);
  if (!obj_killed_begin(object, item->state)) return;
  // The message carries the event and no fields; the receiver runs this same function for it.
  // Freeing is decided here alone, and the state change sends its own message.
  if (session.net_game && session.host) collectable_net_send(object, 3, 0, 0, 0, 0);
  obj_explode(object, 3);
  if (obj_decides()) collectable_state_set(object, kCollectableFree);
}

void collectable_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, collectable_state_set, collectable_update, collectable_reset, collectable_destroy,
                      collectable_killed, collectable_pre_render, nullptr});
}

void collectable_reset(GameObject* object) {
  Collectable* item = item_of(object);
  obj_type_reset(object, kTypeCollectable);
  object->speed = 0.0f;
  object->radius = 0.1f;
  // A model must be in place before the centre is taken from it, although the record has no kind
  // yet.
  object->models = collectable_model_table(1);
  obj_centre_from_model(object);
  object->kill_pending = 0;
  item->state = 0;
  item->kind = 0;
  item->reserved = 0;
  item->landing_counter = 0;
  item->sequence = 0;
  item->reveal_radius_sq = 0.0f;
  item->activation_deadline = 0.0f;
  item->expendable = 1;
  item->spare = 0;
  item->spent = 0;
  item->sound_event = -1;
  item->owner = nullptr;
  item->not_before = 0.0f;
  // Negative means the pickup does not come back after it is taken.
  item->time_out = -1.0f;
  item->reappear_time = 0.0f;
  for (int16_t& c : item->cache_counts) c = 0;
  // The counter is shared by the pool, so it restarts with the first record alone.
  if (object == &collectable_pool[0]) collectable_sequence = 0;
}

void collectable_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// Bit 0 of the mask stands for every field, the other bits for one field each. The order of the
// fields must match collectable_message_read, as the bytes carry no tags. A mask of 0 sends just
// the event and its arguments.
void collectable_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                          uint32_t state_flags, uint32_t field_mask) {
  Collectable* item = item_of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetCollectable, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  if (all || (field_mask & 0x2)) obj_message_put8(&m, static_cast<uint32_t>(item->state));
  if (all || (field_mask & 0x4)) obj_message_put32(&m, item->kind);
  if (all || (field_mask & 0x8)) obj_message_put32(&m, static_cast<uint32_t>(item->reserved));
  if (all || (field_mask & 0x10)) obj_message_putf(&m, item->activation_deadline);
  if (all || (field_mask & 0x20)) obj_message_putf(&m, item->not_before);
  if (all || (field_mask & 0x40)) obj_message_put32(&m, static_cast<uint32_t>(item->spare));
  if (all || (field_mask & 0x80)) obj_message_put32(&m, static_cast<uint32_t>(item->spent));
  if (all || (field_mask & 0x100)) obj_message_put32(&m, static_cast<uint32_t>(item->sequence));
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received pickup message, read and checked.
struct CollectableMessage {
  // Tells which of the fields below were received; the others hold nothing meaningful.
  uint32_t mask;
  int32_t state;
  uint32_t kind;
  int32_t reserved;
  float activation_deadline, not_before;
  int32_t spare, spent, sequence;
  ObjTrailer trailer;
};

// Decodes into *m and touches no pickup, so reading and applying stay separate steps.
void collectable_message_read(ObjReader* r, const Collectable*, int32_t kind, CollectableMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  if (has(0x2)) m->state = static_cast<int32_t>(obj_message_get8(r));
  if (has(0x4)) m->kind = obj_message_get32(r);
  if (has(0x8)) m->reserved = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x10)) m->activation_deadline = obj_message_getf(r);
  if (has(0x20)) m->not_before = obj_message_getf(r);
  if (has(0x40)) m->spare = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x80)) m->spent = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x100)) m->sequence = static_cast<int32_t>(obj_message_get32(r));
  m->trailer = obj_message_get_trailer(r, kind, false);
}

void collectable_message_apply(Collectable* item, const CollectableMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  // Stores the state without any entry work. Messages that report a change leave this field out
  // and use the trailer instead.
  if (has(0x2)) item->state = m.state;
  if (has(0x4)) item->kind = m.kind;
  if (has(0x8)) item->reserved = m.reserved;
  if (has(0x10)) item->activation_deadline = m.activation_deadline;
  if (has(0x20)) item->not_before = m.not_before;
  if (has(0x40)) item->spare = m.spare;
  if (has(0x80)) item->spent = m.spent;
  if (has(0x100)) item->sequence = m.sequence;
  // The trailer acts after the fields are stored, because entering a state depends on them: lying
  // picks its model and sound from the kind, and waiting reads the spent mark and times already in
  // the record.
  if (m.trailer.kind == 1)
    collectable_state_set(item, static_cast<int32_t>(m.trailer.first));
  else if (m.trailer.kind == 3)
    collectable_killed(item);
}

}  // namespace

void collectable_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Collectable*>(obj_from_index(kTypeCollectable, index)),
                      collectable_message_read, collectable_message_apply);
}

int32_t collectable_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Collectable* item = item_of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  // The shared counter is stored once, with the first record. Saving and loading run through the
  // same calls, so changing their order or number changes the save format.
  if (object == &collectable_pool[0]) obj_save_i32(&s, &collectable_sequence);
  obj_save_i32(&s, &item->state);
  obj_save_u32(&s, &item->kind);
  obj_save_i32(&s, &item->reserved);
  obj_save_i32(&s, &item->landing_counter);
  obj_save_i32(&s, &item->sequence);
  obj_save_f32(&s, &item->reveal_radius_sq);
  obj_save_f32(&s, &item->activation_deadline);
  obj_save_f32(&s, &item->not_before);
  obj_save_i32(&s, &item->expendable);
  obj_save_i32(&s, &item->spare);
  obj_save_i32(&s, &item->spent);
  obj_save_i32(&s, &item->sound_event);
  obj_save_ref(&s, &item->owner);
  obj_save_f32(&s, &item->time_out);
  obj_save_f32(&s, &item->reappear_time);
  for (int16_t& c : item->cache_counts) obj_save_i16(&s, &c);
  // Model tables are pointers and are not stored, so they are chosen again from the loaded state
  // and kind. A waiting pickup gets its model from its own update.
  if (!writing) {
    if (item->state == kCollectableFalling || item->state == kCollectableLanding)
      item->models = &collectable_falling_table;
    else if (item->state == kCollectableLying)
      own_models(item);
  }
  return 0;
}
