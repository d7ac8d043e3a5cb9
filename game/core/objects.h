// The object framework: the common header of every world object, the
// handler slots through which the core reaches each type, the pools and
// their fixed orders, references between objects, the cell relink and the
// common part of every object's block in a saved game.
//
// Every world object is a record of a fixed pool; nothing is allocated while
// a level runs. A record's type is one bit of a 32-bit mask (`type`); the type
// number is the index of that bit. The type's own fields follow the header
// (the type's record derives from `GameObject`); the first two words of them
// are the state word and one other word, in the order the pool table gives.
// State 0 means the record is free. Each pool is an inline array in its
// type's header, so that reading a record links nothing of the type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct MapCell;
struct ZtClump;
struct ZtMatrix;
struct ZtStream;

// One model per level of detail, 0 finest.
struct ModelTable {
  ZtClump* clumps[3];
};

// The eight handler slots, in slot order. A slot may be null where a type
// has nothing to do; its caller then skips it (set_state, update, reset,
// destroy and killed are always installed).
struct ObjectHandlers {
  void (*set_mode)(GameObject* object, int32_t mode, int32_t argument);
  void (*set_state)(GameObject* object, int32_t state);  // state 0 frees and unlinks
  void (*update)(GameObject* object);                    // every record, free or not, every frame
  void (*reset)(GameObject* object);                     // at each level load
  void (*destroy)(GameObject* object);                   // when the world is destroyed
  void (*killed)(GameObject* object);
  int32_t (*pre_render)(GameObject* object, int32_t zero);  // non-zero: draw the object
  void (*post_render)(GameObject* object);
};

// The common header, in this order.
struct GameObject {
  GameObject* cell_next;  // next object of the same map cell's list
  GameObject* cell_prev;  // previous object of that list
  MapCell* cell;          // the cell whose list holds the object; null while unlinked
  GameObject* draw_next;  // link of the view's per-frame lists; every reset clears it
  float extent_low, extent_high;  // extent across the view's walk, written by the view
  ZtMatrix* frame;  // rows right, up, forward (at), position; world units; made once per record
  float speed;      // world units per game time unit (1/12 s)
  float turn_rate;
  ZtVector centre;  // centre of the model in the object's own frame
  float radius;     // collision sphere radius
  float mass;       // impact weight (impact = speed x mass)
  GameObject* attacker;  // the craft whose projectile last hit the object, or what the type keeps
  ModelTable* models;
  void* debris;            // the type's first polygon list for explosions; null for none
  int32_t lod;             // level of detail in use, 0..2
  int32_t lod_scale;       // weight of the screen area in the detail choice; 256 after reset
  int32_t score_value;     // points to the craft that destroys the object
  GameObject* carrier;     // the object that carries (or supports) this one, or null
  uint32_t type;           // exactly one type bit
  int32_t last_hit_volume; // structures: the collision volume the search hit last
  ZtClump* shadow_model;    // flat model whose outline is the shadow; null: none (the type fills it)
  uint16_t shadow_code;     // bit 15: the one terrain triangle code; else index in the frame's vertex code list
  uint8_t kill_pending;     // a client's killed handler ran; cleared by the next state change
  ObjectHandlers handlers;
};

// Type bits (one per type; the five structure bits share one pool).
enum : uint32_t {
  kTypePlayer = 0x1,
  kTypeWorker = 0x2,
  kTypeHuman = 0x4,
  kTypeProjectile = 0x8,
  kTypeTurret = 0x10,
  kTypeSoldier = 0x20,
  kTypeSpider = 0x40,
  kTypeBuilding = 0x80,
  kTypeVolcano = 0x100,
  kTypeBridge = 0x200,
  kTypeBoss = 0x400,
  kTypeCollectable = 0x800,
  kTypeSplitBuilding = 0x1000,
  kTypeRaft = 0x2000,
  kTypeLizard = 0x4000,
  kTypeWaterfall = 0x8000,
  kTypeFactoryShip = 0x10000,
  kTypeLightning = 0x20000,
  kTypeVehicle = 0x40000,
  kTypeMammoth = 0x80000,
  kTypeYeti = 0x100000,
  kTypeScorpion = 0x200000,
  kTypeTriceratops = 0x800000,
  kTypeStructures = kTypeTurret | kTypeBuilding | kTypeVolcano | kTypeBridge | kTypeSplitBuilding,
};
static_assert(kTypeStructures == 0x1390);

// Types that stand on the ground, their up axis the ground's normal: what
// faces a point is told by that axis.
constexpr uint32_t kTypesOnGround = kTypeHuman | kTypeTurret | kTypeSpider | kTypeBuilding | kTypeVolcano |
                                    kTypeCollectable | kTypeRaft | kTypeLizard | kTypeVehicle | kTypeMammoth |
                                    kTypeYeti | kTypeScorpion | kTypeTriceratops;
static_assert(kTypesOnGround == 0xBC69D4);

// Pool sizes.
enum : int32_t {
  kPlayerPoolSize = 8,
  kWorkerPoolSize = 24,
  kHumanPoolSize = 45,
  kProjectilePoolSize = 124,
  kStructurePoolSize = 110,
  kSoldierPoolSize = 12,
  kSpiderPoolSize = 18,
  kBossPoolSize = 1,
  kCollectablePoolSize = 40,
  kRaftPoolSize = 2,
  kLizardPoolSize = 15,
  kWaterfallPoolSize = 10,
  kFactoryShipPoolSize = 4,
  kLightningPoolSize = 1,
  kVehiclePoolSize = 5,
  kMammothPoolSize = 5,
  kYetiPoolSize = 6,
  kScorpionPoolSize = 10,
  kTriceratopsPoolSize = 5,
};

// Which of the two words after the handler slots is the state word.
enum : int32_t { kStateWordFirst = 0, kStateWordSecond = 1 };

struct ObjectType;
struct ObjectTypeList;
// Gives the framework the type list (game/core/object_types.h), once at the
// program's start, before any pool is set up.
void obj_types_install(const ObjectTypeList* list);
// The installed list. Without one the program stops here with a message:
// the framework knows no type but through it.
const ObjectTypeList& obj_types();

// The first two words after the handler slots of a record.
inline int32_t* obj_own_words(GameObject* object) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(object) + sizeof(GameObject));
}

// A reference to an object in saves and messages: (pool index << 5) | type
// number; -1 none.
using ObjectRef = int32_t;
constexpr ObjectRef kObjectRefNone = -1;

// Sets up every record of every pool (set-up order, the 8 craft last).
void obj_pools_init_all();
// Calls every record's reset, in the same order.
void obj_pools_reset_all();
// Calls every record's destroy, in the same order.
void obj_pools_destroy_all();
// Calls fn(object, user) for every live object whose type meets the mask
// (pool table rows first, the first player-count craft last); 0 as soon as
// fn answers 0, else 1.
int32_t obj_pools_walk(uint32_t mask, int32_t (*fn)(GameObject* object, void* user), void* user);
// Index of the record within its pool, -1 for null or no type.
int32_t obj_pool_index(const GameObject* object);
// The record at an index of the pool of a type bit; null when the index is
// outside the pool or the bit is not exactly one type bit.
GameObject* obj_from_index(uint32_t type_bit, int32_t index);
// The row of the pool of a type bit; null when the bit is not exactly one
// type bit.
const ObjectType* obj_row_of_type(uint32_t type_bit);
// The index of a type bit (0..21, 23); 255 for anything else.
uint8_t obj_type_number(uint32_t type_bit);
// The state word, chosen by the type; 0 for null or no type.
int32_t obj_state(const GameObject* object);
// Does nothing: the update slot of free records of types that swap updates.
void obj_handler_none(GameObject* object);
// A free record for a new object of the type among its pool's records
// [first, end), by the type's search (which may free one); null for none.
GameObject* obj_take(uint32_t type_bit, int32_t first, int32_t end);
// Sends an object message for a record of a pool through its type's row;
// nothing for anything else or a type without messages.
void obj_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
              uint32_t field_mask);
// Puts the object into the list of the map cell under its (wrapped) position.
void obj_relink_cell(GameObject* object);
// Writes (writing non-zero) or reads the 124-byte common part of an object's
// saved block at the stream's position; 0. The cell links are restored as
// stored (their order matters to the game and to demos); a read block whose
// floats are not finite or whose type word is not one of its pool's type
// bits is refused (the record is left as it was) and counted.
int32_t obj_links_serialize(GameObject* object, ZtStream* file, int32_t writing);
// Around reading every pool of a saved game: begin forgets the refused
// blocks; check, after the last pool, answers 1 when no block was refused
// and the stored cell lists can be walked: every list names live records of
// the pools that lie in its cell and point back at the one before (so no
// list runs round a cycle), and every record that carries a link is in the
// list of its cell. 0 otherwise: the saved game must not be played.
void obj_links_load_begin();
int32_t obj_links_load_check();
// True when the record lies in the pool of its own type bit. A reader that
// takes an object from a cell list and treats it as its type's record asks
// this first.
bool obj_in_own_pool(const GameObject* object);
// Packing and resolving references.
ObjectRef obj_ref_pack(const GameObject* object);
GameObject* obj_ref_resolve(ObjectRef ref);

// Reads the vector chunk (game chunk 33) at the stream's position into the
// destination, which holds `capacity` vectors: first count x second count
// vectors of three big-endian reals. Vectors beyond the capacity are skipped;
// negative counts, or a product that overflows, read nothing. The result of
// the real-number read (1 or 0); 0 when the chunk is missing or refused.
int32_t asset_read_vectors(ZtStream* stream, ZtVector* destination, int32_t capacity);

// The 124-byte block size of obj_links_serialize.
constexpr int32_t kObjectLinksBlockSize = 124;
