// The polygon lists of a clump: attaching and detaching polygons, the
// ear-clipping split, the user-polygon snapshot and its iterators, lookup by
// number and tag, reordering, and finishing a model build.

#include "zt/core/clump_polygons.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// The split work area: one ring record per corner of the polygon being
// split, kept between splits.
ZtSplitRecord* g_ring = nullptr;
int32_t g_ring_capacity = 0;

// The result word of ZtClumpFindPolygonByTag.
ZtPolygon* g_tag_result = nullptr;

// A polygon leaves the plane is more than this far off it (in object units).
constexpr float kPlanarTolerance = 0.001f;
// A corner whose signed sine is below this counts as concave (or straight).
constexpr float kConvexLimit = 0.01f;
// A corner whose signed sine is above this cannot block an ear.
constexpr float kBlockLimit = 0.001f;

ZtPolygon* at(const ZtPointerArray* array, int32_t i) {
  return static_cast<ZtPolygon*>(array->entries[i]);
}

// Appends to an array held in *slot, growing it by a quarter when full. On
// failure (error 3) the array and *slot stay as they were.
bool append(ZtPointerArray** slot, void* pointer) {
  ZtPointerArray* array = *slot;
  if (array->count == array->capacity) {
    ZtPointerArray* grown = ZtPointerArrayCreate(array->capacity + (array->capacity + 1) / 4);
    if (!grown) return false;
    std::memcpy(grown->entries, array->entries, sizeof(void*) * static_cast<size_t>(array->count));
    grown->count = array->count;
    zt_ptrarray_destroy(array);
    *slot = array = grown;
  }
  array->entries[array->count++] = pointer;
  return true;
}

// Removes `polygon` and every piece led by it from the drawn array, keeping
// the order of the rest.
void remove_drawn(ZtClump* clump, const ZtPolygon* polygon) {
  ZtPointerArray* drawn = clump->drawPolygons;
  int32_t kept = 0;
  for (int32_t i = 0; i < drawn->count; ++i) {
    ZtPolygon* p = at(drawn, i);
    if (p == polygon || p->groupLeader == polygon) continue;
    drawn->entries[kept++] = p;
  }
  drawn->count = kept;
}

// Destroys the pieces chained after a user polygon (already out of the
// arrays) and empties its chain.
void destroy_pieces(ZtPolygon* polygon) {
  ZtPolygon* piece = polygon->nextInGroup;
  polygon->nextInGroup = nullptr;
  while (piece) {
    ZtPolygon* next = piece->nextInGroup;
    piece->nextInGroup = nullptr;
    piece->clump = nullptr;
    ZtPolygonDestroy(piece);
    piece = next;
  }
}

ZtVector position_of(const ZtSplitRecord* record) { return record->cornerVertex->position; }

// Drops `record` from the ring.
void ring_drop(ZtSplitRecord* record) {
  record->prev->next = record->next;
  record->next->prev = record->prev;
  record->next = nullptr;
  record->prev = nullptr;
}

// Edge direction a - b, projected into the plane when the polygon is not
// planar, normalised; returns its length before normalising.
float edge_direction(const ZtVector& a, const ZtVector& b, const ZtVector& normal, bool nonPlanar,
                     ZtVector* out) {
  ZtVectorSubtract(&a, &b, out);
  if (nonPlanar) {
    float along = ZtVectorDotProduct(out, &normal);
    ZtVectorAddScaled(out, &normal, -along, out);
  }
  return ZtVectorNormalize(out, out);
}

float dot(const ZtVector& a, const ZtVector& b) { return ZtVectorDotProduct(&a, &b); }

ZtVector cross(const ZtVector& a, const ZtVector& b) {
  ZtVector out;
  ZtVectorCrossProduct(&a, &b, &out);
  return out;
}

// Splits a user polygon when it has more vertices than `maxVertices`, is
// not planar, or has a concave or straight corner.
void split_polygon(ZtPolygon* polygon, int32_t maxVertices) {
  int32_t n = polygon->vertexCount;
  if (n <= 3) return;
  ZtSplitRecord* ring = zt_split_buffer_reserve(n);
  if (!ring) return;

  ZtVector centre;
  ZtVector normal;
  zt_polygon_plane_compute(polygon, &centre, &normal);
  float centreHeight = dot(normal, centre);
  bool nonPlanar = false;
  for (int32_t i = 0; i < n; ++i) {
    ZtSplitRecord* r = &ring[i];
    r->cornerVertex = polygon->vertices[i];
    r->next = &ring[i + 1 < n ? i + 1 : 0];
    r->prev = &ring[i > 0 ? i - 1 : n - 1];
    float height = dot(normal, polygon->vertices[i]->position) - centreHeight;
    if (height < -kPlanarTolerance || height > kPlanarTolerance) nonPlanar = true;
  }

  // Every corner, in ring order from record 0 until the walk wraps.
  bool concave = false;
  ZtSplitRecord* last = &ring[0];
  for (ZtSplitRecord* p = &ring[0];;) {
    if (zt_split_corner_update(p, polygon, &normal, nonPlanar ? 1 : 0) < kConvexLimit) concave = true;
    last = p;
    ZtSplitRecord* next = p->next;
    if (next <= p) break;
    p = next;
  }

  if (maxVertices < 3) maxVertices = 3;
  if (n <= maxVertices && !nonPlanar && !concave) return;

  const ZtVector* pieceNormal = nonPlanar ? nullptr : &normal;
  for (ZtSplitRecord* ear = zt_split_ear_find(last); ear;) {
    // Corners dropped for zero-length edges can leave fewer than three.
    if (ear->next == ear || ear->next->next == ear) break;
    ZtPolygon* piece = zt_split_triangle_make(ear, pieceNormal);
    if (!piece) break;
    piece->nextInGroup = polygon->nextInGroup;
    polygon->nextInGroup = piece;
    piece->groupLeader = polygon;
    ring_drop(ear->next);
    if (ear->prev == ear->next) break;
    zt_split_corner_update(ear, polygon, &normal, nonPlanar ? 1 : 0);
    zt_split_corner_update(ear->prev, polygon, &normal, nonPlanar ? 1 : 0);
    ear = zt_split_ear_find(ear->prev);
  }
}

// Enters a polygon just split (or left whole) in the clump's lists: a split
// polygon goes to the split list (its material set again, which gives each
// piece the material and a reference) and its pieces to the draw list; an unsplit one to the draw
// list itself. `order`: tell the polygon order of each drawn entry. False
// when an append runs out of memory.
bool enter_drawn(ZtClump* clump, ZtPolygon* polygon, bool order) {
  if (polygon->nextInGroup) {
    if (!append(&clump->splitPolygons, polygon)) return false;
    ZtPolygonSetMaterial(polygon, polygon->material);
    for (ZtPolygon* piece = polygon->nextInGroup; piece; piece = piece->nextInGroup) {
      piece->clump = clump;
      if (!append(&clump->drawPolygons, piece)) return false;
      if (order) zt_order_polygon_changed(clump, piece);
    }
    return true;
  }
  polygon->clump = clump;
  if (!append(&clump->drawPolygons, polygon)) return false;
  if (order) zt_order_polygon_changed(clump, polygon);
  return true;
}

// Steps 2 to 6 of attaching a user polygon whose `clump` is already set.
int32_t attach_to_clump(ZtClump* clump, ZtPolygon* polygon, int32_t maxVertices) {
  bool building = zt_globals->building != 0;
  if (!building) {
    for (int32_t i = 0; i < polygon->vertexCount; ++i) {
      if (!zt_vertex_polygon_add(polygon->vertices[i], polygon)) {
        for (int32_t j = 0; j < i; ++j) zt_vertex_polygon_remove(polygon->vertices[j], polygon);
        polygon->clump = nullptr;
        return 0;
      }
    }
  }
  ++clump->polygonCount;
  if (!building) split_polygon(polygon, maxVertices);
  if (!enter_drawn(clump, polygon, !building)) {
    zt_clump_polygon_detach(polygon);
    return 0;
  }
  return 1;
}

// The user polygons of the clump in drawing order (a split polygon where
// its last piece is), into a heap array; error 96 when their number is not
// polygonCount. An empty clump gives a null array and count 0.
bool user_polygons(ZtClump* clump, ZtPolygon*** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  int32_t expected = clump->polygonCount;
  const ZtPointerArray* drawn = clump->drawPolygons;
  if (expected <= 0) {
    if (expected == 0 && (!drawn || drawn->count == 0)) return true;
    ZtErrorSet(ZT_ERR_POLYGON_SNAPSHOT);
    return false;
  }
  auto* list = static_cast<ZtPolygon**>(std::malloc(sizeof(ZtPolygon*) * static_cast<size_t>(expected)));
  if (!list) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtPolygon*) * static_cast<size_t>(expected)));
    return false;
  }
  int32_t taken = 0;
  for (int32_t i = 0; drawn && i < drawn->count; ++i) {
    ZtPolygon* p = at(drawn, i);
    ZtPolygon* user = zt_polygon_is_user(p) ? p : (p->nextInGroup ? nullptr : p->groupLeader);
    if (!user) continue;
    if (taken == expected) {
      taken = -1;
      break;
    }
    list[taken++] = user;
  }
  if (taken != expected) {
    std::free(list);
    ZtErrorSet(ZT_ERR_POLYGON_SNAPSHOT);
    return false;
  }
  *out = list;
  *count = taken;
  return true;
}

template <typename Fn, typename Data>
ZtClump* for_all_polygons(ZtClump* clump, Fn fn, Data data) {
  if (!clump || !fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtPolygon** list = nullptr;
  int32_t count = 0;
  if (!user_polygons(clump, &list, &count)) return nullptr;
  int32_t ok = zt_for_all(list, count, fn, data);
  std::free(list);
  return ok ? clump : nullptr;
}

ZtPolygon* call_plain(ZtPolygon* polygon, ZtPolygonFn fn) { return fn(polygon); }

int compare_pointers(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a));
  auto y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

int32_t ZtClumpGetPolygonCount(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  return clump->polygonCount;
}

ZtPolygon* ZtClumpGetPolygon(ZtClump* clump, int32_t n) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (clump->splitPolygons->count > 0) {
    ZtErrorSet(ZT_ERR_POLYGONS_SPLIT);
    return nullptr;
  }
  if (n < 1 || n > clump->drawPolygons->count) {
    ZtErrorSet(ZT_ERR_POLYGON_RANGE);
    return nullptr;
  }
  return at(clump->drawPolygons, n - 1);
}

ZtPolygon* ZtClumpAddPolygon(ZtClump* clump, int32_t n, const int32_t vertexNumbers[]) {
  if (!clump || !vertexNumbers) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (!ZtClumpAddHints(clump, kZtHintEditable)) return nullptr;
  return zt_clump_polygon_add(clump, n, vertexNumbers);
}

ZtPolygon* zt_clump_polygon_add(ZtClump* clump, int32_t n, const int32_t vertexNumbers[]) {
  if (!clump->vertices) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtPolygon* polygon = ZtPolygonCreate(n, clump->vertices, vertexNumbers);
  if (!polygon) return nullptr;
  if (!zt_clump_polygon_attach(clump, polygon)) {
    ZtPolygonDestroy(polygon);
    return nullptr;
  }
  return polygon;
}

int32_t zt_clump_polygon_attach(ZtClump* clump, ZtPolygon* polygon) {
  polygon->groupLeader = polygon;
  // Set before anything else: vertex growth, material changes and detaching
  // all find the clump through the polygon.
  polygon->clump = clump;
  return attach_to_clump(clump, polygon, zt_globals->device.maxPolygonVertices);
}

int32_t zt_clump_polygon_reattach(ZtPolygon* polygon) {
  return attach_to_clump(polygon->clump, polygon, zt_globals->device.maxPolygonVertices);
}

ZtPolygon* zt_clump_polygon_detach(ZtPolygon* polygon) {
  ZtClump* clump = polygon->clump;
  if (!clump) return polygon;
  bool dying = zt_clump_is_dying(clump) != 0;
  bool user = zt_polygon_is_user(polygon) != 0;
  if (!dying) {
    if (user && polygon->nextInGroup) zt_ptrarray_remove_fast(clump->splitPolygons, polygon);
    if (user)
      remove_drawn(clump, polygon);
    else
      zt_ptrarray_remove(clump->drawPolygons, polygon);
    zt_order_polygon_changed(clump, polygon);
  }
  if (user) {
    destroy_pieces(polygon);
    if (!dying)
      for (int32_t i = 0; i < polygon->vertexCount; ++i) zt_vertex_polygon_remove(polygon->vertices[i], polygon);
    --clump->polygonCount;
  }
  polygon->clump = nullptr;
  return polygon;
}

ZtPolygon* zt_clump_polygon_copy(ZtPolygon* source, ZtClump* destination) {
  if (!source || !destination || !destination->userData || !source->clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t first = *reinterpret_cast<const int32_t*>(destination->userData);
  int32_t numbers[kZtPolygonMaxVertices];
  int32_t n = ZtPolygonGetVertexIndices(source, numbers);
  for (int32_t i = 0; i < n; ++i) numbers[i] += first - 1;
  ZtPolygon* polygon = zt_clump_polygon_add(destination, n, numbers);
  if (!polygon) return nullptr;
  ZtPolygonSetMaterial(polygon, source->material);
  ZtPolygonSetUserValue(polygon, source->userValue);
  ZtPolygonSetTag(polygon, source->tag);
  return source;
}

ZtPointerArray* zt_clump_polygon_snapshot(ZtClump* clump) {
  ZtPolygon** list = nullptr;
  int32_t count = 0;
  if (!user_polygons(clump, &list, &count)) return nullptr;
  ZtPointerArray* array = ZtPointerArrayCreate(count);
  if (array) {
    for (int32_t i = 0; i < count; ++i) array->entries[i] = list[i];
    array->count = count;
  }
  std::free(list);
  return array;
}

ZtClump* ZtClumpForAllPolygons(ZtClump* clump, ZtPolygonFn fn) {
  if (!fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return for_all_polygons(clump, call_plain, fn);
}

ZtClump* ZtClumpForAllPolygonsInt(ZtClump* clump, ZtPolygonIntFn fn, int32_t data) {
  return for_all_polygons(clump, fn, data);
}

ZtClump* ZtClumpForAllPolygonsLong(ZtClump* clump, ZtPolygonIntFn fn, int32_t data) {
  return for_all_polygons(clump, fn, data);
}

ZtClump* ZtClumpForAllPolygonsReal(ZtClump* clump, ZtPolygonRealFn fn, float data) {
  return for_all_polygons(clump, fn, data);
}

ZtClump* ZtClumpForAllPolygonsPtr(ZtClump* clump, ZtPolygonPtrFn fn, void* data) {
  return for_all_polygons(clump, fn, data);
}

ZtPolygon* zt_polygon_tag_match(ZtPolygon* polygon, int32_t tag) {
  if (static_cast<int32_t>(polygon->tag) == tag) g_tag_result = polygon;
  return polygon;
}

ZtPolygon* ZtClumpFindPolygonByTag(ZtClump* clump, int32_t tag) {
  g_tag_result = nullptr;
  if (!ZtClumpForAllPolygonsInt(clump, zt_polygon_tag_match, tag)) return nullptr;
  return g_tag_result;
}

ZtPointerArray* ZtClumpPolygonOrderCreate(ZtClump* clump, const int32_t order[]) {
  if (!clump || !order) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  const ZtPointerArray* drawn = clump->drawPolygons;
  ZtPointerArray* array = ZtPointerArrayCreate(drawn->count);
  if (!array) return nullptr;
  for (int32_t i = 0; i < drawn->count; ++i) {
    if (order[i] < 0 || order[i] >= drawn->count) {
      zt_ptrarray_destroy(array);
      ZtErrorSet(ZT_ERR_RANGE);
      return nullptr;
    }
    array->entries[i] = drawn->entries[order[i]];
  }
  array->count = drawn->count;
  return array;
}

ZtPointerArray* ZtClumpPolygonOrderDestroy(ZtPointerArray* array) { return zt_ptrarray_destroy(array); }

ZtPointerArray* ZtClumpPolygonOrderSet(ZtClump* clump, ZtPointerArray* array) {
  if (!clump || !array) return nullptr;
  ZtPointerArray* drawn = clump->drawPolygons;
  if (array->count != drawn->count || array == drawn) return nullptr;
  // Only a reordering of the same polygons is installed: a missing or
  // doubled polygon would leave the clump's bookkeeping pointing at freed
  // records later.
  size_t n = static_cast<size_t>(drawn->count);
  void** sorted = static_cast<void**>(std::malloc(sizeof(void*) * (2 * n + 1)));
  if (!sorted) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(void*) * (2 * n + 1)));
    return nullptr;
  }
  std::memcpy(sorted, drawn->entries, sizeof(void*) * n);
  std::memcpy(sorted + n, array->entries, sizeof(void*) * n);
  std::qsort(sorted, n, sizeof(void*), compare_pointers);
  std::qsort(sorted + n, n, sizeof(void*), compare_pointers);
  bool same = std::memcmp(sorted, sorted + n, sizeof(void*) * n) == 0;
  std::free(sorted);
  if (!same) return nullptr;
  clump->drawPolygons = array;
  return drawn;
}

ZtClump* zt_clump_finish_build(ZtClump* clump) {
  ZtPointerArray* old = clump->drawPolygons;
  ZtPointerArray* fresh = ZtPointerArrayCreate(old->count);
  if (!fresh) return nullptr;
  clump->drawPolygons = fresh;
  clump->polygonCount = 0;
  for (int32_t i = 0; i < old->count; ++i) {
    ZtPolygon* polygon = at(old, i);
    if (!zt_clump_polygon_reattach(polygon)) {
      // Left out of the clump: nothing would ever free it otherwise.
      polygon->clump = nullptr;
      ZtPolygonDestroy(polygon);
    }
  }
  zt_ptrarray_destroy(old);
  ZtVertexArray* vertices = clump->vertices;
  if (vertices) {
    for (int32_t n = vertices->count - kZtVertexCorners; n >= 1; --n) {
      ZtVertex* v = ZtVertexArrayGet(vertices, n);
      v->deferred = 0;
      zt_vertex_normal_update(v);
      zt_vertex_surface_update(v);
    }
  }
  return clump;
}

// Splitting.

ZtPolygon* zt_polygon_split(ZtPolygon* polygon) {
  split_polygon(polygon, zt_globals->device.maxPolygonVertices);
  return polygon;
}

float zt_split_corner_update(ZtSplitRecord* record, ZtPolygon*, const ZtVector* normal, int32_t nonPlanar) {
  const ZtVector& n = *normal;
  bool projected = nonPlanar != 0;
  ZtVector a = position_of(record);

  ZtSplitRecord* q = record->next;
  ZtVector u0;
  while (edge_direction(a, position_of(q), n, projected, &u0) == 0.0f && q != record) {
    ring_drop(q);
    q = record->next;
  }
  ZtVector b = position_of(q);

  ZtSplitRecord* r = q->next;
  ZtVector u1;
  while (edge_direction(b, position_of(r), n, projected, &u1) == 0.0f && r != q && r != record) {
    ring_drop(r);
    r = q->next;
  }
  ZtVector c = position_of(r);

  ZtVector u2;
  edge_direction(c, a, n, projected, &u2);

  ZtVector plane1 = cross(u1, n);
  float convexity = dot(u0, plane1);
  float quality = convexity;
  float offset1 = -dot(plane1, b);
  float s = dot(plane1, a) + offset1;
  if (s > 0.0f) {
    ZtVectorScale(&plane1, 1.0f / s, &plane1);
    offset1 /= s;
  }

  ZtVector plane2 = cross(u0, n);
  quality = std::min(quality, dot(u2, plane2));
  float offset2 = -dot(plane2, b);
  s = dot(plane2, c) + offset2;
  if (s > 0.0f) {
    ZtVectorScale(&plane2, 1.0f / s, &plane2);
    offset2 /= s;
  }

  quality = std::min(quality, dot(cross(u1, u2), n));

  record->convexity = convexity;
  record->quality = quality;
  record->edgePlane1 = plane1;
  record->edgeOffset1 = offset1;
  record->edgePlane2 = plane2;
  record->edgeOffset2 = offset2;
  return convexity;
}

ZtSplitRecord* zt_split_ear_find(ZtSplitRecord* start) {
  ZtSplitRecord* best = nullptr;
  float bestQuality = 0.0f;
  ZtSplitRecord* e = start;
  do {
    if (e->convexity >= 0.0f && (!best || e->quality > bestQuality)) {
      bool blocked = false;
      for (ZtSplitRecord* q = e->next->next; q->next != e && q != e; q = q->next) {
        if (q->convexity > kBlockLimit) continue;
        const ZtVector& v = q->next->cornerVertex->position;
        float a = dot(e->edgePlane1, v) + e->edgeOffset1;
        float b = dot(e->edgePlane2, v) + e->edgeOffset2;
        float sum = a + b;
        if (a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f && sum >= 0.0f && sum <= 1.0f) {
          blocked = true;
          break;
        }
      }
      if (!blocked) {
        best = e;
        bestQuality = e->quality;
      }
    }
    e = e->next;
  } while (e != start);
  return best;
}

ZtPolygon* zt_split_triangle_make(ZtSplitRecord* record, const ZtVector* normal) {
  ZtVertex* const vertices[3] = {record->cornerVertex, record->next->cornerVertex,
                                 record->next->next->cornerVertex};
  return ZtPolygonCreateTriangle(vertices, normal);
}

ZtSplitRecord* zt_split_buffer_reserve(int32_t n) {
  if (n <= g_ring_capacity) return g_ring;
  size_t bytes = sizeof(ZtSplitRecord) * static_cast<size_t>(n);
  auto* grown = static_cast<ZtSplitRecord*>(std::realloc(g_ring, bytes));
  if (!grown) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  g_ring = grown;
  g_ring_capacity = n;
  return g_ring;
}

int32_t zt_split_buffer_free() {
  std::free(g_ring);
  g_ring = nullptr;
  g_ring_capacity = 0;
  return 0;
}

ZtPolygon* zt_polygon_detach_for_resplit(ZtPolygon* polygon) {
  ZtClump* clump = polygon->clump;
  if (!clump) return polygon;
  if (!zt_polygon_is_user(polygon) || polygon->nextInGroup || polygon->vertexCount <= 3) return nullptr;
  if (!zt_clump_is_dying(clump)) {
    zt_ptrarray_remove(clump->drawPolygons, polygon);
    zt_order_polygon_changed(clump, polygon);
  }
  return polygon;
}

int32_t zt_clump_polygon_resplit(ZtClump* clump, ZtPolygon* polygon) {
  split_polygon(polygon, 3);
  if (!enter_drawn(clump, polygon, false)) {
    zt_clump_polygon_detach(polygon);
    return 0;
  }
  return 1;
}
