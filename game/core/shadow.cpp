// Terrain shadows.
#include "game/core/shadow.h"

#include <cmath>

#include "game/core/object_stub.h"
#include "game/core/objects.h"
#include "game/core/pending_stubs.h"
#include "game/core/world.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/immediate.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/vertex.h"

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

namespace {

uint16_t vertex_codes[kShadowCodes];
int32_t walk_stamp = 1;

CellShadowLists* lists_at(int32_t column, int32_t row) {
  return static_cast<CellShadowLists*>(world_grid[(row & 63) * kGridStride + (column & 63)].shadow);
}

float corner_height(int32_t column, int32_t row) {
  return world_grid[(row & 63) * kGridStride + (column & 63)].height;
}

// Enters the object once on the triangle (unwrapped column and row).
void register_on(GameObject* o, int32_t column, int32_t row, int32_t side, int32_t edges) {
  CellShadowLists* l = lists_at(column, row);
  if (!l) return;
  if (l->frame_stamp != shadow_frame_counter) {
    l->list0 = l->list1 = nullptr;
    l->walk_stamp0 = l->walk_stamp1 = 0;
    l->frame_stamp = shadow_frame_counter;
    l->code0 = shadow_triangle_code(column, row, 0);
    l->code1 = shadow_triangle_code(column, row, 1);
  }
  int32_t& stamp = side ? l->walk_stamp1 : l->walk_stamp0;
  if (stamp == walk_stamp) return;
  if (entry_count >= kShadowEntries) return;  // the pool is full: no more this frame
  ShadowEntry* e = &entries[entry_count++];
  void*& head = side ? l->list1 : l->list0;
  e->next = static_cast<ShadowEntry*>(head);
  e->object = o;
  e->edges = edges;
  head = e;
  stamp = walk_stamp;
}

struct Tri {
  int32_t c, r, side;
};

// The corners of an edge (a, b) and the triangle corner opposite it, as
// (x, height, z). Edge 1 column, 2 diagonal, 4 row.
void edge_points(const Tri& t, int32_t edge, ZtVector* a, ZtVector* b, ZtVector* opp) {
  auto P = [](int32_t c, int32_t r) {
    return ZtVector{static_cast<float>(c), corner_height(c, r), static_cast<float>(r)};
  };
  const int32_t c = t.c, r = t.r;
  if (edge == 2) {
    *a = P(c, r);
    *b = P(c + 1, r + 1);
    *opp = t.side ? P(c, r + 1) : P(c + 1, r);
  } else if (edge == 1) {
    const int32_t x = t.side ? c : c + 1;
    *a = P(x, r);
    *b = P(x, r + 1);
    *opp = t.side ? P(c + 1, r + 1) : P(c, r);
  } else {
    const int32_t z = t.side ? r + 1 : r;
    *a = P(c, z);
    *b = P(c + 1, z);
    *opp = t.side ? P(c, r) : P(c + 1, r + 1);
  }
}

// Whether the point lies on the triangle's side of the plane through the
// edge and the light direction.
bool inside_edge(const Tri& t, int32_t edge, const ZtVector& p) {
  ZtVector a, b, o;
  edge_points(t, edge, &a, &b, &o);
  const ZtVector d{b.x - a.x, b.y - a.y, b.z - a.z};
  const float* L = kShadowLight;
  const ZtVector n{d.y * L[2] - d.z * L[1], d.z * L[0] - d.x * L[2], d.x * L[1] - d.y * L[0]};
  const float sp = n.x * (p.x - a.x) + n.y * (p.y - a.y) + n.z * (p.z - a.z);
  const float so = n.x * (o.x - a.x) + n.y * (o.y - a.y) + n.z * (o.z - a.z);
  return so >= 0.0f ? sp >= 0.0f : sp <= 0.0f;
}

Tri cross_edge(const Tri& t, int32_t edge) {
  if (edge == 2) return Tri{t.c, t.r, 1 - t.side};
  if (edge == 1) return t.side ? Tri{t.c - 1, t.r, 0} : Tri{t.c + 1, t.r, 1};
  return t.side ? Tri{t.c, t.r + 1, 0} : Tri{t.c, t.r - 1, 1};
}

// Follows the point from the triangle across the edges it lies beyond, at
// most 21 steps; the triangle it ends in.
Tri walk_point(Tri t, const ZtVector& p) {
  static const int32_t kEdges[3] = {1, 4, 2};
  int32_t state = 0;
  for (int32_t step = 0; step < 21 && state != 7; ++step) {
    int32_t e = 0;
    for (int32_t k : kEdges)
      if (!(state & k)) {
        e = k;
        break;
      }
    if (inside_edge(t, e, p)) {
      state |= e;
      continue;
    }
    t = cross_edge(t, e);
    state = e;  // the crossed edge is shared: the point lies inside it
  }
  return t;
}

}  // namespace

void shadow_cells_walk(GameObject* o) {
  ZtClump* model = o ? o->shadow_model : nullptr;
  if (!model || !o->frame) return;
  const int32_t n = ZtClumpGetVertexCount(model);
  if (n < 1) return;
  const ZtMatrix* f = o->frame;
  const float px = f->pos[0], pz = f->pos[2];
  Tri t{game_floor(px), game_floor(pz), 0};
  t.side = (px - static_cast<float>(t.c)) < (pz - static_cast<float>(t.r)) ? 1 : 0;
  static Tri reached[kShadowVertices];
  const int32_t count = n < kShadowVertices ? n : kShadowVertices;
  bool one = true;
  for (int32_t i = 0; i < count; ++i) {
    ZtVector v{};
    ZtClumpGetVertex(model, i + 1, &v);
    ZtVector w = v;
    ZtMatrixTransformPoint(&w, f);
    t = walk_point(t, w);
    reached[i] = t;
    if (i > 0 && (t.c != reached[0].c || t.r != reached[0].r || t.side != reached[0].side)) one = false;
  }
  if (one) {
    o->shadow_code = static_cast<uint16_t>(0x8000u | shadow_triangle_code(reached[0].c, reached[0].r, reached[0].side));
    register_on(o, reached[0].c, reached[0].r, reached[0].side, 7);
  } else if (shadow_code_count + count <= kShadowCodes) {
    o->shadow_code = static_cast<uint16_t>(shadow_code_count);
    for (int32_t i = 0; i < count; ++i) {
      vertex_codes[shadow_code_count++] = shadow_triangle_code(reached[i].c, reached[i].r, reached[i].side);
      register_on(o, reached[i].c, reached[i].r, reached[i].side, 0);
    }
  }
  ++walk_stamp;
}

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

namespace {

struct ClipPoint {
  float x, y, z;
};

// One boundary a*x + b*z <= k (a point on it counts as inside).
struct Boundary {
  float a, b, k;
  int32_t order;  // 0: smaller x first, 1: smaller y first, 2: smaller x - z first
};

float side_of(const Boundary& bd, const ClipPoint& p) { return bd.a * p.x + bd.b * p.z - bd.k; }

// The intersection of the segment with the boundary, from its two ends in a
// fixed order, so that both triangles sharing the edge get the same point.
ClipPoint intersect(const Boundary& bd, ClipPoint p, ClipPoint q) {
  const float kp = bd.order == 0 ? p.x : bd.order == 1 ? p.y : p.x - p.z;
  const float kq = bd.order == 0 ? q.x : bd.order == 1 ? q.y : q.x - q.z;
  if (kq < kp || (kq == kp && (q.x < p.x || (q.x == p.x && q.z < p.z)))) {
    const ClipPoint t = p;
    p = q;
    q = t;
  }
  const float sp = side_of(bd, p), sq = side_of(bd, q);
  const float u = sp / (sp - sq);
  return ClipPoint{p.x + (q.x - p.x) * u, p.y + (q.y - p.y) * u, p.z + (q.z - p.z) * u};
}

int32_t clip(const Boundary& bd, const ClipPoint* in, int32_t n, ClipPoint* out, int32_t* fresh) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const ClipPoint& p = in[i];
    const ClipPoint& q = in[(i + 1) % n];
    const bool pin = side_of(bd, p) <= 0.0f, qin = side_of(bd, q) <= 0.0f;
    if (pin && m < 25) out[m++] = p;
    if (pin != qin && m < 25) {
      if (*fresh >= kShadowClipPoints) continue;  // the pool of new points is spent
      ++*fresh;
      out[m++] = intersect(bd, p, q);
    }
  }
  return m;
}

void fan(ZtImmTriangle* T, const ClipPoint* p, int32_t n) {
  for (int32_t i = 1; i + 1 < n; ++i) {
    const ClipPoint* c[3] = {&p[0], &p[i], &p[i + 1]};
    for (int32_t k = 0; k < 3; ++k) T->vertices[k].position = ZtVector{c[k]->x, c[k]->y, c[k]->z};
    T->mode = 0;
    ZtImmTriangleRender(T);
  }
}

}  // namespace

void shadow_draw(MapCell* cell, int32_t t, const ZtMatrix* M, ZtImmTriangle* T, int32_t x0, int32_t z0) {
  const CellShadowLists* l = lists_of(cell);
  if (!l || l->frame_stamp != shadow_frame_counter || !M || !T) return;
  const int32_t column = t == 0 ? x0 - 1 : x0, row = t == 0 ? z0 : z0 - 1;
  const uint16_t here = t == 0 ? l->code0 : l->code1;
  const float e = 0.008f;
  const float fx = static_cast<float>(x0), fz = static_cast<float>(z0);
  Boundary bounds[3];  // diagonal, column, row
  if (t == 0) {
    bounds[0] = Boundary{-1.0f, 1.0f, -(fx - fz - 1.0f - e), 2};
    bounds[1] = Boundary{1.0f, 0.0f, fx + e, 0};
    bounds[2] = Boundary{0.0f, -1.0f, -(fz - e), 1};
  } else {
    bounds[0] = Boundary{1.0f, -1.0f, fx - fz + 1.0f + e, 2};
    bounds[1] = Boundary{-1.0f, 0.0f, -(fx - e), 0};
    bounds[2] = Boundary{0.0f, 1.0f, fz + e, 1};
  }
  static const int32_t kEdgeBits[3] = {2, 1, 4};  // diagonal, column, row
  static ZtVector moved[kShadowVertices + 1];
  for (auto* en = static_cast<const ShadowEntry*>(t == 0 ? l->list0 : l->list1); en; en = en->next) {
    GameObject* o = en->object;
    ZtClump* model = o ? o->shadow_model : nullptr;
    if (!model || !o->frame) continue;
    ZtMatrix frame = *o->frame;
    float dx = frame.pos[0] - static_cast<float>(column), dz = frame.pos[2] - static_cast<float>(row);
    if (dx < -32.0f) frame.pos[0] += 64.0f;
    else if (dx >= 32.0f) frame.pos[0] -= 64.0f;
    if (dz < -32.0f) frame.pos[2] += 64.0f;
    else if (dz >= 32.0f) frame.pos[2] -= 64.0f;
    ZtMatrix m{};
    ZtMatrixMultiply(&frame, M, &m);
    const int32_t n = ZtClumpGetVertexCount(model);
    const int32_t count = n < kShadowVertices ? n : kShadowVertices;
    for (int32_t i = 1; i <= count; ++i) {
      ZtClumpGetVertex(model, i, &moved[i]);
      ZtMatrixTransformPoint(&moved[i], &m);
    }
    const int32_t polygons = ZtClumpGetPolygonCount(model);
    for (int32_t k = 1; k <= polygons; ++k) {
      ZtPolygon* poly = ZtClumpGetPolygon(model, k);
      if (!poly || poly->vertexCount > 8) continue;
      ClipPoint a[25], b[25];
      int32_t np = 0;
      bool whole = (o->shadow_code & 0x8000u) != 0, skip = false, all_here = true, all_other = true;
      uint16_t other = 0xFFFF;
      for (int32_t v = 0; v < poly->vertexCount; ++v) {
        const int32_t number = zt_vertex_array_index(model->vertices, poly->vertices[v]);
        if (number < 1 || number > count) {
          skip = true;
          break;
        }
        a[np++] = ClipPoint{moved[number].x, moved[number].y, moved[number].z};
        if (!whole) {
          const int32_t at = o->shadow_code + number - 1;
          const uint16_t code = at < shadow_code_count ? vertex_codes[at] : 0xFFFF;
          if (code != here) all_here = false;
          if (other == 0xFFFF) other = code;
          if (code == here || code != other) all_other = false;
        }
      }
      if (skip || np < 3) continue;
      if (!whole && all_here) whole = true;
      if (!whole && all_other) continue;
      ++shadow_polygons_drawn;
      if (whole) {
        fan(T, a, np);
        continue;
      }
      int32_t fresh = 0;
      ClipPoint* in = a;
      ClipPoint* out = b;
      for (int32_t s = 0; s < 3 && np >= 3; ++s) {
        if (en->edges & kEdgeBits[s]) continue;
        np = clip(bounds[s], in, np, out, &fresh);
        ClipPoint* tmp = in;
        in = out;
        out = tmp;
      }
      if (np >= 3) fan(T, in, np);
    }
  }
}

int32_t shadow_triangle_objects(const MapCell* cell, int32_t triangle, GameObject** out, int32_t capacity) {
  const CellShadowLists* l = lists_of(cell);
  if (!l || l->frame_stamp != shadow_frame_counter) return 0;
  int32_t n = 0;
  for (auto* e = static_cast<const ShadowEntry*>(triangle == 0 ? l->list0 : l->list1); e; e = e->next)
    if (n < capacity) out[n++] = e->object;
  return n;
}
