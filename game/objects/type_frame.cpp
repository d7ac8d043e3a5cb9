// The frame of the object type modules.
#include "game/objects/type_frame.h"


#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/object_type.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/net/net_bytes.h"
#include "game/net/net_state.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

// Common groundwork for the object type modules: pool records, model loading, network messages and
// saved games. Records are set up, reset and searched through a use count, a frame and a state
// word, where zero means free. Model data is found by walking tagged sections within the current
// section end. An outgoing message is begun, filled and ended; an incoming one is opened, read
// value by value and closed before anything is applied. The message reader and the save helpers
// each keep a sticky failure flag, so callers can run a whole sequence and test once.
void (*obj_event_trace)(GameObject* object, int32_t event, int32_t value, int32_t argument) = nullptr;
// When set, it receives each finished message in place of the network queue.
void (*obj_message_sink)(const uint8_t* bytes, int32_t length) = nullptr;

// True in a single-player game and on the host of a net game; a client only proposes changes such
// as kills.
bool obj_decides() { return !session.net_game || session.host; }

// Clearing kill_pending here lets a client report a kill again once the object has entered a new
// state.
void obj_state_entered(GameObject* object, int32_t state) {
  object->kill_pending = 0;
  obj_event(object, kObjEventSetState, state);
}

// Returns true when the caller should go on with the kill. State 0 is a free record and can't be
// killed. On a client the first call sets kill_pending and later calls return false until
// obj_state_entered clears it, so one death isn't reported repeatedly.
bool obj_killed_begin(GameObject* object, int32_t state) {
  if (state == 0) return false;
  if (!obj_decides()) {
    if (object->kill_pending) return false;
    object->kill_pending = 1;
  }
  obj_event(object, kObjEventKilled, state);
  return true;
}

void obj_type_pool_init(GameObject* object, int32_t* use_count, const ObjectHandlers& handlers) {
  ++*use_count;
  object->frame = ZtMatrixCreate();
  object->handlers = handlers;
}

// The frame pointer is nulled after destruction so a second call can't free it twice, and the use
// count stops at zero.
void obj_type_destroy(GameObject* object, int32_t* use_count) {
  if (object->frame) ZtMatrixDestroy(object->frame);
  object->frame = nullptr;
  if (*use_count > 0) --*use_count;
}

// Unlinks by clearing the pointers alone, without repairing neighbours, so the record must already
// be out of its cell list. The frame and handlers from pool set-up are kept.
void obj_type_reset(GameObject* object, uint32_t type_bit) {
  object->cell_next = nullptr;
  object->cell_prev = nullptr;
  object->cell = nullptr;
  object->draw_next = nullptr;
  // Replace drops any old rotation and leaves a pure translation to z = 1, while centre is set to
  // the origin.
  if (object->frame) ZtMatrixTranslate(object->frame, 0.0f, 0.0f, 1.0f, kZtCombineReplace);
  object->centre = {0.0f, 0.0f, 0.0f};
  object->attacker = nullptr;
  object->carrier = nullptr;
  object->lod = 0;
  object->lod_scale = 256;
  object->type = type_bit;
  // Zeroing the first two own words makes the record free for obj_type_first_free when its state
  // word is either of them.
  int32_t* words = obj_own_words(object);
  words[0] = 0;
  words[1] = 0;
}

// Scans [first, end) and steps by stride, because the pool's real record type is larger than
// GameObject and plain indexing would land inside records. Nothing is reserved: the same record is
// returned until its state word becomes non-zero.
GameObject* obj_type_first_free(GameObject* pool, size_t stride, int32_t first, int32_t end,
                                int32_t state_word) {
  char* base = reinterpret_cast<char*>(pool);
  for (int32_t i = first; i < end; ++i) {
    GameObject* record = reinterpret_cast<GameObject*>(base + static_cast<size_t>(i) * stride);
    if (obj_own_words(record)[state_word] == 0) return record;
  }
  return nullptr;
}

namespace {

// Steps the stream back over a tag just read.
bool stream_back(ZtStream* stream, int32_t n) {
  if (stream->kind == ZT_STREAM_MEMORY) {
    if (stream->position < n) return false;
    stream->position -= n;
    return true;
  }
  return stream->file && std::fseek(stream->file, -n, SEEK_CUR) == 0;
}

}  // namespace

// Each section is a 4-byte tag, a 4-byte length and that many bytes of data. On success the stream
// stands just after the tag, with the length still unread; on failure it isn't moved back.
bool geometry_section_find(ZtStream* stream, uint32_t tag) {
  if (!stream) return false;
  for (;;) {
    int64_t at = geometry_stream_tell(stream);
    // The whole 8-byte header must fit before the section end; a negative end fails at once.
    if (at < 0 || geometry_section_end < 0 || at + 8 > geometry_section_end) return false;
    uint32_t found = static_cast<uint32_t>(ZtStreamReadInt(stream));
    // Checking how far the stream moved tells a real value from a read cut short.
    if (geometry_stream_tell(stream) != at + 4) return false;  // the data ended
    if (found == tag) return true;
    uint32_t length = static_cast<uint32_t>(ZtStreamReadInt(stream));
    if (geometry_stream_tell(stream) != at + 8) return false;
    // The sum is 64-bit so a huge length can't wrap. With a header at 100 and a length of 40, the
    // next header is at 148, which must not pass the section end.
    if (at + 8 + static_cast<int64_t>(length) > geometry_section_end || !ZtStreamSkip(stream, length)) return false;
  }
}

// Leaves the stream in front of the tag, for readers that take the header themselves.
bool geometry_section_seek(ZtStream* stream, uint32_t tag) {
  return geometry_section_find(stream, tag) && stream_back(stream, 4);
}

// Returns 0 with the table untouched if no clump can be read. The find has already consumed the
// tag, so the chunk reader continues from the length.
int32_t model_table_load(ZtStream* stream, ModelTable* table) {
  ZtClump* clump = nullptr;
  if (!geometry_section_find(stream, kZtChunkClump) || !ZtChunkRead(stream, kZtChunkClump, &clump, 0) || !clump)
    return 0;
  ZtClumpSetHints(clump, 0);
  if (game_scene) ZtSceneAddClump(game_scene, clump);
  // All three entries share one clump, which is why model_table_free destroys only entry 0.
  table->clumps[0] = table->clumps[1] = table->clumps[2] = clump;
  return 1;
}

void model_table_free(ModelTable* table) {
  ZtClump* clump = table->clumps[0];
  if (clump) {
    // A model read while there was no game scene stays in the default one.
    ZtScene* scene = ZtClumpGetScene(clump);
    // The clump is taken out of its scene before it is destroyed, so the scene keeps no pointer to
    // it.
    if (scene && scene != ZtSceneGetDefault()) ZtSceneRemoveClump(clump);
    ZtClumpDestroy(clump);
  }
  table->clumps[0] = table->clumps[1] = table->clumps[2] = nullptr;
}

// Builds a flat quad at y = 0 covering the model's x and z extent. Vertices spanning x -2..3 and z
// -1..4 give a 5 by 5 quad. Returns null for a missing or empty model; the caller owns the result
// and releases it with model_footprint_free.
ZtClump* model_footprint(ZtClump* model) {
  int32_t n = model ? ZtClumpGetVertexCount(model) : 0;
  if (n <= 0) return nullptr;
  float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
  for (int32_t i = 1; i <= n; ++i) {
    ZtVector v{};
    ZtClumpGetVertex(model, i, &v);
    // The first vertex seeds the limits; starting from 0 would stretch the box to the origin for a
    // model lying wholly to one side. Vertex numbers start at 1.
    if (i == 1 || v.x < x0) x0 = v.x;
    if (i == 1 || v.x > x1) x1 = v.x;
    if (i == 1 || v.z < z0) z0 = v.z;
    if (i == 1 || v.z > z1) z1 = v.z;
  }
  ZtClump* footprint = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildVertex(x0, 0.0f, z0);
  ZtBuildVertex(x1, 0.0f, z0);
  ZtBuildVertex(x1, 0.0f, z1);
  ZtBuildVertex(x0, 0.0f, z1);
  // In this order the first two edges run along +z and then +x, so their cross product points up;
  // reversing it would turn the quad over.
  ZtBuildQuad(1, 4, 3, 2);
  ZtClumpEnd(&footprint);
  ZtModelEnd();
  return footprint;
}

void model_footprint_free(ZtClump** footprint) {
  if (*footprint) ZtClumpDestroy(*footprint);
  *footprint = nullptr;
}

void model_build_stacks_trim() {
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

// Enters the section for the current language, 1 to 5, whose tag is the game base plus that
// number.
bool voices_container_enter(ZtStream* stream) {
  int32_t language = language_current();
  if (!stream || language < 1 || language > 5) return false;
  if (!geometry_section_find(stream, kZtChunkGameBase + static_cast<uint32_t>(language))) return false;
  // Skips the length so the stream stands at the section's contents.
  ZtStreamReadInt(stream);
  return true;
}

// Writes the header, the packed object state and the field mask, in that order. The type's own
// fields follow, and obj_message_end must come last because the length is known only then.
void obj_message_begin(ObjMessage* m, int32_t message_type, GameObject* object, int32_t kind,
                       uint32_t state_flags, uint32_t field_mask) {
  m->length = 0;
  net_message_header_write(message_type, obj_pool_index(object), kind, m->bytes, &m->length);
  net_object_state_pack(object, m->bytes, &m->length, state_flags);
  obj_message_put32(m, field_mask);
}

void obj_message_put8(ObjMessage* m, uint32_t v) {
  // A value that doesn't fit is left out rather than written past the buffer.
  if (m->length + 1 <= kObjMessageMax) m->bytes[m->length++] = static_cast<uint8_t>(v);
}

void obj_message_put32(ObjMessage* m, uint32_t v) {
  if (m->length + 4 > kObjMessageMax) return;
  net_put32(m->bytes + m->length, v);
  m->length += 4;
}

void obj_message_putf(ObjMessage* m, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  obj_message_put32(m, u);
}

// Takes one byte, 255, for no object, otherwise two: the pool index and the type number. Indices
// above 254 also go out as none, since 255 is the marker.
void obj_message_put_ref(ObjMessage* m, const GameObject* object) {
  int32_t index = obj_pool_index(object);
  if (index < 0 || index > 254) {
    obj_message_put8(m, 255);
    return;
  }
  obj_message_put8(m, static_cast<uint32_t>(index));
  obj_message_put8(m, obj_type_number(object->type));
}

// Appends the trailer that obj_message_get_trailer reads: one byte for kind 1, two for kind 2,
// none for other kinds. Kind 2 sends argument2 first, so the receiver's set_mode gets argument2
// and then argument1. Each argument is cut to its low 8 bits.
void obj_message_end(ObjMessage* m, int32_t kind, int32_t argument1, int32_t argument2) {
  if (kind == 1) {
    obj_message_put8(m, static_cast<uint32_t>(argument1));
  } else if (kind == 2) {
    obj_message_put8(m, static_cast<uint32_t>(argument2));
    obj_message_put8(m, static_cast<uint32_t>(argument1));
  }
  // The total length, header included, goes into the first two bytes.
  net_put16(m->bytes, static_cast<uint32_t>(m->length));
  if (obj_message_sink)
    obj_message_sink(m->bytes, m->length);
  else
    net_message_queue(m->bytes, m->length, 1);
}

// Returns false only when there is no net game or no body. An unusable record or unreadable state
// still returns true but marks the reader bad, so the message reaches obj_message_close and is
// counted there.
bool obj_message_open(ObjReader* r, const uint8_t* body, const GameObject* object) {
  r->bytes = body;
  r->offset = 0;
  r->available = 0;
  r->bad = false;
  r->state = NetObjectState{};
  if (!session.net_game || !body) return false;
  // The body starts just after the header, so the length is read from before it. A length shorter
  // than the header, or negative as 16 bits, leaves nothing available.
  r->available = static_cast<int16_t>(net_get16(body - kNetHeader)) - kNetHeader;
  if (r->available < 0) r->available = 0;
  const int32_t length = net_object_state_read(body, r->available, &r->state);
  if (!object || !object->frame || length < 0)
    r->bad = true;
  else
    r->offset = length;
  return true;
}

namespace {

// After one failure every later take fails too, so a short message yields zeros instead of values
// from the wrong offset.
bool take(ObjReader* r, int32_t n) {
  if (r->bad || r->offset + n > r->available) {
    r->bad = true;
    return false;
  }
  return true;
}

}  // namespace

uint32_t obj_message_get8(ObjReader* r) {
  if (!take(r, 1)) return 0;
  return r->bytes[r->offset++];
}

uint32_t obj_message_get32(ObjReader* r) {
  if (!take(r, 4)) return 0;
  uint32_t v = net_get32(r->bytes + r->offset);
  r->offset += 4;
  return v;
}

float obj_message_getf(ObjReader* r) {
  uint32_t u = obj_message_get32(r);
  float f;
  std::memcpy(&f, &u, 4);
  // Infinity and NaN mark the message bad, keeping them out of positions and later arithmetic.
  if (!std::isfinite(f)) {
    r->bad = true;
    return 0.0f;
  }
  return f;
}

ZtVector obj_message_get_vector(ObjReader* r) {
  ZtVector v;
  v.x = obj_message_getf(r);
  v.y = obj_message_getf(r);
  v.z = obj_message_getf(r);
  return v;
}

// No type byte follows an index of 255, matching obj_message_put_ref; reading one anyway would
// shift all later fields.
ObjMessageRef obj_message_get_ref(ObjReader* r) {
  ObjMessageRef ref;
  ref.index = static_cast<uint8_t>(obj_message_get8(r));
  if (ref.index != 255) ref.number = static_cast<uint8_t>(obj_message_get8(r));
  if (r->bad) ref = ObjMessageRef{};
  return ref;
}

GameObject* obj_message_ref(ObjMessageRef ref) {
  // A type number above 31 would shift past the 32-bit mask, so it counts as no object.
  if (ref.index == 255 || ref.number > 31) return nullptr;
  return obj_from_index(1u << ref.number, ref.index);
}

// For a pool of 110, values 0..109 are indices, 255 means none, and 110..254 mark the message bad.
uint8_t obj_message_get_index(ObjReader* r, int32_t pool_size) {
  uint32_t i = obj_message_get8(r);
  if (r->bad) return 255;
  if (i != 255 && i >= static_cast<uint32_t>(pool_size)) {
    r->bad = true;
    return 255;
  }
  return static_cast<uint8_t>(i);
}

GameObject* obj_message_index(uint32_t type_bit, uint8_t index) {
  return index == 255 ? nullptr : obj_from_index(type_bit, index);
}

// When modes is false, kind 2 bytes aren't read and both values stay 0.
ObjTrailer obj_message_get_trailer(ObjReader* r, int32_t kind, bool modes) {
  ObjTrailer t{kind, 0, 0};
  if (kind == 1 || (kind == 2 && modes)) t.first = obj_message_get8(r);
  if (kind == 2 && modes) t.second = obj_message_get8(r);
  return t;
}

// A type without the matching handler ignores the trailer; structures, for instance, have no
// set_mode.
void obj_message_trailer_apply(GameObject* object, const ObjTrailer& t) {
  const ObjectHandlers& h = object->handlers;
  if (t.kind == 1 && h.set_state)
    h.set_state(object, static_cast<int32_t>(t.first));
  else if (t.kind == 2 && h.set_mode)
    h.set_mode(object, static_cast<int32_t>(t.first), static_cast<int32_t>(t.second));
  else if (t.kind == 3 && h.killed)
    h.killed(object);
}

// Callers should change the object only after this returns true, since values read before a
// failure may be partial.
bool obj_message_close(ObjReader* r) {
  if (r->bad) ++net_bad_messages;
  return !r->bad;
}

void obj_message_apply_state(const ObjReader* r, GameObject* object) { net_object_state_apply(object, r->state); }

namespace {

// The number of a record among every pool's records by its address alone (a
// list may hold anything, so nothing is read through it); -1 for none.
int32_t record_number(const GameObject* o) {
  const char* p = reinterpret_cast<const char*>(o);
  int32_t first = 0;
  for (const ObjectType* e : obj_types().setup) {
    const char* base = reinterpret_cast<const char*>(e->pool);
    // An address inside a pool but not on a record boundary gives -1. If the first pool holds 10
    // records, record 3 of the second is number 13.
    if (p >= base && p < base + static_cast<size_t>(e->count) * e->stride)
      return (static_cast<size_t>(p - base) % e->stride) ? -1 : first + static_cast<int32_t>((p - base) / e->stride);
    first += e->count;
  }
  return -1;
}

}  // namespace

// Checks links in both directions: every listed object must name its cell and predecessor, then
// every record naming a cell must have been listed. Returns null when all agree, otherwise text in
// a static buffer that the next fault overwrites.
const char* obj_cell_lists_fault() {
  static char fault[160];
  int32_t total = 0;
  for (const ObjectType* e : obj_types().setup) total += e->count;
  std::vector<uint8_t> listed(static_cast<size_t>(total), 0);
  for (int32_t c = 0; c < kGridCells; ++c) {
    MapCell* cell = &world_grid[c];
    const int32_t row = c / kGridStride, column = c % kGridStride;
    const GameObject* prev = nullptr;
    for (GameObject* o = cell->objects; o; prev = o, o = o->cell_next) {
      const int32_t n = record_number(o);
      const char* what = nullptr;
      // The order matters: the address is checked before any field is read through it, and the
      // twice-listed test ends a looping list.
      if (n < 0) what = "is no pool record";
      else if (listed[static_cast<size_t>(n)]) what = "is listed twice (or the list loops)";
      else if (row >= kWorldSize || column >= kWorldSize) what = "lies in a border cell";
      else if (o->cell != cell) what = "names another cell";
      else if (o->cell_prev != prev) what = "has a cell_prev that is not the one before it";
      if (what) {
        std::snprintf(fault, sizeof fault, "cell (%d, %d): object %p %s", row, column, static_cast<void*>(o), what);
        return fault;
      }
      listed[static_cast<size_t>(n)] = 1;
    }
  }
  // Counts records in the same set-up order as record_number, so both passes index the same marks.
  int32_t n = 0;
  int32_t i = -1;  // the row's place in the set-up order
  for (const ObjectType* e : obj_types().setup) {
    ++i;
    for (int32_t k = 0; k < e->count; ++k, ++n) {
      const GameObject* o = reinterpret_cast<const GameObject*>(reinterpret_cast<const char*>(e->pool) + k * e->stride);
      if (o->cell && !listed[static_cast<size_t>(n)]) {
        std::snprintf(fault, sizeof fault, "record %d of pool row %d says it is linked but no cell lists it", k, i);
        return fault;
      }
    }
  }
  return nullptr;
}

namespace {

// One routine serves both directions. After the first failure the file isn't touched again and ok
// stays false.
void save_bytes(ObjSave* s, uint8_t* b, int32_t n) {
  if (!s->ok || !s->file) {
    s->ok = false;
    return;
  }
  if (s->writing) {
    if (!ZtStreamWrite(s->file, b, n)) s->ok = false;
  } else if (!ZtStreamRead(s->file, b, n)) {
    s->ok = false;
  }
}

uint32_t save_word(ObjSave* s, uint32_t v, bool* read) {
  uint8_t b[4];
  net_put32(b, v);
  save_bytes(s, b, 4);
  *read = !s->writing && s->ok;
  return net_get32(b);
}

}  // namespace

void obj_save_u32(ObjSave* s, uint32_t* v) {
  bool read;
  uint32_t w = save_word(s, *v, &read);
  if (read) *v = w;
}

void obj_save_i32(ObjSave* s, int32_t* v) {
  // Starting from the current value means a write or a failed read puts the same value back.
  uint32_t u = static_cast<uint32_t>(*v);
  obj_save_u32(s, &u);
  *v = static_cast<int32_t>(u);
}

void obj_save_f32(ObjSave* s, float* v) {
  uint32_t u;
  std::memcpy(&u, v, 4);
  obj_save_u32(s, &u);
  std::memcpy(v, &u, 4);
}

void obj_save_i16(ObjSave* s, int16_t* v) {
  uint8_t b[2];
  net_put16(b, static_cast<uint16_t>(*v));
  save_bytes(s, b, 2);
  if (!s->writing && s->ok) *v = static_cast<int16_t>(net_get16(b));
}

void obj_save_u8(ObjSave* s, uint8_t* v) {
  uint8_t b = *v;
  save_bytes(s, &b, 1);
  if (!s->writing && s->ok) *v = b;
}

void obj_save_i8(ObjSave* s, int8_t* v) {
  uint8_t b = static_cast<uint8_t>(*v);
  obj_save_u8(s, &b);
  *v = static_cast<int8_t>(b);
}

void obj_save_vector(ObjSave* s, ZtVector* v) {
  obj_save_f32(s, &v->x);
  obj_save_f32(s, &v->y);
  obj_save_f32(s, &v->z);
}

// Pointers don't survive a save, so the object is stored as a packed reference and looked up again
// on reading. A failed read leaves the pointer alone.
void obj_save_ref(ObjSave* s, GameObject** v) {
  int32_t ref = obj_ref_pack(*v);
  obj_save_i32(s, &ref);
  if (!s->writing && s->ok) *v = obj_ref_resolve(ref);
}

// The arrays are saved at full size whatever the count, so the layout is fixed; changing the order
// or the three padding bytes would break existing saves.
void obj_save_path(ObjSave* s, LevelPath* path) {
  obj_save_i32(s, &path->count);
  for (auto& point : path->points)
    for (float& v : point) obj_save_f32(s, &v);
  for (float& v : path->heights) obj_save_f32(s, &v);
  for (int32_t& v : path->values) obj_save_i32(s, &v);
  obj_save_u8(s, &path->loop);
  uint8_t pad = 0;
  for (int32_t i = 0; i < 3; ++i) obj_save_u8(s, &pad);
  for (float& v : path->lengths) obj_save_f32(s, &v);
  // A count read from a file is held to 0..kPathPointMax so later loops stay within the arrays; -3
  // becomes 0.
  if (!s->writing) path->count = path->count < 0 ? 0 : (path->count > kPathPointMax ? kPathPointMax : path->count);
}
