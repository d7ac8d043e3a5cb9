// Shared steps of the object type modules.
#include "game/core/object_stub.h"

#include "game/core/world.h"
#include "game/objects/type_frame.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"

namespace {

// stub: until the types load their own models, every stub object that is
// set to a non-zero state gets one shared placeholder: a small box for all
// three levels of detail and a flat square as its shadow model. They are
// made on first use and destroyed when the last record is destroyed.
int32_t records_set_up = 0;
ZtClump* stub_box = nullptr;
ZtClump* stub_shadow = nullptr;
ModelTable stub_models = {};

// The builder leaves spare slots on the material and modelling stacks for
// reuse; give them back so that a placeholder costs only its clump.
void stacks_trim() {
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

ZtClump* build_box(float half, float height) {
  ZtClump* clump = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(0.7f, 0.6f, 0.45f);
  ZtBuildSurface(0.4f, 0.6f, 0.0f);
  const float x[2] = {-half, half}, y[2] = {0.0f, height}, z[2] = {-half, half};
  for (int32_t i = 0; i < 8; ++i) ZtBuildVertex(x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]);
  // Vertex n + 1 of corner bits (x, y, z); faces wound outwards.
  ZtBuildQuad(1, 5, 7, 3);  // -x
  ZtBuildQuad(2, 4, 8, 6);  // +x
  ZtBuildQuad(1, 2, 6, 5);  // -y
  ZtBuildQuad(3, 7, 8, 4);  // +y
  ZtBuildQuad(1, 3, 4, 2);  // -z
  ZtBuildQuad(5, 6, 8, 7);  // +z
  ZtClumpEnd(&clump);
  ZtModelEnd();
  stacks_trim();
  return clump;
}

ZtClump* build_square(float half) {
  ZtClump* clump = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(0.0f, 0.0f, 0.0f);
  ZtBuildVertex(-half, 0.0f, -half);
  ZtBuildVertex(half, 0.0f, -half);
  ZtBuildVertex(half, 0.0f, half);
  ZtBuildVertex(-half, 0.0f, half);
  ZtBuildQuad(1, 4, 3, 2);
  ZtClumpEnd(&clump);
  ZtModelEnd();
  stacks_trim();
  return clump;
}

void stub_models_give(GameObject* object) {
  if (!stub_box) stub_box = build_box(0.15f, 0.3f);
  if (!stub_shadow) stub_shadow = build_square(0.2f);
  stub_models.clumps[0] = stub_models.clumps[1] = stub_models.clumps[2] = stub_box;
  if (!object->models && stub_box) object->models = &stub_models;
  if (!object->shadow_model) object->shadow_model = stub_shadow;
}

void stub_models_release() {
  if (stub_box) ZtClumpDestroy(stub_box);
  if (stub_shadow) ZtClumpDestroy(stub_shadow);
  stub_box = stub_shadow = nullptr;
  stub_models = {};
}

}  // namespace

void obj_type_pool_init(GameObject* object, int32_t* use_count, const ObjectHandlers& handlers) {
  ++*use_count;
  ++records_set_up;
  object->frame = ZtMatrixCreate();
  object->handlers = handlers;
}

void obj_type_destroy(GameObject* object, int32_t* use_count) {
  if (object->frame) ZtMatrixDestroy(object->frame);
  object->frame = nullptr;
  if (*use_count > 0) --*use_count;
  if (object->models == &stub_models) object->models = nullptr;
  if (object->shadow_model == stub_shadow) object->shadow_model = nullptr;
  if (records_set_up > 0 && --records_set_up == 0) stub_models_release();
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
  int32_t* words = obj_own_words(object);
  words[0] = 0;
  words[1] = 0;
}

void obj_type_set_state(GameObject* object, int32_t* state_word, int32_t state) {
  *state_word = state;
  obj_state_entered(object, state);
  if (state == 0) {
    cell_unlink_object(object->cell, object);
    return;
  }
  // stub: a live stub object stands in its cell with the placeholder models.
  stub_models_give(object);
  obj_relink_cell(object);
}

GameObject* obj_type_first_free(GameObject* pool, size_t stride, int32_t first, int32_t end,
                                int32_t state_word) {
  char* base = reinterpret_cast<char*>(pool);
  for (int32_t i = first; i < end; ++i) {
    GameObject* record = reinterpret_cast<GameObject*>(base + static_cast<size_t>(i) * stride);
    if (obj_own_words(record)[state_word] == 0) return record;
  }
  return nullptr;
}
