// Materials: shared, reference-counted surface descriptions.
//
// A material's render type picks the device renderer slot (0..63) that draws
// its polygons. Materials are shared by reference count and copied on write:
// a change made through a polygon first gives that polygon a private copy, so
// the other polygons keep their look (see polygon.h).
//
// Render type = geometry base + light bit + translucency bit:
//   0, 1 points; 4, 5 wireframe; 8, 9 outline; 12, 13 solid opaque;
//   14, 15 solid translucent; 20, 21 textured opaque; 22, 23 textured
//   translucent. The light bit (1) is vertex lighting, clear for facet
//   lighting; translucency (2) and texturing apply to solid geometry only.
//
// The material stack holds the current material that new polygons, the model
// builder and immediate-mode drawing take. It is library-wide state.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtClump;
struct ZtColor;
struct ZtPointerArray;
struct ZtPolygon;
struct ZtTexture;

// Texture mode bits (`modes` bits 0..2) and the material mode bit (bit 3).
constexpr uint8_t kZtTextureModeLit = 1;
constexpr uint8_t kZtTextureModeForeshorten = 2;
constexpr uint8_t kZtTextureModeFilter = 4;
constexpr uint8_t kZtTextureModesMask = 7;
constexpr uint8_t kZtMaterialModeDouble = 8;

// Geometry sampling values (1 points, 2 wireframe, 3 outline, 4 solid) and
// light sampling values (1 facet, 2 vertex).
constexpr int32_t kZtGeometryPoints = 1;
constexpr int32_t kZtGeometryWireframe = 2;
constexpr int32_t kZtGeometryOutline = 3;
constexpr int32_t kZtGeometrySolid = 4;
constexpr int32_t kZtLightFacet = 1;
constexpr int32_t kZtLightVertex = 2;

// The render type of a fresh material: solid, opaque, untextured, facet lit.
constexpr uint32_t kZtRenderTypeDefault = 12;

struct ZtMaterial {
  uint32_t renderType;       // renderer slot index 0..63
  uint8_t opacity;           // 255 opaque; otherwise a multiple of 4 below 255
  uint32_t colour;           // device colour value of a 16-bit-per-channel RGB
  float ambient;             // reflectances, each 0..1
  float diffuse;
  float specular;
  uint8_t modes;             // bits 0..2 texture modes, bit 3 double-sided
  ZtTexture* texture;        // null when untextured
  ZtUserData userValue;      // application value, 0 at creation, never copied
  ZtPointerArray* polygons;  // the user polygons using it (pieces not listed)
  int32_t refCount;          // one per polygon or piece, stack slot or other holder
};

int32_t zt_material_open();
int32_t zt_material_close();

ZtMaterial* ZtMaterialCreate();
ZtMaterial* zt_material_reset(ZtMaterial* material);
ZtMaterial* ZtMaterialCopy(ZtMaterial* source, ZtMaterial* destination);
ZtMaterial* ZtMaterialDuplicate(ZtMaterial* material);
int32_t ZtMaterialDestroy(ZtMaterial* material);
// Adds one reference (a holder other than a polygon or the stack, such as a
// reader's material list); returns the material. A null material is error 1.
ZtMaterial* zt_material_add_ref(ZtMaterial* material);

ZtMaterial* ZtMaterialSetColor(ZtMaterial* material, float r, float g, float b);
ZtMaterial* ZtMaterialSetColorStruct(ZtMaterial* material, const ZtColor* colour);
ZtColor* ZtMaterialGetColor(ZtMaterial* material, ZtColor* out);

ZtMaterial* ZtMaterialSetSurface(ZtMaterial* material, float ambient, float diffuse,
                                 float specular);
ZtMaterial* ZtMaterialSetAmbient(ZtMaterial* material, float ambient);
ZtMaterial* ZtMaterialSetDiffuse(ZtMaterial* material, float diffuse);
ZtMaterial* ZtMaterialSetSpecular(ZtMaterial* material, float specular);
float ZtMaterialGetAmbient(ZtMaterial* material);
float ZtMaterialGetDiffuse(ZtMaterial* material);
float ZtMaterialGetSpecular(ZtMaterial* material);

ZtMaterial* ZtMaterialSetOpacity(ZtMaterial* material, float opacity);
float ZtMaterialGetOpacity(ZtMaterial* material);

ZtMaterial* ZtMaterialSetTexture(ZtMaterial* material, ZtTexture* texture);
ZtTexture* ZtMaterialGetTexture(ZtMaterial* material);

ZtMaterial* ZtMaterialSetGeometrySampling(ZtMaterial* material, int32_t sampling);
int32_t ZtMaterialGetGeometrySampling(ZtMaterial* material);
ZtMaterial* ZtMaterialSetLightSampling(ZtMaterial* material, int32_t sampling);
int32_t ZtMaterialGetLightSampling(ZtMaterial* material);

ZtMaterial* ZtMaterialSetTextureModes(ZtMaterial* material, int32_t modes);
ZtMaterial* ZtMaterialAddTextureModes(ZtMaterial* material, int32_t modes);
ZtMaterial* ZtMaterialRemoveTextureModes(ZtMaterial* material, int32_t modes);
int32_t ZtMaterialGetTextureModes(ZtMaterial* material);

ZtMaterial* ZtMaterialSetMaterialModes(ZtMaterial* material, int32_t modes);
ZtMaterial* ZtMaterialAddMaterialModes(ZtMaterial* material, int32_t modes);
ZtMaterial* ZtMaterialRemoveMaterialModes(ZtMaterial* material, int32_t modes);
int32_t ZtMaterialGetMaterialModes(ZtMaterial* material);

ZtMaterial* ZtMaterialSetUserValue(ZtMaterial* material, ZtUserData value);
ZtUserData ZtMaterialGetUserValue(ZtMaterial* material);

// The material's list of user polygons: add (1, or 0 with error 3 and the
// list unchanged) and remove (nothing when absent). ZtPolygonSetMaterial
// keeps the list; nothing else needs these.
int32_t zt_material_list_add(ZtMaterial* material, ZtPolygon* polygon);
void zt_material_list_remove(ZtMaterial* material, ZtPolygon* polygon);

// Calls fn for each user polygon in the material's list (a snapshot, so fn
// may change the list).
void zt_material_for_polygons(ZtMaterial* material, void (*fn)(ZtPolygon*));
// Surface notice: the polygon's clump is relit and each of its vertices gets
// its surface recomputed.
void zt_material_polygon_surface(ZtPolygon* polygon);
// Render-type notice: the polygon's clump recomputes its material summary and
// is relit.
void zt_material_polygon_changed(ZtPolygon* polygon);
// Recomputes the clump's material summary (lightSampling, geometrySampling,
// uniformMaterial, uniformType) from its drawn polygons; returns the clump.
ZtClump* zt_clump_material_summary(ZtClump* clump);

// Material stack. Slot 0 holds the default material; slots above the top may
// keep a material left by a pop for reuse by the next push.
ZtMaterial* ZtMaterialStackTop();
int32_t zt_material_stack_depth();
ZtMaterial* ZtMaterialStackPush();
ZtMaterial* ZtMaterialStackPop();
ZtMaterial* ZtMaterialStackMakePrivate();
int32_t zt_material_stack_reset();
int32_t zt_material_stack_trim();
// Number of slots of the stack's slot array (for tests of its growth).
int32_t zt_material_stack_capacity();
