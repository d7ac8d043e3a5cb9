// Lights and lighting.
//
// A light is a directional, point or spot light of a scene (scene.h keeps
// each scene's lights in a list of those that are off and one of those that
// are on). Lighting turns the lights that are on, the global ambient colour
// and each surface's reflectances into shade values: 16.16 numbers from 0 to
// 31.0 (kZtShadeMax) whose integer part is the intensity level the
// rasterisers use and whose fraction feeds Gouraud interpolation. Facet
// lighting writes a polygon's `shade` words, vertex lighting a vertex's; a
// device of depth 8 gets one word (an intensity), any other depth three
// (red, green, blue).
//
// Lighting works in the clump's object space: the relight brings the active
// lights into it once per clump (objectPosition, objectDirection and the
// object radii are scratch fields rewritten for every clump lit), so no
// normal is ever transformed. A clump is relit at most once per lighting
// interval, and only when its scene's light change counter differs from its
// light stamp, its world matrix changed or depth cueing is on.
//
// Every change to a light that is on (and every switch on or off) increases
// its scene's light change counter, so each clump of the scene is relit at
// its next relight check. Public calls set error 1 and return null or 0 for
// a null light or pointer; setters return the light.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"
#include "zt/core/types.h"

struct ZtClump;
struct ZtPolygon;
struct ZtScene;

// Light types.
constexpr int32_t kZtLightDirectional = 1;
constexpr int32_t kZtLightPoint = 2;
constexpr int32_t kZtLightSpot = 3;

// The largest shade value: intensity 31.0 in 16.16.
constexpr int32_t kZtShadeMax = 0x1F0000;
// Entries of the highlight table: (k/256)^16 for k = 0..255, then two
// entries of (255/256)^16 so that a factor of 1.0 (index 256) stays inside.
constexpr int32_t kZtHighlightEntries = 258;
// The active light stamp after module open.
constexpr int32_t kZtLightStampStart = 999999;

struct ZtLight {
  ZtLight* next;              // next light in the scene list that holds it
  int32_t type;               // kZtLightDirectional, kZtLightPoint, kZtLightSpot
  ZtMatrix matrix;            // the light shines along `at`; `pos` is its position
  ZtVector objectPosition;    // position in the object space of the clump being lit
  ZtVector objectDirection;   // unit direction toward the light in that space
  float radius;               // world units; 1.0 at creation
  float objectRadius;         // radius scaled into the clump's object space
  float objectRadiusSquared;
  float cutoffSquared;        // objectRadiusSquared * 1024: farther than 32 radii is dark
  float coneCosine;           // spot lights: cosine of the cone angle
  float red;                  // colour, each 0..1 stored multiplied by 31.0
  float green;
  float blue;
  int32_t state;              // kZtOff or kZtOn
  ZtUserData userData;        // the application's word
  ZtScene* scene;             // the scene that owns the light
};

// Module: the highlight table and the pool "lightlist".
int32_t zt_light_open();
int32_t zt_light_close();

// Creation and destruction. A new light is in the default scene, on, with
// radius 1.0; type 3 also gets the direction (0, -1, 0) and a 30 degree
// cone. An unknown type is error 8 (null); a zero direction for type 1 is
// error 32, but the light is still made (shining along +z).
ZtLight* ZtLightCreate(int32_t type, float x, float y, float z, float brightness);
// A copy (type, position or direction, colour, state, radius, user data,
// cone) in the source's scene.
ZtLight* ZtLightDuplicate(ZtLight* light);
// Switches the light off, takes it out of its scene and frees it; returns 1.
int32_t ZtLightDestroy(ZtLight* light);

int32_t ZtLightGetType(ZtLight* light);
// kZtOff or kZtOn (else error 46 and null); only a real change moves the
// light between its scene's lists and changes the scene.
ZtLight* ZtLightSetState(ZtLight* light, int32_t state);
int32_t ZtLightGetState(ZtLight* light);
// Each component clamped to 0..1.
ZtLight* ZtLightSetColor(ZtLight* light, float r, float g, float b);
ZtLight* ZtLightSetColorStruct(ZtLight* light, const ZtColor* colour);
// The stored components / 31; returns `out`.
ZtColor* ZtLightGetColor(ZtLight* light, ZtColor* out);
ZtLight* ZtLightSetBrightness(ZtLight* light, float brightness);
// The sum of the stored components, truncated to a whole number, / 93.
float ZtLightGetBrightness(ZtLight* light);
ZtLight* ZtLightSetRadius(ZtLight* light, float radius);
float ZtLightGetRadius(ZtLight* light);
// Point and spot lights only (error 8 and null for a directional light).
ZtLight* ZtLightSetPosition(ZtLight* light, float x, float y, float z);
ZtVector* ZtLightGetPosition(ZtLight* light, ZtVector* out);
// Directional and spot lights only (error 8 and null for a point light); a
// zero direction is error 32 and null.
ZtLight* ZtLightSetDirection(ZtLight* light, float x, float y, float z);
ZtVector* ZtLightGetDirection(ZtLight* light, ZtVector* out);
// Spot lights only; another type returns null without an error.
ZtLight* ZtLightSetConeAngle(ZtLight* light, float degrees);
// Spot: the cone angle in degrees; point: 180.0; directional: 0.0.
float ZtLightGetConeAngle(ZtLight* light);
// The checked combine of the matrix module (a degenerate result is error 7
// with the light unchanged).
ZtLight* ZtLightTransform(ZtLight* light, const ZtMatrix* m, int32_t op);
ZtMatrix* ZtLightGetMatrix(ZtLight* light);
// Copies the light's matrix into `out`; returns the light's own matrix.
ZtMatrix* ZtLightGetMatrixCopy(ZtLight* light, ZtMatrix* out);
ZtLight* ZtLightSetUserData(ZtLight* light, ZtUserData data);
ZtUserData ZtLightGetUserData(ZtLight* light);

// The global ambient colour (16.16 words of zt_globals). The setter clamps
// each component to 0..1 and tells an open device through paletteSet(0, 0,
// null) so that it can rebuild what depends on it. Both return 1.
int32_t ZtAmbientLightSet(const ZtColor* colour);
int32_t ZtAmbientLightGet(ZtColor* out);

// The relight of the render path, once per render of a clump, inside a
// camera update (depth cueing reads the far clip of the camera under
// update). Counts the render, and when the clump is due (relightNow set, or
// more renders than its lighting interval since the last relighting)
// relights it if its scene's lights, its world matrix or depth cueing call
// for it. Returns 1 when the kernels ran, 0 when nothing was lit (error 1
// for a null clump).
int32_t zt_clump_relight(ZtClump* clump);

// Library-internal.
// Sets the active light list (lights linked through `next`) and stamp.
void zt_light_set_active(ZtLight* lights, int32_t stamp);
ZtLight* zt_light_active_list();
int32_t zt_light_active_stamp();
// Brings every active light into the object space whose inverse world
// matrix is given.
void zt_lights_to_object_space(const ZtMatrix* inverseWorld);
// The kernels, over the active lights already in object space. depthCueMode
// kZtOn dims elements beyond depthCueStart toward the far clip of the camera
// under update. The facet kernels light `count` polygons, the vertex kernels
// the clump's user vertices (not the box corners). The _8 forms write one
// shade word, the _rgb forms three.
void zt_light_facets_8(ZtPolygon* const* polygons, int32_t count, int32_t depthCueMode,
                       float depthCueStart);
void zt_light_facets_rgb(ZtPolygon* const* polygons, int32_t count, int32_t depthCueMode,
                         float depthCueStart);
void zt_light_vertices_8(ZtClump* clump, int32_t depthCueMode, float depthCueStart);
void zt_light_vertices_rgb(ZtClump* clump, int32_t depthCueMode, float depthCueStart);
// A lighting sum (0..31 scale) as a shade value: kZtShadeMax from 31.0 up,
// else rounded to nearest in 16.16 (negative and NaN sums give 0).
int32_t zt_light_shade_value(float sum);
// The highlight table (null while the module is closed).
const float* zt_light_highlight_table();
