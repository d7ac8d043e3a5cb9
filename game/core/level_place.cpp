// Placing the level description's objects into their pool records.

#include "game/core/level_place.h"

#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/weapons.h"
#include "game/net/net.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable_record.h"
#include "game/objects/player_record.h"
#include "game/objects/raft_record.h"
#include "game/objects/structure_record.h"
#include "game/creatures/factoryship_record.h"
#include "game/creatures/lizard_record.h"
#include "game/creatures/scorpion_record.h"
#include "game/creatures/stamper_record.h"
#include "game/creatures/spider_record.h"
#include "game/creatures/waterfall_record.h"
#include "game/creatures/yeti_record.h"
#include "zt/core/matrix.h"

// The setting is clamped to 0..2, so a stored -1 gives 0 and a stored 5 gives 2; callers can use
// the result without a range check of their own.
int32_t level_difficulty() {
  int32_t d = game_settings.difficulty;
  return d < 0 ? 0 : (d > 2 ? 2 : d);
}

bool level_net_game() { return session.net_game != 0; }
// False outside network games as well as on the host, so code guarded by !level_net_client() also
// runs in single-player.
bool level_net_client() { return session.net_game != 0 && session.host == 0; }
int32_t level_net_kind() { return game_settings.net_game_kind; }
bool level_net_no_enemies() { return game_settings.net_no_enemies != 0; }

void level_net_sending(bool on) { net_layer_switch = on ? 1 : 0; }

void level_net_poll() {
  if (level_net_game()) net_messages_dispatch();
}

// Outside a network game the mask comes back unchanged. In one, the bits of 0x8FF are forced on
// first and the fuel bit is cleared afterwards, so game kind 1 ends up without fuel whatever the
// caller passed.
uint32_t level_net_adjust_mask(uint32_t mask) {
  if (!level_net_game()) return mask;
  mask |= 0x8FF;
  if (level_net_kind() == 1) mask &= ~kPickupFuel;
  return mask;
}

// For n of 0 or less the result is 0 and no random number is drawn, which also keeps the modulo
// from dividing by zero.
int32_t level_random_below(int32_t n) { return n > 0 ? random_next() % n : 0; }

namespace {

void frame_place(GameObject* o, float x, float y, float z) {
  if (o && o->frame) zt_matrix_set_position(o->frame, x, y, z);
}

// A null record or a missing handler is passed over silently; level_place_raft and
// level_place_activate rely on this and hand over their pointer unchecked.
void set_state(GameObject* o, int32_t state) {
  if (o && o->handlers.set_state) o->handlers.set_state(o, state);
}

void set_mode(GameObject* o, int32_t mode, int32_t argument) {
  if (o && o->handlers.set_mode) o->handlers.set_mode(o, mode, argument);
}

// Creatures placed from the file start moving unless enemies are off in a
// network game; a client leaves that to the host's messages.
void activate(GameObject* o, int32_t mode) {
  // This return also skips the message poll below, which otherwise runs after each activated
  // creature on host and client alike.
  if (level_net_game() && level_net_no_enemies()) return;
  if (!level_net_client()) set_mode(o, mode, 1);
  level_net_poll();
}

}  // namespace

GameObject* level_place_beacon(float x, float y, float z) {
  // Tested before obj_take, so a network game of kind 1 gets null without a record being looked
  // for.
  if (level_net_game() && level_net_kind() == 1) return nullptr;
  GameObject* o = obj_take(kTypeCollectable, 0, kCollectablePoolSize);
  if (!o) return nullptr;
  Collectable* c = static_cast<Collectable*>(o);
  frame_place(o, x, y, z);
  c->kind = kPickupBeacon;
  c->reveal_radius_sq = 25.0f;
  c->expendable = 0;
  c->spent = 1;
  set_state(o, level_net_game() && level_net_no_enemies() ? 3 : 4);
  return o;
}

void level_place_collectable(uint32_t kind, float x, float y, float z, float seconds, GameObject* home) {
  GameObject* o = obj_take(kTypeCollectable, 0, kCollectablePoolSize);
  if (!o) return;
  if (level_net_game()) {
    // A kind qualifies only when it is nonzero and all its bits lie inside kPickupRandomisable;
    // one bit outside keeps it as given. Fuel is the exception in game kind 1, where it is always
    // replaced.
    bool randomise = (kind != 0 && (kind & ~kPickupRandomisable) == 0) ||
                     (level_net_kind() == 1 && kind == kPickupFuel);
    if (randomise) kind = drop_kind_random(level_params.gen_collects & kPickupRandomisable);
  }
  // Checked after the random replacement, so a replacement that comes out as 0 or as a save pickup
  // is dropped too.
  if (kind == 0 || (kind == kPickupSave && level_net_game())) return;  // the record stays free
  Collectable* c = static_cast<Collectable*>(o);
  frame_place(o, x, y, z);
  c->kind = kind;
  c->expendable = 0;
  c->spent = 1;
  c->owner = home;
  // The time-out counts 12 units to the second: 10 seconds give 120. Network games ignore the
  // argument and use 720, which is 60 seconds.
  c->time_out = level_net_game() ? 720.0f : seconds * 12.0f;
  set_state(o, 2);
}

// Fills the record but does not bring the building into play; level_place_activate does that
// afterwards. The result may be null, which level_place_hoop_index and level_place_activate both
// accept.
GameObject* level_place_building(int32_t k, const BuildingSetup& setup, float x, float height, float z, float third,
                                 int32_t mount) {
  GameObject* o = obj_from_index(kTypeBuilding, k);
  if (!o) return nullptr;
  Structure* s = static_cast<Structure*>(o);
  o->type = static_cast<uint32_t>(setup.type_bit);
  // kKeep leaves the value already in the record, here for the model and below for the strength.
  if (setup.model != kKeep) s->model_number = setup.model;
  if (setup.strength != kKeep) s->strength = setup.strength;
  // The placement input of the structure type: its set-state 1 places the
  // building from the box minimum (x, height, z) and the box maximum's y
  // (the position line's third value).
  s->box_min = {x, height, z};
  s->box_max.y = third;
  // Index 0 is a valid mount; only a negative value means the building has none.
  if (mount >= 0) {
    s->linked = obj_from_index(kTypeBuilding, mount);
    s->linked_count = 4;
  }
  return o;
}

void level_place_hoop_index(GameObject* building, int32_t index) {
  if (building) static_cast<Structure*>(building)->hoop_index = index;
}

void level_place_activate(GameObject* building) { set_state(building, 1); }

void level_place_creature(uint32_t type, int32_t k, float x, float y, float z) {
  GameObject* o = obj_from_index(type, k);
  if (!o) return;
  frame_place(o, x, y, z);
  // A lizard comes into play at a random point round its goal, spread by
  // the goal's y (the position line's third value).
  if (type == kTypeLizard) static_cast<Lizard*>(o)->goal = {x, y, z};
  // Mammoths and triceratops likewise (spread in y); scorpions and yetis
  // come into play on the ground at their goal.
  if (type == kTypeMammoth || type == kTypeTriceratops) static_cast<Stamper*>(o)->goal = {x, y, z};
  if (type == kTypeScorpion) static_cast<Scorpion*>(o)->goal = {x, y, z};
  if (type == kTypeYeti) static_cast<Yeti*>(o)->goal = {x, y, z};
  // Comes after the goal is stored, because the creature enters play around that point.
  activate(o, 0);
}

void level_place_spider(int32_t index, SpiderPack* pack, bool speed, float x, float y, float z) {
  GameObject* o = obj_from_index(kTypeSpider, index);
  if (!o) return;
  Spider* s = static_cast<Spider*>(o);
  s->fast = speed ? 1 : 0;
  // The record keeps the pointer, so the pack has to outlive the spider's use of it.
  s->pack = pack;
  frame_place(o, x, y, z);
  // The pack's first counter serves as the starting mode; a spider without a pack starts in mode
  // 0.
  activate(o, pack ? pack->counters[0] : 0);
}

void level_place_waterfall(int32_t record, int32_t a, int32_t b, int32_t place, int32_t group_size) {
  GameObject* o = obj_from_index(kTypeWaterfall, record);
  if (!o) return;
  Waterfall* w = static_cast<Waterfall*>(o);
  w->cell_x = a;
  w->cell_z = b;
  w->segment_index = place;
  w->segment_count = group_size;
  // Set directly instead of through activate, so waterfalls start on clients and in games without
  // enemies as well.
  set_state(o, 1);
}

namespace {
// The paths of the level's rafts and factory ships, for records whose pool
// set-up gave them none.
LevelPath raft_paths[kRaftPoolSize];
// Static storage with one path per pool index, so a pointer kept in a record stays valid from
// level to level.
LevelPath ship_paths[kFactoryShipPoolSize];
}  // namespace

// Hands out the path for the caller to fill in. A path the record already has is reused, and only
// a record without one is given the static entry of the same index.
LevelPath* level_place_raft_path(int32_t k) {
  GameObject* o = obj_from_index(kTypeRaft, k);
  if (!o) return nullptr;
  Raft* r = static_cast<Raft*>(o);
  if (!r->path) r->path = &raft_paths[k];
  return r->path;
}

void level_place_raft(int32_t k) { set_state(obj_from_index(kTypeRaft, k), 1); }

LevelPath* level_place_ship_path(int32_t k) {
  GameObject* o = obj_from_index(kTypeFactoryShip, k);
  if (!o) return nullptr;
  FactoryShip* f = static_cast<FactoryShip*>(o);
  if (!f->path) f->path = &ship_paths[k];
  return f->path;
}

// The boss flag is stored even where the mode is not set, as on a client or in a network game
// without enemies.
void level_place_ship(int32_t k, bool boss, int32_t mode) {
  GameObject* o = obj_from_index(kTypeFactoryShip, k);
  if (!o) return;
  static_cast<FactoryShip*>(o)->bosses_allowed = boss ? 1 : 0;
  // The switch is on only around the mode change and ends at 0, whatever it was before the call.
  level_net_sending(true);
  if (!level_net_client() && !(level_net_game() && level_net_no_enemies())) set_mode(o, mode, 1);
  level_net_sending(false);
}

void level_place_player_start(float x, float z, float heading, int32_t mode_kind) {
  GameObject* o = obj_from_index(kTypePlayer, session.local_player);
  if (!o || !o->frame) return;
  // Replacing the matrix discards any earlier rotation, so the heading applied below is absolute
  // and does not add to the old one.
  ZtMatrixTranslate(o->frame, x, 0.0f, z, kZtCombineReplace);
  ZtVector p{x, 0.0f, z};
  // Only the copy is wrapped, for the height lookup; the craft itself is placed at the x and z
  // given.
  world_wrap_position(&p);
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  zt_matrix_set_position(o->frame, x, h, z);
  // Pre-concatenation turns the craft about its own origin, so the position just set is kept.
  ZtMatrixRotate(o->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombinePreConcat);
  player_switch_mode(mode_kind, session.local_player);
}
