// Terrain shadows.
#include "game/core/shadow.h"

#include <cmath>

#include "game/core/object_stub.h"
#include "game/core/objects.h"
#include "game/core/pending_stubs.h"
#include "game/core/world.h"
#include "zt/core/matrix.h"

int32_t shadow_frame_counter = 1;
int32_t shadow_polygons_drawn = 0;
int32_t shadow_code_count = 0;

namespace {

struct ShadowEntry {
  ShadowEntry* next;
  GameObject* object;
  int32_t edges;
};
ShadowEntry entries[kShadowEntries];
int32_t entry_count = 0;

const CellShadowLists* lists_of(const MapCell* cell) {
  return cell ? static_cast<const CellShadowLists*>(cell->shadow) : nullptr;
}

}  // namespace

void shadow_frame_reset() {
  entry_count = 0;
  shadow_code_count = 0;
  ++shadow_frame_counter;
}

bool shadow_object_casts(const GameObject* o) {
  if (!o || !o->shadow_model) return false;
  switch (o->type) {
    case kTypeHuman:
      return obj_state(o) != 13;
    case kTypeProjectile:
    case kTypeVolcano:
    case kTypeWaterfall:
    case kTypeLightning:
      return false;
    case kTypeBuilding: {
      const int32_t mode = obj_own_words(const_cast<GameObject*>(o))[1];
      return !(mode == 0 || (mode >= 16 && mode <= 19) || mode == 25 || mode == 26 || (mode >= 50 && mode <= 53));
    }
    default:
      return true;
  }
}

// stub: the per-vertex walk over the terrain triangles comes next; until
// then no object is listed on any triangle.
void shadow_cells_walk(GameObject*) {}

bool shadow_triangle_has_shadows(const MapCell* cell, int32_t triangle) {
  const CellShadowLists* l = lists_of(cell);
  if (!l || l->frame_stamp != shadow_frame_counter) return false;
  return (triangle == 0 ? l->list0 : l->list1) != nullptr;
}

void shadow_matrix_set(ZtMatrix* m, const ZtVector& p, const ZtVector& n) {
  const float* L = kShadowLight;
  const float d = -(p.x * n.x + p.y * n.y + p.z * n.z);
  const float s = -(L[0] * n.x + L[1] * n.y + L[2] * n.z);
  const float k = (s >= -0.00006103515625f && s <= 0.00006103515625f) ? 1.0f : 1.0f / s;
  const float nn[3] = {n.x, n.y, n.z};
  float e[16];
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) e[i * 4 + j] = nn[i] * k * L[j] + (i == j ? 1.0f : 0.0f);
    e[i * 4 + 3] = 0.0f;
  }
  for (int32_t j = 0; j < 3; ++j) e[12 + j] = d * k * L[j];
  e[15] = 1.0f;
  ZtMatrixSetElements(m, e);
}

// stub: drawing comes with the walk.
void shadow_draw(MapCell*, int32_t, const ZtMatrix*, ZtImmTriangle*, int32_t, int32_t) {}

int32_t shadow_triangle_objects(const MapCell* cell, int32_t triangle, GameObject** out, int32_t capacity) {
  const CellShadowLists* l = lists_of(cell);
  if (!l || l->frame_stamp != shadow_frame_counter) return 0;
  int32_t n = 0;
  for (auto* e = static_cast<const ShadowEntry*>(triangle == 0 ? l->list0 : l->list1); e; e = e->next)
    if (n < capacity) out[n++] = e->object;
  (void)entries;
  (void)entry_count;
  return n;
}
