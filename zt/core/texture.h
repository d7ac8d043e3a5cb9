// Textures and texture dictionaries.
//
// A texture is a raster of the device's texture width cut into animation
// frames of the device's frame height, stacked vertically. The rasterisers
// read the current frame through `framePixels`: frame n starts n x (texture
// width x frame height x bytes per pixel) bytes into the raster's pixels.
// Selecting a frame is that pointer computation and nothing else.
//
// Textures are found by name in texture dictionaries, which live on a stack.
// The bottom dictionary, made when the module opens, is never popped; every
// device open pushes one more and device close pops it again, destroying its
// textures. Look-ups reduce the name to its base name (no directory, drive or
// extension) and compare it with the stored names ignoring the case of a..z,
// either in the top dictionary only (search mode 1) or through the whole
// stack from the top down (search mode 2). A texture is in at most one
// dictionary; a dictionary owns its textures and a texture owns its raster.
//
// Texture coordinates of clump vertices are 16.16 values. Coordinates given
// as reals are inset by 1/256 at the edges of the unit square, so that a
// rasteriser stepping across a polygon never samples just past its edge: a
// value whose 16.16 form lies in 0 .. 0xFFFF gets 0x100 added, any other
// value 0x100 taken away (0.0 -> 0x100, 0.5 -> 0x8100, 1.0 -> 0xFF00).
//
// The search mode and the texture load options are library-wide settings
// that survive library close and open.
//
// Null arguments are error 1; calls that return a pointer answer null on
// failure, calls that return a status answer 0.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtClump;
struct ZtPolygon;
struct ZtRaster;
struct ZtTextureDict;

struct ZtTexture {
  ZtTextureDict* dictionary;  // the dictionary holding the texture; null when in none
  uint8_t* framePixels;       // first pixel of the current frame inside the raster
  int32_t frameCount;         // raster height / device frame height (whole frames)
  int32_t frame;              // current frame, 0 .. frameCount - 1
  int32_t step;               // frames advanced by one next-frame call; 1 at creation
  ZtRaster* raster;           // owned by the texture; null: no raster data yet
  ZtUserData userData;        // the application's word
};

// One entry of a dictionary. `name` is the dictionary's own heap copy, or
// null for a texture added without a name (such a pair is never found by
// name).
struct ZtTexturePair {
  char* name;
  ZtTexture* texture;
};

struct ZtTextureDict {
  ZtTexturePair* pairs;  // heap array, in the order of adding
  int32_t capacity;      // room of `pairs`: 8 at creation, grown by half when full
  int32_t count;         // pairs in use
};

// Search modes.
constexpr int32_t kZtTextureSearchTop = 1;
constexpr int32_t kZtTextureSearchStack = 2;

// Bytes of the buffer a look-up reduces a name into (the base name and its
// terminating zero); a longer base name is error 44.
constexpr int32_t kZtTextureNameBytes = 128;

// Load modes and dither settings of the load options.
constexpr int32_t kZtTextureLoadIndexed = 1;    // keep 8-bit palette indices
constexpr int32_t kZtTextureLoadConverted = 2;  // convert to the device's colours
constexpr int32_t kZtTextureDitherAlways = 1;
constexpr int32_t kZtTextureDitherNever = 2;
constexpr int32_t kZtTextureDitherAuto = 3;

// ---------------------------------------------------------------------------
// Textures.

// A texture with no raster and in no dictionary: frame 0, step 1.
ZtTexture* ZtTextureCreate();
// Binds the raster, which must be as wide as the device's textures, hold at
// least one whole frame and have the device depth (errors 22, 23, 24); one
// that another texture uses is error 67. The texture's former raster is
// destroyed. The frame goes back to 0; the step is kept.
ZtTexture* ZtTextureSetRaster(ZtTexture* texture, ZtRaster* raster);
// A new texture over the raster; null (and nothing made) when the raster is
// refused.
ZtTexture* ZtTextureCreateFromRaster(ZtRaster* raster);
// A texture (in no dictionary) over the raster read from the named file.
ZtTexture* ZtTextureRead(const char* name);
// The raster file read with the texture load options; a raster that is not
// as wide as the device's textures (error 22) or holds no whole frame (23)
// is destroyed.
ZtRaster* zt_texture_raster_read(const char* name);
ZtRaster* ZtTextureGetRaster(ZtTexture* texture);
// Takes the texture out of its dictionary and destroys it with its raster.
// 1, or 0 when its dictionary did not hold it or the raster could not be
// destroyed (the record is freed either way).
int32_t ZtTextureDestroy(ZtTexture* texture);

// Animation frames. Without a raster these are error 107.
// Selects frame n (error 20 outside 0 .. frameCount - 1); returns the texture.
ZtTexture* ZtTextureSetFrame(ZtTexture* texture, int32_t n);
// The field; -1 for a null texture.
int32_t ZtTextureGetFrame(ZtTexture* texture);
int32_t ZtTextureGetFrameCount(ZtTexture* texture);
// Advances by the step, wrapping both ways.
ZtTexture* ZtTextureNextFrame(ZtTexture* texture);
// Accepted for -frameCount <= step < frameCount, else error 21 and null.
ZtTexture* ZtTextureSetStep(ZtTexture* texture, int32_t step);
// The step; 0 for a null texture.
int32_t ZtTextureGetStep(ZtTexture* texture);
ZtTexture* ZtTextureSetUserData(ZtTexture* texture, ZtUserData data);
ZtUserData ZtTextureGetUserData(ZtTexture* texture);

// Clears every texture pixel where the mask is dark and marks the raster's
// pixels handed out. The mask must have the raster's size (error 63).
ZtTexture* ZtTextureApplyMask(ZtTexture* texture, ZtRaster* mask);

// ---------------------------------------------------------------------------
// Dictionaries.

// A new empty dictionary on top of the stack: 1, or 0 with error 3.
int32_t ZtTextureDictPush();
// Removes the top dictionary and destroys it with its textures (the result of
// ZtTextureDictDestroy); with only the bottom one left, error 34 and 0.
int32_t ZtTextureDictPop();
// Destroys every texture of the dictionary and the dictionary; a dictionary
// on the stack leaves the stack. 1, or 0 when a texture could not be destroyed.
int32_t ZtTextureDictDestroy(ZtTextureDict* dictionary);
// zt_texture_dict_add_named on the top dictionary.
ZtTexture* ZtTextureDictAdd(const char* name, ZtTexture* texture);
// A texture in no dictionary is appended under the name (null: no name); a
// name the dictionary holds already is error 102. A texture already in a
// dictionary is renamed there instead (whatever dictionary is given): error
// 102 when it has no name; the new name is not checked against the others.
ZtTexture* zt_texture_dict_add_named(ZtTextureDict* dictionary, const char* name, ZtTexture* texture);
// Appends a pair; the new index, or -1 (error 102 for a texture already in a
// dictionary, 3 when memory is refused).
int32_t zt_texture_dict_append(ZtTextureDict* dictionary, const char* name, ZtTexture* texture);
// Puts the texture under the name, destroying a texture that had the name
// there; appends when the name is new.
ZtTexture* zt_texture_dict_replace(ZtTextureDict* dictionary, const char* name, ZtTexture* texture);
// Index of the pair with that name (case ignored), or -1.
int32_t zt_texture_dict_find_name(ZtTextureDict* dictionary, const char* name);
// Index of the texture in its own dictionary, or -1.
int32_t zt_texture_dict_index_of(ZtTexture* texture);
// Removes pair i, freeing its name and keeping the order of the others;
// returns its texture, now in no dictionary (null for i out of range).
ZtTexture* zt_texture_dict_remove_at(ZtTextureDict* dictionary, int32_t i);

// ---------------------------------------------------------------------------
// Finding and loading.

// 1 or 2 (else error 47 and 0); returns 1.
int32_t ZtTextureSetSearchMode(int32_t mode);
int32_t ZtTextureGetSearchMode();
// The texture of that base name in the search range, topmost first; null
// when there is none (no error).
ZtTexture* ZtTextureFind(const char* name);
// The same in the top dictionary only; a null name is no error here.
ZtTexture* ZtTextureFindInTop(const char* name);
// Reads the named raster file and puts the texture into the top dictionary
// under the base name, destroying a texture of that name there.
ZtTexture* ZtTextureLoad(const char* name);
ZtTexture* ZtTextureFindOrLoad(const char* name);
// The texture's name as its dictionary stores it (not a copy); null when it
// is in no dictionary or has no name; error 103 when its dictionary does not
// hold it.
const char* zt_texture_name(ZtTexture* texture);
// Copies the texture's name into the buffer of `size` bytes (cut to fit, the
// last byte always 0); an unnamed texture gives "". Null, and the buffer
// untouched, for a texture in no dictionary (no error), a buffer size below 1
// (error 71) or a dictionary that does not hold it (error 103).
char* ZtTextureGetName(ZtTexture* texture, char* buffer, int32_t size);
// Number of pairs in the search range (0 for an empty stack).
int32_t ZtTextureCount();

// Iterators over a snapshot of the search range, from the top dictionary
// down and each dictionary's textures in order. A callback that records an
// error stops the walk (result 0, the error stays pending); an error pending
// before the call is put back afterwards. 1 when every texture was visited.
using ZtTextureFn = ZtTexture* (*)(ZtTexture* texture);
using ZtTextureIntFn = ZtTexture* (*)(ZtTexture* texture, int32_t data);
using ZtTexturePtrFn = ZtTexture* (*)(ZtTexture* texture, void* data);
using ZtTextureRealFn = ZtTexture* (*)(ZtTexture* texture, float data);
int32_t ZtTextureForAll(ZtTextureFn fn);
int32_t ZtTextureForAllInt(ZtTextureIntFn fn, int32_t data);
int32_t ZtTextureForAllLong(ZtTextureIntFn fn, int32_t data);
int32_t ZtTextureForAllPointer(ZtTexturePtrFn fn, void* data);
int32_t ZtTextureForAllReal(ZtTextureRealFn fn, float data);
// A heap copy of the pairs of the search range (the caller frees it with
// std::free) and their number in *count; null with *count 0 when there are
// none (or, with error 3, when memory is refused).
ZtTexturePair* zt_texture_collect(int32_t* count);

// ---------------------------------------------------------------------------
// Load options: the raster load flags (raster.h) of every texture read.
// Indexed mode keeps palette indices (flags 8); converted mode (0x15) has
// error diffusion for 24-bit images, resampling and gamma correction.
// Switching the mode resets the other options to the mode's defaults.

int32_t ZtTextureGetLoadMode();
// 1 indexed, 2 converted (else error 46 and 0); the current mode changes nothing.
int32_t ZtTextureSetLoadMode(int32_t mode);
// 2 when kept indices are moved into the device's settable palette range.
int32_t ZtTextureGetPaletteOffset();
// 2 on (switching to indexed mode first), 1 off; else error 46 and 0.
int32_t ZtTextureSetPaletteOffset(int32_t on);
int32_t ZtTextureGetGamma();
// 2 on (switching to converted mode first), 1 off; else error 46 and 0.
int32_t ZtTextureSetGamma(int32_t on);
// 1 always, 2 never, 3 automatic (24-bit images only); 0 for both bits.
int32_t ZtTextureGetDither();
// Always and automatic switch to converted mode first; else error 62 and 0.
int32_t ZtTextureSetDither(int32_t setting);
// The raw load flags, for the readers that pass them on.
int32_t zt_texture_load_flags_get();

// ---------------------------------------------------------------------------
// Texture coordinates of clump vertices (1-based vertex numbers).

// u and v in 0.0 .. 32.0 (else error 11), stored in 16.16 with the inset
// and marked given.
ZtClump* ZtClumpSetVertexUV(ZtClump* clump, int32_t n, float u, float v);
// The coordinates with the inset undone, into out[0..1]; returns out.
float* ZtClumpGetVertexUV(ZtClump* clump, int32_t n, float out[2]);
// Pair i of `uvs` for vertex i of the polygon, in order; stops at the first
// failure (null).
ZtPolygon* ZtPolygonSetUVs(ZtPolygon* polygon, const float uvs[]);
float* ZtPolygonGetUVs(ZtPolygon* polygon, float uvs[]);

// Texture coordinates computed for every vertex of a clump from its object-
// space positions and normals.
// Around the clump's y axis: u from the normal's direction in the x-z plane,
// v from the height inside the world bounding box.
ZtClump* ZtClumpTexCoordsCylinder(ZtClump* clump);
// From the normal against the world's x and y axes (no inset, not marked).
ZtClump* ZtClumpTexCoordsWorldNormal(ZtClump* clump);
// Planar projection along the normal's dominant axis; coordinates wrap.
ZtClump* ZtClumpTexCoordsBox(ZtClump* clump);
// From the normal's direction as on a sphere.
ZtClump* ZtClumpTexCoordsSphere(ZtClump* clump);
// Reflection of the view direction of the camera under update (error 92
// without one; not marked).
ZtClump* ZtClumpTexCoordsReflect(ZtClump* clump);

// A one-quad clump of unit size in its x-y plane showing the whole texture,
// unlit, always turned to face the camera.
ZtClump* ZtClumpCreateSprite(ZtTexture* texture);
