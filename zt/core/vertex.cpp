// Vertex arrays and the clump vertex operations.

#include "zt/core/vertex.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/numeric.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/scene.h"

namespace {

// Keeps a clump's vertices in one growable block: eight corner entries that hold the bounding box,
// numbered -7 to 0, then the user vertices from 1. Polygons point straight into that block and
// each vertex lists the polygons that use it, so growing the block must re-point polygons, and
// moving a vertex must recompute planes before the normals averaged from them. Edits clear the
// clump's stamps for cached lighting or projection where they make these stale. The projection
// calls near the end read camera-space and screen fields stored in the vertices, or project a
// single vertex afresh.
constexpr int32_t kEditableHint = kZtHintEditable;
// Entries a vertex array gets when asked for none.
constexpr int32_t kDefaultRoom = 16;
// First reference list of a vertex.
constexpr uint16_t kFirstRefCapacity = 6;

// The header is padded so the entries that follow it are aligned.
constexpr size_t kHeaderBytes =
    (sizeof(ZtVertexArray) + alignof(ZtVertex) - 1) / alignof(ZtVertex) * alignof(ZtVertex);

void null_error() { ZtErrorSet(ZT_ERR_NULL_ARGUMENT); }

ZtClump* null_clump() {
  null_error();
  return nullptr;
}

ZtClump* range_error(int32_t n) {
  ZtErrorSet(ZT_ERR_VERTEX_RANGE, n);
  return nullptr;
}

// A clump without an array counts as 0, so the test n < 1 || n > user_count also keeps
// clump_vertex off a null array. Callers that accept corner numbers must test clump->vertices
// themselves.
int32_t user_count(const ZtClump* clump) {
  return clump->vertices ? clump->vertices->count - kZtVertexCorners : 0;
}

// Vertex n of a clump known to have an array (n in -7..N).
ZtVertex* clump_vertex(ZtClump* clump, int32_t n) { return &clump->vertices->entries[n + 7]; }

bool is_zero(const ZtVector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Both bounds are tested independently, so min and max must already hold a valid starting point.
void min_max_add(const ZtVector& p, ZtVector* min, ZtVector* max) {
  if (p.x < min->x) min->x = p.x;
  if (p.y < min->y) min->y = p.y;
  if (p.z < min->z) min->z = p.z;
  if (p.x > max->x) max->x = p.x;
  if (p.y > max->y) max->y = p.y;
  if (p.z > max->z) max->z = p.z;
}

// Re-points the polygon and its pieces from `from` to the entries with the
// same numbers in `to`.
void rebase(ZtPolygon* polygon, const ZtVertexArray* from, ZtVertexArray* to) {
  // The index comes from pointer subtraction against the old base, so `from` must still be
  // allocated and each vertex pointer must still lie in it. Rebasing the same piece twice would
  // subtract the wrong base.
  for (ZtPolygon* p = polygon; p; p = p->nextInGroup) {
    for (int32_t i = 0; i < p->vertexCount; ++i) {
      p->vertices[i] = &to->entries[p->vertices[i] - from->entries];
    }
  }
}

// Moves a full array's clump to a larger array: count + count / 2 user
// entries more than the corners, every entry copied whole (reference lists
// included), every polygon of the clump re-pointed. Returns the new array,
// or null (error 3) with the clump and the old array as they were.
ZtVertexArray* array_grow(ZtVertexArray* a) {
  ZtClump* clump = a->owner;
  // A full default array has a count of 24 (8 corners and 16 vertices). That asks for 36 user
  // entries, and ZtVertexArrayCreate adds the corners again for a capacity of 44.
  int64_t room = static_cast<int64_t>(a->count) + a->count / 2;
  if (room > INT32_MAX - kZtVertexCorners) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  ZtVertexArray* b = ZtVertexArrayCreate(static_cast<int32_t>(room));
  if (!b) return nullptr;
  // The corners carry the box, and may carry reference lists of polygons
  // made over corner slots; they move with the user entries.
  std::memcpy(b->entries, a->entries, static_cast<size_t>(a->count) * sizeof(ZtVertex));
  b->count = a->count;
  // The copied entries now own the reference lists. Clearing the old pointers stops
  // ZtVertexArrayDestroy from freeing lists that the new array uses.
  for (int32_t i = 0; i < a->count; ++i) {
    a->entries[i].polygonRefs = nullptr;
    a->entries[i].polygonRefCount = 0;
    a->entries[i].polygonRefCapacity = 0;
  }
  if (ZtPointerArray* drawn = clump->drawPolygons) {
    for (int32_t i = 0; i < drawn->count; ++i) {
      auto* p = static_cast<ZtPolygon*>(drawn->entries[i]);
      if (zt_polygon_is_user(p)) {
        rebase(p, a, b);
      } else if (!p->nextInGroup && p->groupLeader) {
        // The last piece of a chain stands for its user polygon.
        rebase(p->groupLeader, a, b);
      }
    }
  }
  // ZtVertexArrayDestroy refuses an array that still has an owner, so the link is cut first.
  a->owner = nullptr;
  ZtVertexArrayDestroy(a);
  clump->vertices = b;
  b->owner = clump;
  return b;
}

// Moves vertices (numbers[i] to positions[i], the last given applied first)
// and brings the polygons that use them up to date.
ZtClump* vertices_move(ZtClump* clump, const int32_t numbers[], const ZtVector positions[],
                       int32_t k) {
  int32_t users = user_count(clump);
  int64_t listed = 0;
  // Every number is checked before anything changes, so a bad one leaves the clump untouched. The
  // sum of the reference counts is an upper bound for the polygon list, since a polygon using
  // several moved vertices is counted more than once.
  for (int32_t i = 0; i < k; ++i) {
    if (numbers[i] < -7 || numbers[i] > users || !clump->vertices) return range_error(numbers[i]);
    listed += clump_vertex(clump, numbers[i])->polygonRefCount;
  }
  // The polygons using the moved vertices, each once, in order of first use.
  ZtPolygon** collected = nullptr;
  int32_t count = 0;
  if (listed > 0) {
    collected = static_cast<ZtPolygon**>(std::malloc(static_cast<size_t>(listed) * sizeof(ZtPolygon*)));
    if (!collected) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(listed * sizeof(ZtPolygon*)));
      return nullptr;
    }
    for (int32_t i = 0; i < k; ++i) {
      const ZtVertex* v = clump_vertex(clump, numbers[i]);
      for (int32_t j = 0; j < v->polygonRefCount; ++j) {
        ZtPolygon* p = v->polygonRefs[j];
        bool seen = false;
        // A linear search drops duplicates, so a polygon sharing two moved vertices is detached
        // and split again just once.
        for (int32_t c = 0; c < count && !seen; ++c) seen = collected[c] == p;
        if (!seen) collected[count++] = p;
      }
    }
  }
  // Done before the first position is written, so a failure here returns with the vertices where
  // they were.
  if (!(clump->hints & kEditableHint) && !ZtClumpAddHints(clump, kEditableHint)) {
    std::free(collected);
    return nullptr;
  }
  // Running backwards makes the first entry win for a repeated number: with numbers {3, 3} and
  // positions {A, B}, B is written first and then A.
  for (int32_t i = k - 1; i >= 0; --i) clump_vertex(clump, numbers[i])->position = positions[i];

  ZtClump* result = clump;
  for (int32_t c = 0; c < count; ++c) {
    ZtPolygon* p = collected[c];
    // The polygon is detached before its planes change, and the planes of all its pieces are
    // recomputed before it is split again, so the split works from the new geometry.
    ZtPolygon* taken = zt_polygon_detach_for_resplit(p);
    for (ZtPolygon* q = p; q; q = q->nextInGroup) zt_polygon_plane_compute(q, &q->centre, &q->normal);
    if (taken && !zt_clump_polygon_resplit(clump, taken)) {
      result = nullptr;
      break;
    }
  }
  std::free(collected);
  if (!result) return nullptr;

  // Vertex normals are averaged from polygon normals, so this waits until all the collected planes
  // are new. The box is only extended: moving a vertex inwards does not shrink it.
  for (int32_t i = 0; i < k; ++i) {
    ZtVertex* v = clump_vertex(clump, numbers[i]);
    zt_vertex_normal_update(v);
    zt_vertex_surface_update(v);
    zt_vertex_array_box_extend(clump->vertices, &v->position);
  }
  // Lighting and projection cached for the old positions must not be reused.
  clump->lightStamp = 0;
  clump->projCamera = nullptr;
  clump->projCameraStamp = 0;
  return clump;
}

// Copies one polygon of the merge source into the destination.
ZtPolygon* polygon_copy_into(ZtPolygon* polygon, void* destination) {
  return zt_clump_polygon_copy(polygon, static_cast<ZtClump*>(destination));
}

}  // namespace

// Returns an array without an owner, holding an empty box and no user vertices. A count of 0 or
// less gets the default room. Zeroed memory gives each entry an empty reference list.
ZtVertexArray* ZtVertexArrayCreate(int32_t n) {
  if (n <= 0) n = kDefaultRoom;
  if (n > INT32_MAX - kZtVertexCorners) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  int32_t capacity = n + kZtVertexCorners;
  size_t bytes = kHeaderBytes + static_cast<size_t>(capacity) * sizeof(ZtVertex);
  void* block = std::calloc(1, bytes);
  if (!block) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes));
    return nullptr;
  }
  auto* array = static_cast<ZtVertexArray*>(block);
  array->owner = nullptr;
  array->capacity = capacity;
  array->count = kZtVertexCorners;
  // The entries share the header's allocation, so a single free releases both.
  array->entries = reinterpret_cast<ZtVertex*>(static_cast<unsigned char*>(block) + kHeaderBytes);
  zt_vertex_array_box_reset(array);
  // ZtVertexArrayAdd leaves u and v alone, so every user slot gets its starting value here.
  for (int32_t i = kZtVertexCorners; i < capacity; ++i) {
    array->entries[i].u = kZtVertexFreshUV;
    array->entries[i].v = kZtVertexFreshUV;
  }
  return array;
}

// Returns null once the array is freed, but hands back an array that still has an owner untouched.
// The reference lists belong to the entries and go with them.
ZtVertexArray* ZtVertexArrayDestroy(ZtVertexArray* array) {
  if (!array || array->owner) return array;
  for (int32_t i = 0; i < array->count; ++i) std::free(array->entries[i].polygonRefs);
  std::free(array);
  return nullptr;
}

// Vertex 1 is entries[8] and corner -7 is entries[0]. The number is not checked.
ZtVertex* ZtVertexArrayGet(ZtVertexArray* array, int32_t n) { return &array->entries[n + 7]; }

// The inverse of ZtVertexArrayGet: a pointer to entries[8] gives 1. The vertex must lie in this
// array.
int32_t zt_vertex_array_index(const ZtVertexArray* array, const ZtVertex* vertex) {
  return static_cast<int32_t>(vertex - array->entries) - 7;
}

// Returns the new vertex's number, or 0 on failure. For an array with an owner the call may
// replace the whole block, so array and vertex pointers held across it can become stale; read them
// again through the clump.
int32_t ZtVertexArrayAdd(ZtVertexArray* array, float x, float y, float z) {
  if (!array) {
    null_error();
    return 0;
  }
  if (array->count >= array->capacity) {
    // A stand-alone array cannot be replaced behind its holder's back.
    if (!array->owner) {
      ZtErrorSet(ZT_ERR_NO_MEMORY);
      return 0;
    }
    array = array_grow(array);
    if (!array) return 0;
  }
  ZtVertex* v = &array->entries[array->count++];
  v->flags = 0;
  // While deferred is set, zt_vertex_normal_update and zt_vertex_surface_update return at once, so
  // adding polygons does not recompute the averages each time.
  v->deferred = zt_globals->building ? 1 : 0;
  v->position = ZtVector{x, y, z};
  zt_vertex_array_box_extend(array, &v->position);
  // The cached projection does not include the new vertex.
  if (ZtClump* owner = array->owner) {
    owner->projCamera = nullptr;
    owner->projCameraStamp = 0;
  }
  // The count already includes the new entry: the first vertex raises it from 8 to 9 and gets
  // number 1.
  return array->count - kZtVertexCorners;
}

// Never grows the destination: it returns 0 with nothing copied when the room is short. Otherwise
// it returns the number given to the first copied vertex, so source vertex i becomes first + i -
// 1.
int32_t zt_vertex_array_append(ZtVertexArray* destination, const ZtVertexArray* source) {
  int32_t n = source->count - kZtVertexCorners;
  if (destination->capacity - destination->count < n) return 0;
  int32_t first = destination->count - 7;
  for (int32_t i = 0; i < n; ++i) {
    const ZtVertex* s = &source->entries[kZtVertexCorners + i];
    ZtVertex* d = &destination->entries[destination->count++];
    d->position = s->position;
    d->flags = s->flags;
    d->deferred = s->deferred;
    // A normal that was not given is derived from the polygons on the vertex, and those references
    // are not copied, so it is left for later updates.
    if (s->flags & kZtVertexNormalGiven) d->normal = s->normal;
    d->u = s->u;
    d->v = s->v;
  }
  // An empty source's corners are the empty box, whose +-FLT_MAX would
  // blow the destination's box up to the whole float range.
  if (n > 0) {
    // Extending by the eight corners costs the same for any vertex count, and keeps a source box
    // that was set wider than its vertices.
    for (int32_t k = 0; k < kZtVertexCorners; ++k) {
      zt_vertex_array_box_extend(destination, &source->entries[k].position);
    }
  }
  return first;
}

// The corner index picks the extremes: bit 0 set means largest x, bit 1 set smallest y, bit 2 set
// smallest z. Corner 0 is (min x, max y, max z), and corner 5 is (max x, max y, min z).
void zt_vertex_array_box_extend(ZtVertexArray* array, const ZtVector* point) {
  for (int32_t k = 0; k < kZtVertexCorners; ++k) {
    ZtVector& c = array->entries[k].position;
    if (k & 1) {
      if (point->x > c.x) c.x = point->x;
    } else if (point->x < c.x) {
      c.x = point->x;
    }
    if (k & 2) {
      if (point->y < c.y) c.y = point->y;
    } else if (point->y > c.y) {
      c.y = point->y;
    }
    if (k & 4) {
      if (point->z < c.z) c.z = point->z;
    } else if (point->z > c.z) {
      c.z = point->z;
    }
  }
}

// Each corner starts at the far end opposite to its extreme, so the first point passed to
// zt_vertex_array_box_extend replaces every coordinate and the box collapses onto it.
void zt_vertex_array_box_reset(ZtVertexArray* array) {
  for (int32_t k = 0; k < kZtVertexCorners; ++k) {
    ZtVector& c = array->entries[k].position;
    c.x = (k & 1) ? -FLT_MAX : FLT_MAX;
    c.y = (k & 2) ? FLT_MAX : -FLT_MAX;
    c.z = (k & 4) ? FLT_MAX : -FLT_MAX;
  }
}

// On an empty box this yields the whole float range, so callers test for user vertices first.
void zt_vertex_array_box_get(const ZtVertexArray* array, ZtVector* min, ZtVector* max) {
  *min = array->entries[0].position;
  *max = array->entries[0].position;
  for (int32_t k = 1; k < kZtVertexCorners; ++k) min_max_add(array->entries[k].position, min, max);
}

// The clump's current array serves as the old base, so call this before clump->vertices is
// switched to the new array.
void zt_polygon_vertices_rebase(ZtPolygon* polygon, ZtVertexArray* array) {
  ZtClump* clump = polygon->clump;
  if (!clump || !clump->vertices) return;
  rebase(polygon, clump->vertices, array);
}

// Returns 1, or 0 with an error and the existing list unchanged. Unless the vertex is deferred,
// the polygon's normal and material must already be set, because the updates at the end read them.
int32_t zt_vertex_polygon_add(ZtVertex* vertex, ZtPolygon* polygon) {
  if (vertex->polygonRefCount >= vertex->polygonRefCapacity) {
    if (vertex->polygonRefCapacity == 0) {
      if (vertex->polygonRefs) {
        ZtErrorSet(ZT_ERR_VERTEX_REFERENCES);
        return 0;
      }
      auto* list = static_cast<ZtPolygon**>(std::calloc(kFirstRefCapacity, sizeof(ZtPolygon*)));
      if (!list) {
        ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kFirstRefCapacity * sizeof(ZtPolygon*)));
        return 0;
      }
      vertex->polygonRefs = list;
      vertex->polygonRefCapacity = kFirstRefCapacity;
    } else {
      // The count and the capacity are 16-bit words.
      int32_t capacity = vertex->polygonRefCapacity + (vertex->polygonRefCapacity + 1) / 2;
      // The capacity grows by half, rounded up: 6, 9, 14, 21. Once it is held at 65535 the next
      // growth gains nothing, and the test below reports the failure instead of letting the 16-bit
      // count wrap.
      if (capacity > UINT16_MAX) capacity = UINT16_MAX;
      if (capacity <= vertex->polygonRefCapacity) {
        ZtErrorSet(ZT_ERR_NO_MEMORY);
        return 0;
      }
      // The result goes into a separate pointer so that a failed realloc leaves the old list in
      // place and still owned.
      auto* list = static_cast<ZtPolygon**>(
          std::realloc(vertex->polygonRefs, static_cast<size_t>(capacity) * sizeof(ZtPolygon*)));
      if (!list) {
        ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(capacity * sizeof(ZtPolygon*)));
        return 0;
      }
      vertex->polygonRefs = list;
      vertex->polygonRefCapacity = static_cast<uint16_t>(capacity);
    }
  }
  vertex->polygonRefs[vertex->polygonRefCount++] = polygon;
  zt_vertex_normal_update(vertex);
  zt_vertex_surface_update(vertex);
  return 1;
}

// Removes one entry for the polygon, or does nothing when it is not listed.
void zt_vertex_polygon_remove(ZtVertex* vertex, ZtPolygon* polygon) {
  for (int32_t i = 0; i < vertex->polygonRefCount; ++i) {
    if (vertex->polygonRefs[i] == polygon) {
      // The last entry fills the gap, so the list does not keep its order. The fallback in
      // zt_vertex_normal_update takes entry 0 and can therefore change after a removal.
      vertex->polygonRefs[i] = vertex->polygonRefs[--vertex->polygonRefCount];
      zt_vertex_normal_update(vertex);
      zt_vertex_surface_update(vertex);
      return;
    }
  }
}

// Sums the unit normals without weighting them by area or angle. A normal given by the application
// is kept, and a vertex without polygons gets the zero vector.
void zt_vertex_normal_update(ZtVertex* vertex) {
  if ((vertex->flags & kZtVertexNormalGiven) || vertex->deferred) return;
  if (vertex->polygonRefCount == 0) {
    vertex->normal = ZtVector{0.0f, 0.0f, 0.0f};
    return;
  }
  ZtVector sum = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < vertex->polygonRefCount; ++i) {
    const ZtVector& n = vertex->polygonRefs[i]->normal;
    sum.x += n.x;
    sum.y += n.y;
    sum.z += n.z;
  }
  // Opposite faces cancel, for example (0, 0, 1) and (0, 0, -1). The first polygon's normal is
  // then used, so the vertex still has a direction.
  if (ZtVectorNormalize(&vertex->normal, &sum) == 0.0f) {
    vertex->normal = vertex->polygonRefs[0]->normal;
  }
}

// Stores the plain average over the polygons: ambient values of 0.2 and 0.6 give 0.4. Every listed
// polygon must have a material. A given normal does not stop this update.
void zt_vertex_surface_update(ZtVertex* vertex) {
  if (vertex->deferred) return;
  int32_t n = vertex->polygonRefCount;
  if (n == 0) {
    vertex->ambient = vertex->diffuse = vertex->specular = 0.0f;
    return;
  }
  float a = 0.0f, d = 0.0f, s = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const ZtMaterial* m = vertex->polygonRefs[i]->material;
    a += m->ambient;
    d += m->diffuse;
    s += m->specular;
  }
  auto f = static_cast<float>(n);
  vertex->ambient = a / f;
  vertex->diffuse = d / f;
  vertex->specular = s / f;
}

int32_t ZtClumpGetVertexCount(ZtClump* clump) {
  if (!clump) {
    null_error();
    return -1;
  }
  return user_count(clump);
}

// The pointer goes stale when adding a vertex makes the array grow.
ZtVertex* ZtClumpGetVertexPtr(ZtClump* clump, int32_t n) {
  if (!clump) {
    null_error();
    return nullptr;
  }
  if (n < 1 || n > user_count(clump)) {
    range_error(n);
    return nullptr;
  }
  return clump_vertex(clump, n);
}

ZtVector* ZtClumpGetVertex(ZtClump* clump, int32_t n, ZtVector* out) {
  if (!clump || !out) {
    null_error();
    return nullptr;
  }
  // Numbers -7 to 0 read the box corners. They pass the range test even when user_count is 0, so
  // the array itself must be checked too.
  if (n < -7 || n > user_count(clump) || !clump->vertices) {
    range_error(n);
    return nullptr;
  }
  *out = clump_vertex(clump, n)->position;
  return out;
}

int32_t zt_clump_vertex_add(ZtClump* clump, float x, float y, float z) {
  if (!clump || !clump->vertices) {
    null_error();
    return 0;
  }
  if (clump->sceneEntry) zt_scene_node_mark_changed(clump->sceneEntry);
  return ZtVertexArrayAdd(clump->vertices, x, y, z);
}

int32_t ZtClumpAddVertex(ZtClump* clump, float x, float y, float z) {
  if (!clump || !clump->vertices) {
    null_error();
    return 0;
  }
  if (!(clump->hints & kEditableHint) && !ZtClumpAddHints(clump, kEditableHint)) return 0;
  int32_t n = zt_clump_vertex_add(clump, x, y, z);
  // The vertex is looked up through the clump again, since the add may have replaced the array.
  // Clearing deferred lets later polygon additions update its normal and surface at once, even
  // during a build.
  if (n) clump_vertex(clump, n)->deferred = 0;
  return n;
}

ZtClump* ZtClumpSetVertex(ZtClump* clump, int32_t n, const ZtVector* position) {
  if (!clump || !position) return null_clump();
  return vertices_move(clump, &n, position, 1);
}

ZtClump* ZtClumpSetVertices(ZtClump* clump, const int32_t numbers[], const ZtVector positions[],
                            int32_t k) {
  if (!clump || !numbers || !positions || k <= 0) return range_error(k);
  return vertices_move(clump, numbers, positions, k);
}

// Writes positions alone: unlike vertices_move it leaves the planes, normals, box and cached
// stamps as they are, and it does not add the editable hint.
ZtClump* ZtClumpSetVertexPositions(ZtClump* clump, int32_t /*ignored*/, const float positions[][3],
                                   int32_t k) {
  if (!clump || (!positions && k > 0)) return null_clump();
  // Animation frames come from data files: never write past the clump's
  // own vertices.
  int32_t n = user_count(clump);
  if (k > n) k = n;
  if (k <= 0) return clump;
  ZtVertex* v = clump_vertex(clump, 1);
  for (int32_t i = 0; i < k; ++i, ++v) {
    v->position.x = positions[i][0];
    v->position.y = positions[i][1];
    v->position.z = positions[i][2];
  }
  return clump;
}

ZtVector* ZtClumpGetVertexNormal(ZtClump* clump, int32_t n, ZtVector* out) {
  if (!clump || !out) {
    null_error();
    return nullptr;
  }
  if (n < 1 || n > user_count(clump)) {
    range_error(n);
    return nullptr;
  }
  *out = clump_vertex(clump, n)->normal;
  return out;
}

ZtClump* ZtClumpSetVertexNormal(ZtClump* clump, int32_t n, const ZtVector* normal) {
  if (!clump || !normal) return null_clump();
  if (n < 1 || n > user_count(clump)) return range_error(n);
  ZtVector unit = *normal;
  ZtVectorNormalizeSelf(&unit);
  // Normalising a zero vector returns it unchanged, so this is where such an input is caught,
  // before the vertex is modified.
  if (is_zero(unit)) {
    ZtErrorSet(ZT_ERR_ZERO_VECTOR);
    return nullptr;
  }
  ZtVertex* v = clump_vertex(clump, n);
  v->normal = unit;
  // The flag keeps zt_vertex_normal_update from replacing this normal when polygons are added,
  // removed or moved.
  v->flags |= kZtVertexNormalGiven;
  clump->lightStamp = 0;
  return clump;
}

ZtClump* ZtClumpResetVertexNormal(ZtClump* clump, int32_t n) {
  if (!clump) return null_clump();
  if (n < 1 || n > user_count(clump)) return range_error(n);
  ZtVertex* v = clump_vertex(clump, n);
  // The flag goes first, since zt_vertex_normal_update returns early while it is set.
  v->flags &= static_cast<uint8_t>(~kZtVertexNormalGiven);
  zt_vertex_normal_update(v);
  clump->lightStamp = 0;
  return clump;
}

ZtClump* zt_clump_merge(ZtClump* destination, ZtClump* source) {
  // The copied positions and normals go through this matrix, so it must be current before it is
  // read.
  zt_clump_update_world(source);
  const ZtMatrix& world = source->worldMatrix;
  // Read by number each time: adding may move the destination's array, and
  // the source may be the destination itself.
  int32_t n = user_count(source);
  int32_t first = destination->vertices ? destination->vertices->count - 7 : 1;
  for (int32_t i = 1; i <= n; ++i) {
    // Copied by value because ZtVertexArrayAdd below may free the array this entry lives in when a
    // clump is merged into itself. n was fixed before the loop, so the vertices added do not
    // extend it.
    ZtVertex s = *clump_vertex(source, i);
    ZtVector p = s.position;
    ZtMatrixTransformPoint(&p, &world);
    int32_t number = ZtVertexArrayAdd(destination->vertices, p.x, p.y, p.z);
    if (!number) return nullptr;
    // The added vertices are numbered in sequence: with 4 vertices already in the destination,
    // first is 5 and source vertex 3 becomes 7.
    if (i == 1) first = number;
    ZtVertex* d = clump_vertex(destination, number);
    d->u = s.u;
    d->v = s.v;
    d->flags |= s.flags & kZtVertexUVGiven;
    if (s.flags & kZtVertexNormalGiven) {
      d->flags |= kZtVertexNormalGiven;
      ZtMatrixTransformNormal(&d->normal, &s.normal, &world);
    }
  }
  // orderDefer stays raised while the polygons are copied and is lowered again before the failure
  // test, so both outcomes leave it balanced. The order data is then built once for the whole
  // result.
  ++destination->orderDefer;
  auto saved = destination->userData;
  // The destination's user data is lent out to carry the address of first during the polygon
  // copies. That address is a local's, so the saved value must be put back before returning.
  destination->userData = reinterpret_cast<ZtUserData>(&first);
  ZtClump* copied = ZtClumpForAllPolygonsPtr(source, polygon_copy_into, destination);
  destination->userData = saved;
  --destination->orderDefer;
  if (!copied) return nullptr;
  if (!zt_order_data_build(destination)) return nullptr;
  return destination;
}

ZtClump* ZtClumpMerge(ZtClump* destination, ZtClump* source) {
  if (!destination || !source || !destination->vertices) return null_clump();
  if (!(destination->hints & kEditableHint) && !ZtClumpAddHints(destination, kEditableHint)) {
    return nullptr;
  }
  return zt_clump_merge(destination, source);
}

ZtClump* ZtClumpTransformVertices(ZtClump* clump, const ZtMatrix* m) {
  if (!clump || !m) return null_clump();
  int32_t n = user_count(clump);
  if (n <= 0) return clump;
  clump->projCamera = nullptr;
  ZtVertexArray* array = clump->vertices;
  // The box is rebuilt from the moved vertices, so it can shrink, and a box set through
  // ZtClumpSetBoundingBox is replaced.
  zt_vertex_array_box_reset(array);
  for (int32_t i = 1; i <= n; ++i) {
    ZtVertex* v = clump_vertex(clump, i);
    ZtMatrixTransformPoint(&v->position, m);
    zt_vertex_array_box_extend(array, &v->position);
  }
  return clump;
}

ZtClump* ZtClumpNormalize(ZtClump* clump) {
  if (!clump) return null_clump();
  ZtMatrix t;
  zt_matrix_set_identity(&t);
  // The clump's modelling and joint matrices are combined and handed to the children before both
  // are reset to identity below; otherwise the children would lose that part of their placement.
  zt_matrix_multiply(&clump->modellingMatrix, &clump->jointMatrix, &t);
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling) {
    ZtClumpTransform(child, &t, kZtCombinePostConcat);
  }
  clump->projCamera = nullptr;
  ZtVector min, max;
  ZtClumpGetBoundingBox(clump, &min, &max);
  // A box from (0, 0, 0) to (4, 2, 2) gives an offset of (-2, -1, -1) and a scale of 0.25, so it
  // ends as (-0.5, -0.25, -0.25) to (0.5, 0.25, 0.25). One factor for all axes keeps the
  // proportions.
  ZtVector c = {-(min.x + max.x) / 2.0f, -(min.y + max.y) / 2.0f, -(min.z + max.z) / 2.0f};
  ZtVector s = {max.x - min.x, max.y - min.y, max.z - min.z};
  float e = s.x;
  if (s.y > e) e = s.y;
  if (s.z > e) e = s.z;
  // A single point or an empty clump has no extent, and a scale of 1 avoids dividing by zero.
  float f = e > 0.0f ? 1.0f / e : 1.0f;
  zt_matrix_set_identity(&t);
  // The move to the origin comes before the scaling; the other way round, the unscaled offset
  // would miss the centre.
  ZtMatrixTranslate(&t, c.x, c.y, c.z, kZtCombineReplace);
  ZtMatrixScale(&t, f, f, f, kZtCombinePostConcat);
  ZtClumpTransformVertices(clump, &t);
  ZtMatrix identity;
  zt_matrix_set_identity(&identity);
  ZtClumpTransform(clump, &identity, kZtCombineReplace);
  ZtClumpTransformJoint(clump, &identity, kZtCombineReplace);
  return clump;
}

ZtClump* ZtClumpSetBoundingBox(ZtClump* clump, const ZtVector* a, const ZtVector* b) {
  if (!clump || !a || !b || !clump->vertices) return null_clump();
  // Starting from the empty box lets a and b be any two opposite corners, in either order.
  // Vertices added later still extend the result.
  zt_vertex_array_box_reset(clump->vertices);
  zt_vertex_array_box_extend(clump->vertices, a);
  zt_vertex_array_box_extend(clump->vertices, b);
  return clump;
}

ZtClump* ZtClumpGetBoundingBox(ZtClump* clump, ZtVector* min, ZtVector* max) {
  if (!clump || !min || !max) return null_clump();
  // Without vertices the stored corners may still be the empty box, so zeros are reported instead.
  if (user_count(clump) <= 0) {
    *min = *max = ZtVector{0.0f, 0.0f, 0.0f};
    return clump;
  }
  zt_vertex_array_box_get(clump->vertices, min, max);
  return clump;
}

ZtClump* ZtClumpGetWorldBoundingBox(ZtClump* clump, ZtVector* min, ZtVector* max) {
  if (!clump || !min || !max) return null_clump();
  zt_clump_update_world(clump);
  return zt_clump_world_box(clump, min, max);
}

// Expects a current world matrix, which ZtClumpGetWorldBoundingBox ensures first. A clump without
// vertices yields its world position as both bounds.
ZtClump* zt_clump_world_box(ZtClump* clump, ZtVector* min, ZtVector* max) {
  const ZtMatrix& world = clump->worldMatrix;
  if (user_count(clump) <= 0) {
    *min = *max = ZtVector{world.pos[0], world.pos[1], world.pos[2]};
    return clump;
  }
  // A rotation can bring any corner to an extreme, so all eight are transformed. The result
  // encloses the turned box and can be looser than a box around the vertices themselves.
  for (int32_t k = 0; k < kZtVertexCorners; ++k) {
    ZtVector p = clump->vertices->entries[k].position;
    ZtMatrixTransformPoint(&p, &world);
    if (k == 0) {
      *min = *max = p;
    } else {
      min_max_add(p, min, max);
    }
  }
  return clump;
}

int32_t ZtClumpGetVertexScreenPos(ZtClump* clump, int32_t n, int32_t* x, int32_t* y) {
  if (!clump) {
    null_error();
    return 0;
  }
  if (!clump->vertices || n < 1 - kZtVertexCorners || n > user_count(clump)) {
    range_error(n);
    return 0;
  }
  // From the clump's last render: nothing when it was rejected.
  const int32_t outcodes = clump->outcodes;
  if (outcodes & 0xFF00) return 0;
  const ZtVertex& v = clump->vertices->entries[n + kZtVertexCorners - 1];
  int32_t sx, sy;
  // With no outcode bits set, the stored 16.16 screen fields are used, and the shift drops their
  // fraction.
  if (outcodes == 0) {
    sx = v.screenX >> 16;
    sy = v.screenY >> 16;
  } else {
    // A straddling clump's outside vertices have no screen fields: project
    // again from camera space (the perspective formula, whatever the
    // camera's projection).
    const ZtCamera* camera = zt_globals->currentCamera;
    if (!camera) return 0;
    const float z = v.cameraPosition.z;
    // The depth test is needed only when the clump crosses the near or far plane, and it comes
    // before the division by z.
    if ((outcodes & (kZtOutNear | kZtOutFar)) && (z < camera->nearClip || z >= camera->farClip)) return 0;
    const float q = 1.0f / z;
    sx = zt_trunc_sat(v.cameraPosition.x * q * camera->viewportWidthFixed) >> 16;
    sy = zt_trunc_sat(q * v.cameraPosition.y * camera->viewportHeightFixed) >> 16;
  }
  if (x) *x = sx;
  if (y) *y = sy;
  return 1;
}

// Returns 1 for any valid request, even when the vertex cannot be seen; *visible carries that
// answer. x and y are written only for a visible vertex, and all three outputs may be null.
int32_t ZtClumpProjectVertex(ZtClump* clump, int32_t n, ZtCamera* camera, int32_t* x, int32_t* y,
                             int32_t* visible) {
  if (!clump || !camera) {
    null_error();
    return 0;
  }
  if (!clump->vertices || n < 1 || n > user_count(clump)) {
    range_error(n);
    return 0;
  }
  zt_clump_update_world(clump);
  ZtCameraUpdateMatrices(camera);
  const bool aligned = clump->axisAlignment != kZtAlignNone;
  ZtMatrix savedWorld;
  // Alignment overwrites the clump's world matrix for this camera. The saved copy is restored
  // further down, so no return may be added in between.
  if (aligned) {
    zt_clump_world_save(clump, &savedWorld);
    zt_clump_align(clump, camera);
  }
  ZtMatrix transform;
  zt_matrix_multiply(&clump->worldMatrix, &camera->viewMatrix, &transform);
  ZtVertex* v = &clump->vertices->entries[n + kZtVertexCorners - 1];
  // Camera z first: a vertex outside [near, far) is not visible and is not
  // put through the all-inside projection (which would divide by z <= 0).
  const ZtVector& p = v->position;
  // Computes just the z row of the transform, which is enough to decide whether projecting is
  // allowed.
  const float z = p.x * transform.right[2] + p.y * transform.up[2] + p.z * transform.at[2] + transform.pos[2];
  bool seen = false;
  int32_t sx = 0, sy = 0;
  if (z >= camera->nearClip && z < camera->farClip) {
    // The projection writes into the vertex: keep every field it touches,
    // the outcodes included, so that the clump's cached projection stays
    // what its last render made.
    const ZtVector keptCamera = v->cameraPosition;
    const int32_t keptX = v->screenX;
    const int32_t keptY = v->screenY;
    const uint32_t keptDepth = v->depth;
    const uint8_t keptFlags = v->flags;
    zt_globals->device.verticesProject(v, 1, &transform, camera, kZtProjectInside);
    sx = v->screenX;
    const int16_t high = static_cast<int16_t>(static_cast<uint32_t>(v->screenY) >> 16);
    seen = sx >= 0 && high >= 0 && (sx >> 16) < camera->viewportWidth && high < camera->viewportHeight;
    sx >>= 16;
    sy = high;
    v->cameraPosition = keptCamera;
    v->screenX = keptX;
    v->screenY = keptY;
    v->depth = keptDepth;
    v->flags = keptFlags;
  }
  if (aligned) zt_clump_world_restore(clump, &savedWorld);
  if (visible) *visible = seen ? 1 : 0;
  if (seen) {
    if (x) *x = sx;
    if (y) *y = sy;
  }
  return 1;
}

// Compares whole pixels and returns the clump's number for the closest vertex, or 0 if the polygon
// has no vertices or no clump with an array. The screen fields must already be filled in. Squared
// distances 5, 3, 3 choose the third vertex, while 3, 5, 3 choose the first.
int32_t zt_polygon_nearest_vertex(const ZtPolygon* polygon, int32_t x, int32_t y,
                                  int32_t* distanceSquared) {
  int32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    const ZtVertex* v = polygon->vertices[i];
    // Widened before subtracting so that a distant x cannot wrap in 32 bits.
    int64_t dx = static_cast<int64_t>(v->screenX >> 16) - x;
    int64_t dy = static_cast<int64_t>(v->screenY >> 16) - y;
    int64_t d = dx * dx + dy * dy;
    // The first vertex wins every tie; among the others the later one does.
    if (i == 0 || d < bestDistance || (d == bestDistance && best != 0)) {
      best = i;
      bestDistance = d;
    }
  }
  if (distanceSquared) {
    *distanceSquared = bestDistance > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bestDistance);
  }
  const ZtClump* clump = polygon->clump;
  if (!clump || !clump->vertices || polygon->vertexCount == 0) return 0;
  return zt_vertex_array_index(clump->vertices, polygon->vertices[best]);
}

// Fills in the screen fields of a vertex that has outcode bits set; one without them is left
// alone. Camera-space coordinates must be current. At z = 0 the fields stay unchanged.
void zt_vertex_project(ZtVertex* vertex) {
  const ZtCamera* camera = zt_globals->currentCamera;
  if (!vertex || !camera || !(vertex->flags & kZtOutcodeMask)) return;
  const float x = vertex->cameraPosition.x;
  const float y = vertex->cameraPosition.y;
  const float z = vertex->cameraPosition.z;
  if (z == 0.0f) return;
  float sx, sy, d;
  if (camera->projection == kZtProjectionPerspective) {
    sx = x / z * camera->viewportWidthFixed;
    sy = y / z * camera->viewportHeightFixed;
    // The term falls to 0 at depthFar, so a vertex there gets exactly kZtDepthFarValue. The later
    // addition is unsigned, which keeps the wrap for negative terms defined.
    d = (camera->depthFar - z) / z * camera->depthScale;
  } else {
    sx = x * camera->viewportWidthFixed;
    sy = y * camera->viewportHeightFixed;
    d = (camera->depthFar - z) * camera->depthScale;
  }
  vertex->screenX = zt_trunc_sat(sx);
  vertex->screenY = zt_trunc_sat(sy);
  vertex->depth = static_cast<uint32_t>(zt_trunc_sat(d)) + kZtDepthFarValue;
}

uint32_t zt_camera_depth_value(ZtCamera* camera, float z) {
  if (!camera) {
    null_error();
    return 0;
  }
  // Uses the same formula as zt_vertex_project, so the result can be compared with the depth
  // stored in a vertex.
  float d = camera->projection == kZtProjectionPerspective ? (camera->depthFar - z) / z * camera->depthScale
                                                           : (camera->depthFar - z) * camera->depthScale;
  return static_cast<uint32_t>(zt_trunc_sat(d)) + kZtDepthFarValue;
}

// Classifies the polygon by the box around its vertices in view space, where the visible window
// runs from 0 to 1 in x and y. Returns 0 when there is no current camera or no vertex.
int32_t zt_polygon_view_bounds(ZtPolygon* polygon) {
  const ZtCamera* camera = zt_globals->currentCamera;
  const int32_t n = polygon->vertexCount;
  if (!camera || n == 0) return 0;
  const bool perspective = camera->projection == kZtProjectionPerspective;
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int32_t i = 0; i < n; ++i) {
    const ZtVector& c = polygon->vertices[i]->cameraPosition;
    float p[3] = {c.x, c.y, c.z};
    if (perspective) {
      p[0] = c.x / c.z;
      p[1] = c.y / c.z;
    }
    for (int k = 0; k < 3; ++k) {
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  zt_view_box_widen(lo, hi);
  int32_t outcode = 0;
  // A box wholly beyond a side is rejected, and one that crosses it is marked for clipping. An x
  // range of -0.5 to -0.1 sets kZtRejectLeft, while -0.2 to 1.3 sets both kZtClipLeft and
  // kZtClipRight.
  if (hi[0] < 0.0f) {
    outcode |= kZtRejectLeft;
  } else if (lo[0] < 0.0f) {
    outcode |= kZtClipLeft;
  }
  if (lo[0] > 1.0f) {
    outcode |= kZtRejectRight;
  } else if (hi[0] > 1.0f) {
    outcode |= kZtClipRight;
  }
  if (hi[1] < 0.0f) {
    outcode |= kZtRejectTop;
  } else if (lo[1] < 0.0f) {
    outcode |= kZtClipTop;
  }
  if (lo[1] > 1.0f) {
    outcode |= kZtRejectBottom;
  } else if (hi[1] > 1.0f) {
    outcode |= kZtClipBottom;
  }
  // Unlike the other planes, near sets both bits for a box wholly in front of it. With nearClip 1,
  // a z range of 0.2 to 0.5 gets reject and clip, and 0.5 to 3 gets clip alone.
  if (hi[2] < camera->nearClip) outcode |= kZtRejectNear;
  if (lo[2] < camera->nearClip) outcode |= kZtClipNear;
  if (lo[2] > camera->farClip) {
    outcode |= kZtRejectFar;
  } else if (hi[2] > camera->farClip) {
    outcode |= kZtClipFar;
  }
  return outcode;
}
