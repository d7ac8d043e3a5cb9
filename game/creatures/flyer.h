// The flying creatures' kinds: the seven kinds that workers and soldiers
// take (pter, wasp, bat, mosq, eagle, dragon, fighter = 0..6), the model
// sets each of the two types loads per kind (the model, its vertex
// animation, two samples and, for some kinds, a far model built here), the
// posing of the shared models before drawing, and the steps both types'
// behaviours share (the random live player, the attacker count of the craft
// attacked at close range, lure points, obstacles and the combat time).
//
// Each type keeps its own FlyerModels: workers and soldiers of the same
// kind load separate sets with separate buffers and far models.
#pragma once

#include <cstdint>

#include "game/core/launch.h"
#include "game/core/objects.h"

struct ObjReader;
struct ZtClump;
struct ZtMatrix;
struct ZtPolygon;

enum : int32_t {
  kFlyerPter = 0,
  kFlyerWasp = 1,
  kFlyerBat = 2,
  kFlyerMosq = 3,
  kFlyerEagle = 4,
  kFlyerDragon = 5,
  kFlyerFighter = 6,
  kFlyerKinds = 7,
};

// Far models (level of detail 2) built from the loaded model's box.
enum : int32_t { kFarNone = 0, kFarWing = 1, kFarBox = 2 };

// One model set of a type, in the loader's order.
struct FlyerSet {
  int32_t kind;
  int32_t frames, vertices;  // the animation; 0 frames: none
  int32_t flight_sound, death_sound;  // -1: none
  const char* flight_name;
  const char* death_name;
  int32_t far_model;  // kFarNone, kFarWing or kFarBox
  int32_t far_tag;    // the polygon whose texture the far model takes
};

// The models of one type. The two debris groups are contiguous lists of
// kDebrisGroup polygons (null after the last filled entry) holding the
// polygons of the last loaded set, group k of the tag range
// group_tags[k] .. group_tags[k] + 99.
struct FlyerModels {
  const FlyerSet* sets;
  int32_t set_count;
  int32_t group_tags[2];
  ModelTable tables[kFlyerKinds];
  ZtVector* animation[kFlyerKinds];  // frames x vertices; null while not loaded
  int32_t frames[kFlyerKinds];
  int32_t vertices[kFlyerKinds];
  ZtPolygon* groups[2 * kDebrisGroup];
  int32_t group_kind;  // the kind whose polygons fill the groups, -1 none
};

// Loads (load 1) or frees (load 0) set `set` of the type with the data
// stream at the set's section: the model into entry 0 (and 1, 2) of its
// kind's table, the animation into a buffer of the set's size (a larger
// chunk fills it and the rest is skipped), the debris groups refilled, the
// samples (sound on only) and the far model into entry 2. A missing model
// leaves the table empty; a missing tagged polygon gives an untextured far
// model.
void flyer_set_load(FlyerModels* m, int32_t set, int32_t load);
// The geometry callback: puts the polygon into the first empty entry of
// its tag range's group; full groups and other tags leave it out.
ZtPolygon* flyer_polygon_group(FlyerModels* m, ZtPolygon* polygon);
// The far models over a model's bounding box, as one clump with one
// material (texture of the model's last polygon tagged `tag`, none when
// the model has no such polygon).
ZtClump* flyer_far_wing(ZtClump* model, int32_t tag);
ZtClump* flyer_far_box(ZtClump* model, int32_t tag);
// Poses the object's model for drawing: at level of detail 0 and 1 the
// positions of animation frame `frame` (taken modulo the kind's frames) are
// copied into the model's first vertices (at most its vertex count); at
// level of detail 2, for the fighter and for a set not loaded, nothing. 1.
int32_t flyer_pose(const FlyerModels* m, GameObject* object, int32_t kind, int32_t frame);
// The animation phase of a record: floor(clock) + floor(11 i / 8).
int32_t flyer_phase(int32_t pool_index);
// A kind read from outside (message, save): 0..6, else 0.
int32_t flyer_kind_valid(int32_t kind);

// The first live player craft (state not 0) tried from a random start
// (random_next() modulo the player count, then onward); null when none.
GameObject* flyer_random_live_player();
// The attacker count: *counted is the craft whose count holds this
// creature. Moves the creature's count to `craft` (the old craft's count
// lowered, the new one's raised; null only lowers). Anything but a player
// craft holds no count.
void flyer_count_move(GameObject** counted, GameObject* craft);
// The attacker count of a craft; 0 for anything else.
int32_t flyer_attackers(const GameObject* craft);
// A lure's point: attracted, the pickup's position on the ground; repelled,
// 1.1 times the distance away from it (at least 32 units), wrapped and on
// the ground; then (deciding machine only) y raised by (r1 + r2) x 0.5.
ZtVector flyer_lure_point(const GameObject* object, const GameObject* pickup, bool repel);
// The target is a lying (state 3), unheld pickup of the kind.
bool flyer_lure_live(const GameObject* target, uint32_t kind);
// The squared distance from a to b, x and z wrapped, y plain.
float flyer_distance_sq_wrapped(const GameObject* a, const GameObject* b, bool with_y);
// An obstacle met in flight: a volcano touched above its box-minimum y + 0.2
// burns 5 strength (deciding machine), and at 0 or below the killed handler
// runs (true: the creature died); anything else goes to the collision
// response with the four contact points and the frame before the move.
bool flyer_obstacle_hit(GameObject* object, int32_t* strength, GameObject* obstacle, const ZtMatrix* before);
// The attack music keeps playing while the target is the local craft and
// within 5 units (x and z wrapped).
void flyer_combat_time(const GameObject* object, const GameObject* target);
// A sound event at the object when sound is on (id -1: none), traced.
void flyer_sound(GameObject* object, int32_t id, int32_t priority);
// The object's position.
ZtVector flyer_position(const GameObject* o);
// A projectile from the shooters' range launched at the target: the
// projectile's kind, spin, hit mask, damage, owner, speed and life; traced
// as the shooter's shot. Null when the range is full.
GameObject* flyer_launch(GameObject* shooter, GameObject* target, const float muzzle[3], int32_t kind, uint32_t mask,
                         int32_t damage, float speed, float life, float spin);

// The message fields every flying type sends alike. A pool index byte
// without a class (255 none), read back with obj_message_get_index.
struct ObjMessage;
struct ObjTrailer;
void flyer_put_index(ObjMessage* m, const GameObject* o);
// The state and mode bytes; values above the limits mark the reader bad.
void flyer_put_state_mode(ObjMessage* m, int32_t state, int32_t mode);
void flyer_get_state_mode(ObjReader* r, int32_t* state, int32_t* mode, int32_t max_state, int32_t max_mode);
// The kind trailer of a received message (obj_message_get_trailer), applied
// with obj_message_trailer_apply: a state above max_state (kind 1's state,
// kind 2's argument) or a mode above max_mode marks the reader bad.
ObjTrailer flyer_trailer_read(ObjReader* r, int32_t kind, int32_t max_state, int32_t max_mode);
