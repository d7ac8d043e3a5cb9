// The display device's vertex projection.
//
// The perspective arithmetic is single precision: plain float arithmetic
// (SSE, no contraction) rounds every step to float, so no precision switch
// is needed.

#include "zt/dos/projection.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

namespace {

// Depth value of the far plane; projected depths are offset by it.
constexpr uint32_t kDepthBias = 0x1000000u;

// Nearest int32, ties to even (the default rounding mode); out of range or
// NaN gives 0x80000000 as the hardware conversion did. The SSE conversion
// does exactly that in one instruction.
inline int32_t round_int(float v) {
#if defined(__SSE__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  long r = std::lrintf(v);
  if (r < INT32_MIN || r > INT32_MAX) return INT32_MIN;
  return static_cast<int32_t>(r);
#endif
}

// Camera values copied once per call.
struct Setup {
  // Camera x = px xp + py xq + pz xr + xt: the x entries of the transform's
  // rows right, up, at and pos; likewise y and z.
  float xp, xq, xr, xt;
  float yp, yq, yr, yt;
  float zp, zq, zr, zt;
  float width;       // viewportWidthFixed
  float height;      // viewportHeightFixed
  float nearClip;
  float farClip;
  float depthFar;
  float depthScale;
};

template <bool Perspective, bool Clip>
void project_loop(ZtVertex* v, int32_t count, const Setup& s) {
  for (int32_t i = 0; i < count; ++i, ++v) {
    const float px = v->position.x;
    const float py = v->position.y;
    const float pz = v->position.z;
    const float x = px * s.xp + py * s.xq + pz * s.xr + s.xt;
    const float y = px * s.yp + py * s.yq + pz * s.yr + s.yt;
    const float z = px * s.zp + py * s.zq + pz * s.zr + s.zt;
    uint8_t flags = static_cast<uint8_t>(v->flags & ~kZtOutcodeMask);
    if constexpr (Clip) {
      v->cameraPosition = {x, y, z};
      uint8_t out = 0;
      if (z < s.nearClip) {
        out |= kZtOutNear;
      } else if (z > s.farClip) {
        out |= kZtOutFar;
      }
      if constexpr (Perspective) {
        if (std::signbit(y)) out |= kZtOutTop;
        if (y > z) out |= kZtOutBottom;
        if (std::signbit(x)) out |= kZtOutLeft;
        if (x > z) out |= kZtOutRight;
      } else {
        if (y < 0.0f) out |= kZtOutTop;
        if (y > 1.0f) out |= kZtOutBottom;
        if (x < 0.0f) out |= kZtOutLeft;
        if (x > 1.0f) out |= kZtOutRight;
      }
      v->flags = static_cast<uint8_t>(flags | out);
      if (out) continue;  // keeps its old screen fields
    } else {
      v->cameraPosition = {x, y, z};
      v->flags = flags;
    }
    if constexpr (Perspective) {
      const float q = 1.0f / z;
      v->screenX = round_int(x * q * s.width);
      v->screenY = round_int(y * q * s.height);
      v->depth = static_cast<uint32_t>(round_int((s.depthFar - z) * q * s.depthScale)) + kDepthBias;
    } else {
      v->screenX = round_int(x * s.width);
      v->screenY = round_int(y * s.height);
      v->depth = static_cast<uint32_t>(round_int((s.depthFar - z) * s.depthScale)) + kDepthBias;
    }
  }
}

}  // namespace

void zt_vertices_project(ZtVertex* vertices, int32_t count, const ZtMatrix* transform, ZtCamera* camera,
                         int32_t mode) {
  if (count <= 0 || !vertices || !transform || !camera) return;
  const ZtMatrix& t = *transform;
  const Setup s = {
      t.right[0], t.up[0], t.at[0], t.pos[0],
      t.right[1], t.up[1], t.at[1], t.pos[1],
      t.right[2], t.up[2], t.at[2], t.pos[2],
      camera->viewportWidthFixed, camera->viewportHeightFixed,
      camera->nearClip, camera->farClip,
      camera->depthFar, camera->depthScale,
  };
  const bool perspective = camera->projection == kZtProjectionPerspective;
  const bool clip = mode == kZtProjectClipped;
  if (perspective) {
    if (clip) {
      project_loop<true, true>(vertices, count, s);
    } else {
      project_loop<true, false>(vertices, count, s);
    }
  } else if (clip) {
    project_loop<false, true>(vertices, count, s);
  } else {
    project_loop<false, false>(vertices, count, s);
  }
}
