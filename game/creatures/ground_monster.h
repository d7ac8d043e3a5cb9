// Steps the ground monsters share (mammoths, triceratops, scorpions, yetis,
// and anything else that walks on the terrain): settling on the ground,
// random goal points, the flee point from a repeller lure, the lure test,
// the attack-music hold and the wrapped differences they all take.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"
#include "zt/core/vector.h"

struct GameObject;

// a - b with x and z wrapped into [-32, 32).
ZtVector wrapped_delta(const ZtVector& a, const ZtVector& b);
// Terrain type (0..3) of the map cell under a point.
int32_t cell_terrain_type(const ZtVector& p);

// Raises the object by 0.05 and puts it on the ground (its carrier becomes
// the structure stood on), probes the ground at +-radius along its right row
// and +radius along its forward row, takes the height between the two side
// probes, turns the frame to the slope and relinks it into its cell.
void ground_settle(GameObject* o);

// A random point near the object: up to `tries` draws of world_scatter_position
// with a radius that starts at r and grows by `grow` after each draw that
// lies at least sqrt(min_d2) away; a point on terrain type 1 is drawn again.
// When no draw is accepted the object's own position is the answer (a map
// without such a cell must not hang the frame).
ZtVector ground_random_point(const GameObject* o, float r, float grow, float min_d2);

// The point to flee to from a lure at `lure`: away from it, at least 32
// units (1.1 times the present distance when that is more), wrapped and put
// on the ground. Standing on the lure itself gives the lure's position.
ZtVector ground_flee_point(const GameObject* o, const ZtVector& lure);

// A collectable of the kind (atron or rtron) lying and not spent.
bool lure_live(const GameObject* lure, uint32_t kind);

// When `target` is the local player's craft within 5 units, the attack
// music plays for at least 12 more time units.
void combat_hold(const GameObject* o, const GameObject* target);

// The game clock in time units.
float beast_clock();

// False when the object's model entry for its level of detail is missing
// (its set is not loaded): the view then skips it.
bool monster_model_shown(const GameObject* o);
// Pre-render step of the animated monsters: copies `count` positions of
// frame `frame` of the block into the vertices of the model entry of the
// object's level of detail (0 and 1 only); the frame is clamped to the
// block and the count to the model's vertices.
void anim_frame_show(GameObject* o, const ZtVector* block, int32_t frames, int32_t count, int32_t frame);

struct ZtPolygon;

// The model set of an animated monster: its model (one clump in all three
// entries), its vertex animation and its three polygon lists by tag
// (100..199, 200..299, 300..399; the first is the explosion's list).
constexpr int32_t kMonsterPolygonList = 30;
struct MonsterSet {
  ModelTable models;
  ZtVector* anim;   // frames x vertices positions; null while not loaded
  int32_t frames;
  int32_t vertices;
  ZtPolygon* lists[3][kMonsterPolygonList];
  const int32_t* sounds;  // sound ids with their file names, ended by -1
  const char* const* sound_names;
};
// Loads the set from the current section of the data stream (model,
// animation, polygon lists, then the sounds while sound is on); `extra`,
// when given, loads what the type keeps after the animation.
void monster_set_load(MonsterSet* set, void (*extra)());
// Frees what monster_set_load made.
void monster_set_free(MonsterSet* set);

struct ZtMatrix;

// The four contact points of a monster's feet in its own frame.
extern const ZtVector monster_contact_points[4];

// One movement step of a scorpion or yeti toward `point`: the frame saved
// into `previous`, a move along the forward row unless turning (pushed out
// of what `mask` names), `turning` set while walking more than about 25.8
// degrees off, the right and forward rows turned toward the point (twice as
// fast while turning), a turn away from and a response to a structure hit
// when not walking, the frame made orthonormal. The distance to the point.
float monster_move_toward(GameObject* o, const ZtVector& point, const CityWalk* walk, int32_t* turning,
                          ZtMatrix* previous, uint32_t mask);

// The walk after a move: advance while walking, else start; `send` runs on
// the network host when the walk changed.
void monster_walk_step(GameObject* o, CityWalk* walk, const ZtVector* goal, void (*send)(GameObject* o));

struct ObjMessage;
struct ObjReader;
using MonsterNetSend = void (*)(GameObject* o, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                                uint32_t field_mask);

// The killed handler of the monsters (a repeated call does nothing): the
// host tells the others, the death sound at the monster, its pieces, state 0
// where this machine decides, one more creature killed.
void monster_killed(GameObject* o, int32_t state, int32_t sound, MonsterNetSend send);

// The fields every monster message has, by field-mask value (1 all):
// 2 state and mode (a byte each), 4 the goal, 8 a reference (prey or lure),
// 16 the walk block; read back with walker_message_get.
struct MonsterFields {
  int32_t state, mode;
  ZtVector goal;
  GameObject* ref;
  const CityWalk* walk;
};
void monster_fields_put(ObjMessage* m, uint32_t mask, const MonsterFields& f);
