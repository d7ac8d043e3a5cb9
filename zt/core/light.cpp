// Lights, the ambient colour, relight pacing and the lighting kernels.

#include "zt/core/light.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/math.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

namespace {

ZtFreeList* g_pool = nullptr;
float* g_highlight = nullptr;

// The lights that are on in the scene of the clump being lit, and that
// scene's light change counter; rewritten by every relight.
ZtLight* g_active = nullptr;
int32_t g_active_stamp = kZtLightStampStart;

// Stored colours are 0..1 scaled to the 0..31 intensity range.
constexpr float kColourScale = 31.0f;
constexpr float kColourUnscale = 0.032258064f;   // 1/31
constexpr float kBrightnessUnscale = 0.010752688f;  // 1/93
// The largest light factor of a point or spot light: it keeps the highlight
// index below 256.
constexpr float kFactorMax = 0.99609375f;
// Factors above this get the highlight added.
constexpr float kHighlightThreshold = 0.7f;
// Lights farther than 32 radii are ignored: 32 squared.
constexpr float kCutoffScale = 1024.0f;

// 0..1; below 0 (and NaN) gives 0, 1 and above give 1.
float unit_clamp(float c) {
  if (!(c > 0.0f)) return 0.0f;
  return c >= 1.0f ? 1.0f : c;
}

bool null_light(const ZtLight* light) {
  if (light) return false;
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return true;
}

// A change that affects lighting, counted only while the light is on.
void changed_when_on(ZtLight* light) {
  if (light->state == kZtOn) zt_scene_lights_changed(light->scene);
}

void changed(ZtLight* light) { zt_scene_lights_changed(light->scene); }

float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Highlight index of a factor above the threshold. Only point and spot
// factors are clamped below 1.0; a directional factor reaches 1.0 along the
// normal (index 256) and, with a normal longer than unit (normals read from
// files are not normalised), beyond: such indices stay on the last entry.
int32_t highlight_index(float d) {
  float t = d * 256.0f;
  if (!(t < 257.0f)) return kZtHighlightEntries - 1;
  return static_cast<int32_t>(t);
}

// The lit sum of one surface element for the 8-bit kernels (first stored
// component only) or, with rgb, the three sums.
template <bool kRgb>
void light_element(const ZtVector& normal, const ZtVector& point, float ka, float kd, float ks,
                   float sum[3]) {
  float s = ka * kColourScale;
  sum[0] = s;
  if (kRgb) {
    sum[1] = s;
    sum[2] = s;
  }
  const float* table = g_highlight;
  for (const ZtLight* light = g_active; light; light = light->next) {
    float d;
    if (light->type == kZtLightDirectional) {
      d = dot(normal, light->objectDirection);
      if (!(d > 0.0f)) continue;
    } else {
      ZtVector v = {light->objectPosition.x - point.x, light->objectPosition.y - point.y,
                    light->objectPosition.z - point.z};
      float e = dot(normal, v);
      if (!(e > 0.0f)) continue;
      float q = dot(v, v);
      if (!(q < light->cutoffSquared)) continue;
      if (light->type == kZtLightSpot) {
        // The signed square of the cosine against the cone's cosine: a
        // 30 degree cone lights within about 21.5 degrees of its axis.
        float g = dot(light->objectDirection, v);
        if (light->coneCosine * q > g * std::fabs(g)) continue;
      }
      if (q > light->objectRadiusSquared)
        d = e / q * light->objectRadius;  // falls off as radius / distance
      else
        d = e / zt_fast_sqrt(&q);
      if (d > kFactorMax) d = kFactorMax;
    }
    float contribution = d * kd;
    if (d > kHighlightThreshold && table) contribution += table[highlight_index(d)] * ks;
    sum[0] += contribution * light->red;
    if (kRgb) {
      sum[1] += contribution * light->green;
      sum[2] += contribution * light->blue;
    }
  }
}

// Depth cue of one element: dims the sums linearly from `start` to the far
// clip. `inverse` is 1 / (far - start).
struct DepthCue {
  bool on;
  float start;
  float far;
  float inverse;
};

DepthCue depth_cue_begin(int32_t mode, float start) {
  DepthCue cue = {false, start, 0.0f, 0.0f};
  const ZtCamera* camera = zt_globals->currentCamera;
  // Lighting runs inside a camera update; without a camera under update
  // there is no far clip to fade toward, and nothing is dimmed.
  if (mode != kZtOn || !camera) return cue;
  cue.on = true;
  cue.far = camera->farClip;
  cue.inverse = 1.0f / (cue.far - start);
  return cue;
}

void depth_cue_apply(const DepthCue& cue, float z, float* sums, int32_t n) {
  if (!cue.on || !(z > cue.start)) return;
  float f = (cue.far - z) * cue.inverse;
  if (!(f > 0.0f)) f = 0.0f;
  for (int32_t i = 0; i < n; ++i) sums[i] *= f;
}

template <bool kRgb>
void store_shades(const float sums[3], int32_t shade[3]) {
  shade[0] = zt_light_shade_value(sums[0]);
  if (kRgb) {
    shade[1] = zt_light_shade_value(sums[1]);
    shade[2] = zt_light_shade_value(sums[2]);
  }
}

template <bool kRgb>
void light_facets(ZtPolygon* const* polygons, int32_t count, int32_t mode, float start) {
  DepthCue cue = depth_cue_begin(mode, start);
  constexpr int32_t n = kRgb ? 3 : 1;
  for (int32_t i = 0; i < count; ++i) {
    ZtPolygon* polygon = polygons[i];
    const ZtMaterial* m = polygon->material;
    float sums[3];
    if (m)
      light_element<kRgb>(polygon->normal, polygon->centre, m->ambient, m->diffuse, m->specular, sums);
    else
      light_element<kRgb>(polygon->normal, polygon->centre, 0.0f, 0.0f, 0.0f, sums);
    if (cue.on && polygon->vertexCount > 0)
      depth_cue_apply(cue, polygon->vertices[0]->cameraPosition.z, sums, n);
    store_shades<kRgb>(sums, polygon->shade);
  }
}

template <bool kRgb>
void light_vertices(ZtClump* clump, int32_t mode, float start) {
  ZtVertexArray* array = clump->vertices;
  if (!array) return;
  DepthCue cue = depth_cue_begin(mode, start);
  constexpr int32_t n = kRgb ? 3 : 1;
  for (int32_t i = kZtVertexCorners; i < array->count; ++i) {
    ZtVertex* v = &array->entries[i];
    float sums[3];
    light_element<kRgb>(v->normal, v->position, v->ambient, v->diffuse, v->specular, sums);
    depth_cue_apply(cue, v->cameraPosition.z, sums, n);
    store_shades<kRgb>(sums, v->shade);
  }
}

}  // namespace

// Module.

int32_t zt_light_open() {
  g_highlight = static_cast<float*>(std::calloc(kZtHighlightEntries, sizeof(float)));
  if (!g_highlight) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kZtHighlightEntries * sizeof(float)));
    return 0;
  }
  // (k/256)^16 by four squarings, in double and then rounded once to float.
  for (int32_t k = 0; k < 256; ++k) {
    double p = k / 256.0;
    for (int32_t i = 0; i < 4; ++i) p *= p;
    g_highlight[k] = static_cast<float>(p);
  }
  g_highlight[256] = g_highlight[255];
  g_highlight[257] = g_highlight[255];
  g_active = nullptr;
  g_active_stamp = kZtLightStampStart;
  g_pool = ZtFreeListCreate("lightlist", static_cast<int32_t>(sizeof(ZtLight)));
  return g_pool ? 1 : 0;
}

int32_t zt_light_close() {
  std::free(g_highlight);
  g_highlight = nullptr;
  g_active = nullptr;
  ZtFreeListDestroy(g_pool);
  g_pool = nullptr;
  return 1;
}

// Creation and destruction.

ZtLight* ZtLightCreate(int32_t type, float x, float y, float z, float brightness) {
  auto* light = static_cast<ZtLight*>(ZtFreeListAlloc(g_pool));
  if (!light) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtLight)));
    return nullptr;
  }
  std::memset(static_cast<void*>(light), 0, sizeof(ZtLight));
  light->state = kZtOff;
  light->scene = nullptr;
  light->type = type;
  zt_matrix_set_identity(&light->matrix);
  ZtSceneAddLight(ZtSceneGetDefault(), light);
  ZtLightSetBrightness(light, brightness);
  switch (type) {
    case kZtLightDirectional:
      // A zero direction is reported, but the light is still made.
      ZtLightSetDirection(light, x, y, z);
      break;
    case kZtLightPoint:
      ZtLightSetPosition(light, x, y, z);
      break;
    case kZtLightSpot:
      ZtLightSetPosition(light, x, y, z);
      ZtLightSetDirection(light, 0.0f, -1.0f, 0.0f);
      ZtLightSetConeAngle(light, 30.0f);
      break;
    default:
      ZtErrorSet(ZT_ERR_LIGHT_TYPE);
      ZtLightDestroy(light);
      return nullptr;
  }
  ZtLightSetState(light, kZtOn);
  ZtLightSetRadius(light, 1.0f);
  light->userData = 0;
  return light;
}

ZtLight* ZtLightDuplicate(ZtLight* light) {
  if (null_light(light)) return nullptr;
  const float* place = light->type == kZtLightDirectional ? light->matrix.at : light->matrix.pos;
  ZtLight* copy = ZtLightCreate(light->type, place[0], place[1], place[2], 0.0f);
  if (!copy) return nullptr;
  // The whole frame: the same position and direction.
  zt_matrix_copy(&light->matrix, &copy->matrix);
  copy->red = light->red;
  copy->green = light->green;
  copy->blue = light->blue;
  copy->radius = light->radius;
  copy->coneCosine = light->coneCosine;
  copy->userData = light->userData;
  changed(copy);
  if (light->state == kZtOff || light->state == kZtOn) ZtLightSetState(copy, light->state);
  if (light->scene) ZtSceneAddLight(light->scene, copy);
  return copy;
}

int32_t ZtLightDestroy(ZtLight* light) {
  if (null_light(light)) return 0;
  ZtLightSetState(light, kZtOff);
  zt_scene_light_remove(light);
  if (g_active == light) g_active = nullptr;
  ZtFreeListFree(g_pool, light);
  return 1;
}

// Properties.

int32_t ZtLightGetType(ZtLight* light) {
  if (null_light(light)) return 0;
  return light->type;
}

ZtLight* ZtLightSetState(ZtLight* light, int32_t state) {
  if (null_light(light)) return nullptr;
  if (state != kZtOff && state != kZtOn) {
    ZtErrorSet(ZT_ERR_ON_OFF);
    return nullptr;
  }
  if (light->state == state) return light;
  light->state = state;
  zt_scene_light_state_changed(light);
  return light;
}

int32_t ZtLightGetState(ZtLight* light) {
  if (null_light(light)) return 0;
  return light->state;
}

ZtLight* ZtLightSetColor(ZtLight* light, float r, float g, float b) {
  if (null_light(light)) return nullptr;
  light->red = unit_clamp(r) * kColourScale;
  light->green = unit_clamp(g) * kColourScale;
  light->blue = unit_clamp(b) * kColourScale;
  changed_when_on(light);
  return light;
}

ZtLight* ZtLightSetColorStruct(ZtLight* light, const ZtColor* colour) {
  if (null_light(light)) return nullptr;
  if (!colour) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return ZtLightSetColor(light, colour->red, colour->green, colour->blue);
}

ZtColor* ZtLightGetColor(ZtLight* light, ZtColor* out) {
  if (null_light(light)) return nullptr;
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  out->red = light->red * kColourUnscale;
  out->green = light->green * kColourUnscale;
  out->blue = light->blue * kColourUnscale;
  return out;
}

ZtLight* ZtLightSetBrightness(ZtLight* light, float brightness) {
  return ZtLightSetColor(light, brightness, brightness, brightness);
}

float ZtLightGetBrightness(ZtLight* light) {
  if (null_light(light)) return 0.0f;
  float sum = light->red + light->green + light->blue;  // 0..93
  return static_cast<float>(zt_trunc_sat(sum)) * kBrightnessUnscale;
}

ZtLight* ZtLightSetRadius(ZtLight* light, float radius) {
  if (null_light(light)) return nullptr;
  light->radius = radius;
  changed_when_on(light);
  return light;
}

float ZtLightGetRadius(ZtLight* light) {
  if (null_light(light)) return 0.0f;
  return light->radius;
}

ZtLight* ZtLightSetPosition(ZtLight* light, float x, float y, float z) {
  if (null_light(light)) return nullptr;
  if (light->type == kZtLightDirectional) {
    ZtErrorSet(ZT_ERR_LIGHT_TYPE);
    return nullptr;
  }
  zt_matrix_set_position(&light->matrix, x, y, z);
  changed(light);
  return light;
}

ZtVector* ZtLightGetPosition(ZtLight* light, ZtVector* out) {
  if (null_light(light)) return nullptr;
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (light->type == kZtLightDirectional) {
    ZtErrorSet(ZT_ERR_LIGHT_TYPE);
    return nullptr;
  }
  return zt_matrix_get_position(&light->matrix, out);
}

ZtLight* ZtLightSetDirection(ZtLight* light, float x, float y, float z) {
  if (null_light(light)) return nullptr;
  if (light->type == kZtLightPoint) {
    ZtErrorSet(ZT_ERR_LIGHT_TYPE);
    return nullptr;
  }
  if (!zt_matrix_set_at(&light->matrix, x, y, z)) return nullptr;  // zero: error 32
  changed(light);
  return light;
}

ZtVector* ZtLightGetDirection(ZtLight* light, ZtVector* out) {
  if (null_light(light)) return nullptr;
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (light->type == kZtLightPoint) {
    ZtErrorSet(ZT_ERR_LIGHT_TYPE);
    return nullptr;
  }
  return zt_matrix_get_at(&light->matrix, out);
}

ZtLight* ZtLightSetConeAngle(ZtLight* light, float degrees) {
  if (null_light(light)) return nullptr;
  if (light->type != kZtLightSpot) return nullptr;
  light->coneCosine = zt_cos_degrees(degrees);
  changed(light);
  return light;
}

float ZtLightGetConeAngle(ZtLight* light) {
  if (null_light(light)) return 0.0f;
  switch (light->type) {
    case kZtLightSpot:
      return std::acos(light->coneCosine) * 57.29578f;
    case kZtLightPoint:
      return 180.0f;
    default:
      return 0.0f;
  }
}

ZtLight* ZtLightTransform(ZtLight* light, const ZtMatrix* m, int32_t op) {
  if (null_light(light)) return nullptr;
  if (!m) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (!zt_matrix_combine_orthonormal(&light->matrix, m, op)) return nullptr;
  changed(light);
  return light;
}

ZtMatrix* ZtLightGetMatrix(ZtLight* light) {
  if (null_light(light)) return nullptr;
  return &light->matrix;
}

ZtMatrix* ZtLightGetMatrixCopy(ZtLight* light, ZtMatrix* out) {
  if (null_light(light)) return nullptr;
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_matrix_copy(&light->matrix, out);
  return &light->matrix;
}

ZtLight* ZtLightSetUserData(ZtLight* light, ZtUserData data) {
  if (null_light(light)) return nullptr;
  light->userData = data;
  return light;
}

ZtUserData ZtLightGetUserData(ZtLight* light) {
  if (null_light(light)) return 0;
  return light->userData;
}

// Ambient colour.

int32_t ZtAmbientLightSet(const ZtColor* colour) {
  if (!colour) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  zt_globals->ambientRed = zt_round_sat(unit_clamp(colour->red) * 65536.0);
  zt_globals->ambientGreen = zt_round_sat(unit_clamp(colour->green) * 65536.0);
  zt_globals->ambientBlue = zt_round_sat(unit_clamp(colour->blue) * 65536.0);
  // An opened device has its open operation cleared and its close set; it
  // rebuilds whatever depends on the ambient colour (shade tables).
  ZtDevice& device = zt_globals->device;
  if (!device.deviceOpen && device.deviceClose && device.paletteSet) device.paletteSet(0, 0, nullptr);
  return 1;
}

int32_t ZtAmbientLightGet(ZtColor* out) {
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  constexpr float kUnfix = 1.0f / 65536.0f;
  out->red = static_cast<float>(zt_globals->ambientRed) * kUnfix;
  out->green = static_cast<float>(zt_globals->ambientGreen) * kUnfix;
  out->blue = static_cast<float>(zt_globals->ambientBlue) * kUnfix;
  return 1;
}

// Relighting.

int32_t zt_clump_relight(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // The count is 8 bits wide: an interval of 255 or more (the never value)
  // relights only when forced.
  clump->framesSinceLight = static_cast<uint8_t>(clump->framesSinceLight + 1);
  if (!clump->relightNow && clump->framesSinceLight <= clump->lightingInterval) return 0;

  zt_light_set_active(zt_clump_scene_lights(clump), zt_clump_scene_light_stamp(clump));
  ZtScene* scene = ZtClumpGetScene(clump);
  int32_t cueMode = scene ? scene->depthCueMode : kZtOff;
  float cueStart = scene ? scene->depthCueStart : 1.0f;

  int32_t lit = 0;
  // Without depth cueing a clump that has not moved and whose scene's lights
  // have not changed keeps its shades.
  if (cueMode == kZtOn || clump->worldMatrix.changed || g_active_stamp != clump->lightStamp) {
    if (clump->worldMatrix.changed) {
      zt_matrix_inverse(&clump->worldMatrix, &clump->inverseWorldMatrix);
      clump->worldMatrix.changed = 0;
    }
    zt_lights_to_object_space(&clump->inverseWorldMatrix);
    bool eight = zt_globals->device.depth == 8;
    if ((clump->lightSampling & kZtLightFacet) && clump->drawPolygons) {
      auto* const* polygons = reinterpret_cast<ZtPolygon* const*>(clump->drawPolygons->entries);
      if (eight)
        zt_light_facets_8(polygons, clump->drawPolygons->count, cueMode, cueStart);
      else
        zt_light_facets_rgb(polygons, clump->drawPolygons->count, cueMode, cueStart);
    }
    if (clump->lightSampling & kZtLightVertex) {
      if (eight)
        zt_light_vertices_8(clump, cueMode, cueStart);
      else
        zt_light_vertices_rgb(clump, cueMode, cueStart);
    }
    clump->lightStamp = g_active_stamp;
    lit = 1;
  }
  clump->framesSinceLight = 0;
  clump->relightNow = 0;
  return lit;
}

void zt_light_set_active(ZtLight* lights, int32_t stamp) {
  g_active = lights;
  g_active_stamp = stamp;
}

ZtLight* zt_light_active_list() { return g_active; }

int32_t zt_light_active_stamp() { return g_active_stamp; }

void zt_lights_to_object_space(const ZtMatrix* inverseWorld) {
  const ZtMatrix& m = *inverseWorld;
  // Length of the first row: the scale of world lengths into object space.
  float rowSquared = m.right[0] * m.right[0] + m.right[1] * m.right[1] + m.right[2] * m.right[2];
  float scale = zt_fast_sqrt(&rowSquared);
  for (ZtLight* light = g_active; light; light = light->next) {
    if (light->type == kZtLightDirectional || light->type == kZtLightSpot) {
      // Toward the light: the reverse of the direction it shines in.
      float x = -light->matrix.at[0];
      float y = -light->matrix.at[1];
      float z = -light->matrix.at[2];
      ZtVector d = {x * m.right[0] + y * m.up[0] + z * m.at[0],
                    x * m.right[1] + y * m.up[1] + z * m.at[1],
                    x * m.right[2] + y * m.up[2] + z * m.at[2]};
      ZtVectorNormalize(&light->objectDirection, &d);
    }
    if (light->type == kZtLightPoint || light->type == kZtLightSpot) {
      float x = light->matrix.pos[0];
      float y = light->matrix.pos[1];
      float z = light->matrix.pos[2];
      light->objectPosition = {x * m.right[0] + y * m.up[0] + z * m.at[0] + m.pos[0],
                               x * m.right[1] + y * m.up[1] + z * m.at[1] + m.pos[1],
                               x * m.right[2] + y * m.up[2] + z * m.at[2] + m.pos[2]};
      light->objectRadius = light->radius * scale;
      light->objectRadiusSquared = light->objectRadius * light->objectRadius;
      light->cutoffSquared = light->objectRadiusSquared * kCutoffScale;
    }
  }
}

void zt_light_facets_8(ZtPolygon* const* polygons, int32_t count, int32_t depthCueMode,
                       float depthCueStart) {
  light_facets<false>(polygons, count, depthCueMode, depthCueStart);
}

void zt_light_facets_rgb(ZtPolygon* const* polygons, int32_t count, int32_t depthCueMode,
                         float depthCueStart) {
  light_facets<true>(polygons, count, depthCueMode, depthCueStart);
}

void zt_light_vertices_8(ZtClump* clump, int32_t depthCueMode, float depthCueStart) {
  light_vertices<false>(clump, depthCueMode, depthCueStart);
}

void zt_light_vertices_rgb(ZtClump* clump, int32_t depthCueMode, float depthCueStart) {
  light_vertices<true>(clump, depthCueMode, depthCueStart);
}

int32_t zt_light_shade_value(float sum) {
  if (sum >= 31.0f) return kZtShadeMax;
  // Sums are never negative with reflectances and colours in range; a
  // negative or NaN sum (out-of-range reflectances from a file) is dark.
  if (!(sum > 0.0f)) return 0;
  return static_cast<int32_t>(std::nearbyint(sum * 65536.0f));
}

const float* zt_light_highlight_table() { return g_highlight; }
