// Terrain shadows.
#include "game/core/shadow.h"

#include <cmath>

#include "game/core/objects.h"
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
void (*shadow_triangle_trace)(int32_t, const ZtVector*) = nullptr;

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

// Enters the object once on the triangle (unwrapped column and row) with
// the edges of the triangle the whole model lies inside.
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
  int32_t c, r, side;  // unwrapped column and row, triangle 0 or 1
};

// One edge plane in object axes: a point V of the model lies inside when
// n . V <= offset (triangle 0) or n . V >= offset (triangle 1).
struct EdgePlane {
  float n[3];
  float offset;
};

// A triangle's record for one walk: the edges the whole model lies inside
// (bit 1 column, 2 diagonal, 4 row) and the edges already box-tested.
struct TriRecord {
  int32_t stamp;
  uint8_t edges, tested;
};

// The walk's cache over an 8 x 8 window of cells around the start cell:
// per cell its five edge planes (the column edges x = c and x = c + 1, the
// row edges z = r and z = r + 1, the diagonal) and its two triangle records.
// Cells outside the window compute their planes at every use and keep no
// record.
constexpr int32_t kWindow = 8;
struct WindowCell {
  int32_t stamp;  // planes valid for this walk
  EdgePlane planes[5];
  TriRecord records[2];
};
WindowCell window_cells[kWindow][kWindow];

struct Walk {
  int32_t c0, r0;        // the window's first cell (unwrapped)
  const ZtMatrix* f;     // the object's frame: rows are its axes in world space
  ZtVector box_max, box_min;
};

// The window cell of an unwrapped cell, or null outside the window.
WindowCell* window_at(const Walk& w, int32_t c, int32_t r) {
  const int32_t dc = c - w.c0, dr = r - w.r0;
  if (dc < 0 || dc >= kWindow || dr < 0 || dr >= kWindow) return nullptr;
  return &window_cells[dr][dc];
}

// The plane of edge k (0..4 as above) of cell (c, r): N = D x L for the
// column and row edges, L x D for the diagonal, D running from the edge's
// lower corner toward increasing x or z with its height difference as y;
// N taken into object axes; offset = N . (lower corner - P).
EdgePlane edge_plane(const Walk& w, int32_t c, int32_t r, int32_t k) {
  int32_t ac = c, ar = r, bc = c, br = r;
  if (k == 0 || k == 1) {
    ac = bc = c + k;  // column edge x = c + k, z from r to r + 1
    br = r + 1;
  } else if (k == 2 || k == 3) {
    ar = br = r + (k - 2);  // row edge z = r or r + 1, x from c to c + 1
    bc = c + 1;
  } else {
    bc = c + 1;  // diagonal from (c, r) to (c + 1, r + 1)
    br = r + 1;
  }
  const float ha = corner_height(ac, ar);
  const float D[3] = {static_cast<float>(bc - ac), corner_height(bc, br) - ha, static_cast<float>(br - ar)};
  const float* L = kShadowLight;
  float N[3];
  if (k < 4) {
    N[0] = D[1] * L[2] - D[2] * L[1];
    N[1] = D[2] * L[0] - D[0] * L[2];
    N[2] = D[0] * L[1] - D[1] * L[0];
  } else {
    N[0] = L[1] * D[2] - L[2] * D[1];
    N[1] = L[2] * D[0] - L[0] * D[2];
    N[2] = L[0] * D[1] - L[1] * D[0];
  }
  const float* rows[3] = {w.f->right, w.f->up, w.f->at};
  EdgePlane e{};
  for (int32_t i = 0; i < 3; ++i) e.n[i] = rows[i][0] * N[0] + rows[i][1] * N[1] + rows[i][2] * N[2];
  const float A[3] = {static_cast<float>(ac) - w.f->pos[0], ha - w.f->pos[1], static_cast<float>(ar) - w.f->pos[2]};
  e.offset = N[0] * A[0] + N[1] * A[1] + N[2] * A[2];
  return e;
}

// The plane index of a triangle's edge bit.
int32_t plane_of(int32_t side, int32_t edge) {
  if (edge == 1) return side ? 0 : 1;  // column: x = c for triangle 1, c + 1 for 0
  if (edge == 4) return side ? 3 : 2;  // row: z = r + 1 for triangle 1, r for 0
  return 4;
}

EdgePlane plane_for(const Walk& w, const Tri& t, int32_t edge) {
  const int32_t k = plane_of(t.side, edge);
  WindowCell* cell = window_at(w, t.c, t.r);
  if (!cell) return edge_plane(w, t.c, t.r, k);
  if (cell->stamp != walk_stamp) {
    cell->stamp = walk_stamp;
    for (int32_t i = 0; i < 5; ++i) cell->planes[i] = edge_plane(w, t.c, t.r, i);
  }
  return cell->planes[k];
}

bool inside_plane(const EdgePlane& e, int32_t side, const ZtVector& v) {
  const float d = e.n[0] * v.x + e.n[1] * v.y + e.n[2] * v.z;
  return side ? d >= e.offset : d <= e.offset;
}

// The record of a triangle for this walk (cleared when its stamp is old);
// a scratch record, fresh at every use, outside the window.
TriRecord* record_for(const Walk& w, const Tri& t) {
  static TriRecord scratch;
  WindowCell* cell = window_at(w, t.c, t.r);
  TriRecord* rec = cell ? &cell->records[t.side] : &scratch;
  if (!cell || rec->stamp != walk_stamp) *rec = TriRecord{walk_stamp, 0, 0};
  return rec;
}

Tri cross_edge(const Tri& t, int32_t edge) {
  if (edge == 2) return Tri{t.c, t.r, 1 - t.side};
  if (edge == 1) return t.side ? Tri{t.c - 1, t.r, 0} : Tri{t.c + 1, t.r, 1};
  return t.side ? Tri{t.c, t.r + 1, 0} : Tri{t.c, t.r - 1, 1};
}

// The edge each state tests (the same for both triangles): column, row,
// column, row, column, diagonal, column.
constexpr int32_t kStateEdge[7] = {1, 4, 1, 4, 1, 2, 1};

// Follows model vertex v (model coordinates) from triangle t across the
// edges it lies beyond, at most 21 steps; the triangle it ends in.
Tri walk_vertex(const Walk& w, Tri t, const ZtVector& v) {
  TriRecord* rec = record_for(w, t);
  int32_t state = rec->edges;
  for (int32_t step = 0; state < 7 && step < 21; ++step) {
    const int32_t e = kStateEdge[state];
    const EdgePlane plane = plane_for(w, t, e);
    if (!(rec->tested & e)) {
      // The box corner farthest outside: when even it lies inside, so does
      // the whole model.
      rec->tested = static_cast<uint8_t>(rec->tested | e);
      const bool toward = t.side == 0;  // outside is n . V > offset for triangle 0
      const ZtVector corner{(plane.n[0] > 0.0f) == toward ? w.box_max.x : w.box_min.x,
                            (plane.n[1] > 0.0f) == toward ? w.box_max.y : w.box_min.y,
                            (plane.n[2] > 0.0f) == toward ? w.box_max.z : w.box_min.z};
      if (inside_plane(plane, t.side, corner)) {
        rec->edges = static_cast<uint8_t>(rec->edges | e);
        state |= e;
        continue;
      }
    }
    if (inside_plane(plane, t.side, v)) {
      state |= e;
      continue;
    }
    t = cross_edge(t, e);
    rec = record_for(w, t);
    state = rec->edges | e;  // the crossed edge is shared: the vertex lies inside it
  }
  return t;
}

}  // namespace

void shadow_cells_walk(GameObject* o) {
  ZtClump* model = o ? o->shadow_model : nullptr;
  if (!model || !o->frame) return;
  const int32_t n = ZtClumpGetVertexCount(model);
  // A model with an axis alignment of its own is turned at render time, not
  // by the object's frame alone: only models of the default alignment cast.
  if (n < 1 || ZtClumpGetAxisAlignment(model) != kZtAlignNone) return;
  Walk w{};
  w.f = o->frame;
  const float px = w.f->pos[0], pz = w.f->pos[2];
  Tri t{game_floor(px), game_floor(pz), 0};
  t.side = (px - static_cast<float>(t.c)) < (pz - static_cast<float>(t.r)) ? 1 : 0;
  w.c0 = t.c - kWindow / 2;
  w.r0 = t.r - kWindow / 2;
  ZtClumpGetVertex(model, -6, &w.box_max);
  ZtClumpGetVertex(model, -1, &w.box_min);
  const int32_t count = n < kShadowVertices ? n : kShadowVertices;
  for (int32_t i = 0; i < count; ++i) {
    ZtVector v{};
    ZtClumpGetVertex(model, i + 1, &v);
    t = walk_vertex(w, t, v);
    const int32_t edges = record_for(w, t)->edges;
    if (i == 0 && edges == 7) {
      // The whole model lies in this one triangle.
      o->shadow_code = static_cast<uint16_t>(0x8000u | shadow_triangle_code(t.c, t.r, t.side));
      register_on(o, t.c, t.r, t.side, 7);
      break;
    }
    if (i == 0) {
      if (shadow_code_count + count > kShadowCodes) break;  // the code list is full this frame
      o->shadow_code = static_cast<uint16_t>(shadow_code_count);
    }
    vertex_codes[shadow_code_count++] = shadow_triangle_code(t.c, t.r, t.side);
    register_on(o, t.c, t.r, t.side, edges);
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

void fan(ZtImmTriangle* T, const ClipPoint* p, int32_t n, int32_t polygon) {
  for (int32_t i = 1; i + 1 < n; ++i) {
    const ClipPoint* c[3] = {&p[0], &p[i], &p[i + 1]};
    for (int32_t k = 0; k < 3; ++k) T->vertices[k].position = ZtVector{c[k]->x, c[k]->y, c[k]->z};
    if (shadow_triangle_trace) {
      const ZtVector corners[3] = {T->vertices[0].position, T->vertices[1].position, T->vertices[2].position};
      shadow_triangle_trace(polygon, corners);
    }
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
        fan(T, a, np, k);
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
      if (np >= 3) fan(T, in, np, k);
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
