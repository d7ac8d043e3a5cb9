// Shared steps of the object type modules.
#include "game/core/object_stub.h"

#include "game/core/world.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

// Creates a new frame without freeing an old one, so each call needs its obj_type_destroy.
void obj_type_pool_init(GameObject* object, int32_t* use_count, const ObjectHandlers& handlers) {
  ++*use_count;
  object->frame = ZtMatrixCreate();
  object->handlers = handlers;
}

// A repeated call frees nothing more but still lowers the count, down to 0.
void obj_type_destroy(GameObject* object, int32_t* use_count) {
  if (object->frame) ZtMatrixDestroy(object->frame);
  object->frame = nullptr;
  if (*use_count > 0) --*use_count;
}

void obj_type_reset(GameObject* object, uint32_t type_bit) {
  object->cell_next = nullptr;
  object->cell_prev = nullptr;
  object->cell = nullptr;
  object->draw_next = nullptr;
  if (object->frame) ZtMatrixTranslate(object->frame, 0.0f, 0.0f, 1.0f, kZtCombineReplace);
  object->centre = {0.0f, 0.0f, 0.0f};
  object->attacker = nullptr;
  object->carrier = nullptr;
  object->lod = 0;
  object->lod_scale = 256;
  object->type = type_bit;
  // The record type must begin with two 32-bit words of its own. Clearing them marks the record
  // free for obj_type_first_free.
  int32_t* words = obj_own_words(object);
  words[0] = 0;
  words[1] = 0;
}

// Steps by stride in bytes, as records are larger than GameObject. The record is not claimed:
// until its state word is set, the next search returns it again.
GameObject* obj_type_first_free(GameObject* pool, size_t stride, int32_t first, int32_t end,
                                int32_t state_word) {
  char* base = reinterpret_cast<char*>(pool);
  for (int32_t i = first; i < end; ++i) {
    GameObject* record = reinterpret_cast<GameObject*>(base + static_cast<size_t>(i) * stride);
    if (obj_own_words(record)[state_word] == 0) return record;
  }
  return nullptr;
}
