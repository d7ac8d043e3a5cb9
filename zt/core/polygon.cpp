// Polygons: creation from vertex numbers, planes, flipping, destruction and
// the copy-on-write material accessors.

#include "zt/core/polygon.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/material.h"
#include "zt/core/vertex.h"

namespace {

// Both pools exist only between zt_polygon_open and zt_polygon_close. While they are null, records
// of three or four vertices cannot be allocated; larger records still come from the heap.
ZtFreeList* g_triangles = nullptr;
ZtFreeList* g_quads = nullptr;

// Vertex numbers are deduplicated in a copy; this many fit on the stack.
constexpr int32_t kLocalNumbers = 256;

void null_error() { ZtErrorSet(ZT_ERR_NULL_ARGUMENT); }

// Lets a function that returns a polygon report a null argument and leave in one statement.
ZtPolygon* null_polygon() {
  null_error();
  return nullptr;
}

// Hint bit of a clump whose polygons are drawn in stored order; editing
// operations set it.
constexpr int32_t kEditableHint = kZtHintEditable;

// The record comes back zeroed with only its vertex count set. The count has to be in place before
// anything can fail, because zt_polygon_free uses it to pick where the record goes back. Callers
// keep n within 3..255, since the cast to one byte would drop higher bits.
ZtPolygon* record_alloc(int32_t n) {
  void* p = nullptr;
  size_t bytes = zt_polygon_record_size(n);
  if (n == 3) {
    // A pool that was never opened ends up in the same out-of-memory branch as a full one, with
    // the record size as the error's extra value.
    p = g_triangles ? ZtFreeListAlloc(g_triangles) : nullptr;
  } else if (n == 4) {
    p = g_quads ? ZtFreeListAlloc(g_quads) : nullptr;
  } else {
    p = std::malloc(bytes);
  }
  if (!p) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  auto* polygon = static_cast<ZtPolygon*>(p);
  std::memset(polygon, 0, bytes);
  polygon->vertexCount = static_cast<uint8_t>(n);
  return polygon;
}

// Reverses the corner order and negates the normal together, so the normal still follows the
// vertex order. Corners a, b, c, d become d, c, b, a; with an odd count the middle corner stays
// where it is.
void flip_one(ZtPolygon* p) {
  p->normal.x = -p->normal.x;
  p->normal.y = -p->normal.y;
  p->normal.z = -p->normal.z;
  int32_t n = p->vertexCount;
  for (int32_t i = 0; i < n / 2; ++i) {
    ZtVertex* t = p->vertices[i];
    p->vertices[i] = p->vertices[n - 1 - i];
    p->vertices[n - 1 - i] = t;
  }
}

// Makes the polygon's material private, then applies `set` to it.
template <typename Set>
ZtPolygon* forward_set(ZtPolygon* polygon, Set set) {
  if (!polygon) return null_polygon();
  // The copy must come before the change: writing to a material that others still share would
  // alter their polygons too. If no copy can be made, nothing has been changed.
  if (!zt_polygon_material_private(polygon)) return nullptr;
  // When the setter refuses the value the result is null, but a private copy made just before
  // stays with the polygon.
  if (!set(polygon->material)) return nullptr;
  return polygon;
}

}  // namespace

// Must run before any three- or four-cornered polygon is created. If only one pool can be created
// the result is 0 and the other stays until zt_polygon_close, which copes with either being null.
int32_t zt_polygon_open() {
  g_triangles = ZtFreeListCreate("trianglelist", static_cast<int32_t>(zt_polygon_record_size(3)));
  g_quads = ZtFreeListCreate("quadlist", static_cast<int32_t>(zt_polygon_record_size(4)));
  return g_triangles && g_quads ? 1 : 0;
}

int32_t zt_polygon_close() {
  if (g_triangles) ZtFreeListDestroy(g_triangles);
  if (g_quads) ZtFreeListDestroy(g_quads);
  // Cleared so that a later allocation fails with an error instead of reaching into a destroyed
  // pool.
  g_triangles = nullptr;
  g_quads = nullptr;
  return 1;
}

// A negative n counts as 0 and gives the header alone. With 8-byte pointers, five corners add 40
// bytes to it.
size_t zt_polygon_record_size(int32_t n) {
  return sizeof(ZtPolygon) + static_cast<size_t>(n > 0 ? n : 0) * sizeof(ZtVertex*);
}

// A new piece starts with a null leader, so it already counts as a piece before the code that
// splits the polygon links it. The argument must not be null.
int32_t zt_polygon_is_user(const ZtPolygon* polygon) {
  return polygon->groupLeader == polygon ? 1 : 0;
}

// The vertex count must be the one the record was allocated with, or the record would go back to
// the wrong place. The material reference is not released here; callers do that first.
void zt_polygon_free(ZtPolygon* polygon) {
  if (!polygon) return;
  if (polygon->vertexCount == 3) {
    ZtFreeListFree(g_triangles, polygon);
  } else if (polygon->vertexCount == 4) {
    ZtFreeListFree(g_quads, polygon);
  } else {
    std::free(polygon);
  }
}

// Works in place and returns the new length. 5, 5, 7, 9, 5 first becomes 5, 7, 9, 5, then loses
// its last number because it closes the loop, leaving 3. Repeats that are not neighbours stay: 1,
// 2, 1, 3 keeps all four.
int32_t zt_polygon_indices_dedup(int32_t numbers[], int32_t n) {
  if (n <= 0) return 0;
  int32_t kept = 1;
  for (int32_t i = 1; i < n; ++i) {
    if (numbers[i] != numbers[kept - 1]) numbers[kept++] = numbers[i];
  }
  // One test is enough: neighbours already differ, so the number before a dropped last one cannot
  // equal the first as well.
  if (kept > 1 && numbers[kept - 1] == numbers[0]) --kept;
  return kept;
}

// The polygon stores pointers into the array's entries, so it is usable only as long as those
// entries stay where they are. The result is unattached, holds the material on top of the material
// stack, and belongs to the caller.
ZtPolygon* ZtPolygonCreate(int32_t n, ZtVertexArray* array, const int32_t vertexNumbers[]) {
  // Fewer than three numbers can never make a polygon.
  if (n < 3) return nullptr;
  if (!array || !vertexNumbers) return null_polygon();

  // The caller's numbers are left as they are: deduplicate a copy.
  int32_t local[kLocalNumbers];
  int32_t* numbers = local;
  if (n > kLocalNumbers) {
    numbers = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
    if (!numbers) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, n);
      return nullptr;
    }
  }
  std::memcpy(numbers, vertexNumbers, static_cast<size_t>(n) * sizeof(int32_t));
  // The limits below apply to this reduced count, so a list longer than 255 is accepted if enough
  // of its numbers are repeats.
  int32_t count = zt_polygon_indices_dedup(numbers, n);

  ZtPolygon* polygon = nullptr;
  if (count < 3) {
    // no polygon, no error
  } else if (count > kZtPolygonMaxVertices) {
    // The vertex count is one byte.
    ZtErrorSet(ZT_ERR_POLYGON_TOO_MANY, count);
  } else if ((polygon = record_alloc(count)) != nullptr) {
    polygon->tag = 0;
    int32_t users = array->count - kZtVertexCorners;
    for (int32_t i = 0; i < count; ++i) {
      int32_t number = numbers[i];
      // The array's count includes the corner slots, so they are subtracted to get the highest
      // user number.
      if (number < -7 || number > users) {
        ZtErrorSet(ZT_ERR_VERTEX_RANGE, number);
        zt_polygon_free(polygon);
        polygon = nullptr;
        break;
      }
      // The offset of 7 maps number -7 to entry 0, number 0 to entry 7 and the first user vertex,
      // 1, to entry 8.
      polygon->vertices[i] = &array->entries[number + 7];
    }
    if (polygon) {
      ZtVector centre, normal;
      zt_polygon_plane_compute(polygon, &centre, &normal);
      // Initialising fails when no material can be attached. The record then holds no reference,
      // so freeing it is all the cleanup needed.
      if (!zt_polygon_init(polygon, &centre, &normal, 0)) {
        zt_polygon_free(polygon);
        polygon = nullptr;
      }
    }
  }
  // Reached on success and on failure alike, so a heap copy of the numbers is released either way.
  if (numbers != local) std::free(numbers);
  return polygon;
}

// Unlike ZtPolygonCreate, this neither removes repeated corners nor checks them. A given normal is
// stored as it is, which lets a piece carry the normal of the polygon it was split from; the
// centre is still its own.
ZtPolygon* ZtPolygonCreateTriangle(ZtVertex* const vertices[3], const ZtVector* normal) {
  if (!vertices) return null_polygon();
  ZtPolygon* polygon = record_alloc(3);
  if (!polygon) return nullptr;
  for (int32_t i = 0; i < 3; ++i) polygon->vertices[i] = vertices[i];
  ZtVector centre, own;
  zt_polygon_plane_compute(polygon, &centre, normal ? nullptr : &own);
  if (!zt_polygon_init(polygon, &centre, normal ? normal : &own, 1)) {
    zt_polygon_free(polygon);
    return nullptr;
  }
  return polygon;
}

// Puts every link in its unattached state before the material is set, because ZtPolygonSetMaterial
// reads them: the leader decides whether the polygon is listed with the material, the null chain
// limits the loop to this record, and the null clump skips the clump updates. Returns null if the
// material is refused.
ZtPolygon* zt_polygon_init(ZtPolygon* polygon, const ZtVector* centre, const ZtVector* normal,
                           int32_t isPiece) {
  polygon->centre = *centre;
  polygon->normal = *normal;
  polygon->groupLeader = isPiece ? nullptr : polygon;
  polygon->nextInGroup = nullptr;
  polygon->clump = nullptr;
  polygon->userValue = 0;
  polygon->material = nullptr;
  polygon->shade[0] = polygon->shade[1] = polygon->shade[2] = 0;
  return ZtPolygonSetMaterial(polygon, ZtMaterialStackTop());
}

float zt_polygon_plane_compute(const ZtPolygon* polygon, ZtVector* centre, ZtVector* normal) {
  int32_t n = polygon->vertexCount;
  if (centre) {
    ZtVector sum = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) {
      const ZtVector& p = polygon->vertices[i]->position;
      sum.x += p.x;
      sum.y += p.y;
      sum.z += p.z;
    }
    // The guard avoids a division by zero for a record without corners; its centre becomes the
    // origin.
    float f = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    centre->x = sum.x * f;
    centre->y = sum.y * f;
    centre->z = sum.z * f;
  }
  if (!normal) return -1.0f;
  ZtVector sum = {0.0f, 0.0f, 0.0f};
  if (n >= 3) {
    const ZtVector& v0 = polygon->vertices[0]->position;
    const ZtVector& v1 = polygon->vertices[1]->position;
    ZtVector prev = {v1.x - v0.x, v1.y - v0.y, v1.z - v0.z};
    // Adds the cross product of each fan triangle (corner 0, k-1, k), so the sum's length is twice
    // the area of a flat polygon. For the square (0,0), (2,0), (2,2), (0,2) in the z = 0 plane the
    // two steps add 4 each: the sum is (0,0,8), the normal (0,0,1) and the result 8.
    for (int32_t k = 2; k < n; ++k) {
      const ZtVector& vk = polygon->vertices[k]->position;
      ZtVector e = {vk.x - v0.x, vk.y - v0.y, vk.z - v0.z};
      sum.x += prev.y * e.z - prev.z * e.y;
      sum.y += prev.z * e.x - prev.x * e.z;
      sum.z += prev.x * e.y - prev.y * e.x;
      prev = e;
    }
  }
  // Collinear or coinciding corners can give a zero sum, which has no direction; it is handed back
  // as it is instead of being normalised.
  if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f) {
    *normal = sum;
    return 0.0f;
  }
  return ZtVectorNormalize(normal, &sum);
}

ZtPolygon* ZtPolygonUpdateNormal(ZtPolygon* polygon) {
  if (!polygon) return null_polygon();
  // Reads the current vertex positions, so call it after they have moved. The null argument leaves
  // the stored centre untouched.
  zt_polygon_plane_compute(polygon, nullptr, &polygon->normal);
  return polygon;
}

// Starts from the vertex positions and not from the stored centre and normal. The matrix step is
// skipped for an unattached polygon or an identity matrix, which leaves the plane in object space.
float* zt_polygon_world_plane(const ZtPolygon* polygon, float plane[4]) {
  ZtVector centre, normal;
  zt_polygon_plane_compute(polygon, &centre, &normal);
  const ZtClump* clump = polygon->clump;
  if (clump && !clump->worldMatrix.identity) {
    ZtVector turned = normal;
    // If the normal cannot be transformed, the object-space one is kept.
    if (ZtMatrixTransformNormal(&turned, &normal, &clump->worldMatrix)) normal = turned;
    ZtMatrixTransformPoint(&centre, &clump->worldMatrix);
  }
  plane[0] = normal.x;
  plane[1] = normal.y;
  plane[2] = normal.z;
  // Chosen so that a*x + b*y + c*z + d is 0 on the plane: centre (0,0,5) with normal (0,0,1) gives
  // d = -5.
  plane[3] = -(centre.x * normal.x + centre.y * normal.y + centre.z * normal.z);
  return plane;
}

int32_t ZtPolygonDestroy(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return 0;
  }
  // Pieces are not in the material's polygon list, so dropping the reference is enough; the user
  // polygon's chain is not unlinked here.
  if (!zt_polygon_is_user(polygon)) {
    // A piece: its user polygon keeps all the bookkeeping.
    if (polygon->material) ZtMaterialDestroy(polygon->material);
    zt_polygon_free(polygon);
    return 1;
  }
  ZtClump* clump = polygon->clump;
  // The editable hint moves the clump to stored order, so no plane-tree order is kept for a set of
  // polygons that is about to change. A dying clump skips this. On failure the polygon is still
  // whole and attached.
  if (clump && !zt_clump_is_dying(clump) && !(clump->hints & kEditableHint)) {
    if (!ZtClumpAddHints(clump, kEditableHint)) return 0;
  }
  zt_clump_polygon_detach(polygon);
  if (ZtMaterial* m = polygon->material) {
    // Unlisted before the reference is dropped, since that may be the last one and end the
    // material.
    zt_material_list_remove(m, polygon);
    ZtMaterialDestroy(m);
  }
  zt_polygon_free(polygon);
  return 1;
}

// Fails before anything is turned, so the polygon and its pieces never end up facing different
// ways. The hint is needed because a plane-tree order rests on which side of each plane is the
// front.
ZtPolygon* ZtPolygonFlip(ZtPolygon* polygon) {
  if (!polygon) return null_polygon();
  ZtClump* clump = polygon->clump;
  if (clump && !(clump->hints & kEditableHint)) {
    if (!ZtClumpAddHints(clump, kEditableHint)) return nullptr;
  }
  for (ZtPolygon* piece = polygon->nextInGroup; piece; piece = piece->nextInGroup) flip_one(piece);
  flip_one(polygon);
  if (clump) {
    if (zt_polygon_is_user(polygon)) {
      for (int32_t i = 0; i < polygon->vertexCount; ++i) {
        // Runs after all normals are reversed, so that the vertex normals are updated from the new
        // facing.
        zt_vertex_normal_update(polygon->vertices[i]);
      }
    }
    clump->lightStamp = 0;
  }
  return polygon;
}

ZtMaterial* ZtPolygonGetMaterial(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return nullptr;
  }
  return polygon->material;
}

// Replaces the material on the polygon and on each piece after it in the chain. Each one takes a
// reference to the new material before dropping its old one.
ZtPolygon* ZtPolygonSetMaterial(ZtPolygon* polygon, ZtMaterial* material) {
  if (!polygon || !material) return null_polygon();
  for (ZtPolygon* p = polygon; p; p = p->nextInGroup) {
    ZtMaterial* old = p->material;
    // A polygon that already has this material is skipped, so it is neither listed nor counted
    // twice.
    if (old == material) continue;
    bool user = zt_polygon_is_user(p) != 0;
    // Listed first, so a refused list leaves this polygon as it was.
    if (user && !zt_material_list_add(material, p)) return nullptr;
    p->material = material;
    ++material->refCount;
    if (old) {
      // Pieces hold a reference too, so every polygon of the chain drops
      // its old one; only user polygons are listed.
      if (user) zt_material_list_remove(old, p);
      ZtMaterialDestroy(old);
    }
  }
  if (ZtClump* clump = polygon->clump) {
    // A render type equal to the clump's uniform type leaves the summary as it was; any other
    // makes it stale.
    if (static_cast<int32_t>(material->renderType) != clump->uniformType) clump->summaryStale = 1;
    for (int32_t i = 0; i < polygon->vertexCount; ++i) {
      zt_vertex_surface_update(polygon->vertices[i]);
    }
    clump->lightStamp = 0;
  }
  return polygon;
}

// Compares the material's reference count with the references held by this chain. A user polygon
// with two pieces holds 3: a count of 3 means nobody else uses the material and it is kept, while
// 4 means it is shared and gets duplicated.
ZtPolygon* zt_polygon_material_private(ZtPolygon* polygon) {
  if (!polygon) return null_polygon();
  ZtMaterial* shared = polygon->material;
  if (!shared) return null_polygon();
  // References this polygon's own group holds: itself and its pieces. A
  // material with no other holder is private already.
  int32_t own = 0;
  for (ZtPolygon* p = polygon; p; p = p->nextInGroup) {
    if (p->material == shared) ++own;
  }
  if (shared->refCount <= own) return polygon;
  ZtMaterial* copy = ZtMaterialDuplicate(shared);
  if (!copy) return nullptr;
  // On failure the creation reference is still held here and must be dropped, or the copy would
  // leak.
  if (!ZtPolygonSetMaterial(polygon, copy)) {
    ZtMaterialDestroy(copy);
    return nullptr;
  }
  // The group now holds the copy; its creation reference is nobody's.
  ZtMaterialDestroy(copy);
  return polygon;
}

int32_t ZtPolygonGetTag(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return 0;
  }
  return polygon->tag;
}

ZtPolygon* ZtPolygonSetTag(ZtPolygon* polygon, int32_t tag) {
  if (!polygon) return null_polygon();
  // Only the low 16 bits are kept: 70000 is stored as 4464, and 65535 reads back as -1.
  polygon->tag = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(tag) & 0xFFFFu));
  return polygon;
}

ZtUserData ZtPolygonGetUserValue(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return 0;
  }
  return polygon->userValue;
}

ZtPolygon* ZtPolygonSetUserValue(ZtPolygon* polygon, ZtUserData value) {
  if (!polygon) return null_polygon();
  polygon->userValue = value;
  return polygon;
}

ZtClump* ZtPolygonGetClump(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return nullptr;
  }
  return polygon->clump;
}

int32_t ZtPolygonGetNumVertices(ZtPolygon* polygon) {
  if (!polygon) {
    null_error();
    return 0;
  }
  return polygon->vertexCount;
}

// The caller's array needs room for one number per corner. The numbers use the same scheme as
// ZtPolygonCreate, with corner slots at 0 and below.
int32_t ZtPolygonGetVertexIndices(ZtPolygon* polygon, int32_t numbers[]) {
  // Numbers are positions in the clump's array: an unattached polygon has
  // no array to count in.
  if (!polygon || !numbers || !polygon->clump || !polygon->clump->vertices) {
    null_error();
    return 0;
  }
  const ZtVertexArray* array = polygon->clump->vertices;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    numbers[i] = zt_vertex_array_index(array, polygon->vertices[i]);
  }
  return polygon->vertexCount;
}

ZtVector* ZtPolygonGetNormal(ZtPolygon* polygon, ZtVector* out) {
  if (!polygon || !out) {
    null_error();
    return nullptr;
  }
  *out = polygon->normal;
  return out;
}

ZtVector* ZtPolygonGetCentre(ZtPolygon* polygon, ZtVector* out) {
  if (!polygon || !out) {
    null_error();
    return nullptr;
  }
  *out = polygon->centre;
  return out;
}

// Reads go straight to the material, shared or not, without making a copy. For a null polygon the
// result is `none`, which can also be a real value such as 0.0; the error code tells them apart.
#define ZT_POLYGON_GETTER(type, name, getter, none) \
  type name(ZtPolygon* polygon) {                   \
    if (!polygon) {                                 \
      null_error();                                 \
      return none;                                  \
    }                                               \
    return getter(polygon->material);               \
  }

ZtPolygon* ZtPolygonSetAmbient(ZtPolygon* polygon, float value) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetAmbient(m, value); });
}
ZT_POLYGON_GETTER(float, ZtPolygonGetAmbient, ZtMaterialGetAmbient, 0.0f)

ZtPolygon* ZtPolygonSetDiffuse(ZtPolygon* polygon, float value) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetDiffuse(m, value); });
}
ZT_POLYGON_GETTER(float, ZtPolygonGetDiffuse, ZtMaterialGetDiffuse, 0.0f)

ZtPolygon* ZtPolygonSetSpecular(ZtPolygon* polygon, float value) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetSpecular(m, value); });
}
ZT_POLYGON_GETTER(float, ZtPolygonGetSpecular, ZtMaterialGetSpecular, 0.0f)

ZtPolygon* ZtPolygonSetSurface(ZtPolygon* polygon, float ambient, float diffuse, float specular) {
  // Setting the three values in one call needs a single check for a private material.
  return forward_set(polygon, [&](ZtMaterial* m) {
    return ZtMaterialSetSurface(m, ambient, diffuse, specular);
  });
}

ZtPolygon* ZtPolygonSetColor(ZtPolygon* polygon, float r, float g, float b) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetColor(m, r, g, b); });
}

ZtPolygon* ZtPolygonSetColorStruct(ZtPolygon* polygon, const ZtColor* colour) {
  // Tested before the material is made private, so a null colour does not cost the polygon its
  // shared material.
  if (!colour) return null_polygon();
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetColorStruct(m, colour); });
}

ZtColor* ZtPolygonGetColor(ZtPolygon* polygon, ZtColor* out) {
  if (!polygon) {
    null_error();
    return nullptr;
  }
  return ZtMaterialGetColor(polygon->material, out);
}

ZtPolygon* ZtPolygonSetTexture(ZtPolygon* polygon, ZtTexture* texture) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetTexture(m, texture); });
}
ZT_POLYGON_GETTER(ZtTexture*, ZtPolygonGetTexture, ZtMaterialGetTexture, nullptr)

ZtPolygon* ZtPolygonSetOpacity(ZtPolygon* polygon, float opacity) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetOpacity(m, opacity); });
}
ZT_POLYGON_GETTER(float, ZtPolygonGetOpacity, ZtMaterialGetOpacity, 0.0f)

ZtPolygon* ZtPolygonSetGeometrySampling(ZtPolygon* polygon, int32_t sampling) {
  return forward_set(polygon,
                     [&](ZtMaterial* m) { return ZtMaterialSetGeometrySampling(m, sampling); });
}
ZT_POLYGON_GETTER(int32_t, ZtPolygonGetGeometrySampling, ZtMaterialGetGeometrySampling, 0)

ZtPolygon* ZtPolygonSetLightSampling(ZtPolygon* polygon, int32_t sampling) {
  return forward_set(polygon,
                     [&](ZtMaterial* m) { return ZtMaterialSetLightSampling(m, sampling); });
}
ZT_POLYGON_GETTER(int32_t, ZtPolygonGetLightSampling, ZtMaterialGetLightSampling, 0)

ZtPolygon* ZtPolygonSetTextureModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetTextureModes(m, modes); });
}
// Like the other setters, this separates the polygon from a shared material even when the modes
// are already set and nothing changes.
ZtPolygon* ZtPolygonAddTextureModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialAddTextureModes(m, modes); });
}
ZtPolygon* ZtPolygonRemoveTextureModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon,
                     [&](ZtMaterial* m) { return ZtMaterialRemoveTextureModes(m, modes); });
}
ZT_POLYGON_GETTER(int32_t, ZtPolygonGetTextureModes, ZtMaterialGetTextureModes, 0)

ZtPolygon* ZtPolygonSetMaterialModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialSetMaterialModes(m, modes); });
}
ZtPolygon* ZtPolygonAddMaterialModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon, [&](ZtMaterial* m) { return ZtMaterialAddMaterialModes(m, modes); });
}
// The bits are cleared on the private copy, so other polygons that used the same material keep
// theirs.
ZtPolygon* ZtPolygonRemoveMaterialModes(ZtPolygon* polygon, int32_t modes) {
  return forward_set(polygon,
                     [&](ZtMaterial* m) { return ZtMaterialRemoveMaterialModes(m, modes); });
}
ZT_POLYGON_GETTER(int32_t, ZtPolygonGetMaterialModes, ZtMaterialGetMaterialModes, 0)
