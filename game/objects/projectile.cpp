// The projectile type: the pool and its allocator, the kinds, the handlers,
// flight, explosions and carriers, the model sets and render hooks, the
// network message and the saved record.
#include "game/objects/projectile.h"

#include <cmath>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/loading_screen.h"
#include "game/core/objects.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view_objects.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/bridge.h"
#include "game/objects/collectable.h"
#include "game/objects/flight.h"
#include "game/objects/particle_cloud.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/immediate.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/scene.h"
#include "zt/dos/dos_device.h"

// Runs projectile records through a small state machine: a launch takes a free record from
// projectile_alloc, projectile_set_mode or projectile_set_state starts it, and projectile_update
// moves it by its state until state 7 plays the explosion and state 0 gives the record back. Mode
// 0 is plain flight; mode 1 swaps in projectile_carrier_update, where state 7 means delivery
// instead of an explosion. In network play the machine that decides (obj_decides) makes the hits
// and endings, and send_by_cases picks who hears of them. Since a step can free the record it
// works on, callers test the state again after each call that may do so. Models are shared per
// kind, so the render hooks pose them just before drawing and undo what they borrowed afterwards.
ProjectileTypeState projectile_type;
ModelTable yeti_missile_models;

namespace {

// Handed by pointer to the shared pool functions, which keep the count. At zero,
// projectile_pool_init builds the particle cloud and projectile_destroy frees it.
int32_t use_count = 0;

// Constants of flight (per time unit unless stated).
constexpr float kBallisticGravity = 0.01021875f;
// At this gain a homing shot that starts at speed 0.03 needs 47 time units to reach the top speed
// of 0.5.
constexpr float kHomingGain = 0.01f, kHomingTop = 0.5f;
constexpr float kHomingArrive = 7.0f, kHomingShotSpeed2 = 0.25f;
// A spring towards the owner: the pull grows with distance, so 10 units away gives an acceleration
// of 0.1 and 20 units gives 0.2.
constexpr float kReturnPull = -0.01f;
constexpr float kLyingLift = 0.05f;
constexpr float kSparkRise = 0.00127734375f, kSmokeFall = -0.0025546875f;
constexpr float kDeliveryDrop = 4.0f, kDeliveryLock = 36.0f;
// Laying progress is the elapsed clock over this value: 30 time units after lay_start the bridge
// is half laid (t = 0.5), and at 60 the carrier ends.
constexpr float kLayDuration = 60.0f;
constexpr int32_t kExplosionSound = 20;
constexpr uint32_t kBridgePiece = 0x800000;
constexpr uint32_t kFuelTank = 0x40000000;

Projectile* proj(GameObject* o) { return static_cast<Projectile*>(o); }
ZtVector* position_of(GameObject* o) { return reinterpret_cast<ZtVector*>(o->frame->pos); }
ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }

bool is_craft(const GameObject* o) { return o && o->type == kTypePlayer; }
// True when the local player's craft fired the projectile. Ownership is tested by address against
// the pool; the & 7 keeps the index inside its eight records.
bool own_launch(const Projectile* p) {
  return p->owner && p->owner == &player_pool[session.local_player & 7];
}

// One row of the kind table.
struct KindRow {
  int32_t kind;
  int32_t sound;  // launch sound, -1 none
  float blast;    // radius in state 7
};
// A kind without a row gets sound -1 and blast -1 from the lookups below. It also gets no model
// table in projectile_set_state, which tests for a row before it asks for one.
constexpr KindRow kKindRows[] = {
    {0, 25, 0.02f},  {1, 25, 0.02f},  {2, 25, 0.02f},  {3, 25, 0.02f},  {4, 27, 0.1f},   {10, 27, 0.02f},
    {11, 40, 0.05f}, {12, 48, 0.07f}, {13, 5, 0.08f},  {14, 40, 0.08f}, {15, 40, 0.04f}, {16, 27, 0.05f},
    {17, 40, 0.07f}, {18, 48, 0.1f},  {19, 48, 0.05f}, {20, 27, 0.7f},  {21, 27, 0.04f}, {22, 40, 64.0f},
    {30, 27, 0.04f}, {31, 27, 0.05f}, {32, 27, 0.04f}, {33, 27, 0.02f}, {34, 25, 0.02f}, {50, -1, 0.02f},
    {51, -1, 0.02f}, {52, -1, 0.02f}, {53, -1, 0.02f}, {54, -1, 0.02f}, {55, -1, 0.02f}, {99, -1, 0.02f},
    {100, -1, 0.02f},
};

const KindRow* kind_row(int32_t kind) {
  for (const KindRow& r : kKindRows)
    if (r.kind == kind) return &r;
  return nullptr;
}

// Explosion types: damage, life and the first frame of the animation.
struct ExplosionRow {
  int32_t damage;
  float life;
};
// The row index is the explosion type. Type 1, used where a shot meets the ground, has damage 0,
// and projectile_update skips its collision search for that reason: it is a show without harm.
constexpr ExplosionRow kExplosionRows[3] = {{1, 8.0f}, {0, 4.0f}, {2, 4.0f}};

// The kinds whose straight flight leaves sparks, and whose particles are
// drawn before the model.
bool sparks_kind(int32_t k) { return k == 11 || k == 14 || k == 15 || k == 18 || k == 21; }

// The projectile's particles, drawn now; a projectile that owns none draws
// nothing (no render of the whole cloud for it).
void draw_particles(Projectile* p) {
  // A single non-zero word is enough to prove ownership; the render call then takes the whole
  // mask, so the loop ends at the first hit.
  for (uint32_t w : p->particle_mask)
    if (w) {
      particles_render(p->particle_mask);
      return;
    }
}

// The target is alive while its state word is not 0; only the listed types
// count, and a destroyed craft is gone.
bool target_alive(GameObject* t) {
  // Null and unlisted types count as dead, so the caller can pass whatever pointer the record
  // holds.
  if (!t) return false;
  constexpr uint32_t kFirstWord = 0x1 | 0x80 | 0x100 | 0x200 | 0x800 | 0x2000 | 0x8000 | 0x20000;
  constexpr uint32_t kSecondWord =
      0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x4000 | 0x10000 | 0x80000 | 0x100000 | 0x200000 | 0x800000 | 0x400;
  if (!(t->type & (kFirstWord | kSecondWord))) return false;
  // A destroyed craft has state 5, which the general test for a non-zero state would take as
  // alive.
  if (t->type == kTypePlayer && static_cast<PlayerCraft*>(t)->state == kCraftDestroyed) return false;
  return obj_state(t) != 0;
}

// Sends with the destination of the three cases: every player (own launch,
// or the host for what it decides), every player but the launching craft's
// (the host relaying a client's launch), or nothing.
void send_by_cases(Projectile* p, bool launching, int32_t kind, int32_t a1, int32_t a2, uint32_t flags,
                   uint32_t mask) {
  // The first case also covers everything the host decides outside launches, and launches whose
  // owner is not a craft. A client thus sends its own launches and nothing else: its other state
  // changes stay on its machine.
  const bool own = own_launch(p);
  if ((own && launching) || (session.host && (!launching || !is_craft(p->owner)))) {
    projectile_net_send(p, kind, a1, a2, flags, mask);
  } else if (session.host && launching && is_craft(p->owner)) {
    const int32_t owner = obj_pool_index(p->owner);
    // One bit per player, with the launching player's bit cleared: for owner 2 the mask is 0xFB.
    // That player has already started the shot, and a second start would run it again. The
    // destination must go back to 255 after the send, as it is shared by later messages.
    net_destination = static_cast<uint8_t>(~(1u << (owner & 7)));
    projectile_net_send(p, kind, a1, a2, flags, mask);
    net_destination = 255;
  }
}

// The weapon a client's launch of a kind charges on the host; -1 none.
int32_t charged_weapon(int32_t kind) {
  // The slot is an index into PlayerItems::ammunition. Kinds missing here cost the player nothing
  // on the host.
  switch (kind) {
    case 12: return 1;
    case 13: return 2;
    case 14: return 3;
    case 15: return 4;
    case 18: return 6;
    case 19: return 8;
    case 20: return 7;
    default: return -1;
  }
}

// The update handler follows from the mode alone, so it must be installed again wherever the mode
// is written from outside, as projectile_set_mode and a loaded save do. A mode other than 0 or 1
// gets a handler that does nothing.
void install_update(Projectile* p) {
  p->handlers.update = p->mode == 0 ? projectile_update : p->mode == 1 ? projectile_carrier_update : obj_handler_none;
}

// The centre of a fragment: the first vertex of the polygon it shows (the
// list's first when the slot is empty); false when the list has none.
bool fragment_centre(Projectile* p) {
  void** list = static_cast<void**>(p->polygon_list);
  // Without a list there is nothing to look up: the centre stays as the creator set it and the
  // fragment may start.
  if (!list) return true;
  ZtPolygon* polygon = nullptr;
  if (p->polygon_index >= 0 && p->polygon_index < kFragmentListSize)
    polygon = static_cast<ZtPolygon*>(list[p->polygon_index]);
  if (!polygon) {
    polygon = static_cast<ZtPolygon*>(list[0]);
    // The slot is corrected along with the polygon, so that projectile_pre_render later shows the
    // same polygon the centre was taken from. A negative index means the whole list is shown and
    // is kept.
    if (polygon && p->polygon_index >= 0) p->polygon_index = 0;
  }
  if (!polygon) return false;
  int32_t numbers[kZtPolygonMaxVertices];
  // A missing model or an unreadable vertex is no reason to refuse the fragment; it then turns
  // about the centre it already has.
  if (ZtPolygonGetVertexIndices(polygon, numbers) < 1 || !p->models || !p->models->clumps[0]) return true;
  ZtVector v{};
  if (ZtClumpGetVertex(p->models->clumps[0], numbers[0], &v)) p->centre = v;
  return true;
}

void set_state(GameObject* o, int32_t s) {
  if (o && o->handlers.set_state) o->handlers.set_state(o, s);
}

// Mode 0 has to be set as well: a carrier left in mode 1 would treat state 7 as an arrival and
// deliver its load.
void explode_where_it_is(Projectile* p) { projectile_set_mode(p, 0, 7); }

}  // namespace

// These kinds run on each machine by itself: their mode and state changes are not sent, and each
// machine may end them without waiting for the host.
bool projectile_local_only(int32_t kind) { return (kind >= 50 && kind <= 55) || kind == kProjectileFragment; }

// Gives the table to draw a kind with, or null for a kind that has none. A fragment gets null here
// too, and projectile_set_state therefore leaves the models its creator gave it.
ModelTable* projectile_kind_models(const Projectile* p) {
  ProjectileTypeState& t = projectile_type;
  const int32_t k = p->kind;
  if (k >= 0 && k <= 4) return &t.kinds[k];
  // Kind 13 has four tables that projectile_flight_common cycles through, so its slot in shots
  // (index 3) is not used; this is the first of the four.
  if (k == 13) return &t.kind13[0];
  // Kind 21 borrows the model of kind 15, at index 5. The test must stand before the general range
  // below, which would pick index 11, a table load_set does not load.
  if (k == 21) return &t.shots[15 - 10];
  if (k >= 10 && k <= 22) return &t.shots[k - 10];
  if (k == 30 || k == 31) return &t.turret_shots[k - 30];
  if (k == 32 || k == 33) return &t.people_shots[k - 32];
  if (k == 34) return &yeti_missile_models;
  if (k >= 50 && k <= 54) return &t.rocks[k - 50];
  if (k == 55) return &t.kinds[0];
  if (k == kProjectileCarried) return collectable_model_table(p->carried_kind);
  return nullptr;
}

float projectile_blast_radius(int32_t kind) {
  const KindRow* r = kind_row(kind);
  return r ? r->blast : -1.0f;
}

int32_t projectile_launch_sound(int32_t kind) {
  const KindRow* r = kind_row(kind);
  return r ? r->sound : -1;
}

// ---------------------------------------------------------------------------
// Type module.

void projectile_type_init() { particles_cloud_build(); }

void projectile_type_release() { particles_cloud_destroy(); }

void projectile_pool_init(GameObject* object) {
  // The particle cloud must exist before the first record is set up, and the count is still zero
  // at that moment only for the first record of the pool.
  if (use_count == 0) projectile_type_init();
  obj_type_pool_init(object, &use_count,
                     {projectile_set_mode, projectile_set_state, projectile_update, projectile_reset,
                      projectile_destroy, projectile_killed, nullptr, nullptr});
  // Cleared by hand before the first reset: projectile_reset gives back the particles this mask
  // names, so leftover bits would free particles the record does not own.
  for (uint32_t& w : proj(object)->particle_mask) w = 0;
  proj(object)->carried_index = -1;
}

void projectile_reset(GameObject* object) {
  Projectile* p = proj(object);
  // Particles are given back first, while the mask still says which ones belong to the record; the
  // loop further down then wipes the mask.
  particles_free_all(p->particle_mask);
  obj_type_reset(object, kTypeProjectile);
  p->kind = 0;
  p->explosion_type = 0;
  p->life = 30.0f;
  // Dropping the owner and the kind here means that code which frees a record cannot read them
  // from it afterwards. Take copies before calling projectile_set_state with 0.
  p->owner = nullptr;
  p->hit_mask = 0;
  p->animation_counter = 0;
  p->damage = 1;
  p->fall_speed = 0.0f;
  p->spin = 0.0f;
  p->sound_played = 0;
  p->target = nullptr;
  p->carried_kind = 0;
  p->polygon_list = nullptr;
  p->polygon_index = -1;
  p->texture = nullptr;
  p->spin_rate = 0.0f;
  p->struck_object = nullptr;
  for (uint32_t& w : p->particle_mask) w = 0;
  object->speed = 0.03f;
  object->turn_rate = 0.2f;
  object->radius = 0.02f;
  object->models = nullptr;
  object->lod = 0;
  object->lod_scale = 4096;
  object->handlers.pre_render = nullptr;
  object->handlers.post_render = nullptr;
}

void projectile_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  if (use_count == 0) projectile_type_release();
}

void projectile_killed(GameObject* object) {
  // The shared check may refuse the kill. Past it, the deciding machine alone starts the
  // explosion; a client waits for the state message.
  if (!obj_killed_begin(object, proj(object)->state)) return;
  if (obj_decides()) projectile_set_state(object, 7);
}

// Finds a record in the run first..end-1, clamped to the pool, or null when the run is empty or
// has nothing to give up. A record returned here is in state 0, so the caller's state change
// counts as a launch.
GameObject* projectile_alloc(int32_t first, int32_t end) {
  if (first < 0) first = 0;
  if (end > kProjectilePoolSize) end = kProjectilePoolSize;
  const int32_t n = end - first;
  if (n <= 0) return nullptr;
  for (int32_t i = first; i < end; ++i)
    if (projectile_pool[i].state == 0) return &projectile_pool[i];
  if (obj_decides()) {
    // The cast to unsigned keeps the remainder from going negative. The random start spreads the
    // loss over the run: with first 10, end 20 and r 7 the search goes 17, 18, 19, 10 and so on to
    // 16.
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(random_next()) % static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      Projectile* p = &projectile_pool[first + (r + i) % n];
      // With the run full, a mine is the one kind that may be sacrificed. It goes through
      // projectile_set_state, so the other machines free their copy as well; if no mine is found
      // the launch fails.
      if (p->kind == kProjectileMine) {
        projectile_set_state(p, 0);
        return p;
      }
    }
    return nullptr;
  }
  // A client may not end shots by itself, so their life runs on below zero while it waits for the
  // host. A record more than 12 time units overdue is taken to be forgotten and is reused.
  for (int32_t i = first; i < end; ++i)
    if (projectile_pool[i].life < -12.0f) {
      projectile_set_state(&projectile_pool[i], 0);
      return &projectile_pool[i];
    }
  return nullptr;
}

// Sets the mode, installs its update handler and, where this machine may, enters the state given
// as the argument. The message goes out before anything changes, with the kind, explosion type and
// owner (0x804) that the receiver needs to judge the launch.
void projectile_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Projectile* p = proj(object);
  obj_event(object, kObjEventSetMode, mode, argument);
  const bool local = projectile_local_only(p->kind);
  const bool launching = p->state == 0 && argument != 0 && !local;
  if (session.net_game && !local) send_by_cases(p, launching, 2, argument, mode, 0, 0x804);
  p->mode = mode;
  install_update(p);
  // In network play a machine enters the state for its own launches, for local kinds and, as host,
  // for what it decides. When the host handles another player's launch it stores just the mode and
  // the handler here, and the state is left to a separate projectile_set_state call.
  if (!session.net_game || (own_launch(p) && launching) || local ||
      (session.host && !(launching && is_craft(p->owner))))
    projectile_set_state(object, argument);
}

// The single door for state changes: it tells the other machines, prepares a record that leaves
// state 0, then does the entry work of the new state. Entering 0 resets the record, so everything
// but the pointer is stale afterwards.
void projectile_set_state(GameObject* object, int32_t s) {
  Projectile* p = proj(object);
  const int32_t old = p->state;
  const bool local = projectile_local_only(p->kind);
  const bool launching = old == 0 && s != 0;
  // Judged now, before the state is overwritten: true on the host when a launch by another
  // player's craft comes in. It leads to the ammunition charge and the spare record below.
  const bool client_launch = session.net_game && session.host && launching && !own_launch(p) && is_craft(p->owner);
  if (session.net_game && !local) {
    // Picks the fields that matter for this change: a launch adds life, damage and hit mask
    // (0x150), an explosion the kind and its type, homing the target, laying the rope and its
    // place. State and mode (0x2) are left out, as the arguments carry them and the receiver must
    // still hold its old state to recognise a launch.
    uint32_t mask = 0;
    if (old == 0) mask |= 0x150;
    if (s == 7) mask |= 0x800;
    if (s == 4) mask |= 0x8;
    if (s == 3) mask |= 0x1000;
    if (p->spin_rate != 0.0f) mask |= 0x80;
    if (p->spin != 0.0f) mask |= 0x400;
    if (p->mode == 1) mask |= 0x20;
    send_by_cases(p, launching && !local, 1, s, p->mode, 0x12, mask);
  }
  if (old == 0) {
    if (client_launch) {
      // The host keeps its own count of a remote player's ammunition, so the shot is charged here.
      // Kinds without a weapon slot (-1) are free.
      PlayerItems* items = static_cast<PlayerCraft*>(p->owner)->items;
      const int32_t w = charged_weapon(p->kind);
      if (items && w >= 0) --items->ammunition[w];
    }
    p->sound_played = 0;
    // The position is wrapped into the world before the record is linked, so that the cell is
    // chosen from a valid place.
    world_wrap_position(position_of(p));
    obj_relink_cell(p);
    if (kind_row(p->kind)) {
      ModelTable* t = projectile_kind_models(p);
      if (p->kind != kProjectileFragment) p->models = t;
    }
    if (p->kind == kProjectileMine) {
      // These overrides come before the switch because state 7 picks damage and life from the
      // explosion type: a mine's type 2 gives damage 2 over 4 time units.
      p->radius = 0.35f;
      p->explosion_type = 2;
    }
    // A fragment whose list has no polygon at all has nothing to show.
    if (p->kind == kProjectileFragment && !fragment_centre(p)) s = 0;
    // The hooks are set at launch and taken away again by state 7, whose explosion models must not
    // be spun or re-posed as the flying model was.
    p->handlers.pre_render = projectile_pre_render;
    p->handlers.post_render = projectile_post_render;
    p->carrier = nullptr;
  }
  p->state = s;
  switch (s) {
    case 0:
      // Unlinking must come before the reset: it needs the cell the record is in, and a reset
      // record left in the cell's list would still be found there.
      cell_unlink_object(p->cell, p);
      projectile_reset(p);
      break;
    case 3:
      // Taken from this machine's own clock when the state is entered, so the laying runs its full
      // length on a client even if the message came late.
      p->lay_start = static_cast<float>(game_clock.clock);
      break;
    case 5:
      p->speed = 0.0f;
      break;
    case 6: {
      const ZtVector f = forward_of(p);
      // From here on the motion follows velocity and acceleration instead of speed along the nose.
      // The owner's position is noted so that the first catch test has a start point for the
      // owner's movement.
      ZtVectorScale(&f, p->speed, &p->velocity);
      p->acceleration = {0.0f, 0.0f, 0.0f};
      if (p->owner && p->owner->frame) p->owner_previous = *position_of(p->owner);
      break;
    }
    case 7: {
      const float blast = projectile_blast_radius(p->kind);
      // A kind without a row answers -1 and keeps its flight radius.
      if (blast >= 0.0f) p->radius = blast;
      // A type outside 0..2, which a message could bring, falls back to 0. projectile_update does
      // the same through its last branch, so row and frames stay matched.
      const int32_t type = p->explosion_type >= 0 && p->explosion_type <= 2 ? p->explosion_type : 0;
      p->damage = kExplosionRows[type].damage;
      p->life = kExplosionRows[type].life;
      p->fall_speed = 0.0f;
      p->sound_played = 0;
      p->models = nullptr;
      p->handlers.pre_render = nullptr;
      p->handlers.post_render = nullptr;
      obj_orient_upright(p);
      break;
    }
    default:
      break;
  }
  obj_state_entered(p, s);
  if (client_launch && s != 0) {
    // Keep a free record in the launching player's run for its next shot.
    const int32_t kind = p->kind;
    // The spare is made by running the allocator once. The kind is hidden meanwhile because a mine
    // just launched would otherwise be a candidate for recycling and could be freed at once; it is
    // put back afterwards.
    p->kind = 0;
    int32_t first = 0, end = 0;
    projectile_run(obj_pool_index(p->owner), &first, &end);
    projectile_alloc(first, end);
    p->kind = kind;
  }
}

// ---------------------------------------------------------------------------
// Flight.

void projectile_update(GameObject* object) {
  // Moves the record one step according to its state. The step functions change the position, then
  // projectile_flight_common handles life, hits and ground; state 5 has its own short step and
  // state 7 counts down the explosion.
  Projectile* p = proj(object);
  switch (p->state) {
    case 1:
      projectile_straight_step(p);
      projectile_flight_common(p);
      break;
    case 2:
      projectile_straight_step(p);
      // The fall speed grows first and is then used for the drop, both scaled by dt. After one
      // time unit from rest the shot has sunk 0.01021875, after a second one three times that.
      p->fall_speed += game_clock.dt * kBallisticGravity;
      position_of(p)->y -= game_clock.dt * p->fall_speed;
      projectile_flight_common(p);
      break;
    case 4:
      projectile_homing_step(p);
      // The homing step may have set off the explosion, whose life and radius must not go through
      // the flight code in the same update.
      if (p->state == 4) projectile_flight_common(p);
      break;
    case 5:
      projectile_ground_step(p);
      break;
    case 6:
      // A non-zero answer means the owner caught it and the record is already reset; going on
      // would fly a free record.
      if (!projectile_return_step(p)) projectile_flight_common(p);
      break;
    case 7: {
      // The explosion.
      if (!p->sound_played && session.sound_on) {
        sound_event_play(kExplosionSound, 32, position_of(p));
        p->sound_played = 1;
      }
      p->life -= game_clock.dt;
      GameObject* touched[kCollisionListMax];
      if (p->life <= 0.0f) {
        if (obj_decides() && p->damage > 0) {
          // As a harmful explosion ends it sets off the lying mines it touches. Each mine then
          // runs its own explosion, so a row of mines goes up one after another and not in a
          // single update.
          obj_find_collisions(p, kTypeProjectile, touched);
          for (int32_t i = 0; touched[i]; ++i) {
            Projectile* m = proj(touched[i]);
            if (m->kind == kProjectileMine && m->state == 5) {
              m->struck_object = nullptr;
              projectile_set_state(m, 7);
            }
          }
        }
        // A client keeps the finished explosion, with life falling below zero, until the host's
        // message or the reuse in projectile_alloc frees it.
        if (obj_decides()) {
          projectile_set_state(p, 0);
          return;
        }
      } else {
        int32_t f = 0;
        if (p->explosion_type == 1)
          f = game_floor(12.0 - p->life);
        else if (p->explosion_type == 2)
          f = game_floor(16.0 - p->life);
        else {
          // Life counts down while the frame counts up, and each type has its own stretch of the
          // shared list: type 0 lives 8 units and shows frames 0..7, type 1 lives 4 and shows
          // 8..11, type 2 shows 12..15. With type 2 and life 2.5 the frame is floor(13.5) = 13.
          f = game_floor(8.0 - p->life);
          // Grows by a fixed step per update, not per time unit, so a faster update rate gives a
          // wider blast.
          p->radius += 0.01f;
        }
        p->models = f >= 0 && f < kExplosionFrames ? &projectile_type.explosions[f] : nullptr;
        if (obj_decides() && p->damage > 0) {
          obj_find_collisions(p, p->hit_mask, touched);
          for (int32_t i = 0; touched[i]; ++i) {
            GameObject* o = touched[i];
            if (o->type == kTypeHuman && obj_state(o) == 12) continue;
            obj_collision_respond(p, o, nullptr, 0, nullptr);
            // A response may free this record; the rest of the list and the relinking below would
            // then work on a reset one.
            if (p->state == 0) return;
          }
        }
      }
      obj_relink_cell(p);
      break;
    }
    default:
      break;
  }
}

void projectile_carrier_update(GameObject* object) {
  Projectile* p = proj(object);
  switch (p->state) {
    case 2:
      projectile_update(p);
      // The state is tested again because the flight step may already have ended the fall or
      // turned it into state 7.
      if (p->state == 2 && p->carried_kind == kBridgePiece && obj_decides()) {
        GameObject* anchor = bridge_anchor_find(p);
        if (anchor) {
          p->rope = anchor;
          // Place and heading are stored before the state change, since entering state 3 sends
          // exactly these fields to the other machines.
          p->lay_position = *position_of(p);
          const ZtVector f = forward_of(p);
          // Degrees from the +z axis: a nose of (0, 0, 1) gives 0 and (1, 0, 0) gives -90.
          p->lay_heading = std::atan2(-f.x, f.z) * 57.2957795f;
          projectile_set_state(p, 3);
        }
      }
      break;
    case 3: {
      // A rope that names no in-use rope structure (a message's or a
      // save's) leaves nothing to lay at: the carrier ends at once, with the
      // pickup it carries, as a finished laying does.
      if (!bridge_rope_in_use(p->rope)) p->rope = nullptr;
      const float t = static_cast<float>((game_clock.clock - p->lay_start) / kLayDuration);
      if (p->rope && t < 1.0f) {
        p->models = bridge_lay_model(p, p->rope);
        bridge_lay_animate(p, p->rope, &p->lay_position, p->lay_heading, t);
        obj_relink_cell(p);
      } else {
        if (p->rope) bridge_lay_finish(p, p->rope);
        // The pickup was used up by the bridge, so its record is freed along with the carrier's.
        if (p->carried_index >= 0) set_state(obj_from_index(kTypeCollectable, p->carried_index), 0);
        projectile_set_state(p, 0);
      }
      break;
    }
    case 7: {
      if (!obj_decides()) break;
      // A carrier that brings an existing pickup names it by index; otherwise a new one is taken
      // from the pool, which may have none left.
      GameObject* c = p->carried_index >= 0 ? obj_from_index(kTypeCollectable, p->carried_index) : collectable_alloc();
      if (c && c->frame) {
        const ZtVector at = *position_of(p);
        ZtMatrixTranslate(c->frame, at.x, kDeliveryDrop, at.z, kZtCombineReplace);
        p->carrier = ground_probe(position_of(c));
        const ZtVector& q = *position_of(c);
        MapCell* cell = world_cell(static_cast<int32_t>(q.z), static_cast<int32_t>(q.x));
        // With nothing found beneath it and a terrain type set in the cell, the pickup is lost. A
        // fuel tank is exempt and is put down regardless.
        if (!p->carrier && p->carried_kind != kFuelTank && cell && (cell->flags & kCellTerrainTypeMask)) {
          set_state(c, 0);
          c = nullptr;
        }
      } else {
        c = nullptr;
      }
      PlayerCraft* owner = is_craft(p->owner) ? static_cast<PlayerCraft*>(p->owner) : nullptr;
      PlayerItems* items = owner ? owner->items : nullptr;
      if (!c) {
        // A lost cache still costs the player everything in it: the counts are cleared although no
        // pickup will hold them.
        if (p->carried_kind == kCollectableCache && items)
          for (int16_t& a : items->ammunition) a = 0;
        // Back to mode 0, so that the state 7 handled from the next update on is an ordinary
        // explosion and not another delivery.
        projectile_set_mode(p, 0, 7);
        break;
      }
      Collectable* item = static_cast<Collectable*>(c);
      if (p->carried_kind == kCollectableCache) {
        // The ammunition moves rather than being copied: each count goes into the cache and is
        // cleared on the craft. Without an owner's items the cache is filled with zeros.
        for (int32_t i = 0; i < 10; ++i) {
          item->cache_counts[i] = items ? items->ammunition[i] : 0;
          if (items) items->ammunition[i] = 0;
        }
      }
      item->time_out = -1.0f;
      item->reappear_time = 0.0f;
      item->kind = p->carried_kind;
      if (owner && owner->state != kCraftDestroyed && p->carried_kind != kCollectableCache) {
        item->spent = 0;
        item->expendable = 0;
        // A delivery for a living craft is locked for 36 time units from now. A cache, or a load
        // whose owner is gone or destroyed, takes the other branch and has no lock.
        item->not_before = static_cast<float>(game_clock.clock + kDeliveryLock);
      } else {
        item->spent = 1;
        item->expendable = 1;
        item->not_before = 0.0f;
      }
      set_state(c, 3);
      projectile_set_state(p, 0);
      break;
    }
    // These states behave as in plain flight. State 7 must not be added here, as it would explode
    // the load instead of delivering it.
    case 1:
    case 4:
    case 5:
    case 6:
      projectile_update(p);
      break;
    default:
      break;
  }
}

namespace {

// count = floor(frac(life) + distance flown x rate) particles behind the
// projectile, spacing apart along its path. A still (smoke) spawn jitters
// the point it is given, so the jitter carries along the trail.
void trail(Projectile* p, float rate, float spacing, int32_t per, int32_t kind, int32_t colour) {
  ZtVector at = *position_of(p);
  const ZtVector f = forward_of(p);
  // The fraction of the life serves as a changing rounding offset, so slow shots still leave
  // particles now and then. At speed 0.03, dt 1 and rate 16 the distance gives 0.48, and one is
  // spawned whenever the fraction is at least 0.52.
  const float frac = p->life - std::floor(p->life);
  const int32_t count = game_floor(frac + p->speed * game_clock.dt * rate);
  for (int32_t i = 0; i < count; ++i) {
    particles_spawn(p->particle_mask, &at, per, kind, colour);
    ZtVectorAddScaled(&at, &f, -spacing, &at);
  }
}

}  // namespace

// The callers pass a spacing of 1 / rate, which makes the trail just cover the distance flown: at
// speed 0.5 and dt 1, rate 16 gives 8 spawns 0.0625 apart, or 0.5 in all.
void projectile_trail_sparks(Projectile* p, float rate, float spacing) {
  trail(p, rate, spacing, 3, kParticleBurst, standard_colours.yellow);
}

void projectile_trail_smoke(Projectile* p, float rate, float spacing) {
  trail(p, rate, spacing, 5, kParticleStill, standard_colours.red_orange);
}

// Lays the trail first, from the old position backwards, then moves the projectile along its nose.
void projectile_straight_step(Projectile* p) {
  if (sparks_kind(p->kind)) {
    projectile_trail_sparks(p, 16.0f, 0.0625f);
    // A fragment that shows a single polygon (index 0 or more) leaves no smoke; one that shows its
    // whole list does.
    particles_update_fading(p->particle_mask, game_clock.dt * kSparkRise);
  } else if (p->kind == kProjectileFragment && p->polygon_index == -1) {
    projectile_trail_smoke(p, 6.0f, 1.0f / 6.0f);
    particles_update(p->particle_mask, game_clock.dt * kSmokeFall);
  }
  ZtVector* pos = position_of(p);
  const ZtVector f = forward_of(p);
  ZtVectorAddScaled(pos, &f, p->speed * game_clock.dt, pos);
  world_wrap_position(pos);
}

void projectile_homing_step(Projectile* p) {
  projectile_trail_sparks(p, 8.0f, 0.125f);
  particles_update_fading(p->particle_mask, game_clock.dt * kSparkRise);
  // The deciding machine alone replaces or gives up a target. Kind 15 may switch to the target in
  // view, which is checked in turn; other kinds explode where they are.
  if (obj_decides() && !target_alive(p->target)) {
    p->target = p->kind == 15 ? view_target() : nullptr;
    if (!target_alive(p->target)) p->target = nullptr;
    if (!p->target) {
      explode_where_it_is(p);
      return;
    }
  }
  if (!p->target || !p->target->frame) return;
  if (p->speed < kHomingTop)
    p->speed += game_clock.dt * kHomingGain;
  else if (p->speed > kHomingTop)
    p->speed = kHomingTop;
  ZtVector lead;
  const ZtVector* v = nullptr;
  // The target's velocity is estimated as speed along its nose and given to the steering as a
  // lead. For a craft in a network game the lead is null and the shot steers at the present
  // position.
  if (!(p->target->type == kTypePlayer && session.net_game)) {
    const ZtVector f = forward_of(p->target);
    ZtVectorScale(&f, p->target->speed, &lead);
    v = &lead;
  }
  const ZtVector goal = *position_of(p->target);
  flight_steer(p, nullptr, &goal, v, kHomingArrive, kHomingShotSpeed2);
  if (p->target == &player_pool[session.local_player & 7]) {
    // While a shot hunts the local player, combat time reaches at least to the end of that shot's
    // life. It is pushed forward here, not pulled back, so several shots leave the latest end.
    const float until = static_cast<float>(game_clock.clock + p->life);
    if (until > combat_time) combat_time = until;
  }
}

// Tests whether two moving points come within sqrt(r2) during one update. a and b are their
// movements and o is the second point's start seen from the first; d is the first one's movement
// relative to the second.
bool swept_sphere_hit(const ZtVector* a, const ZtVector* o, const ZtVector* b, float r2) {
  ZtVector d;
  ZtVectorSubtract(a, b, &d);
  const float A = ZtVectorDotProduct(o, &d);
  // Zero or less means the two are not closing in, which counts as a miss even when they overlap.
  // A shot just leaving its owner is therefore not caught at once.
  if (A <= 0.0f) return false;
  const float B = ZtVectorDotProduct(&d, &d);
  if (B <= 0.0f) return false;
  const float m = A < B ? A : B;
  // The closest moment is A / B, capped at 1, and both sides are multiplied by B to avoid
  // dividing. With o = (0, 0, 2), movement (0, 0, 3) and r2 = 1: A = 6, B = 9, m = 6, and -27 >
  // -36 is a hit. With o = (2, 0, 2) the left side is -63, a miss.
  return (r2 - ZtVectorDotProduct(o, o)) * B > m * (m - 2.0f * A);
}

// Flies a returning projectile and answers 1 when its owner caught it, in which case the record is
// already free. Otherwise it answers 0 and leaves the pull towards the owner for the next update.
int32_t projectile_return_step(Projectile* p) {
  ZtVector* pos = position_of(p);
  const ZtVector start = *pos;
  projectile_trail_sparks(p, 8.0f, 0.125f);
  particles_update_fading(p->particle_mask, game_clock.dt * kSparkRise);
  const float dt = game_clock.dt;
  // Half of the acceleration is applied before the move and half after it, which keeps the swing
  // about the owner steady when dt varies. The acceleration used is the one stored at the end of
  // the last update.
  ZtVectorAddScaled(&p->velocity, &p->acceleration, dt * 0.5f, &p->velocity);
  ZtVector step;
  ZtVectorScale(&p->velocity, dt, &step);
  ZtVectorAddScaled(&p->velocity, &p->acceleration, dt * 0.5f, &p->velocity);
  ZtVectorAdd(pos, &step, pos);
  world_wrap_position(pos);
  if (session.current_level < 18) {
    ZtVector g = *pos;
    terrain_snap(&g);
    const float floor = g.y + p->radius;
    if (pos->y < floor) {
      pos->y = floor;
      // The catch test sweeps the real movement, so the step is measured again after the lift. The
      // wrap correction matters when the position has just crossed the world's edge and the plain
      // difference would span the whole map.
      ZtVectorSubtract(pos, &start, &step);
      world_wrap_delta(&step);
    }
  }
  GameObject* owner = p->owner;
  if (!owner || !owner->frame) return 0;
  const ZtVector owner_at = *position_of(owner);
  if (obj_decides()) {
    ZtVector o, m;
    ZtVectorSubtract(&p->owner_previous, &start, &o);
    world_wrap_delta(&o);
    ZtVectorSubtract(&owner_at, &p->owner_previous, &m);
    world_wrap_delta(&m);
    // Moved on in each update before the test's outcome is known; a stale value would make the
    // owner's next movement look too long.
    p->owner_previous = owner_at;
    const float r = owner->radius + p->radius;
    if (swept_sphere_hit(&step, &o, &m, r * r)) {
      // The player number is read before the record is freed, as the reset clears the owner.
      const int32_t player = obj_pool_index(owner);
      net_message_line_show(player, language_string(1), 20.0f, 115);
      if (is_craft(owner)) {
        PlayerCraft* craft = static_cast<PlayerCraft*>(owner);
        // Slot 8 is the one charged_weapon charges for kind 19, so a catch pays that round back.
        // The host then sends the new count.
        if (craft->items) ++craft->items->ammunition[8];
        if (session.net_game && session.host) net_player_items_send(craft, 0, 0x800);
      }
      projectile_set_state(p, 0);
      return 1;
    }
  }
  ZtVector away;
  ZtVectorSubtract(pos, &owner_at, &away);
  world_wrap_delta(&away);
  ZtVectorScale(&away, kReturnPull, &p->acceleration);
  return 0;
}

void projectile_ground_step(Projectile* p) {
  // Handles a mine at rest. Life is not counted down in this state, so it lies until something
  // touches it, another explosion reaches it or projectile_alloc recycles it.
  GameObject* hit = obj_find_collision(p, p->hit_mask);
  if (hit && obj_decides()) obj_collision_respond(p, hit, nullptr, 0, nullptr);
  // The response may have set off or freed the mine, and neither an explosion nor a free record
  // may be moved onto the ground.
  if (p->state != 5) return;
  // Raised slightly before the probe, so that the search starts above the surface the mine lies on
  // and not exactly in it.
  position_of(p)->y += kLyingLift;
  p->carrier = ground_probe(position_of(p));
}

// The part of flight shared by the moving states, run after the move: sound, roll, life, hits,
// ground contact, animation and finally the cell. It may end in state 0, 5 or 7.
void projectile_flight_common(Projectile* p) {
  if (!p->sound_played) {
    const int32_t sound = projectile_launch_sound(p->kind);
    if (session.sound_on && sound >= 0) sound_event_play(sound, 16, position_of(p));
    p->sound_played = 1;
  }
  if (p->spin != 0.0f) {
    ZtMatrix* m = p->frame;
    const ZtVector c = p->centre;
    // Rolls the model about its nose axis through the centre instead of the frame's origin: out to
    // the centre, turn, and back. This matters for fragments, whose polygon can lie far from the
    // origin of the model they were cut from.
    ZtMatrixTranslate(m, c.x, c.y, c.z, kZtCombinePreConcat);
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, p->spin, kZtCombinePreConcat);
    ZtMatrixTranslate(m, -c.x, -c.y, -c.z, kZtCombinePreConcat);
  }
  p->life -= game_clock.dt;
  const bool local = projectile_local_only(p->kind);
  // A shot that runs out of life vanishes without an explosion. On a client a shared kind flies on
  // with negative life until the host's word arrives.
  if (p->life < 0.0f && (obj_decides() || local)) {
    projectile_set_state(p, 0);
    return;
  }
  world_wrap_position(position_of(p));
  const bool ground_test = session.current_level < 18;
  auto below_ground = [&]() {
    ZtVector g = *position_of(p);
    terrain_snap(&g);
    return position_of(p)->y < g.y;
  };
  if (obj_decides()) {
    // Projectiles are added to the search so that shots can set off lying mines. A mine in flight
    // leaves them out and so passes over the mines already laid.
    const uint32_t mask = p->kind == kProjectileMine ? (p->hit_mask & ~kTypeProjectile) : (p->hit_mask | kTypeProjectile);
    GameObject* touched[kCollisionListMax];
    obj_find_collisions(p, mask, touched);
    for (int32_t i = 0; touched[i]; ++i) {
      GameObject* o = touched[i];
      if (o->type == kTypeProjectile) {
        Projectile* m = proj(o);
        // Other projectiles in the list, including mines still in flight, are passed over.
        if (m->kind != kProjectileMine || m->state != 5) continue;
        m->struck_object = nullptr;
        projectile_set_state(m, 7);
      } else {
        obj_collision_respond(p, o, nullptr, 0, nullptr);
      }
      if (p->state == 0) return;
    }
    // The hits above may have started the explosion already; a second start from the ground test
    // would restart it with type 1.
    if (ground_test && p->state != 7 && below_ground()) {
      // The number of pieces grows with damage: 20 gives 2, and anything below 8 gives 1. Carriers
      // and mines do not break up on landing.
      if (p->kind != kProjectileCarried && p->kind != kProjectileMine)
        obj_explode(p, p->damage >= 8 ? p->damage / 8 : 1);
      if (local) {
        projectile_set_state(p, 0);
        return;
      }
      if (p->kind == kProjectileMine) {
        projectile_set_state(p, 5);
      } else {
        // Set before the state change, which reads it for damage and life and sends it. A carrier
        // also comes through here, and in mode 1 its state 7 is the delivery.
        p->explosion_type = 1;
        projectile_set_state(p, 7);
      }
    }
  } else if (ground_test && below_ground()) {
    // A client makes the pieces and frees its own; the rest waits for the host.
    if (p->kind != kProjectileCarried && p->kind != kProjectileMine)
      obj_explode(p, p->damage >= 8 ? p->damage / 8 : 1);
    if (local) {
      projectile_set_state(p, 0);
      return;
    }
  }
  if (p->state == 0) return;
  if (p->state != 7) {
    ++p->animation_counter;
    // Kinds 10 and 16 play their four frames once and hold the last. For other kinds the counter
    // runs on, as projectile_pre_render multiplies it into the spin angle.
    if ((p->kind == 10 || p->kind == 16) && p->animation_counter > 3) p->animation_counter = 3;
    if (p->kind == 13) p->models = &projectile_type.kind13[p->animation_counter & 3];
  }
  // Done last, after the wrap and all hits, so the record is linked where it will be looked for in
  // the next update.
  obj_relink_cell(p);
}

// ---------------------------------------------------------------------------
// Models and drawing.

namespace {

// A model of the set; only those marked for the scene stay in the world
// scene (and are lit by its lights).
void table_load(ModelTable* t, bool scene) {
  if (!model_table_load(data_stream, t) || scene) return;
  ZtScene* in = ZtClumpGetScene(t->clumps[0]);
  // Models not meant for the world scene are taken out of it after loading. One that sits in the
  // default scene or in none is left alone.
  if (in && in != ZtSceneGetDefault()) ZtSceneRemoveClump(t->clumps[0]);
}

// One work unit of the set loaded (the loading screen's bar moves as the
// models come in).
void unit_loaded() { load_progress(1, 1); }

// Reads four frames in one run, so positions / 4 is the vertex count of a frame: 32 means four
// frames of 8. The model must have at least that many vertices; otherwise ready is false and the
// model keeps its shape.
void animation_load(ZtVector* buffer, int32_t positions, bool* ready, const ModelTable& model) {
  *ready = geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
           asset_read_vectors(data_stream, buffer, positions) && model.clumps[0] &&
           ZtClumpGetVertexCount(model.clumps[0]) >= positions / 4;
}

// Loads (load 1) or frees the set's models in file order. A run of models
// marked for the scene joins the world scene, and a run that ends a work
// unit reports it as it is loaded.
void load_set(int32_t set, int32_t load) {
  ProjectileTypeState& t = projectile_type;
  enum : uint8_t { kOut = 0, kScene = 1, kUnit = 2 };
  // One list of calls serves both loading and freeing, so the two cannot drift apart. The order is
  // that of the data file and must not be changed, even where the indices look out of order.
  auto each = [&](ModelTable* tables, int32_t n, uint8_t how) {
    for (int32_t i = 0; i < n; ++i) load ? table_load(&tables[i], how & kScene) : model_table_free(&tables[i]);
    if (load && (how & kUnit)) unit_loaded();
  };
  switch (set) {
    case 0:
      each(&t.kinds[0], 1, kScene | kUnit);
      each(&t.kinds[1], 3, kUnit);  // 1, 2, 3
      each(&t.kinds[4], 1, kUnit);
      break;
    case 1:
      each(&t.shots[0], 1, kOut);
      if (load) animation_load(t.animation10, 32, &t.animation10_ready, t.shots[0]);
      break;
    case 2:
      each(&t.shots[1], 1, kScene);
      break;
    case 3:
      each(&t.shots[2], 1, kOut);
      break;
    case 4:
      // The slots in shots for kinds 13 and 21 are skipped here and below: the first has its own
      // four tables, the second shares the model of kind 15.
      each(t.kind13, 4, kUnit);
      each(&t.shots[4], 1, kScene | kUnit);  // 14
      each(&t.shots[5], 1, kScene | kUnit);  // 15
      each(&t.shots[6], 1, kUnit);           // 16
      if (load) animation_load(t.animation16, 16, &t.animation16_ready, t.shots[6]);
      for (int32_t k = 7; k <= 10; ++k) each(&t.shots[k], 1, kScene | kUnit);  // 17, 18, 19, 20
      each(&t.shots[12], 1, kScene | kUnit);  // 22
      break;
    case 5:
      each(t.turret_shots, 2, kOut);
      break;
    case 6:
      each(t.explosions, kExplosionFrames, kUnit);
      each(t.rocks, 5, kOut);
      if (load) {
        // The list is emptied before it is filled, because the collector puts each polygon into
        // the first empty slot and would otherwise keep pointers into a freed model.
        for (void*& e : t.rock_polygons) e = nullptr;
        if (t.rocks[0].clumps[0]) ZtClumpForAllPolygons(t.rocks[0].clumps[0], projectile_polygon_collect);
        for (void*& e : t.single_polygon) e = nullptr;
        float v = 0.0f;
        if (!ZtDeviceGetInfo(kZtDosQueryShadeTop, &v, sizeof v)) v = 0.0f;
        // Four fifths of the device's top shade in 16.16 fixed point: a top of 10 gives 8.0,
        // stored as 524288. If the device does not answer, the intensity is 0.
        t.flat_intensity = static_cast<int32_t>(v * 0.8f * 65536.0f);
        unit_loaded();
      }
      each(&t.people_shots[1], 1, kOut);  // 33
      each(&t.people_shots[0], 1, kUnit);  // 32
      break;
    default:
      break;
  }
}

}  // namespace

int32_t projectile_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryProjectiles, wanted1, wanted2, load, load_set);
}

// Fills the list from the front, so the first null marks its end for the readers. Polygons beyond
// the list's size are dropped.
ZtPolygon* projectile_polygon_collect(ZtPolygon* polygon) {
  for (int32_t i = 0; i < kFragmentListSize; ++i)
    if (!projectile_type.rock_polygons[i]) {
      projectile_type.rock_polygons[i] = polygon;
      break;
    }
  return polygon;
}

// Writes the current frame's positions into the model of kind 10 or 16. All projectiles of a kind
// share that model, so this has to happen before each one is drawn; the lowest detail (lod 2) is
// not animated.
int32_t projectile_model_animate(Projectile* p) {
  if (p->lod == 2 || !p->models) return 1;
  ZtClump* model = p->models->clumps[p->lod >= 0 && p->lod < 3 ? p->lod : 0];
  if (!model) return 1;
  const int32_t frame = p->animation_counter < 0 ? 0 : p->animation_counter > 3 ? 3 : p->animation_counter;
  // Frame 2 of kind 10 starts at position 16 and covers 16..23; for kind 16, with four vertices a
  // frame, it covers 8..11.
  if (p->kind == 10 && projectile_type.animation10_ready && ZtClumpGetVertexCount(model) >= 8)
    ZtClumpSetVertexPositions(model, 0, reinterpret_cast<const float(*)[3]>(&projectile_type.animation10[frame * 8]),
                              8);
  else if (p->kind == 16 && projectile_type.animation16_ready && ZtClumpGetVertexCount(model) >= 4)
    ZtClumpSetVertexPositions(model, 0, reinterpret_cast<const float(*)[3]>(&projectile_type.animation16[frame * 4]),
                              4);
  return 1;
}

int32_t projectile_pre_render(GameObject* object, int32_t) {
  Projectile* p = proj(object);
  if (!p->models) return 1;
  ZtClump* model = p->models->clumps[p->lod >= 0 && p->lod < 3 ? p->lod : 0];
  projectile_model_animate(p);
  if (model) {
    ZtMatrix* scratch = ZtMatrixStackTop();
    if (scratch) {
      // The angle is the counter times the rate, so 10 updates at a rate of 12 give 120. It is
      // computed afresh each time and gathers no rounding error. The top of the matrix stack is
      // used as scratch and its contents are overwritten.
      ZtMatrixRotate(scratch, 0.0f, 1.0f, 0.0f, static_cast<float>(p->animation_counter) * p->spin_rate,
                     kZtCombineReplace);
      ZtClumpTransform(model, scratch, kZtCombinePreConcat);
    }
  }
  const int32_t k = p->kind;
  if (k == 11 || k == 14 || k == 15 || k == 18 || k == 19 || k == 21) {
    draw_particles(p);
  } else if (k == 50) {
    // Kind 50 draws with the rock model whose polygons were collected at load time, so its texture
    // is put on them for this one drawing and removed by projectile_post_render.
    if (p->texture)
      for (int32_t i = 0; i < kFragmentListSize && projectile_type.rock_polygons[i]; ++i)
        ZtPolygonSetTexture(static_cast<ZtPolygon*>(projectile_type.rock_polygons[i]), p->texture);
  } else if (k == kProjectileFragment && model) {
    ZtClumpSetRenderCallback(model, projectile_fragment_draw);
    // There is one place for the saved value, so each pre-render of a fragment must be followed by
    // its post-render before another fragment is prepared.
    projectile_type.saved_user_data = ZtClumpGetUserData(model);
    void* list = p->polygon_list;
    if (list && p->polygon_index >= 0 && p->polygon_index < kFragmentListSize) {
      // A fragment that shows one polygon gets a one-entry list, so the draw callback can treat
      // both cases alike.
      projectile_type.single_polygon[0] = static_cast<void**>(p->polygon_list)[p->polygon_index];
      list = projectile_type.single_polygon;
    }
    ZtClumpSetUserData(model, reinterpret_cast<ZtUserData>(list));
    draw_particles(p);
  }
  return 1;
}

// Puts the shared model back as it was. The conditions mirror those in projectile_pre_render and
// must be changed together with them, or the next user of the model would inherit the callback,
// the list or the texture.
void projectile_post_render(GameObject* object) {
  Projectile* p = proj(object);
  if (!p->models) return;
  ZtClump* model = p->models->clumps[p->lod >= 0 && p->lod < 3 ? p->lod : 0];
  if (p->kind == kProjectileFragment && model) {
    ZtClumpSetRenderCallback(model, nullptr);
    ZtClumpSetUserData(model, projectile_type.saved_user_data);
  } else if (p->kind == 50 && p->texture) {
    for (int32_t i = 0; i < kFragmentListSize && projectile_type.rock_polygons[i]; ++i)
      ZtPolygonSetTexture(static_cast<ZtPolygon*>(projectile_type.rock_polygons[i]), nullptr);
  }
}

void projectile_fragment_draw(ZtClump* clump) {
  // The user data holds the polygon list that projectile_pre_render put there, not a record; null
  // means there is nothing to draw.
  void** list = reinterpret_cast<void**>(ZtClumpGetUserData(clump));
  if (!list) return;
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  t.mode = kZtImmIndex;
  t.polygon()->shade[0] = projectile_type.flat_intensity;
  for (int32_t i = 0; i < kFragmentListSize && list[i]; ++i) {
    ZtPolygon* polygon = static_cast<ZtPolygon*>(list[i]);
    int32_t numbers[kZtPolygonMaxVertices];
    if (ZtPolygonGetVertexIndices(polygon, numbers) < 3) continue;
    t.polygon()->material = ZtPolygonGetMaterial(polygon);
    // The first three corners are drawn, so a polygon with more of them shows as a single
    // triangle, and one with fewer was skipped above.
    for (int32_t v = 0; v < 3; ++v) t.vertices[v].number = numbers[v];
    ZtImmTriangleRender(&t);
  }
}

// ---------------------------------------------------------------------------
// Message and saved record.

void projectile_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                         uint32_t state_flags, uint32_t field_mask) {
  Projectile* p = proj(object);
  ObjMessage m;
  obj_message_begin(&m, kNetProjectile, object, kind, state_flags, field_mask);
  // Bit 0 of the mask stands for all fields. Order and widths here must match
  // projectile_message_read exactly, since the message carries no field marks beyond the mask.
  const bool all = field_mask & 1;
  auto has = [&](uint32_t bit) { return all || (field_mask & bit); };
  if (has(0x2)) {
    obj_message_put8(&m, static_cast<uint32_t>(p->state));
    obj_message_put8(&m, static_cast<uint32_t>(p->mode));
  }
  if (has(0x800)) {
    obj_message_put8(&m, static_cast<uint32_t>(p->kind));
    obj_message_put8(&m, static_cast<uint32_t>(p->explosion_type));
  }
  if (has(0x4)) obj_message_put_ref(&m, p->owner);
  if (has(0x8)) obj_message_put_ref(&m, p->target);
  if (has(0x10)) obj_message_put32(&m, p->hit_mask);
  if (has(0x20)) {
    obj_message_put32(&m, p->carried_kind);
    // An index of -1 is sent as 255 and comes back as -1 through the signed 8-bit cast in the
    // reader.
    obj_message_put8(&m, static_cast<uint32_t>(p->carried_index));
  }
  if (has(0x40)) obj_message_putf(&m, p->life);
  if (has(0x80)) obj_message_putf(&m, p->spin_rate);
  if (has(0x100)) obj_message_put8(&m, static_cast<uint32_t>(p->damage));
  if (has(0x200)) obj_message_putf(&m, p->fall_speed);
  if (has(0x400)) obj_message_putf(&m, p->spin);
  if (has(0x1000)) {
    const int32_t rope = p->rope ? obj_pool_index(p->rope) : -1;
    obj_message_put8(&m, rope >= 0 ? static_cast<uint32_t>(rope) : 255u);
    obj_message_putf(&m, p->lay_position.x);
    obj_message_putf(&m, p->lay_position.y);
    obj_message_putf(&m, p->lay_position.z);
    obj_message_putf(&m, p->lay_heading);
  }
  if (has(0x2000)) {
    obj_message_putf(&m, p->velocity.x);
    obj_message_putf(&m, p->velocity.y);
    obj_message_putf(&m, p->velocity.z);
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received projectile message, read and checked.
struct ProjectileMessage {
  uint32_t mask;
  int32_t state, mode, kind, explosion_type;
  ObjMessageRef owner, target;
  uint32_t hit_mask, carried_kind;
  int32_t carried_index;
  float life, spin_rate;
  int32_t damage;
  float fall_speed, spin;
  uint8_t rope;  // bridge pool index, 255 none
  ZtVector lay_position;
  float lay_heading;
  ZtVector velocity;
  ObjTrailer trailer;
};

void projectile_message_read(ObjReader* r, const Projectile*, int32_t kind, ProjectileMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  if (has(0x2)) {
    m->state = static_cast<int32_t>(obj_message_get8(r));
    m->mode = static_cast<int32_t>(obj_message_get8(r));
  }
  if (has(0x800)) {
    m->kind = static_cast<int32_t>(obj_message_get8(r));
    m->explosion_type = static_cast<int32_t>(obj_message_get8(r));
  }
  if (has(0x4)) m->owner = obj_message_get_ref(r);
  if (has(0x8)) m->target = obj_message_get_ref(r);
  if (has(0x10)) m->hit_mask = obj_message_get32(r);
  if (has(0x20)) {
    m->carried_kind = obj_message_get32(r);
    const int32_t carried = static_cast<int8_t>(obj_message_get8(r));
    // An index outside the collectable pool carries nothing known.
    m->carried_index = carried < kCollectablePoolSize ? carried : -1;
  }
  if (has(0x40)) m->life = obj_message_getf(r);
  if (has(0x80)) m->spin_rate = obj_message_getf(r);
  if (has(0x100)) m->damage = static_cast<int32_t>(obj_message_get8(r));
  if (has(0x200)) m->fall_speed = obj_message_getf(r);
  if (has(0x400)) m->spin = obj_message_getf(r);
  if (has(0x1000)) {
    m->rope = static_cast<uint8_t>(obj_message_get8(r));
    // A rope must name an in-use rope structure: anything else would be
    // laid as a bridge it is not.
    if (m->rope != 255 && !bridge_rope_in_use(obj_message_index(kTypeBridge, m->rope))) r->bad = true;
    m->lay_position = obj_message_get_vector(r);
    m->lay_heading = obj_message_getf(r);
  }
  if (has(0x2000)) m->velocity = obj_message_get_vector(r);
  m->trailer = obj_message_get_trailer(r, kind);
}

// Copies the fields first and runs the state or mode change last, because that change reads the
// kind, owner, target and life just received.
void projectile_message_apply(Projectile* p, const ProjectileMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) {
    p->state = m.state;
    p->mode = m.mode;
  }
  if (has(0x800)) {
    p->kind = m.kind;
    p->explosion_type = m.explosion_type;
  }
  if (has(0x4)) p->owner = obj_message_ref(m.owner);
  if (has(0x8)) p->target = obj_message_ref(m.target);
  if (has(0x10)) p->hit_mask = m.hit_mask;
  if (has(0x20)) {
    p->carried_kind = m.carried_kind;
    p->carried_index = m.carried_index;
  }
  if (has(0x40)) p->life = m.life;
  if (has(0x80)) p->spin_rate = m.spin_rate;
  if (has(0x100)) p->damage = m.damage;
  if (has(0x200)) p->fall_speed = m.fall_speed;
  if (has(0x400)) p->spin = m.spin;
  if (has(0x1000)) {
    p->rope = obj_message_index(kTypeBridge, m.rope);
    p->lay_position = m.lay_position;
    p->lay_heading = m.lay_heading;
  }
  if (has(0x2000)) p->velocity = m.velocity;
  // A record the message frees leaves its cell.
  if (has(0x2) && p->state == 0 && p->cell) cell_unlink_object(p->cell, p);
  if (m.trailer.kind == 1)
    projectile_set_state(p, static_cast<int32_t>(m.trailer.first));
  else if (m.trailer.kind == 2)
    projectile_set_mode(p, static_cast<int32_t>(m.trailer.first), static_cast<int32_t>(m.trailer.second));
}

}  // namespace

void projectile_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Projectile*>(obj_from_index(kTypeProjectile, index)),
                      projectile_message_read, projectile_message_apply);
}

// Reads or writes a record with one list of calls, so the order below is the save format for both
// directions. Models and handlers are pointers that mean nothing in a file and are rebuilt after
// reading.
int32_t projectile_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Projectile* p = proj(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &p->mode);
  obj_save_i32(&s, &p->state);
  obj_save_i32(&s, &p->kind);
  obj_save_i32(&s, &p->explosion_type);
  obj_save_f32(&s, &p->life);
  obj_save_ref(&s, &p->owner);
  obj_save_u32(&s, &p->hit_mask);
  obj_save_i32(&s, &p->animation_counter);
  obj_save_i32(&s, &p->damage);
  obj_save_f32(&s, &p->fall_speed);
  obj_save_f32(&s, &p->spin);
  obj_save_u8(&s, &p->sound_played);
  obj_save_ref(&s, &p->target);
  obj_save_u32(&s, &p->carried_kind);
  obj_save_i32(&s, &p->carried_index);
  obj_save_u32(&s, &p->carried_kind);
  obj_save_f32(&s, &p->spin_rate);
  obj_save_ref(&s, &p->struck_object);
  // The tail depends on the kind and the load, which on reading have just come from the file; both
  // must stay ahead of this test.
  if (p->kind == kProjectileCarried && p->carried_kind == kBridgePiece) {
    obj_save_ref(&s, &p->rope);
    obj_save_vector(&s, &p->lay_position);
    obj_save_f32(&s, &p->lay_heading);
    obj_save_f32(&s, &p->lay_start);
  } else if (p->kind == kProjectileReturning) {
    obj_save_vector(&s, &p->velocity);
    obj_save_vector(&s, &p->acceleration);
    obj_save_vector(&s, &p->owner_previous);
  }
  if (!writing) {
    // Checked before use as a pool index; -1 stands for no pickup.
    if (p->carried_index >= kCollectablePoolSize || p->carried_index < -1) p->carried_index = -1;
    if (kind_row(p->kind) && p->kind != kProjectileFragment) p->models = projectile_kind_models(p);
    install_update(p);
    // An explosion runs without the hooks, just as after projectile_set_state, and a free record
    // needs none.
    if (p->state != 0 && p->state != 7) {
      p->handlers.pre_render = projectile_pre_render;
      p->handlers.post_render = projectile_post_render;
    }
  }
  return 0;
}

// Has to run once the bridges are loaded too: whether a rope is in use cannot be told while the
// projectile itself is being read. A dropped rope makes a carrier in state 3 end at its next
// update.
void projectile_ropes_after_load() {
  for (Projectile& p : projectile_pool)
    if (p.rope && !bridge_rope_in_use(p.rope)) p.rope = nullptr;
}
