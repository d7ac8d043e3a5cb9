// Polygons: flat faces of a clump over vertices of its vertex array.
//
// A user polygon is one the application made; its `groupLeader` is itself.
// When the clump splits it into triangles, the pieces have the user polygon
// as `groupLeader` and hang from it through `nextInGroup` (newest first).
// Every polygon and every piece holds one reference to its material.
//
// Records of three vertices come from the pool "trianglelist", of four from
// "quadlist", larger ones from the heap; each has room for exactly its
// vertex pointers after the header (zt_polygon_record_size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt/core/matrix.h"
#include "zt/core/types.h"

struct ZtClump;
struct ZtColor;
struct ZtMaterial;
struct ZtTexture;
struct ZtVertex;
struct ZtVertexArray;

// A polygon has at most this many vertices (`vertexCount` is one byte).
constexpr int32_t kZtPolygonMaxVertices = 255;

struct ZtPolygon {
  ZtMaterial* material;    // one reference held
  int32_t shade[3];        // facet lighting result, 16.16; an 8-bit device uses [0]
  ZtVector normal;         // unit plane normal, following the vertex order
  ZtVector centre;         // average of the vertex positions
  ZtUserData userValue;    // application value, 0 at creation
  ZtPolygon* groupLeader;  // itself for a user polygon; the split polygon for a piece
  ZtPolygon* nextInGroup;  // next piece of the split chain, or null
  ZtClump* clump;          // the clump it is attached to, or null
  int16_t tag;             // application tag, read back sign-extended
  uint8_t vertexCount;     // 3..255
  // The corners in order, pointing into the clump's vertex array; the record
  // is allocated with room for `vertexCount` of them.
  ZtVertex* vertices[];
};

// Bytes of a polygon record with room for n vertex pointers (sizeof(ZtPolygon)
// is the header alone).
size_t zt_polygon_record_size(int32_t n);

int32_t zt_polygon_open();
int32_t zt_polygon_close();

// Creation from vertex numbers of an array: 1..N are user vertices, -7..0
// the box corner slots. Repeated neighbours (and a last number equal to the
// first) are dropped; fewer than three left gives null without an error.
ZtPolygon* ZtPolygonCreate(int32_t n, ZtVertexArray* array, const int32_t vertexNumbers[]);
// A triangle piece over three vertices with the given normal (null: its own).
ZtPolygon* ZtPolygonCreateTriangle(ZtVertex* const vertices[3], const ZtVector* normal);
ZtPolygon* zt_polygon_init(ZtPolygon* polygon, const ZtVector* centre, const ZtVector* normal,
                           int32_t isPiece);
int32_t zt_polygon_indices_dedup(int32_t numbers[], int32_t n);
// Centre (sum / count) and unit normal (sum of n - 2 cross products of edges
// from vertex 0, normalised; a zero sum stays zero). Either output may be
// null. Returns the sum's length, or -1.0 when no normal was asked for.
float zt_polygon_plane_compute(const ZtPolygon* polygon, ZtVector* centre, ZtVector* normal);
ZtPolygon* ZtPolygonUpdateNormal(ZtPolygon* polygon);
// The plane (a, b, c, d) of an attached polygon in world space.
float* zt_polygon_world_plane(const ZtPolygon* polygon, float plane[4]);

int32_t ZtPolygonDestroy(ZtPolygon* polygon);
// Frees a polygon record by its vertex count (pool or heap); no bookkeeping.
void zt_polygon_free(ZtPolygon* polygon);
ZtPolygon* ZtPolygonFlip(ZtPolygon* polygon);

ZtMaterial* ZtPolygonGetMaterial(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetMaterial(ZtPolygon* polygon, ZtMaterial* material);
ZtPolygon* zt_polygon_material_private(ZtPolygon* polygon);

int32_t ZtPolygonGetTag(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetTag(ZtPolygon* polygon, int32_t tag);
ZtUserData ZtPolygonGetUserValue(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetUserValue(ZtPolygon* polygon, ZtUserData value);
ZtClump* ZtPolygonGetClump(ZtPolygon* polygon);
int32_t ZtPolygonGetNumVertices(ZtPolygon* polygon);
// Vertex numbers of an attached polygon in its clump's array; returns the
// count (0 for a null or unattached polygon).
int32_t ZtPolygonGetVertexIndices(ZtPolygon* polygon, int32_t numbers[]);
ZtVector* ZtPolygonGetNormal(ZtPolygon* polygon, ZtVector* out);
ZtVector* ZtPolygonGetCentre(ZtPolygon* polygon, ZtVector* out);

// Material accessors through the polygon: every setter first makes the
// polygon's material private (copy on write).
ZtPolygon* ZtPolygonSetAmbient(ZtPolygon* polygon, float value);
float ZtPolygonGetAmbient(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetDiffuse(ZtPolygon* polygon, float value);
float ZtPolygonGetDiffuse(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetSpecular(ZtPolygon* polygon, float value);
float ZtPolygonGetSpecular(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetSurface(ZtPolygon* polygon, float ambient, float diffuse, float specular);
ZtPolygon* ZtPolygonSetColor(ZtPolygon* polygon, float r, float g, float b);
ZtPolygon* ZtPolygonSetColorStruct(ZtPolygon* polygon, const ZtColor* colour);
ZtColor* ZtPolygonGetColor(ZtPolygon* polygon, ZtColor* out);
ZtPolygon* ZtPolygonSetTexture(ZtPolygon* polygon, ZtTexture* texture);
ZtTexture* ZtPolygonGetTexture(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetOpacity(ZtPolygon* polygon, float opacity);
float ZtPolygonGetOpacity(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetGeometrySampling(ZtPolygon* polygon, int32_t sampling);
int32_t ZtPolygonGetGeometrySampling(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetLightSampling(ZtPolygon* polygon, int32_t sampling);
int32_t ZtPolygonGetLightSampling(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetTextureModes(ZtPolygon* polygon, int32_t modes);
ZtPolygon* ZtPolygonAddTextureModes(ZtPolygon* polygon, int32_t modes);
ZtPolygon* ZtPolygonRemoveTextureModes(ZtPolygon* polygon, int32_t modes);
int32_t ZtPolygonGetTextureModes(ZtPolygon* polygon);
ZtPolygon* ZtPolygonSetMaterialModes(ZtPolygon* polygon, int32_t modes);
ZtPolygon* ZtPolygonAddMaterialModes(ZtPolygon* polygon, int32_t modes);
ZtPolygon* ZtPolygonRemoveMaterialModes(ZtPolygon* polygon, int32_t modes);
int32_t ZtPolygonGetMaterialModes(ZtPolygon* polygon);

// 1 for a user polygon, 0 for a piece of a split one.
int32_t zt_polygon_is_user(const ZtPolygon* polygon);
