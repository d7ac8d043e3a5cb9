// The frame every object type module is written on: the host-only rule, the
// object-event trace, the killed guard, the model-set steps of the geometry
// loaders, the object message envelope (send and receive) and the saved
// record's field steps.
//
// Message bodies and saved records are little-endian. A received message is
// read through an ObjReader that knows the bytes available: an index outside
// a pool or table, a short body or a non-finite real marks the reader bad,
// and the type drops the whole message (counted in net_bad_messages). In a
// saved record the same references read as none.
#pragma once

#include <cstdint>

#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/net/net_state.h"

struct LevelPath;
struct ZtStream;
struct ZtTexture;

// The shared record steps of every type module.
// Pool set-up of one record: counts the type's use, creates the frame and
// installs the handlers.
void obj_type_pool_init(GameObject* object, int32_t* use_count, const ObjectHandlers& handlers);
// Destroy of one record: frees the frame and drops the use count.
void obj_type_destroy(GameObject* object, int32_t* use_count);
// The common reset: links cleared, frame the identity at (0, 0, 1), the type
// bit, lod 0, lod_scale 256, the given defaults, and the two words after the
// handler slots (state and mode or kind) cleared.
void obj_type_reset(GameObject* object, uint32_t type_bit);
// The first record of a pool (array of `stride`-byte records) whose state
// word is 0, among records [first, end); null when there is none.
GameObject* obj_type_first_free(GameObject* pool, size_t stride, int32_t first, int32_t end,
                                int32_t state_word);


// Single play, or this machine hosts the network game: the machine that
// decides targets, spawns, frees, states, modes, kills, pick-ups and scores.
bool obj_decides();

// The object-event trace: what every type's set_mode, set_state and killed
// paths report (null outside tests).
// Shots (value: the projectile's kind, argument: its pool index) and sound
// events (value: the sound id, argument: the priority) are traced too.
enum : int32_t {
  kObjEventSetMode = 0,
  kObjEventSetState = 1,
  kObjEventKilled = 2,
  kObjEventShot = 3,
  kObjEventSound = 4,
};
extern void (*obj_event_trace)(GameObject* object, int32_t event, int32_t value, int32_t argument);
inline void obj_event(GameObject* object, int32_t event, int32_t value, int32_t argument = 0) {
  if (obj_event_trace) obj_event_trace(object, event, value, argument);
}
// A state change: traced, and a client's pending kill forgotten.
void obj_state_entered(GameObject* object, int32_t state);
// The start of every killed handler: false (do nothing) while the record is
// free, and on a client for a repeated call before the next state change.
bool obj_killed_begin(GameObject* object, int32_t state);

// The current GEOMETRY.ZTB section's end and the stream's offset
// (geometry_section_end, geometry_stream_tell) are level_load.h's. The finds
// below stay inside the section, so a short or empty section leaves the
// tables null instead of reading on into the next section.
// Finds the next chunk of a tag inside the current section, passing over
// others; true with the stream just after the tag (before its length).
bool geometry_section_find(ZtStream* stream, uint32_t tag);
// As geometry_section_find, but leaves the stream before the tag, for
// readers that find the chunk themselves.
bool geometry_section_seek(ZtStream* stream, uint32_t tag);

// Model sets. Reads the next CLUM chunk of the stream into entry 0 of the
// table, clears its hints, adds it to the game scene and copies the pointer
// into entries 1 and 2; 0 (the table left empty) when none is read.
int32_t model_table_load(ZtStream* stream, ModelTable* table);
// Takes the table's model out of the scene, destroys it and clears the
// table's three entries (an empty table is left alone).
void model_table_free(ModelTable* table);
// A flat shadow model: the near model's footprint on x and z (a quad in
// y = 0 over its vertices' extent); null for no model. The caller destroys
// it with the model.
ZtClump* model_footprint(ZtClump* model);
void model_footprint_free(ZtClump** footprint);
// Gives back the spare slots the model builder leaves on the material,
// modelling and joint stacks, so that a model built during play costs only
// its clump (call after ZtModelEnd).
void model_build_stacks_trim();
// Enters the voice container of the current language inside the current
// section (its chunk found and its length read); false when the language
// is 0 (none loaded) or the container is missing.
bool voices_container_enter(ZtStream* stream);

// Outgoing object messages: header (the type's message type, the record's
// pool index, the kind), the common state block, the field mask, the
// type's fields, the kind's trailer.
constexpr int32_t kObjMessageMax = 507;
struct ObjMessage {
  uint8_t bytes[kObjMessageMax];
  int32_t length;
};
void obj_message_begin(ObjMessage* m, int32_t message_type, GameObject* object, int32_t kind,
                       uint32_t state_flags, uint32_t field_mask);
void obj_message_put8(ObjMessage* m, uint32_t v);
void obj_message_put32(ObjMessage* m, uint32_t v);
void obj_message_putf(ObjMessage* m, float v);
// A reference: the pool index byte (255 none), then the class number byte.
void obj_message_put_ref(ObjMessage* m, const GameObject* object);
// Test hook: when set, finished messages go here instead of the queue.
extern void (*obj_message_sink)(const uint8_t* bytes, int32_t length);
// Kind 1: the new state byte (argument 1); kind 2: the mode (argument 2)
// then its argument (argument 1); kinds 0 and 3 nothing. Then queued.
void obj_message_end(ObjMessage* m, int32_t kind, int32_t argument1, int32_t argument2);

// Incoming object messages. Every receiver has one shape
// (obj_message_receive): the whole message is read and checked first into
// plain values (the common block into the reader, the type's fields into
// the type's own message value), naming records only by their numbers and
// changing nothing; only when every field is good is it applied to the
// record itself: its frame and position, the record's own cell relink, the
// references, then the type's own fields and the kind's handler. A message
// that fails any check is counted in net_bad_messages and changes nothing.
//
// `body` stands just behind the 6-byte header, whose length word bounds
// the bytes available.
struct ObjReader {
  const uint8_t* bytes;
  int32_t available;
  int32_t offset;
  bool bad;
  NetObjectState state;  // the common block as read
};
// Opens a received body for the pool record: nothing outside a network game
// (false). No record (an index outside the pool) or a common block that
// does not read marks it bad. The block is read into the reader, the record
// is not touched; the reader then stands at the field mask.
bool obj_message_open(ObjReader* r, const uint8_t* body, const GameObject* object);
uint32_t obj_message_get8(ObjReader* r);
uint32_t obj_message_get32(ObjReader* r);
float obj_message_getf(ObjReader* r);
ZtVector obj_message_get_vector(ObjReader* r);
// A reference as it arrives: the pool index byte (255 none) and, after a
// real index, the class number byte.
struct ObjMessageRef {
  uint8_t index = 255;
  uint8_t number = 255;
};
ObjMessageRef obj_message_get_ref(ObjReader* r);
// The record a reference names; none when it names no record of a class.
GameObject* obj_message_ref(ObjMessageRef ref);
// A pool index byte without a class (255 none): an index at or above the
// pool's size marks the reader bad.
uint8_t obj_message_get_index(ObjReader* r, int32_t pool_size);
// The record of a type at a checked index byte; none for 255.
GameObject* obj_message_index(uint32_t type_bit, uint8_t index);
// The kind's trailer as the senders end it: kind 1 the new state byte, kind
// 2 (for a type with modes) the mode byte then its argument byte; the other
// kinds nothing.
struct ObjTrailer {
  int32_t kind;
  uint32_t first, second;
};
ObjTrailer obj_message_get_trailer(ObjReader* r, int32_t kind, bool modes = true);
// Through the record's slots: kind 1 set_state (first), 2 set_mode (first,
// second), 3 killed.
void obj_message_trailer_apply(GameObject* object, const ObjTrailer& t);
// Ends a read: a bad reader is counted as a dropped message; true when good.
bool obj_message_close(ObjReader* r);
// Applies a good message's common block to the record itself.
void obj_message_apply_state(const ObjReader* r, GameObject* object);

// The receiver shape. `read` (reader, record, kind, fields) reads the
// type's fields and the kind's trailer into `fields` and may look at the
// record to check them, never change it; `apply` (record, fields) writes a
// good message's fields into the record after the common block and runs
// the kind's handler. `record` is null when the index names none.
template <typename Record, typename Fields>
void obj_message_receive(const uint8_t* body, int32_t kind, Record* record,
                         void (*read)(ObjReader* r, const Record* record, int32_t kind, Fields* fields),
                         void (*apply)(Record* record, const Fields& fields)) {
  ObjReader r;
  if (!obj_message_open(&r, body, record)) return;
  Fields fields{};
  if (record) read(&r, record, kind, &fields);
  if (!obj_message_close(&r)) return;
  obj_message_apply_state(&r, record);
  apply(record, fields);
}

// The world grid's object lists checked against the pools (for tests and
// fuzz targets): every listed object is a record of a pool that says it lies
// in that cell of the world, each cell_prev/cell_next pair agrees, no list
// loops or holds a record twice, and every record that says it is linked is
// in its cell's list. Null when the lists are whole, else a line naming the
// first fault (valid until the next call).
const char* obj_cell_lists_fault();

// Saved records: each step writes (writing non-zero) or reads one field,
// little-endian. A failed read leaves the field and clears `ok`.
struct ObjSave {
  ZtStream* file;
  int32_t writing;
  bool ok;
};
void obj_save_i32(ObjSave* s, int32_t* v);
void obj_save_u32(ObjSave* s, uint32_t* v);
void obj_save_f32(ObjSave* s, float* v);
void obj_save_i16(ObjSave* s, int16_t* v);
void obj_save_i8(ObjSave* s, int8_t* v);
void obj_save_u8(ObjSave* s, uint8_t* v);
void obj_save_vector(ObjSave* s, ZtVector* v);
// A reference as an ObjectRef; one that names no record reads as none.
void obj_save_ref(ObjSave* s, GameObject** v);
// A level path as it lies (728 bytes: count, points, heights, values, the
// loop byte and three zero bytes, lengths); a count read outside 0..30 is
// brought within the path.
void obj_save_path(ObjSave* s, LevelPath* path);
