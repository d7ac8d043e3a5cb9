// Materials and the material stack.

#include "zt/core/material.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

// Allocates reference-counted surface materials from a pool, edits them through checked setters,
// and keeps a stack of them whose top is the current material. Each material lists the polygons
// that use it. A setter that alters the reflectances or the render type walks that list, so that
// the clumps behind it refresh their vertex data, material summary or lighting later. The packed
// `renderType` word joins geometry sampling, light sampling, translucency and texturing, and is
// rebuilt from the old word whenever one of them changes. zt_material_open must succeed before a
// material can be created, because creation and release both go through the pool.
ZtFreeList* g_pool = nullptr;

// The material stack: `g_slots[0..g_capacity)`, the current material at
// g_slots[g_top]. Slots above the top may keep a popped material for reuse;
// every other slot is null.
ZtMaterial** g_slots = nullptr;
int32_t g_capacity = 0;
int32_t g_top = 0;

// Only the starting size: a push that runs out grows the array by half, so 32 slots become 48,
// then 72.
constexpr int32_t kStackInitialSlots = 32;

// Sets the error and yields null in one step, for functions that return a pointer; null_error
// serves the getters that return a number.
ZtMaterial* null_argument() {
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return nullptr;
}

void null_error() { ZtErrorSet(ZT_ERR_NULL_ARGUMENT); }

// The result is in the open device's own pixel format, so a stored colour has meaning only for the
// device that made it. With no conversion hook the pixel is 0.
uint32_t device_colour(int32_t r, int32_t g, int32_t b) {
  auto fn = zt_globals->device.colourToPixel;
  return fn ? fn(r, g, b) : 0;
}

// A float channel as a 16-bit value. Values just below 1.0 round to 0x10000,
// which does not fit the channel: they are held at 0xFFFF like 1.0 itself.
int32_t channel_quantise(float c) {
  if (!(c >= 0.0f)) return 0;  // negative or NaN
  if (c >= 1.0f) return 0xFFFF;
  // For example 0.5 gives 32768, while 0.999999 gives 65535.93, which rounds to 65536 and is then
  // held at 65535.
  auto v = static_cast<int32_t>(std::nearbyint(c * 65536.0f));
  return v > 0xFFFF ? 0xFFFF : v;
}

float reflectance_clamp(float x) {
  if (!(x >= 0.0f)) return 0.0f;  // negative or NaN
  if (x >= 1.0f) return 1.0f;
  return x;
}

// Touches appearance only. The polygon list, user value and reference count are left alone, so
// this serves both a new material, whose creator fills those in, and the reset of one already in
// use.
void set_defaults(ZtMaterial* m) {
  m->renderType = kZtRenderTypeDefault;
  m->opacity = 255;
  m->colour = device_colour(0, 0, 0);
  m->ambient = 0.0f;
  m->diffuse = 0.0f;
  m->specular = 0.0f;
  m->modes = kZtTextureModeLit;
  m->texture = nullptr;
}

// The render type for geometry sampling g and light bit b, followed by the
// render-type notice to the material's polygons.
ZtMaterial* render_type_set(ZtMaterial* m, int32_t g, uint32_t b) {
  uint32_t type;
  switch (g) {
    case kZtGeometryPoints: type = b; break;
    case kZtGeometryWireframe: type = 4 + b; break;
    case kZtGeometryOutline: type = 8 + b; break;
    case kZtGeometrySolid:
      // Solid types are 12..15 untextured and 20..23 textured: bit 0 is the light bit and bit 1
      // marks translucency. Opaque, untextured and facet lit gives 12; translucent, textured and
      // vertex lit gives 1 + 2 + 20 = 23. Points, wireframe and outline ignore opacity and
      // texture.
      type = b + (m->opacity < 255 ? 2u : 0u) + (m->texture ? 20u : 12u);
      break;
    default:
      ZtErrorSet(ZT_ERR_GEOMETRY_SAMPLING);
      return nullptr;
  }
  // Stored only after the switch has accepted the sampling, so a refused value leaves the material
  // and its clumps as they were.
  m->renderType = type;
  zt_material_for_polygons(m, zt_material_polygon_changed);
  return m;
}

// Takes geometry sampling and the light bit from the current type, so only the opacity and texture
// parts can come out different. Call it after those fields have been stored.
ZtMaterial* render_type_recompute(ZtMaterial* m) {
  return render_type_set(m, ZtMaterialGetGeometrySampling(m), m->renderType & 1u);
}

bool texture_modes_refused(int32_t modes) {
  // The unsigned cast turns a negative argument into a very large number, so it is refused too.
  if (static_cast<uint32_t>(modes) > kZtTextureModesMask) {
    ZtErrorSet(ZT_ERR_TEXTURE_MODES);
    return true;
  }
  return false;
}

// Texture modes and material modes share the one `modes` byte. Each family has its own check, so a
// caller cannot change a bit of the other family through the wrong setter.
bool material_modes_refused(int32_t modes) {
  if ((static_cast<uint32_t>(modes) & ~static_cast<uint32_t>(kZtMaterialModeDouble)) != 0) {
    ZtErrorSet(ZT_ERR_MATERIAL_MODES);
    return true;
  }
  return false;
}

// Releases every material held by a stack slot and clears the slots. All
// slots are visited: a pop may clear a slot below one that still keeps a
// material for reuse.
void stack_release_all() {
  // ZtMaterialDestroy gives up only the slot's own reference, so a material with other references
  // outlives the stack.
  for (int32_t i = 0; i < g_capacity; ++i) {
    if (g_slots[i]) {
      ZtMaterialDestroy(g_slots[i]);
      g_slots[i] = nullptr;
    }
  }
}

}  // namespace

int32_t zt_material_open() {
  // The pool comes first because the bottom material made below is allocated from it. A failure
  // further down leaves the pool in place; zt_material_close tests the pool and the stack
  // separately and so can clear up a partial open.
  g_pool = ZtFreeListCreate("materiallist", static_cast<int32_t>(sizeof(ZtMaterial)));
  if (!g_pool) return 0;
  // calloc supplies the null slots that the push relies on to tell an empty slot from a reusable
  // material.
  g_slots = static_cast<ZtMaterial**>(std::calloc(kStackInitialSlots, sizeof(ZtMaterial*)));
  if (!g_slots) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kStackInitialSlots * sizeof(ZtMaterial*)));
    return 0;
  }
  g_capacity = kStackInitialSlots;
  g_top = 0;
  g_slots[0] = ZtMaterialCreate();
  if (!g_slots[0]) {
    std::free(g_slots);
    g_slots = nullptr;
    g_capacity = 0;
    return 0;
  }
  return 1;
}

// The stack is released before the pool because ZtMaterialDestroy hands blocks back to the pool.
// The statics are reset so that later stack calls and creations are refused.
int32_t zt_material_close() {
  if (g_slots) {
    stack_release_all();
    std::free(g_slots);
  }
  g_slots = nullptr;
  g_capacity = 0;
  g_top = 0;
  if (g_pool) ZtFreeListDestroy(g_pool);
  g_pool = nullptr;
  return 1;
}

ZtMaterial* ZtMaterialCreate() {
  if (!g_pool) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  auto* m = static_cast<ZtMaterial*>(ZtFreeListAlloc(g_pool));
  if (!m) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtMaterial)));
    return nullptr;
  }
  m->polygons = ZtPointerArrayCreate(0);
  if (!m->polygons) {
    // The block returns to the pool here because no caller has seen it yet.
    ZtFreeListFree(g_pool, m);
    return nullptr;
  }
  set_defaults(m);
  m->userValue = 0;
  // This first reference belongs to the caller, who gives it up with ZtMaterialDestroy.
  m->refCount = 1;
  return m;
}

ZtMaterial* zt_material_reset(ZtMaterial* material) {
  if (!material) return null_argument();
  set_defaults(material);
  return material;
}

// Copies what affects drawing, but not the user value, reference count or polygon list, so the
// destination keeps its identity and its users.
ZtMaterial* ZtMaterialCopy(ZtMaterial* source, ZtMaterial* destination) {
  if (!source || !destination) return null_argument();
  if (source == destination) return destination;
  destination->renderType = source->renderType;
  destination->opacity = source->opacity;
  destination->colour = source->colour;
  destination->ambient = source->ambient;
  destination->diffuse = source->diffuse;
  destination->specular = source->specular;
  destination->modes = source->modes;
  destination->texture = source->texture;
  // Two notices are needed: the first refreshes the reflectance data of the vertices, the second
  // marks the material summaries stale because the render type may differ.
  zt_material_for_polygons(destination, zt_material_polygon_surface);
  zt_material_for_polygons(destination, zt_material_polygon_changed);
  return destination;
}

// The copy starts with one reference, an empty polygon list and user value 0, whatever the source
// has.
ZtMaterial* ZtMaterialDuplicate(ZtMaterial* material) {
  if (!material) return null_argument();
  ZtMaterial* copy = ZtMaterialCreate();
  if (!copy) return nullptr;
  return ZtMaterialCopy(material, copy);
}

// Drops one reference and returns 1 whether or not the material was freed. Only the last release
// frees the polygon list and the block, so a caller must not use the pointer afterwards unless it
// holds another reference.
int32_t ZtMaterialDestroy(ZtMaterial* material) {
  if (!material) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (--material->refCount <= 0) {
    zt_ptrarray_destroy(material->polygons);
    material->polygons = nullptr;
    ZtFreeListFree(g_pool, material);
  }
  return 1;
}

// Each added reference needs its own ZtMaterialDestroy.
ZtMaterial* zt_material_add_ref(ZtMaterial* material) {
  if (!material) return null_argument();
  ++material->refCount;
  return material;
}

// The colour is converted to a device pixel at once and the floats are not kept. No polygon notice
// is sent, since neither the render type nor the reflectances change.
ZtMaterial* ZtMaterialSetColor(ZtMaterial* material, float r, float g, float b) {
  if (!material) return null_argument();
  material->colour = device_colour(channel_quantise(r), channel_quantise(g), channel_quantise(b));
  return material;
}

ZtMaterial* ZtMaterialSetColorStruct(ZtMaterial* material, const ZtColor* colour) {
  if (!colour) return null_argument();
  return ZtMaterialSetColor(material, colour->red, colour->green, colour->blue);
}

ZtColor* ZtMaterialGetColor(ZtMaterial* material, ZtColor* out) {
  if (!material || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t rgb[3] = {0, 0, 0};
  if (auto fn = zt_globals->device.pixelToColour) fn(material->colour, rgb);
  // Dividing by 65536 means that a full channel of 0xFFFF reads back as about 0.99998, not 1.0.
  // Precision lost in the device pixel is not recovered either.
  out->red = static_cast<float>(rgb[0]) / 65536.0f;
  out->green = static_cast<float>(rgb[1]) / 65536.0f;
  out->blue = static_cast<float>(rgb[2]) / 65536.0f;
  return out;
}

// The three single setters come through here with the other two values unchanged, so clamping and
// the vertex refresh happen in one place. The render type does not depend on reflectances and is
// not rebuilt.
ZtMaterial* ZtMaterialSetSurface(ZtMaterial* material, float ambient, float diffuse,
                                 float specular) {
  if (!material) return null_argument();
  material->ambient = reflectance_clamp(ambient);
  material->diffuse = reflectance_clamp(diffuse);
  material->specular = reflectance_clamp(specular);
  zt_material_for_polygons(material, zt_material_polygon_surface);
  return material;
}

ZtMaterial* ZtMaterialSetAmbient(ZtMaterial* material, float ambient) {
  if (!material) return null_argument();
  return ZtMaterialSetSurface(material, ambient, material->diffuse, material->specular);
}

ZtMaterial* ZtMaterialSetDiffuse(ZtMaterial* material, float diffuse) {
  if (!material) return null_argument();
  return ZtMaterialSetSurface(material, material->ambient, diffuse, material->specular);
}

ZtMaterial* ZtMaterialSetSpecular(ZtMaterial* material, float specular) {
  if (!material) return null_argument();
  return ZtMaterialSetSurface(material, material->ambient, material->diffuse, specular);
}

float ZtMaterialGetAmbient(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0.0f;
  }
  return material->ambient;
}

float ZtMaterialGetDiffuse(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0.0f;
  }
  return material->diffuse;
}

float ZtMaterialGetSpecular(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0.0f;
  }
  return material->specular;
}

ZtMaterial* ZtMaterialSetOpacity(ZtMaterial* material, float opacity) {
  if (!material) return null_argument();
  if (!(opacity >= 0.0f)) {  // negative or NaN
    material->opacity = 0;
  } else if (opacity >= 1.0f) {
    material->opacity = 255;
  } else {
    // Held below 0x10000 so that values just below 1.0 give 252, not 0.
    auto v = static_cast<int32_t>(std::nearbyint(opacity * 65536.0f));
    if (v > 0xFFFF) v = 0xFFFF;
    // Keeps the top six bits, so partial opacity moves in steps of 4 up to 252, and 255 is left to
    // mean fully opaque. For example 0.7 gives 45875, then 179, then 176, which reads back as
    // 0.6875.
    material->opacity = static_cast<uint8_t>((v >> 8) & 0xFC);
  }
  // A solid material changes type when its opacity crosses between 255 and anything lower, so the
  // type is rebuilt after the store.
  return render_type_recompute(material);
}

float ZtMaterialGetOpacity(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0.0f;
  }
  // 255 is a marker for opaque, not a fraction; dividing it by 256 would give slightly less than
  // 1.0.
  if (material->opacity == 255) return 1.0f;
  return static_cast<float>(material->opacity) / 256.0f;
}

ZtMaterial* ZtMaterialSetTexture(ZtMaterial* material, ZtTexture* texture) {
  if (!material) return null_argument();
  // Refused before anything is stored, so the previous texture stays in force. Null is accepted
  // and removes the texture.
  if (texture && !texture->raster) {
    ZtErrorSet(ZT_ERR_NO_RASTER);
    return nullptr;
  }
  if (material->texture && texture) {
    // One texture for another: the render type stays.
    material->texture = texture;
    return material;
  }
  material->texture = texture;
  // Gaining or losing a texture moves a solid material between the two ranges, for example from 12
  // to 20.
  return render_type_recompute(material);
}

ZtTexture* ZtMaterialGetTexture(ZtMaterial* material) {
  if (!material) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return material->texture;
}

ZtMaterial* ZtMaterialSetGeometrySampling(ZtMaterial* material, int32_t sampling) {
  if (!material) return null_argument();
  return render_type_set(material, sampling, material->renderType & 1u);
}

int32_t ZtMaterialGetGeometrySampling(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0;
  }
  // Reverses the ranges written by render_type_set: 0..3 points, 4..7 wireframe, 8..11 outline,
  // and the rest below 64 solid.
  uint32_t t = material->renderType;
  if (t >= 64) {
    ZtErrorSet(ZT_ERR_UNKNOWN_MODE);
    return 0;
  }
  if (t < 4) return kZtGeometryPoints;
  if (t < 8) return kZtGeometryWireframe;
  if (t < 12) return kZtGeometryOutline;
  return kZtGeometrySolid;
}

ZtMaterial* ZtMaterialSetLightSampling(ZtMaterial* material, int32_t sampling) {
  if (!material) return null_argument();
  if (sampling != kZtLightFacet && sampling != kZtLightVertex) {
    ZtErrorSet(ZT_ERR_LIGHT_SAMPLING);
    return nullptr;
  }
  // Subtracting 1 turns the sampling constant into the light bit: 0 for facet, 1 for vertex. The
  // geometry sampling is read back so that it survives the change.
  return render_type_set(material, ZtMaterialGetGeometrySampling(material),
                         static_cast<uint32_t>(sampling - 1));
}

int32_t ZtMaterialGetLightSampling(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0;
  }
  return (material->renderType & 1u) ? kZtLightVertex : kZtLightFacet;
}

ZtMaterial* ZtMaterialSetTextureModes(ZtMaterial* material, int32_t modes) {
  // The modes are checked before the material, so a bad mode with a null material reports the mode
  // error.
  if (texture_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  // Replaces only the bits under the texture mask; the material modes in the same byte are kept.
  material->modes = static_cast<uint8_t>((material->modes & ~kZtTextureModesMask) |
                                         static_cast<uint8_t>(modes));
  return material;
}

ZtMaterial* ZtMaterialAddTextureModes(ZtMaterial* material, int32_t modes) {
  if (texture_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  // Only the texture bits are passed on, since the setter refuses a value with bits outside its
  // mask. Adding a mode already set changes nothing.
  return ZtMaterialSetTextureModes(material, (material->modes & kZtTextureModesMask) | modes);
}

ZtMaterial* ZtMaterialRemoveTextureModes(ZtMaterial* material, int32_t modes) {
  if (texture_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  return ZtMaterialSetTextureModes(material, (material->modes & kZtTextureModesMask) & ~modes);
}

int32_t ZtMaterialGetTextureModes(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0;
  }
  return material->modes & kZtTextureModesMask;
}

ZtMaterial* ZtMaterialSetMaterialModes(ZtMaterial* material, int32_t modes) {
  if (material_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  // The mirror of ZtMaterialSetTextureModes: the double bit is replaced and the texture modes are
  // kept.
  material->modes = static_cast<uint8_t>((material->modes & ~kZtMaterialModeDouble) |
                                         static_cast<uint8_t>(modes));
  return material;
}

ZtMaterial* ZtMaterialAddMaterialModes(ZtMaterial* material, int32_t modes) {
  if (material_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  return ZtMaterialSetMaterialModes(material, (material->modes & kZtMaterialModeDouble) | modes);
}

ZtMaterial* ZtMaterialRemoveMaterialModes(ZtMaterial* material, int32_t modes) {
  if (material_modes_refused(modes)) return nullptr;
  if (!material) return null_argument();
  return ZtMaterialSetMaterialModes(material, (material->modes & kZtMaterialModeDouble) & ~modes);
}

int32_t ZtMaterialGetMaterialModes(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0;
  }
  return material->modes & kZtMaterialModeDouble;
}

ZtMaterial* ZtMaterialSetUserValue(ZtMaterial* material, ZtUserData value) {
  if (!material) return null_argument();
  material->userValue = value;
  return material;
}

ZtUserData ZtMaterialGetUserValue(ZtMaterial* material) {
  if (!material) {
    null_error();
    return 0;
  }
  return material->userValue;
}

// Appends without looking for duplicates and without taking a reference; the count is the caller's
// business. Returns 0 with the list unchanged when it cannot grow.
int32_t zt_material_list_add(ZtMaterial* material, ZtPolygon* polygon) {
  ZtPointerArray* list = material->polygons;
  if (list->count >= list->capacity) {
    // Grown into a new block first, so a refusal leaves the list whole.
    int32_t capacity = list->capacity + (list->capacity + 1) / 4;
    ZtPointerArray* grown = ZtPointerArrayCreate(capacity);
    if (!grown) return 0;
    grown->count = list->count;
    std::memcpy(grown->entries, list->entries, static_cast<size_t>(list->count) * sizeof(void*));
    zt_ptrarray_destroy(list);
    // Both pointers must move to the new block: the material's for later calls, the local one for
    // the append below.
    material->polygons = list = grown;
  }
  list->entries[list->count++] = polygon;
  return 1;
}

void zt_material_list_remove(ZtMaterial* material, ZtPolygon* polygon) {
  zt_ptrarray_remove_fast(material->polygons, polygon);
}

// A null material, or one without a list, is passed over without an error.
void zt_material_for_polygons(ZtMaterial* material, void (*fn)(ZtPolygon*)) {
  if (!material || !material->polygons) return;
  // The notices never change the list; the count is read again each time in
  // case a callback does.
  for (int32_t i = 0; i < material->polygons->count; ++i) {
    fn(static_cast<ZtPolygon*>(material->polygons->entries[i]));
  }
}

void zt_material_polygon_surface(ZtPolygon* polygon) {
  // An unattached polygon's vertex pointers may refer to an array that has
  // since grown; only attached polygons are kept re-pointed.
  ZtClump* clump = polygon->clump;
  if (!clump) return;
  // Clearing the stamp asks for new lighting at the clump's next relight check, since the shades
  // were computed from the old reflectances.
  clump->lightStamp = 0;
  // A vertex shared by several polygons of the list is refreshed once for each of them.
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    zt_vertex_surface_update(polygon->vertices[i]);
  }
}

// Only sets marks, so many changes between two renders cost little; zt_clump_material_summary does
// the work later and clears `summaryStale`.
void zt_material_polygon_changed(ZtPolygon* polygon) {
  ZtClump* clump = polygon->clump;
  if (!clump) return;
  clump->summaryStale = 1;
  clump->lightStamp = 0;
}

ZtClump* zt_clump_material_summary(ZtClump* clump) {
  if (!clump) {
    null_error();
    return nullptr;
  }
  clump->uniformMaterial = 1;
  clump->summaryStale = 0;
  ZtPointerArray* drawn = clump->drawPolygons;
  if (!drawn || drawn->count == 0) {
    // A clump with nothing to draw counts as uniform, with type and samplings 0.
    clump->uniformType = 0;
    clump->lightSampling = 0;
    clump->geometrySampling = 0;
    return clump;
  }
  ZtMaterial* first = static_cast<ZtPolygon*>(drawn->entries[0])->material;
  uint32_t type = first->renderType;
  int32_t lightSampling = ZtMaterialGetLightSampling(first);
  for (int32_t i = 1; i < drawn->count; ++i) {
    ZtMaterial* m = static_cast<ZtPolygon*>(drawn->entries[i])->material;
    // Compares render types, not material pointers, so different materials of one type still count
    // as uniform. Equal types share the same light bit, so the sampling needs merging only when
    // they differ.
    if (m->renderType != type) {
      clump->uniformMaterial = 0;
      // The samplings combine as bits: facet (1) and vertex (2) together give 3, which tells that
      // both kinds of lighting are needed.
      lightSampling |= ZtMaterialGetLightSampling(m);
    }
  }
  clump->lightSampling = lightSampling;
  // For a mixed clump these two fields keep their earlier values, so read them only when
  // `uniformMaterial` is 1.
  if (clump->uniformMaterial) {
    clump->uniformType = static_cast<int32_t>(type);
    clump->geometrySampling = ZtMaterialGetGeometrySampling(first);
  }
  return clump;
}

// The pointer is lent: no reference is added, so a caller that keeps it needs zt_material_add_ref.
ZtMaterial* ZtMaterialStackTop() { return g_slots ? g_slots[g_top] : nullptr; }

// This is the index of the top, so a stack holding only its bottom material has depth 0.
int32_t zt_material_stack_depth() { return g_top; }

int32_t zt_material_stack_capacity() { return g_capacity; }

// The new top starts as a copy of the old one. `g_top` moves only at the end, so a failed push
// leaves the current material in place.
ZtMaterial* ZtMaterialStackPush() {
  if (!g_slots) return null_argument();
  int32_t top = g_top + 1;
  if (top >= g_capacity) {
    // Grows by half; at least one slot, so a stack trimmed to one slot can
    // still grow.
    int32_t more = g_capacity / 2 > 0 ? g_capacity / 2 : 1;
    int32_t capacity = g_capacity + more;
    // The result goes into a separate pointer because a failed realloc leaves the old array
    // allocated and still in use.
    auto* slots = static_cast<ZtMaterial**>(
        std::realloc(g_slots, static_cast<size_t>(capacity) * sizeof(ZtMaterial*)));
    if (!slots) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(capacity * sizeof(ZtMaterial*)));
      return nullptr;
    }
    // realloc does not clear the added part, and a stray value there would be taken for a reusable
    // material.
    std::memset(slots + g_capacity, 0, static_cast<size_t>(more) * sizeof(ZtMaterial*));
    g_slots = slots;
    g_capacity = capacity;
  }
  if (g_slots[top]) {
    // A material left here by a pop had no reference but the slot's, so overwriting it saves an
    // allocation.
    ZtMaterialCopy(g_slots[top - 1], g_slots[top]);
  } else {
    ZtMaterial* copy = ZtMaterialDuplicate(g_slots[top - 1]);
    if (!copy) return nullptr;
    g_slots[top] = copy;
  }
  g_top = top;
  return g_slots[top];
}

ZtMaterial* ZtMaterialStackPop() {
  if (!g_slots) return null_argument();
  // The bottom material is never removed, so there is a current material however often this is
  // called.
  if (g_top == 0) return g_slots[0];
  ZtMaterial* top = g_slots[g_top];
  if (top && top->refCount > 1) {
    // Polygons use it: they keep it; the slot gets a fresh copy next time.
    ZtMaterialDestroy(top);
    g_slots[g_top] = nullptr;
  }
  // A material nobody else uses stays in its slot as a spare for the next push.
  --g_top;
  return g_slots[g_top];
}

// Call this before editing the current material when the polygons that already use it must keep
// their look. With a single reference nothing is copied and the same pointer comes back.
ZtMaterial* ZtMaterialStackMakePrivate() {
  if (!g_slots) return null_argument();
  ZtMaterial* current = g_slots[g_top];
  if (current->refCount > 1) {
    // The duplicate's creation reference becomes the slot's.
    ZtMaterial* copy = ZtMaterialDuplicate(current);
    if (!copy) return nullptr;
    // The copy is in the slot before the old reference is dropped, and a failed duplicate returns
    // earlier with the slot unchanged.
    g_slots[g_top] = copy;
    ZtMaterialDestroy(current);
  }
  return g_slots[g_top];
}

int32_t zt_material_stack_reset() {
  if (!g_slots) return 0;
  // Spares above the top go too, but the array keeps its capacity.
  stack_release_all();
  g_top = 0;
  g_slots[0] = ZtMaterialCreate();
  return g_slots[0] ? 1 : 0;
}

int32_t zt_material_stack_trim() {
  if (!g_slots) return 0;
  // The spares must be released before the array shrinks, or their references would be lost with
  // the slots.
  for (int32_t i = g_top + 1; i < g_capacity; ++i) {
    if (g_slots[i]) {
      ZtMaterialDestroy(g_slots[i]);
      g_slots[i] = nullptr;
    }
  }
  // Leaves no free slot, so the next push has to grow: with the top at 3 the capacity becomes 4,
  // and a push makes it 6.
  int32_t capacity = g_top + 1;
  auto* slots = static_cast<ZtMaterial**>(
      std::realloc(g_slots, static_cast<size_t>(capacity) * sizeof(ZtMaterial*)));
  // If the shrink fails, the old array and capacity still match and the emptied slots are null, so
  // the stack remains usable.
  if (!slots) return 0;
  g_slots = slots;
  g_capacity = capacity;
  return 1;
}
