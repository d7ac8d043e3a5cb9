// The object framework: the pool table, the fixed orders, the walk,
// references, the cell relink, the common saved block and the vector chunk.
#include "game/core/objects.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/display.h"
#include "game/core/object_type.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "zt/core/binary.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

static_assert(sizeof(GameObject) % alignof(GameObject) == 0);

namespace {

const ObjectTypeList* installed_types = nullptr;
// The row of each type number (the five structure numbers share one).
const ObjectType* row_of_number[32] = {};

const ObjectType* pool_of_number(uint8_t number) { return number < 32 ? row_of_number[number] : nullptr; }

const ObjectType* pool_of_type(uint32_t type_bit) {
  return pool_of_number(obj_type_number(type_bit));
}

GameObject* record_at(const ObjectType& entry, int32_t index) {
  return reinterpret_cast<GameObject*>(reinterpret_cast<char*>(entry.pool) +
                                       static_cast<size_t>(index) * entry.stride);
}

// The index of a record in a pool, -1 when it is not one of its records.
int32_t index_in(const ObjectType& entry, const GameObject* object) {
  const char* base = reinterpret_cast<const char*>(entry.pool);
  const char* p = reinterpret_cast<const char*>(object);
  if (p < base || p >= base + static_cast<size_t>(entry.count) * entry.stride) return -1;
  size_t offset = static_cast<size_t>(p - base);
  if (offset % entry.stride != 0) return -1;
  return static_cast<int32_t>(offset / entry.stride);
}

int32_t state_of(const ObjectType& entry, GameObject* record) {
  return obj_own_words(record)[entry.state_word];
}

// The pool (a row of the table or the craft pool) whose array holds the
// record; null for anything else.
const ObjectType* pool_holding(const GameObject* record) {
  for (const ObjectType* row : obj_types().setup)
    if (index_in(*row, record) >= 0) return row;
  return nullptr;
}

// One bit, and one of the pool's (the structure pool holds five).
bool type_fits(const ObjectType& entry, uint32_t type) {
  return type != 0 && (type & (type - 1)) == 0 && (type & entry.mask) == type;
}

int32_t player_walk_count() {
  int32_t n = session.player_count;
  if (n < 0) return 0;
  return n > kPlayerPoolSize ? kPlayerPoolSize : n;
}

// Every record of every pool in set-up order, the 8 craft last.
template <typename Fn>
void for_every_record(Fn fn) {
  for (const ObjectType* row : obj_types().setup)
    for (int32_t i = 0; i < row->count; ++i) fn(*row, record_at(*row, i));
}

}  // namespace

void obj_types_install(const ObjectTypeList* list) {
  installed_types = list;
  for (const ObjectType*& row : row_of_number) row = nullptr;
  if (!list) return;
  for (const ObjectType* row : list->setup)
    for (uint32_t bits = row->mask; bits; bits &= bits - 1) row_of_number[__builtin_ctz(bits)] = row;
}

const ObjectTypeList& obj_types() {
  if (!installed_types) {
    std::fprintf(stderr, "object pools used before the type list was installed (object_types_install)\n");
    std::fflush(stderr);
    std::abort();
  }
  return *installed_types;
}

void obj_pools_init_all() {
  for_every_record([](const ObjectType& entry, GameObject* record) { entry.pool_init(record); });
}

void obj_pools_reset_all() {
  for_every_record([](const ObjectType&, GameObject* record) {
    if (record->handlers.reset) record->handlers.reset(record);
  });
}

void obj_pools_destroy_all() {
  for_every_record([](const ObjectType&, GameObject* record) {
    if (record->handlers.destroy) record->handlers.destroy(record);
  });
}

int32_t obj_pools_walk(uint32_t mask, int32_t (*fn)(GameObject* object, void* user), void* user) {
  const ObjectTypeList& types = obj_types();
  for (const ObjectType* row : types.setup) {
    if (row == types.craft) continue;
    const ObjectType& entry = *row;
    if ((entry.mask & mask) == 0) continue;
    bool whole = (entry.mask & ~mask) == 0;
    for (int32_t i = 0; i < entry.count; ++i) {
      GameObject* record = record_at(entry, i);
      if (state_of(entry, record) == 0) continue;
      if (!whole && (record->type & mask) == 0) continue;
      if (fn(record, user) == 0) return 0;
    }
  }
  if (mask & kTypePlayer) {
    int32_t n = player_walk_count();
    for (int32_t i = 0; i < n; ++i) {
      GameObject* record = record_at(*types.craft, i);
      if (state_of(*types.craft, record) == 0) continue;
      if (fn(record, user) == 0) return 0;
    }
  }
  return 1;
}

uint8_t obj_type_number(uint32_t type_bit) {
  if (type_bit == 0 || (type_bit & (type_bit - 1)) != 0) return 255;
  uint8_t n = static_cast<uint8_t>(__builtin_ctz(type_bit));
  if (n == 22 || n > 23) return 255;
  return n;
}

int32_t obj_pool_index(const GameObject* object) {
  if (!object) return -1;
  const ObjectType* entry = pool_of_type(object->type);
  if (!entry) return -1;
  return index_in(*entry, object);
}

const ObjectType* obj_row_of_type(uint32_t type_bit) { return pool_of_type(type_bit); }

GameObject* obj_from_index(uint32_t type_bit, int32_t index) {
  const ObjectType* entry = pool_of_type(type_bit);
  if (!entry || index < 0 || index >= entry->count) return nullptr;
  return record_at(*entry, index);
}

int32_t obj_state(const GameObject* object) {
  if (!object) return 0;
  const ObjectType* entry = pool_of_type(object->type);
  if (!entry) return 0;
  return obj_own_words(const_cast<GameObject*>(object))[entry->state_word];
}

void obj_handler_none(GameObject*) {}

GameObject* obj_take(uint32_t type_bit, int32_t first, int32_t end) {
  const ObjectType* row = pool_of_type(type_bit);
  return row && row->take ? row->take(first, end) : nullptr;
}

void obj_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
              uint32_t field_mask) {
  const ObjectType* row = object ? pool_holding(object) : nullptr;
  if (row && row->send) row->send(object, kind, argument1, argument2, state_flags, field_mask);
}

ObjectRef obj_ref_pack(const GameObject* object) {
  if (!object) return kObjectRefNone;
  int32_t index = obj_pool_index(object);
  uint8_t number = obj_type_number(object->type);
  if (index < 0 || number == 255) return kObjectRefNone;
  return static_cast<ObjectRef>((static_cast<uint32_t>(index) << 5) | number);
}

GameObject* obj_ref_resolve(ObjectRef ref) {
  return obj_from_index(1u << (ref & 31), ref >> 5);
}

void obj_relink_cell(GameObject* object) {
  if (!object || !object->frame) return;
  // Only a pool's own record goes into a cell's list: a record's copy
  // anywhere else linked there would leave the list pointing at it once the
  // copy is gone.
  if (pool_of_type(object->type) && obj_pool_index(object) < 0) return;
  int32_t column = game_floor(object->frame->pos[0]);
  int32_t row = game_floor(object->frame->pos[2]);
  // A position outside the world (the caller did not wrap) names no grid
  // cell; cell_link_object then wraps it and takes the wrapped cell.
  MapCell* target = nullptr;
  if (row >= 0 && row < kWorldSize && column >= 0 && column < kWorldSize)
    target = &world_grid[row * kGridStride + column];
  if (target && target == object->cell) return;
  cell_unlink_object(object->cell, object);
  cell_link_object(target, object);
}

namespace {

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void put_f32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(p, v);
}
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }
float get_f32(const uint8_t* p) {
  uint32_t v = get_u32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Blocks refused since obj_links_load_begin.
int32_t links_refused = 0;

// A saved cell index names a world cell (row and column below 64) or none.
MapCell* cell_from_index(int32_t index) {
  if (index < 0 || index >= kGridCells) return nullptr;
  if (index / kGridStride >= kWorldSize || index % kGridStride >= kWorldSize) return nullptr;
  return &world_grid[index];
}

// The floats of the block: 16 frame floats at 12, then 76..103. The frame's
// first row ends (at 24) in the flight's bank step, an integer kept in the
// float's bits (flight_bank_step), so it is not a real to check.
bool block_floats_finite(const uint8_t* b) {
  for (int32_t at = 12; at < 104; at += 4) {
    if (at != 24 && !std::isfinite(get_f32(b + at))) return false;
  }
  return true;
}

}  // namespace

int32_t obj_links_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  uint8_t b[kObjectLinksBlockSize];
  if (!object || !file) return 0;
  if (writing) {
    float m[16] = {};
    if (object->frame) ZtMatrixGetElements(object->frame, m);
    put_u32(b + 0, static_cast<uint32_t>(obj_ref_pack(object->cell_next)));
    put_u32(b + 4, static_cast<uint32_t>(obj_ref_pack(object->cell_prev)));
    put_u32(b + 8, static_cast<uint32_t>(world_cell_index(object->cell)));
    for (int32_t i = 0; i < 16; ++i) put_f32(b + 12 + 4 * i, m[i]);
    put_f32(b + 76, object->speed);
    put_f32(b + 80, object->turn_rate);
    put_f32(b + 84, object->centre.x);
    put_f32(b + 88, object->centre.y);
    put_f32(b + 92, object->centre.z);
    put_f32(b + 96, object->radius);
    put_f32(b + 100, object->mass);
    put_u32(b + 104, static_cast<uint32_t>(obj_ref_pack(object->attacker)));
    put_u32(b + 108, static_cast<uint32_t>(object->lod));
    put_u32(b + 112, static_cast<uint32_t>(object->lod_scale));
    put_u32(b + 116, static_cast<uint32_t>(object->score_value));
    put_u32(b + 120, object->type);
    ZtStreamWrite(file, b, kObjectLinksBlockSize);
    return 0;
  }
  // A short block leaves the record as it was. A damaged one (a float that
  // is not finite, or a type word that is not one of its pool's type bits:
  // a structure bit on a worker would have every structure reader take the
  // worker for a structure) leaves it too and is counted, so that the load
  // fails (obj_links_load_check).
  if (!ZtStreamRead(file, b, kObjectLinksBlockSize)) return 0;
  const ObjectType* pool = pool_holding(object);
  if (!block_floats_finite(b) || !pool || !type_fits(*pool, get_u32(b + 120))) {
    ++links_refused;
    return 0;
  }
  object->cell_next = obj_ref_resolve(get_i32(b + 0));
  object->cell_prev = obj_ref_resolve(get_i32(b + 4));
  object->cell = cell_from_index(get_i32(b + 8));
  if (object->frame) {
    float m[16];
    for (int32_t i = 0; i < 16; ++i) m[i] = get_f32(b + 12 + 4 * i);
    ZtMatrixSetElements(object->frame, m);
  }
  object->speed = get_f32(b + 76);
  object->turn_rate = get_f32(b + 80);
  object->centre = {get_f32(b + 84), get_f32(b + 88), get_f32(b + 92)};
  object->radius = get_f32(b + 96);
  object->mass = get_f32(b + 100);
  object->attacker = obj_ref_resolve(get_i32(b + 104));
  object->lod = get_i32(b + 108);
  object->lod_scale = get_i32(b + 112);
  object->score_value = get_i32(b + 116);
  object->type = get_u32(b + 120);
  return 0;
}

void obj_links_load_begin() { links_refused = 0; }

int32_t obj_links_load_check() {
  if (links_refused) return 0;
  // Records with any link, and live ones reached by walking the lists.
  int32_t linked = 0, total = 0;
  bool free_linked = false;
  for_every_record([&](const ObjectType& entry, GameObject* record) {
    ++total;
    if (!record->cell && !record->cell_next && !record->cell_prev) return;
    ++linked;
    if (state_of(entry, record) == 0) free_linked = true;
  });
  if (free_linked) return 0;
  int32_t listed = 0;
  for (int32_t row = 0; row < kWorldSize; ++row)
    for (int32_t column = 0; column < kWorldSize; ++column) {
      MapCell* cell = &world_grid[row * kGridStride + column];
      const GameObject* previous = nullptr;
      for (GameObject* o = cell->objects; o; o = o->cell_next) {
        // Each step names a record of a pool (a live one: every linked
        // record is) that lies in this cell and points back at the one
        // before; a list longer than all the records runs round a cycle.
        if (!pool_holding(o) || o->cell != cell || o->cell_prev != previous) return 0;
        if (++listed > total) return 0;
        previous = o;
      }
    }
  // Every linked record was reached: none names a cell whose list lacks it.
  return listed == linked ? 1 : 0;
}

bool obj_in_own_pool(const GameObject* object) { return obj_pool_index(object) >= 0; }

int32_t asset_read_vectors(ZtStream* stream, ZtVector* destination, int32_t capacity) {
  constexpr uint32_t kVectorChunkTag = kGameChunkBase + 33;
  if (!stream || !ZtChunkFind(stream, kVectorChunkTag)) return 0;
  ZtStreamReadInt(stream);  // the chunk's length
  int32_t counts[2];
  if (!ZtStreamReadInts(stream, counts, 8)) return 0;
  if (counts[0] < 0 || counts[1] < 0) return 0;
  int64_t total = static_cast<int64_t>(counts[0]) * counts[1];
  if (total * 12 > INT32_MAX) return 0;
  if (capacity < 0 || !destination) capacity = 0;
  int32_t fit = total < capacity ? static_cast<int32_t>(total) : capacity;
  int32_t result = 1;
  if (fit > 0) result = ZtStreamReadReals(stream, &destination[0].x, fit * 12);
  int64_t rest = (total - fit) * 12;
  if (result && rest > 0) result = ZtStreamSkip(stream, static_cast<uint32_t>(rest));
  return result;
}
