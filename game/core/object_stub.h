// The shared steps of object type modules that do not behave yet: pool
// set-up with the type's use count, reset of the common header, destroy,
// set_state and the first-free search. Each type module forwards its named
// handlers to these until it has its own behaviour.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct ZtStream;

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

// The first two words after the handler slots of a record.
inline int32_t* obj_own_words(GameObject* object) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(object) + sizeof(GameObject));
}
