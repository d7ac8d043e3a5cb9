// Polygon clipping in camera space, and picking.
//
// Every stage owns one work area: an output polygon and the vertex records
// it makes. A stage is used at most once in a chain, and the chain runs to
// its end before the next polygon enters, so one static area per stage is
// enough; nothing is allocated per polygon.

#include "zt/core/clip.h"

#include <cstdint>
#include <new>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/numeric.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

// ---------------------------------------------------------------------------
// Work areas.

struct StageStorage {
  alignas(ZtPolygon) unsigned char polygonBytes[sizeof(ZtPolygon) + kZtClipStageRoom * sizeof(ZtVertex*)];
  ZtVertex vertices[kZtClipStageRoom];

  StageStorage() { new (polygonBytes) ZtPolygon(); }
  ZtPolygon* polygon() { return std::launder(reinterpret_cast<ZtPolygon*>(polygonBytes)); }
};

// The temporary polygon takes the input's look and identity, not its chain.
void polygon_header_copy(ZtPolygon* out, const ZtPolygon* in, int32_t count) {
  out->material = in->material;
  out->shade[0] = in->shade[0];
  out->shade[1] = in->shade[1];
  out->shade[2] = in->shade[2];
  out->normal = in->normal;
  out->centre = in->centre;
  out->userValue = in->userValue;
  out->groupLeader = in->groupLeader;
  out->nextInGroup = nullptr;
  out->clump = in->clump;
  out->tag = in->tag;
  out->vertexCount = static_cast<uint8_t>(count);
}

bool two_sided(const ZtPolygon* polygon) {
  return polygon->material && (polygon->material->modes & kZtMaterialModeDouble);
}

// 16.16 interpolation of a fixed-point field from I toward O.
inline int32_t lerp_fixed(int32_t from, int32_t to, int32_t t16) {
  int64_t delta = static_cast<int64_t>(to) - from;
  return static_cast<int32_t>(static_cast<uint32_t>(from + ((delta * t16) >> 16)));
}

inline uint32_t lerp_depth(uint32_t from, uint32_t to, int32_t t16) {
  int64_t delta = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  return static_cast<uint32_t>(static_cast<int64_t>(from) + ((delta * t16) >> 16));
}

// ---------------------------------------------------------------------------
// Clip tables.

ZtClipStage g_perspective[16] = {
    nullptr,
    zt_clip_left,
    zt_clip_right_perspective,
    zt_clip_left_right_perspective,
    zt_clip_top,
    zt_clip_top,
    zt_clip_top,
    zt_clip_top,
    zt_clip_bottom_perspective,
    zt_clip_bottom_perspective,
    zt_clip_bottom_perspective,
    zt_clip_bottom_perspective,
    zt_clip_top_bottom_perspective,
    zt_clip_top_bottom_perspective,
    zt_clip_top_bottom_perspective,
    zt_clip_top_bottom_perspective,
};

ZtClipStage g_parallel[16] = {
    nullptr,
    zt_clip_left,
    zt_clip_right_parallel,
    zt_clip_left_right_parallel,
    zt_clip_top,
    zt_clip_top,
    zt_clip_top,
    zt_clip_top,
    zt_clip_bottom_parallel,
    zt_clip_bottom_parallel,
    zt_clip_bottom_parallel,
    zt_clip_bottom_parallel,
    zt_clip_top_bottom_parallel,
    zt_clip_top_bottom_parallel,
    zt_clip_top_bottom_parallel,
    zt_clip_top_bottom_parallel,
};

ZtClipStage* g_current = nullptr;

// ---------------------------------------------------------------------------
// Planes.

enum class Plane { Near, Far, Top, BottomPerspective, BottomParallel, Left, RightPerspective, RightParallel };

constexpr uint8_t mark_of(Plane p) {
  switch (p) {
    case Plane::Near: return kZtOutNear;
    case Plane::Far: return kZtOutFar;
    case Plane::Top: return kZtOutTop;
    case Plane::BottomPerspective:
    case Plane::BottomParallel: return kZtOutBottom;
    case Plane::Left: return kZtOutLeft;
    default: return kZtOutRight;
  }
}

// The plane bits a stage owns: both planes of its axis.
constexpr uint8_t own_bits(Plane p) {
  switch (p) {
    case Plane::Near:
    case Plane::Far: return kZtOutNear | kZtOutFar;
    case Plane::Top:
    case Plane::BottomPerspective:
    case Plane::BottomParallel: return kZtOutTop | kZtOutBottom;
    default: return kZtOutLeft | kZtOutRight;
  }
}

// Signed distance to the plane, inside when >= 0.
template <Plane P>
inline float distance(const ZtVertex& v, const ZtCamera& camera) {
  const ZtVector& c = v.cameraPosition;
  if constexpr (P == Plane::Near) return c.z - camera.nearClip;
  if constexpr (P == Plane::Far) return camera.farClip - c.z;
  if constexpr (P == Plane::Top) return c.y;
  if constexpr (P == Plane::BottomPerspective) return c.z - c.y;
  if constexpr (P == Plane::BottomParallel) return 1.0f - c.y;
  if constexpr (P == Plane::Left) return c.x;
  if constexpr (P == Plane::RightPerspective) return c.z - c.x;
  if constexpr (P == Plane::RightParallel) return 1.0f - c.x;
}

// Left/right (and optionally top/bottom) outcodes of a point made by
// clipping; the far limit is z for a perspective camera, 1.0 for parallel.
inline uint8_t side_bits(const ZtVector& c, bool perspective, bool vertical) {
  float limit = perspective ? c.z : 1.0f;
  uint8_t bits = 0;
  if (vertical) {
    if (c.y < 0.0f) {
      bits |= kZtOutTop;
    } else if (c.y > limit) {
      bits |= kZtOutBottom;
    }
  }
  if (c.x < 0.0f) {
    bits |= kZtOutLeft;
  } else if (c.x > limit) {
    bits |= kZtOutRight;
  }
  return bits;
}

// The vertex where the edge from inside vertex I to outside vertex O meets
// plane P.
template <Plane P>
void intersect(ZtVertex& v, const ZtVertex& in, const ZtVertex& out, const ZtCamera& camera, bool textured) {
  float dIn = distance<P>(in, camera);
  float dOut = distance<P>(out, camera);
  float t = dIn / (dIn - dOut);
  // t lies in [0, 1] whenever the outcodes agree with the coordinates; keep
  // it there (and NaN out) when they do not.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const ZtVector& a = in.cameraPosition;
  const ZtVector& b = out.cameraPosition;
  ZtVector& c = v.cameraPosition;
  auto mix = [t](float p, float q) { return p + (q - p) * t; };
  if constexpr (P == Plane::Near || P == Plane::Far) {
    c.x = mix(a.x, b.x);
    c.y = mix(a.y, b.y);
    c.z = P == Plane::Near ? camera.nearClip : camera.farClip;
  } else if constexpr (P == Plane::Top || P == Plane::BottomParallel) {
    c.x = mix(a.x, b.x);
    c.y = P == Plane::Top ? 0.0f : 1.0f;
    c.z = mix(a.z, b.z);
  } else if constexpr (P == Plane::BottomPerspective) {
    c.x = mix(a.x, b.x);
    c.z = mix(a.z, b.z);
    c.y = c.z;
  } else if constexpr (P == Plane::Left || P == Plane::RightParallel) {
    c.x = P == Plane::Left ? 0.0f : 1.0f;
    c.y = mix(a.y, b.y);
    c.z = mix(a.z, b.z);
  } else {
    c.y = mix(a.y, b.y);
    c.z = mix(a.z, b.z);
    c.x = c.z;
  }
  int32_t t16 = zt_round_sat(t * 65536.0f);
  for (int k = 0; k < 3; ++k) v.shade[k] = lerp_fixed(in.shade[k], out.shade[k], t16);
  if (textured) {
    v.u = lerp_fixed(in.u, out.u, t16);
    v.v = lerp_fixed(in.v, out.v, t16);
  } else {
    v.u = in.u;
    v.v = in.v;
  }
  const bool perspective = camera.projection == kZtProjectionPerspective;
  constexpr uint8_t mark = mark_of(P);
  if constexpr (own_bits(P) == (kZtOutNear | kZtOutFar)) {
    v.flags = static_cast<uint8_t>((out.flags & 0xC0) | mark | side_bits(c, perspective, true));
  } else if constexpr (own_bits(P) == (kZtOutTop | kZtOutBottom)) {
    v.flags = static_cast<uint8_t>((out.flags & 0xF0) | mark | side_bits(c, perspective, false));
  } else {
    v.flags = static_cast<uint8_t>((out.flags & 0xFC) | mark);
  }
}

// The stage after this one, from the input polygon's outcodes.
template <Plane P>
inline ZtClipStage next_stage(uint8_t orBits) {
  if (!g_current) return nullptr;
  constexpr uint8_t own = own_bits(P);
  if constexpr (own == (kZtOutNear | kZtOutFar)) return g_current[orBits & 15];
  if constexpr (own == (kZtOutTop | kZtOutBottom)) return g_current[orBits & 3];
  return g_current[0];
}

// The polygon a clip stage writes: the vertices it keeps, by pointer, and
// the vertices it makes where edges cross its planes, each up to the room a
// stage has. `full` is set once either would pass that room.
struct ClipOutput {
  ZtPolygon* polygon;
  ZtVertex* made;
  int32_t count = 0;
  int32_t used = 0;
  bool full = false;

  void keep(ZtVertex* v) {
    if (count == kZtClipStageRoom) {
      full = true;
      return;
    }
    polygon->vertices[count++] = v;
  }
  // The next vertex to make, or null (and full) when none is left.
  ZtVertex* make() {
    if (used == kZtClipStageRoom) {
      full = true;
      return nullptr;
    }
    return &made[used++];
  }
};

// Walks the edges of `polygon`, from its last vertex round to its first,
// keeping the vertices inside and cutting every edge that crosses a plane.
// `outside(v)` gives the planes a vertex is outside of (0 inside);
// `cut(planes, in, out)` makes the vertex where the edge from `in` leaves
// across `planes`. An edge outside at both ends is dropped, unless `Pair`
// and its ends lie beyond different planes: then it passes through the
// kept slab, entering across prev's plane. Stops once the output is full.
template <bool Pair, typename Outside, typename Cut>
inline void clip_edges(const ZtPolygon* polygon, ClipOutput& out, Outside outside, Cut cut) {
  const int32_t n = polygon->vertexCount;
  ZtVertex* prev = polygon->vertices[n - 1];
  uint8_t prevOut = outside(prev);
  for (int32_t i = 0; i < n && !out.full; ++i) {
    ZtVertex* cur = polygon->vertices[i];
    uint8_t curOut = outside(cur);
    if (prevOut && curOut) {
      if (Pair && !(prevOut & curOut)) {
        cut(prevOut, *cur, *prev);
        cut(curOut, *prev, *cur);
      }
    } else if (prevOut) {
      cut(prevOut, *cur, *prev);
      out.keep(cur);
    } else if (curOut) {
      cut(curOut, *prev, *cur);
    } else {
      out.keep(cur);
    }
    prev = cur;
    prevOut = curOut;
  }
}

// One clip stage over plane A, or over the pair A (lower bit) and B.
template <Plane A, Plane B>
int32_t clip_stage(ZtPolygon* polygon, StageStorage& storage) {
  constexpr uint8_t own = own_bits(A);
  constexpr bool pair = A != B;
  const int32_t n = polygon->vertexCount;
  uint8_t andBits = kZtOutcodeMask;
  uint8_t orBits = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t f = polygon->vertices[i]->flags & kZtOutcodeMask;
    andBits &= f;
    orBits |= f;
  }
  int32_t result = (andBits << 8) | (orBits & own);
  if (andBits) return result;
  ZtClipStage next = next_stage<A>(orBits);
  if (!(orBits & own)) return next ? result | next(polygon) : result;
  const ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) return result;

  const bool textured = polygon->material && polygon->material->texture;
  ClipOutput out{storage.polygon(), storage.vertices};
  auto cut = [&](uint8_t planes, const ZtVertex& in, const ZtVertex& outside) {
    ZtVertex* v = out.make();
    if (!v) return;
    if (!pair || (planes & mark_of(A))) {
      intersect<A>(*v, in, outside, *camera, textured);
    } else {
      intersect<B>(*v, in, outside, *camera, textured);
    }
    out.keep(v);
  };
  clip_edges<pair>(polygon, out, [](const ZtVertex* v) -> uint8_t { return v->flags & own; }, cut);
  // A polygon that would grow past what a polygon record can count is
  // dropped.
  if (out.full) return result;
  polygon_header_copy(out.polygon, polygon, out.count);
  return next ? result | next(out.polygon) : result;
}

StageStorage g_near, g_far, g_near_far;
StageStorage g_top, g_bottom_persp, g_bottom_par, g_top_bottom_persp, g_top_bottom_par;
StageStorage g_left, g_right_persp, g_right_par, g_left_right_persp, g_left_right_par;

// ---------------------------------------------------------------------------
// Projection step.

template <bool Perspective>
int32_t project_step(ZtPolygon* polygon) {
  const ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) return 0;
  const float width = camera->viewportWidthFixed;
  const float height = camera->viewportHeightFixed;
  const float depthFar = camera->depthFar;
  const float depthScale = camera->depthScale;
  const int32_t n = polygon->vertexCount;
  for (int32_t i = 0; i < n; ++i) {
    ZtVertex* v = polygon->vertices[i];
    const uint8_t f = v->flags & kZtOutcodeMask;
    if (!f) continue;
    const float x = v->cameraPosition.x;
    const float y = v->cameraPosition.y;
    const float z = v->cameraPosition.z;
    float sx, sy, d;
    if constexpr (Perspective) {
      sx = x / z * width;
      sy = y / z * height;
      d = (depthFar - z) / z * depthScale;
    } else {
      sx = x * width;
      sy = y * height;
      d = (depthFar - z) * depthScale;
    }
    if ((f & 3) == kZtOutLeft) {
      v->screenX = 0;
    } else if ((f & 3) == kZtOutRight) {
      v->screenX = zt_trunc_sat(width);
    } else {
      v->screenX = zt_trunc_sat(sx);
    }
    if ((f & 15) == kZtOutTop) {
      v->screenY = 0;
    } else if ((f & 15) == kZtOutBottom) {
      v->screenY = zt_trunc_sat(height);
    } else {
      v->screenY = zt_trunc_sat(sy);
    }
    if (f == kZtOutNear) {
      v->depth = kZtDepthNearValue;
    } else if (f == kZtOutFar) {
      v->depth = kZtDepthFarValue;
    } else {
      v->depth = static_cast<uint32_t>(zt_trunc_sat(d)) + kZtDepthFarValue;
    }
  }
  int32_t side = kZtSideFront;
  if (n >= 3 && !zt_polygon_faces_viewer(polygon)) side = kZtSideBack;
  if (side == kZtSideBack && !two_sided(polygon)) return side;
  if (ZtRenderer hook = zt_polygon_hook_get()) hook(polygon, side);
  return side;
}

// ---------------------------------------------------------------------------
// Pick state.

struct PickWindow {
  int32_t left, right, top, bottom;  // 16.16, both ends inside
};

PickWindow g_window = {0, 0x10000, 0, 0x10000};
ZtPolygon* g_hit = nullptr;
uint32_t g_hit_depth = 0;
StageStorage g_pick_y, g_pick_x;

// A 16.16 fraction num / den with saturation: 0 for a zero numerator, the
// numerator for a zero denominator, the int32 limits when it does not fit.
int32_t pick_fraction(int64_t num, int64_t den) {
  if (num == 0) return 0;
  if (den == 0) return num > INT32_MAX ? INT32_MAX : num < INT32_MIN ? INT32_MIN : static_cast<int32_t>(num);
  int64_t q = num * 65536 / den;
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

// The pixel-window clip on one axis: Vertical clips screenY at top/bottom
// (marks 4, 8), otherwise screenX at left/right (marks 1, 2). Writes the
// clipped polygon into the storage; its vertex count, 0 when nothing is
// left (or the output would not fit).
template <bool Vertical>
int32_t pick_clip_axis(const ZtPolygon* polygon, StageStorage& storage) {
  constexpr uint8_t kLowMark = Vertical ? kZtOutTop : kZtOutLeft;
  constexpr uint8_t kHighMark = Vertical ? kZtOutBottom : kZtOutRight;
  constexpr uint8_t kKept = Vertical ? 0xF3 : 0xFC;
  const int32_t low = Vertical ? g_window.top : g_window.left;
  const int32_t high = Vertical ? g_window.bottom : g_window.right;
  auto coord = [](const ZtVertex* v) { return Vertical ? v->screenY : v->screenX; };
  auto classify = [&](const ZtVertex* v) -> uint8_t {
    int32_t c = coord(v);
    return c < low ? kLowMark : c > high ? kHighMark : 0;
  };
  const int32_t n = polygon->vertexCount;
  uint8_t and_bits = kLowMark | kHighMark;
  uint8_t or_bits = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t c = classify(polygon->vertices[i]);
    and_bits &= c;
    or_bits |= c;
  }
  if (n == 0 || and_bits) return 0;
  ZtPolygon* out = storage.polygon();
  ZtVertex* made = storage.vertices;
  if (!or_bits) {
    // Nothing to clip: the polygon goes on as copies of its screen fields.
    for (int32_t i = 0; i < n; ++i) {
      const ZtVertex* v = polygon->vertices[i];
      ZtVertex& copy = made[i];
      copy.screenX = v->screenX;
      copy.screenY = v->screenY;
      copy.depth = v->depth;
      copy.flags = v->flags;
      out->vertices[i] = &copy;
    }
    polygon_header_copy(out, polygon, n);
    return n;
  }
  ClipOutput clipped{out, made};
  auto cut = [&](uint8_t plane, const ZtVertex& in, const ZtVertex& outside) {
    ZtVertex* made_at = clipped.make();
    if (!made_at) return;
    ZtVertex& v = *made_at;
    const int32_t edge = plane == kLowMark ? low : high;
    auto dist = [&](const ZtVertex& v) -> int64_t {
      return plane == kLowMark ? int64_t{coord(&v)} - edge : int64_t{edge} - coord(&v);
    };
    int64_t d_in = dist(in);
    int64_t d_out = dist(outside);
    int32_t t = pick_fraction(d_in, d_in - d_out);
    if constexpr (Vertical) {
      v.screenY = edge;
      v.screenX = lerp_fixed(in.screenX, outside.screenX, t);
    } else {
      v.screenX = edge;
      v.screenY = lerp_fixed(in.screenY, outside.screenY, t);
    }
    v.depth = lerp_depth(in.depth, outside.depth, t);
    v.flags = static_cast<uint8_t>((outside.flags & kKept) | plane);
    clipped.keep(&v);
  };
  clip_edges<true>(polygon, clipped, classify, cut);
  if (clipped.full) return 0;
  polygon_header_copy(out, polygon, clipped.count);
  return clipped.count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Chains.

ZtClipStage zt_clip_select(ZtClipStage after, int32_t outcode) {
  const ZtCamera* camera = zt_globals->currentCamera;
  g_current = camera && camera->projection == kZtProjectionPerspective ? g_perspective : g_parallel;
  g_current[0] = after;
  switch (outcode & (kZtOutNear | kZtOutFar)) {
    case kZtOutNear: return zt_clip_near;
    case kZtOutFar: return zt_clip_far;
    case kZtOutNear | kZtOutFar: return zt_clip_near_far;
    default: return g_current[outcode & 15];
  }
}

void zt_clip_next_stage_set(ZtClipStage stage) {
  if (g_current) g_current[0] = stage;
}

ZtClipStage zt_clip_next_stage_get() { return g_current ? g_current[0] : nullptr; }

ZtClipState zt_clip_state_get() { return ZtClipState{g_current, zt_clip_next_stage_get()}; }

void zt_clip_state_set(const ZtClipState* state) {
  g_current = state->table;
  zt_clip_next_stage_set(state->next);
}

ZtClipStage zt_clip_projection_step(const ZtCamera* camera) {
  return camera && camera->projection == kZtProjectionPerspective ? zt_polygon_project_perspective
                                                                  : zt_polygon_project_parallel;
}

ZtClipStage zt_clip_table_entry(int32_t projection, int32_t sideBits) {
  if (sideBits < 1 || sideBits > 15) return nullptr;
  return projection == kZtProjectionPerspective ? g_perspective[sideBits] : g_parallel[sideBits];
}

int32_t zt_clip_near(ZtPolygon* p) { return clip_stage<Plane::Near, Plane::Near>(p, g_near); }
int32_t zt_clip_far(ZtPolygon* p) { return clip_stage<Plane::Far, Plane::Far>(p, g_far); }
int32_t zt_clip_near_far(ZtPolygon* p) { return clip_stage<Plane::Near, Plane::Far>(p, g_near_far); }
int32_t zt_clip_top(ZtPolygon* p) { return clip_stage<Plane::Top, Plane::Top>(p, g_top); }
int32_t zt_clip_bottom_perspective(ZtPolygon* p) {
  return clip_stage<Plane::BottomPerspective, Plane::BottomPerspective>(p, g_bottom_persp);
}
int32_t zt_clip_bottom_parallel(ZtPolygon* p) {
  return clip_stage<Plane::BottomParallel, Plane::BottomParallel>(p, g_bottom_par);
}
int32_t zt_clip_top_bottom_perspective(ZtPolygon* p) {
  return clip_stage<Plane::Top, Plane::BottomPerspective>(p, g_top_bottom_persp);
}
int32_t zt_clip_top_bottom_parallel(ZtPolygon* p) {
  return clip_stage<Plane::Top, Plane::BottomParallel>(p, g_top_bottom_par);
}
int32_t zt_clip_left(ZtPolygon* p) { return clip_stage<Plane::Left, Plane::Left>(p, g_left); }
int32_t zt_clip_right_perspective(ZtPolygon* p) {
  return clip_stage<Plane::RightPerspective, Plane::RightPerspective>(p, g_right_persp);
}
int32_t zt_clip_right_parallel(ZtPolygon* p) {
  return clip_stage<Plane::RightParallel, Plane::RightParallel>(p, g_right_par);
}
int32_t zt_clip_left_right_perspective(ZtPolygon* p) {
  return clip_stage<Plane::Left, Plane::RightPerspective>(p, g_left_right_persp);
}
int32_t zt_clip_left_right_parallel(ZtPolygon* p) {
  return clip_stage<Plane::Left, Plane::RightParallel>(p, g_left_right_par);
}

int32_t zt_polygon_project_perspective(ZtPolygon* polygon) { return project_step<true>(polygon); }
int32_t zt_polygon_project_parallel(ZtPolygon* polygon) { return project_step<false>(polygon); }

// ---------------------------------------------------------------------------
// Picking.

void zt_pick_window_set(int32_t x16, int32_t y16) {
  g_window.left = x16;
  g_window.right = zt_wrap_add(x16, 0x10000);
  g_window.top = y16;
  g_window.bottom = zt_wrap_add(y16, 0x10000);
  g_hit = nullptr;
  g_hit_depth = 0;
}

ZtPolygon* zt_pick_hit_get(uint32_t* depth) {
  if (depth) *depth = g_hit_depth;
  return g_hit;
}

void zt_pick_hit_clear() {
  g_hit = nullptr;
  g_hit_depth = 0;
}

int32_t zt_pick_clip_x(ZtPolygon* polygon, int32_t /*side*/) {
  if (pick_clip_axis<false>(polygon, g_pick_x) > 0) {
    g_hit = polygon->groupLeader;
    g_hit_depth = g_pick_x.polygon()->vertices[0]->depth;
  }
  return 0;
}

int32_t zt_pick_clip_y(ZtPolygon* polygon, int32_t side) {
  if (pick_clip_axis<true>(polygon, g_pick_y) > 0) zt_pick_clip_x(g_pick_y.polygon(), side);
  return 0;
}

int32_t zt_pick_record_any(ZtPolygon* polygon, int32_t /*side*/) {
  g_hit = polygon->groupLeader;
  g_hit_depth = polygon->vertexCount > 0 ? polygon->vertices[0]->depth : 0;
  return 1;
}

int32_t zt_pick_stage(ZtPolygon* polygon) {
  int32_t side = polygon->vertexCount >= 3 && zt_polygon_faces_viewer(polygon) ? kZtSideFront : kZtSideBack;
  if (side == kZtSideFront || two_sided(polygon)) zt_pick_clip_y(polygon, side);
  return side;
}

ZtPolygon* zt_clump_pick_polygon(int32_t outcode, ZtClump* clump, int32_t x16, int32_t y16) {
  zt_pick_window_set(x16, y16);
  const bool depthBuffered = zt_depth_buffer_active() != 0;
  // Only the culled order is walked back to front; every other mode takes
  // the nearest hit.
  const bool culled = !depthBuffered && zt_order_mode_of(clump->hints) == kZtOrderCulled;
  // Picking borrows the polygon hook; the render path's is put back after.
  const ZtRenderer savedHook = zt_polygon_hook_get();
  ZtClipStage stage = zt_pick_stage;
  if (outcode) {
    zt_polygon_hook_set(zt_pick_clip_y);
    stage = zt_clip_select(zt_clip_projection_step(zt_globals->currentCamera), outcode);
  }
  ZtPolygon* result = nullptr;
  const ZtPointerArray* drawn = clump->drawPolygons;
  const int32_t count = drawn ? drawn->count : 0;
  if (culled) {
    for (int32_t i = count - 1; i >= 0; --i) {
      stage(static_cast<ZtPolygon*>(drawn->entries[i]));
      if (g_hit) {
        result = g_hit;
        break;
      }
    }
  } else {
    if (!depthBuffered) zt_globals->pickDepth = 0;
    for (int32_t i = 0; i < count; ++i) {
      stage(static_cast<ZtPolygon*>(drawn->entries[i]));
      if (g_hit && g_hit_depth >= zt_globals->pickDepth) {
        result = g_hit;
        zt_globals->pickDepth = g_hit_depth;
      }
      zt_pick_hit_clear();
    }
  }
  zt_polygon_hook_set(savedHook);
  return result;
}

ZtPickRecord* zt_clump_pick(ZtClump* clump, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record) {
  record->hit = 0;
  if (x < 0 || x >= camera->viewportWidth || y < 0 || y >= camera->viewportHeight ||
      clump->state == kZtOff) {
    return record;
  }
  // The clip chain and the projection read the current camera.
  ZtCamera* previous = zt_globals->currentCamera;
  zt_globals->currentCamera = camera;
  ZtClumpView view;
  const ZtRect& rect = view.rect;
  const int32_t seen = zt_clump_view_begin(clump, camera, &view);
  if (seen && x >= rect.x && x <= rect.x + rect.width && y >= rect.y && y <= rect.y + rect.height) {
    const int32_t outcode = view.outcode;
    zt_clump_projection_update(clump, &view.transform, camera, outcode, view.z_range);
    ZtPolygon* polygon = zt_clump_pick_polygon(outcode, clump, x << 16, y << 16);
    if (polygon) {
      record->hit = 1;
      record->clump = clump;
      record->polygon = polygon->groupLeader;
      int32_t distance = 0;
      record->vertex = zt_polygon_nearest_vertex(polygon, x, y, &distance);
      float plane[4];
      zt_polygon_world_plane(polygon, plane);
      const ZtVector normal = {plane[0], plane[1], plane[2]};
      ZtVector origin, direction;
      bool onPlane = false;
      if (zt_camera_pixel_ray(camera, x, y, &origin, &direction)) {
        ZtVectorNormalize(&direction, &direction);
        float nd = ZtVectorDotProduct(&normal, &direction);
        float no = ZtVectorDotProduct(&normal, &origin) + plane[3];
        if (nd < 0.0f && no > 0.0f) {
          ZtVectorAddScaled(&origin, &direction, -no / nd, &record->point);
          onPlane = true;
        }
      }
      if (!onPlane) {
        ZtVector p = {0.0f, 0.0f, 0.0f};
        const ZtVertexArray* array = clump->vertices;
        if (array && record->vertex >= 1 - kZtVertexCorners && record->vertex <= array->count - kZtVertexCorners) {
          p = array->entries[record->vertex + kZtVertexCorners - 1].position;
        }
        ZtMatrixTransformPoint(&p, &clump->worldMatrix);
        record->point = p;
      }
    }
  }
  zt_clump_view_end(clump, &view);
  zt_globals->currentCamera = previous;
  return record;
}

ZtPickRecord* ZtClumpPick(ZtClump* clump, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record) {
  if (!clump || !camera || !record) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_clump_update_world(clump);
  return zt_clump_pick(clump, x, y, camera, record);
}
