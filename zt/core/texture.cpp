// Textures, the texture dictionary stack, the texture load options, vertex
// texture coordinates and their generators, and the sprite clump.

#include "zt/core/texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"
#include "zt/core/modules.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/shape_path.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// Both arrays grow by half when full: a dictionary's pairs go 8, 12, 18, 27 and the stack goes 4,
// 6, 9, 13. Half of a capacity of 0 or 1 adds nothing, so the growing code then uses the count
// plus this first capacity instead.
constexpr int32_t kDictFirstCapacity = 8;
constexpr int32_t kStackFirstCapacity = 4;

// Load flags of the two load modes.
constexpr int32_t kLoadIndexed = ZT_LOAD_KEEP_INDICES;
// The setters that leave indexed mode assign this whole set, so dithering, resampling and gamma
// fall back to these defaults before the setter applies its own bit.
constexpr int32_t kLoadConverted = ZT_LOAD_DIFFUSE_24 | ZT_LOAD_RESAMPLE | ZT_LOAD_GAMMA;
constexpr int32_t kDitherBits = ZT_LOAD_DIFFUSE_24 | ZT_LOAD_DIFFUSE_ALL;

// The 1/256 inset and the flag of given coordinates.
constexpr int32_t kInset = 0x100;

// Dictionary and texture records come from these two pools, while names, pair arrays and the stack
// itself come from malloc; each must go back to where it came from. Both pools are null before
// zt_texture_open and again after zt_texture_close.
ZtFreeList* g_dict_pool = nullptr;
ZtFreeList* g_texture_pool = nullptr;

// The dictionary stack; g_stack[g_stack_count - 1] is the top.
ZtTextureDict** g_stack = nullptr;
int32_t g_stack_capacity = 0;
int32_t g_stack_count = 0;

// Library-wide settings, kept across library close and open.
int32_t g_search_mode = kZtTextureSearchStack;
int32_t g_load_flags = kLoadConverted;

// The result lets the call stand in a comma expression: `return null_error(), nullptr` records the
// error and still yields the failure value of the function it stands in, be it null, 0 or -1.
int32_t null_error() { return ZtErrorSet(ZT_ERR_NULL_ARGUMENT); }

// Null when the stack is empty. ZtTextureDictPop refuses to take the last dictionary, but
// ZtTextureDictDestroy can remove that one too, so callers have to handle null.
ZtTextureDict* top_dict() { return g_stack_count > 0 ? g_stack[g_stack_count - 1] : nullptr; }

// Lowest stack index of the search range.
int32_t range_bottom() {
  // With an empty stack the top-only mode gives -1 here, which is why the loops over the range
  // test i >= 0 as well as this bound.
  return g_search_mode == kZtTextureSearchTop ? g_stack_count - 1 : 0;
}

// Depth 15 takes two bytes like 16. Any depth not listed counts as four bytes, including those
// below 8, so a caller that walks pixels must first check that a row of this size fits the stride.
int32_t bytes_per_pixel(int32_t depth) {
  switch (depth) {
    case 8:
      return 1;
    case 15:
    case 16:
      return 2;
    case 24:
      return 3;
    default:
      return 4;
  }
}

// Bytes of one whole animation frame at the device's texture size.
int64_t frame_bytes(const ZtRaster* raster) {
  // Uses the device's current texture size rather than the raster's own, in 64 bits so that
  // multiplying by a frame number does not overflow.
  const ZtDevice& device = zt_globals->device;
  return int64_t{device.textureWidth} * device.frameHeight * bytes_per_pixel(raster->depth);
}

// A heap copy of the name (null stays null). Refused: error 3 with the
// bytes asked for, and *ok false.
char* name_copy(const char* name, bool* ok) {
  *ok = true;
  if (!name) return nullptr;
  size_t bytes = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(std::malloc(bytes));
  if (!copy) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    *ok = false;
    return nullptr;
  }
  std::memcpy(copy, name, bytes);
  return copy;
}

// Makes an empty dictionary that is not yet on the stack. A missing pool is reported as out of
// memory, just like a refused record. If the pair array is refused, the record goes back to the
// pool, so a failure leaves nothing allocated.
ZtTextureDict* dict_create() {
  auto* d = static_cast<ZtTextureDict*>(g_dict_pool ? ZtFreeListAlloc(g_dict_pool) : nullptr);
  if (!d) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtTextureDict)));
    return nullptr;
  }
  auto* pairs = static_cast<ZtTexturePair*>(std::malloc(sizeof(ZtTexturePair) * kDictFirstCapacity));
  if (!pairs) {
    ZtFreeListFree(g_dict_pool, d);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtTexturePair) * kDictFirstCapacity));
    return nullptr;
  }
  d->pairs = pairs;
  d->capacity = kDictFirstCapacity;
  d->count = 0;
  return d;
}

// Takes the dictionary off the stack wherever it lies, keeping the order of
// the others. A dictionary destroyed by the application must not stay on the
// stack as a dangling entry.
void stack_unlink(const ZtTextureDict* dictionary) {
  for (int32_t i = g_stack_count - 1; i >= 0; --i) {
    if (g_stack[i] != dictionary) continue;
    // Closes the gap: with 5 entries and the match at index 2, the 2 entries above it move down by
    // one. The ranges overlap, hence memmove.
    std::memmove(g_stack + i, g_stack + i + 1, sizeof(ZtTextureDict*) * static_cast<size_t>(g_stack_count - i - 1));
    --g_stack_count;
    return;
  }
}

// Frees the names and destroys the textures, then the dictionary itself.
// Each texture is detached before its destruction, so that destroying it
// neither looks for its pair nor shifts the array being walked.
int32_t dict_free(ZtTextureDict* dictionary) {
  // One failed destruction turns the result to 0 but does not end the walk. The other names and
  // textures still go and the dictionary is freed in either case, so the pointer is dead whatever
  // the result.
  int32_t result = 1;
  for (int32_t i = 0; i < dictionary->count; ++i) {
    ZtTexturePair& pair = dictionary->pairs[i];
    std::free(pair.name);
    pair.name = nullptr;
    if (ZtTexture* texture = pair.texture) {
      pair.texture = nullptr;
      texture->dictionary = nullptr;
      if (!ZtTextureDestroy(texture)) result = 0;
    }
  }
  std::free(dictionary->pairs);
  ZtFreeListFree(g_dict_pool, dictionary);
  return result;
}

// The pair of that name in one dictionary that holds a texture, or null.
ZtTexture* dict_lookup(const ZtTextureDict* dictionary, const char* name) {
  for (int32_t i = 0; i < dictionary->count; ++i) {
    const ZtTexturePair& pair = dictionary->pairs[i];
    if (pair.texture && zt_name_equal_nocase(pair.name, name)) return pair.texture;
  }
  return nullptr;
}

// The base name of `name` into out (kZtTextureNameBytes), or false with
// error 44 when it cannot be made.
bool base_name(const char* name, char* out) {
  if (!zt_path_base_name(name, out, kZtTextureNameBytes)) {
    ZtErrorSet(ZT_ERR_TEXTURE_NAME, name);
    return false;
  }
  return true;
}

// Searches from the top of the stack down to `bottom`, so a texture in a higher dictionary hides
// one of the same name below it. The name is first cut to its base form, the form in which
// ZtTextureLoad stores names; without that step a texture loaded by a longer name would not match.
ZtTexture* find_in(const char* name, int32_t bottom) {
  char base[kZtTextureNameBytes];
  if (!base_name(name, base)) return nullptr;
  for (int32_t i = g_stack_count - 1; i >= bottom && i >= 0; --i) {
    if (ZtTexture* t = dict_lookup(g_stack[i], base)) return t;
  }
  return nullptr;
}

// The snapshot of the search range: *count pairs that hold a texture. *ok is
// false only when memory was refused.
ZtTexturePair* collect(int32_t* count, bool* ok) {
  *ok = true;
  *count = 0;
  // An upper limit for the snapshot size: it also counts pairs without a texture, which the second
  // pass leaves out.
  int64_t n = 0;
  for (int32_t i = g_stack_count - 1; i >= range_bottom() && i >= 0; --i) n += g_stack[i]->count;
  if (n == 0) return nullptr;
  auto* snapshot = static_cast<ZtTexturePair*>(std::malloc(sizeof(ZtTexturePair) * static_cast<size_t>(n)));
  if (!snapshot) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtTexturePair) * static_cast<size_t>(n)));
    *ok = false;
    return nullptr;
  }
  int32_t k = 0;
  // Same order as a search: the top dictionary's textures come first, and within a dictionary they
  // come in the order of its pairs.
  for (int32_t i = g_stack_count - 1; i >= range_bottom() && i >= 0; --i) {
    const ZtTextureDict* d = g_stack[i];
    for (int32_t j = 0; j < d->count; ++j)
      if (d->pairs[j].texture) snapshot[k++] = d->pairs[j];
  }
  // When the pairs in range all lack a texture, the result looks the same as for an empty range:
  // null, a count of 0 and *ok still true.
  if (k == 0) {
    std::free(snapshot);
    return nullptr;
  }
  *count = k;
  // The caller frees this array with std::free, but not the names in it: the pairs are shallow
  // copies and the strings still belong to the dictionaries.
  return snapshot;
}

// The iterator protocol of every texture for-all.
template <typename Fn, typename... Data>
int32_t for_all(Fn fn, Data... data) {
  if (!fn) return null_error(), 0;
  int32_t count = 0;
  bool ok = true;
  // The loop runs over a copy, so a callback may add textures or destroy the one it is given
  // although that shifts or reallocates the pair arrays. Textures added meanwhile are not visited.
  // A callback must not destroy a texture still to come, since the copy keeps its plain pointer.
  ZtTexturePair* snapshot = collect(&count, &ok);
  if (!ok) return 0;
  if (count == 0) return 1;
  // The pending error is taken out first, so that the check after each call sees what the callback
  // raised and not something older. Without this, an old error would end the walk after the first
  // texture.
  int32_t saved = ZtErrorGetAndClear();
  int32_t result = 1;
  for (int32_t i = 0; i < count; ++i) {
    fn(snapshot[i].texture, data...);
    if (ZtErrorGet() != 0) {
      result = 0;
      break;
    }
  }
  std::free(snapshot);
  ZtErrorRestore(saved);
  return result;
}

// ---------------------------------------------------------------------------
// Texture coordinates.

// 16.16 coordinate with the 1/256 inset.
int32_t inset(int32_t c) { return c >= 0 && c <= 0xFFFF ? c + kInset : zt_wrap_sub(c, kInset); }

// The inset undone.
float uninset(int32_t c) {
  // Added in 64 bits so that a stored coordinate near the top of the int32 range does not
  // overflow.
  int64_t up = int64_t{c} + kInset;
  return static_cast<float>(up >= 0x10000 ? up : int64_t{c} - kInset) / 65536.0f;
}

// A wrapping coordinate 0 .. 0xFFFF around the middle of the texture:
// value x 32256 (just under half a texture per unit, which keeps -1 .. 1
// inside the inset edges) plus one half.
int32_t centred(double value) { return zt_wrap_add(zt_trunc_sat(value * 32256.0), 0x8000) & 0xFFFF; }

// Vertex numbers run from 1 and the first 8 array entries are not user vertices, so vertex n is
// entry n + 7. With count 12 the valid numbers are 1 to 4, in entries 8 to 11. Every caller that
// indexes with n + 7 relies on this test.
bool vertex_in_range(ZtClump* clump, int32_t n) {
  int32_t count = clump->vertices->count;
  if (n < 1 || n >= count - 7) {
    ZtErrorSet(ZT_ERR_VERTEX_RANGE, n);
    return false;
  }
  return true;
}

// The user vertices of a clump's array: entries 8 .. count - 1.
ZtVertex* user_begin(ZtClump* clump) { return clump->vertices->entries + kZtVertexCorners; }
ZtVertex* user_end(ZtClump* clump) { return clump->vertices->entries + clump->vertices->count; }

// The normal's direction in the x-z plane, as the sine of its angle from
// the z axis clamped to -1 .. 1; a vertical normal counts as along x.
double xz_sine(const ZtVector& normal) {
  ZtVector d{normal.x, 0.0f, normal.z};
  if (d.x == 0.0f && d.z == 0.0f) d = ZtVector{1.0f, 0.0f, 0.0f};
  ZtVectorNormalizeSelf(&d);
  double x = d.x;
  // Rounding in the normalization can leave a component slightly beyond 1, and std::asin would
  // then return NaN.
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return x;
}

// World matrices up to date and the inverse world matrix recomputed when
// the world matrix changed since.
void world_and_inverse(ZtClump* clump) {
  // The update has to come before the test, so that the inverse is made from the matrix as it now
  // stands. Clearing the flag afterwards lets the next call skip the inversion until the world
  // matrix changes again.
  zt_clump_update_world(clump);
  if (clump->worldMatrix.changed) {
    zt_matrix_inverse(&clump->worldMatrix, &clump->inverseWorldMatrix);
    clump->worldMatrix.changed = 0;
  }
}

// A dot product with one matrix row. Taken with the three rows of the inverse world matrix, it
// multiplies a normal by the transposed inverse, which keeps it perpendicular to its surface under
// uneven scaling; the length still has to be normalized afterwards.
float dot3(const ZtVector& a, const float* row) { return a.x * row[0] + a.y * row[1] + a.z * row[2]; }

bool clump_usable(ZtClump* clump) {
  if (!clump || !clump->vertices) {
    null_error();
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Textures.

ZtTexture* ZtTextureCreate() {
  auto* t = static_cast<ZtTexture*>(g_texture_pool ? ZtFreeListAlloc(g_texture_pool) : nullptr);
  if (!t) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtTexture)));
    return nullptr;
  }
  t->dictionary = nullptr;
  t->framePixels = nullptr;
  t->frameCount = 0;
  t->frame = 0;
  // A step of 1 suits a texture of any length, even one with a single frame: ZtTextureNextFrame
  // then computes (0 + 1) % 1 and stays on frame 0.
  t->step = 1;
  t->raster = nullptr;
  t->userData = 0;
  return t;
}

// Binds the raster and hands its ownership to the texture, which destroys it when it is replaced
// or when the texture goes. Every check runs before anything is changed, so on failure the texture
// keeps its former raster and the caller still owns the new one.
ZtTexture* ZtTextureSetRaster(ZtTexture* texture, ZtRaster* raster) {
  if (!texture || !raster) return null_error(), nullptr;
  // Setting the raster the texture already has is a success that changes nothing; in particular
  // the current frame is not reset.
  if (raster->texture == texture) return texture;
  if (raster->texture) return ZtErrorSet(ZT_ERR_RASTER_IN_USE), nullptr;
  const ZtDevice& device = zt_globals->device;
  if (raster->width != device.textureWidth) return ZtErrorSet(ZT_ERR_RASTER_WIDTH, raster->width), nullptr;
  // A device without a frame height holds no frame at all.
  if (device.frameHeight <= 0 || raster->height / device.frameHeight < 1)
    return ZtErrorSet(ZT_ERR_RASTER_SHORT, raster->height), nullptr;
  if (raster->depth != device.depth) return ZtErrorSet(ZT_ERR_RASTER_DEPTH, raster->depth), nullptr;
  if (ZtRaster* former = texture->raster) {
    // Both links are cut before the destruction, so that neither object still points at the other
    // while the raster goes.
    former->texture = nullptr;
    texture->raster = nullptr;
    ZtRasterDestroy(former);
  }
  texture->raster = raster;
  raster->texture = texture;
  // Whole frames only: a raster 200 rows high with a frame height of 64 has 3 frames, and its last
  // 8 rows belong to none. The step is left as it was, even if the new raster has fewer frames.
  texture->frameCount = raster->height / device.frameHeight;
  texture->frame = 0;
  texture->framePixels = raster->pixels;
  return texture;
}

ZtTexture* ZtTextureCreateFromRaster(ZtRaster* raster) {
  if (!raster) return null_error(), nullptr;
  ZtTexture* t = ZtTextureCreate();
  if (!t) return nullptr;
  // A refused raster was never attached, so destroying the texture here does not touch it. It
  // stays with the caller, which is why ZtTextureRead destroys it itself.
  if (!ZtTextureSetRaster(t, raster)) {
    ZtTextureDestroy(t);
    return nullptr;
  }
  return t;
}

ZtRaster* zt_texture_raster_read(const char* name) {
  if (!name) return null_error(), nullptr;
  ZtRaster* r = ZtRasterRead(name, g_load_flags);
  if (!r) return nullptr;
  const ZtDevice& device = zt_globals->device;
  if (r->width != device.textureWidth) {
    // The size is kept aside because the raster is gone by the time the error is recorded.
    // Recording the error after the destruction also makes it the later of the two, should the
    // destruction record one.
    int32_t width = r->width;
    ZtRasterDestroy(r);
    return ZtErrorSet(ZT_ERR_RASTER_WIDTH, width), nullptr;
  }
  if (device.frameHeight <= 0 || r->height / device.frameHeight < 1) {
    int32_t height = r->height;
    ZtRasterDestroy(r);
    return ZtErrorSet(ZT_ERR_RASTER_SHORT, height), nullptr;
  }
  return r;
}

// The texture comes back outside any dictionary, so the caller must destroy it or add it to one.
// ZtTextureLoad is the call that also files the texture under its name.
ZtTexture* ZtTextureRead(const char* name) {
  if (!name) return null_error(), nullptr;
  ZtRaster* r = zt_texture_raster_read(name);
  if (!r) return nullptr;
  ZtTexture* t = ZtTextureCreateFromRaster(r);
  // A raster that found no texture would be lost: it goes too.
  if (!t) ZtRasterDestroy(r);
  return t;
}

ZtRaster* ZtTextureGetRaster(ZtTexture* texture) {
  if (!texture) return null_error(), nullptr;
  return texture->raster;
}

int32_t ZtTextureDestroy(ZtTexture* texture) {
  if (!texture) return null_error(), 0;
  int32_t result = 1;
  if (ZtTextureDict* d = texture->dictionary) {
    int32_t i = zt_texture_dict_index_of(texture);
    if (i < 0) {
      ZtErrorSet(ZT_ERR_TEXTURE_NOT_IN_DICT);
      result = 0;
    } else {
      // Moves the later pairs down by one, so indices into this dictionary obtained earlier no
      // longer hold. The call also frees the name, so a string got from zt_texture_name dies here.
      zt_texture_dict_remove_at(d, i);
    }
    texture->dictionary = nullptr;
  }
  if (ZtRaster* r = texture->raster) {
    r->texture = nullptr;
    texture->raster = nullptr;
    if (!ZtRasterDestroy(r)) result = 0;
  }
  // The record goes back to the pool even when a step above failed. A result of 0 therefore
  // reports trouble on the way but does not mean that the texture is still alive.
  ZtFreeListFree(g_texture_pool, texture);
  return result;
}

ZtTexture* ZtTextureSetFrame(ZtTexture* texture, int32_t n) {
  if (!texture) return null_error(), nullptr;
  const ZtRaster* r = texture->raster;
  if (!r) return ZtErrorSet(ZT_ERR_NO_RASTER), nullptr;
  if (n < 0 || n >= texture->frameCount) return ZtErrorSet(ZT_ERR_FRAME_RANGE, n), nullptr;
  // Frames lie one below the other in the pixels. With a device texture size of 64 x 64 at 16 bits
  // a frame takes 8192 bytes, so frame 3 starts at byte 24576.
  int64_t offset = n * frame_bytes(r);
  // The frame must lie inside the pixels even when the device's texture size
  // changed after the raster was bound.
  if (r->pixels && offset + frame_bytes(r) > int64_t{r->stride} * r->height)
    return ZtErrorSet(ZT_ERR_FRAME_RANGE, n), nullptr;
  texture->frame = n;
  texture->framePixels = r->pixels ? r->pixels + offset : nullptr;
  return texture;
}

int32_t ZtTextureGetFrame(ZtTexture* texture) {
  if (!texture) return null_error(), -1;
  return texture->frame;
}

int32_t ZtTextureGetFrameCount(ZtTexture* texture) {
  if (!texture) return null_error(), -1;
  return texture->frameCount;
}

ZtTexture* ZtTextureNextFrame(ZtTexture* texture) {
  if (!texture) return null_error(), nullptr;
  if (!texture->raster || texture->frameCount <= 0) return ZtErrorSet(ZT_ERR_NO_RASTER), nullptr;
  // The remainder takes the sign of the dividend, so a backward step can land below 0 and needs
  // the count added once. With 4 frames, frame 1 and step -3 the sum is -2, the remainder -2 and
  // the next frame 2. The 64-bit sum cannot overflow.
  int64_t n = (int64_t{texture->frame} + texture->step) % texture->frameCount;
  if (n < 0) n += texture->frameCount;
  return ZtTextureSetFrame(texture, static_cast<int32_t>(n));
}

ZtTexture* ZtTextureSetStep(ZtTexture* texture, int32_t step) {
  if (!texture) return null_error(), nullptr;
  // Accepts -count to count - 1. Without a raster the count is 0 and no step fits, so the raster
  // has to be bound before the step is set.
  if (step < -texture->frameCount || step >= texture->frameCount)
    return ZtErrorSet(ZT_ERR_FRAME_STEP_RANGE, step), nullptr;
  texture->step = step;
  return texture;
}

int32_t ZtTextureGetStep(ZtTexture* texture) {
  if (!texture) return null_error(), 0;
  return texture->step;
}

ZtTexture* ZtTextureSetUserData(ZtTexture* texture, ZtUserData data) {
  if (!texture) return null_error(), nullptr;
  texture->userData = data;
  return texture;
}

ZtUserData ZtTextureGetUserData(ZtTexture* texture) {
  if (!texture) return null_error(), 0;
  return texture->userData;
}

ZtTexture* ZtTextureApplyMask(ZtTexture* texture, ZtRaster* mask) {
  if (!texture || !mask) return null_error(), nullptr;
  ZtRaster* r = texture->raster;
  if (!r || !r->pixels || !mask->pixels) return null_error(), nullptr;
  if (mask->width != r->width || mask->height != r->height)
    return ZtErrorSet(ZT_ERR_DOES_NOT_FIT, mask->width, mask->height), nullptr;
  // Mask and texture may differ in depth and stride, so each has its own pixel size and row start;
  // just width and height must agree.
  const int32_t mask_bpp = bytes_per_pixel(mask->depth);
  const int32_t bpp = bytes_per_pixel(r->depth);
  // Rows whose pixels at these sizes would not fit their stride (a depth
  // below 8, a caller's short stride) are not walked.
  if (int64_t{r->width} * mask_bpp > mask->stride || int64_t{r->width} * bpp > r->stride)
    return ZtErrorSet(ZT_ERR_DOES_NOT_FIT, mask->width, mask->height), nullptr;
  // How many bytes to zero in each dark pixel. This is not always the step between pixels: an
  // unlisted depth steps by 4 bytes but clears 3.
  const int32_t clear = r->depth == 8 ? 1 : r->depth == 15 || r->depth == 16 ? 2 : r->depth == 32 ? 4 : 3;
  for (int32_t y = 0; y < r->height; ++y) {
    const uint8_t* m = mask->pixels + static_cast<size_t>(y) * static_cast<size_t>(mask->stride);
    uint8_t* p = r->pixels + static_cast<size_t>(y) * static_cast<size_t>(r->stride);
    for (int32_t x = 0; x < r->width; ++x, m += mask_bpp, p += bpp) {
      bool dark;
      // Each depth is judged by a single channel against half its range: the whole byte at depth
      // 8, the low 5 bits of the first byte at 15 and 16, the second byte otherwise. At depth 8,
      // 0x7F is dark and 0x80 is not. The mask should therefore be grey, as its other channels are
      // not looked at.
      switch (mask->depth) {
        case 8:
          dark = m[0] < 0x80;
          break;
        case 15:
        case 16:
          dark = (m[0] & 0x1F) < 0x10;
          break;
        default:
          dark = m[1] < 0x80;
          break;
      }
      if (dark) std::memset(p, 0, static_cast<size_t>(clear));
    }
  }
  r->flags |= ZT_RASTER_HANDED_OUT;
  return texture;
}

// ---------------------------------------------------------------------------
// Dictionaries.

int32_t ZtTextureDictPush() {
  // Created before the stack grows, so a refused dictionary leaves the stack untouched. If the
  // growth is refused instead, the new dictionary is freed again and realloc has left the old
  // stack valid.
  ZtTextureDict* d = dict_create();
  if (!d) return 0;
  if (g_stack_count == g_stack_capacity) {
    int32_t capacity = g_stack_capacity + g_stack_capacity / 2;
    if (capacity <= g_stack_count) capacity = g_stack_count + kStackFirstCapacity;
    auto* grown = static_cast<ZtTextureDict**>(std::realloc(g_stack, sizeof(ZtTextureDict*) * static_cast<size_t>(capacity)));
    if (!grown) {
      dict_free(d);
      ZtErrorSet(ZT_ERR_NO_MEMORY, capacity);
      return 0;
    }
    g_stack = grown;
    g_stack_capacity = capacity;
  }
  g_stack[g_stack_count++] = d;
  return 1;
}

int32_t ZtTextureDictPop() {
  // The bottom dictionary, pushed by zt_texture_open, cannot be popped, so unbalanced pops still
  // leave a place for ZtTextureLoad to put textures.
  if (g_stack_count <= 1) return ZtErrorSet(ZT_ERR_NOTHING_TO_END), 0;
  ZtTextureDict* d = g_stack[--g_stack_count];
  return dict_free(d);
}

int32_t ZtTextureDictDestroy(ZtTextureDict* dictionary) {
  if (!dictionary) return null_error(), 0;
  // Unlinked before it is freed, so a search never meets a freed entry. The dictionary may lie
  // anywhere on the stack or not be on it at all; in the latter case the unlinking does nothing.
  stack_unlink(dictionary);
  return dict_free(dictionary);
}

ZtTexture* ZtTextureDictAdd(const char* name, ZtTexture* texture) {
  return zt_texture_dict_add_named(top_dict(), name, texture);
}

// Does two jobs, chosen by whether the texture already has a dictionary. A free texture is added,
// and a name already used in that dictionary is refused. A texture that has one is renamed where
// it is: `dictionary` must still not be null but is otherwise ignored.
ZtTexture* zt_texture_dict_add_named(ZtTextureDict* dictionary, const char* name, ZtTexture* texture) {
  if (!dictionary || !texture) return null_error(), nullptr;
  if (!texture->dictionary) {
    if (name && zt_texture_dict_find_name(dictionary, name) >= 0)
      return ZtErrorSet(ZT_ERR_TEXTURE_NAME_USED, name), nullptr;
    return zt_texture_dict_append(dictionary, name, texture) >= 0 ? texture : nullptr;
  }
  // Already in a dictionary: a rename there.
  int32_t i = zt_texture_dict_index_of(texture);
  if (i < 0) return ZtErrorSet(ZT_ERR_TEXTURE_NOT_IN_DICT), nullptr;
  ZtTexturePair& pair = texture->dictionary->pairs[i];
  if (!pair.name) return ZtErrorSet(ZT_ERR_TEXTURE_NAME_USED), nullptr;
  bool ok = true;
  // Copied before the old name is freed, since `name` may be the very string that zt_texture_name
  // returned. It also leaves the pair unchanged when memory is refused. A null name is accepted
  // and leaves the pair nameless, after which a further rename is refused.
  char* copy = name_copy(name, &ok);
  if (!ok) return nullptr;
  std::free(pair.name);
  pair.name = copy;
  return texture;
}

// Adds without looking for a duplicate name; callers that need unique names search first, as
// zt_texture_dict_add_named does. The dictionary takes its own copy of the name and sets the
// texture's back link, which must be null on entry because a texture belongs to one dictionary at
// most.
int32_t zt_texture_dict_append(ZtTextureDict* dictionary, const char* name, ZtTexture* texture) {
  if (!dictionary || !texture) return null_error(), -1;
  if (texture->dictionary) return ZtErrorSet(ZT_ERR_TEXTURE_NAME_USED), -1;
  bool ok = true;
  char* copy = name_copy(name, &ok);
  if (!ok) return -1;
  if (dictionary->count == dictionary->capacity) {
    int32_t capacity = dictionary->capacity + dictionary->capacity / 2;
    if (capacity <= dictionary->count) capacity = dictionary->count + kDictFirstCapacity;
    auto* grown = static_cast<ZtTexturePair*>(
        std::realloc(dictionary->pairs, sizeof(ZtTexturePair) * static_cast<size_t>(capacity)));
    if (!grown) {
      // The copied name is not yet in any pair, so it has to be freed here or it would be lost.
      std::free(copy);
      ZtErrorSet(ZT_ERR_NO_MEMORY, capacity);
      return -1;
    }
    dictionary->pairs = grown;
    dictionary->capacity = capacity;
  }
  int32_t i = dictionary->count++;
  dictionary->pairs[i] = ZtTexturePair{copy, texture};
  texture->dictionary = dictionary;
  return i;
}

ZtTexture* zt_texture_dict_replace(ZtTextureDict* dictionary, const char* name, ZtTexture* texture) {
  if (!dictionary || !texture) return null_error(), nullptr;
  if (texture->dictionary) return ZtErrorSet(ZT_ERR_TEXTURE_NAME_USED), nullptr;
  // A null name matches nothing and so always appends. Otherwise the first pair of that name is
  // reused and keeps its place and its stored spelling, even when the new name differs in case.
  int32_t i = name ? zt_texture_dict_find_name(dictionary, name) : -1;
  if (i < 0) return zt_texture_dict_append(dictionary, name, texture) >= 0 ? texture : nullptr;
  ZtTexturePair& pair = dictionary->pairs[i];
  if (ZtTexture* old = pair.texture) {
    // The old texture is detached first; otherwise its destruction would remove this very pair,
    // shift the array and leave `pair` referring to its neighbour. If the destruction fails, the
    // pair stays without a texture, and a later replace under the same name fills it again.
    pair.texture = nullptr;
    old->dictionary = nullptr;
    // A pair left without a texture is passed over by every look-up.
    if (!ZtTextureDestroy(old)) return nullptr;
  }
  pair.texture = texture;
  texture->dictionary = dictionary;
  return texture;
}

int32_t zt_texture_dict_find_name(ZtTextureDict* dictionary, const char* name) {
  if (!dictionary || !name) return null_error(), -1;
  for (int32_t i = 0; i < dictionary->count; ++i)
    if (zt_name_equal_nocase(dictionary->pairs[i].name, name)) return i;
  return -1;
}

int32_t zt_texture_dict_index_of(ZtTexture* texture) {
  if (!texture) return null_error(), -1;
  const ZtTextureDict* d = texture->dictionary;
  if (!d) return -1;
  for (int32_t i = 0; i < d->count; ++i)
    if (d->pairs[i].texture == texture) return i;
  return -1;
}

ZtTexture* zt_texture_dict_remove_at(ZtTextureDict* dictionary, int32_t i) {
  if (!dictionary) return null_error(), nullptr;
  if (i < 0 || i >= dictionary->count) return nullptr;
  // Copied out, as the move below overwrites the slot. The texture itself survives: it is returned
  // without a dictionary, and the caller now has to look after it.
  ZtTexturePair pair = dictionary->pairs[i];
  std::free(pair.name);
  if (pair.texture) pair.texture->dictionary = nullptr;
  std::memmove(dictionary->pairs + i, dictionary->pairs + i + 1,
               sizeof(ZtTexturePair) * static_cast<size_t>(dictionary->count - i - 1));
  --dictionary->count;
  return pair.texture;
}

// ---------------------------------------------------------------------------
// Finding and loading.

int32_t ZtTextureSetSearchMode(int32_t mode) {
  if (mode != kZtTextureSearchTop && mode != kZtTextureSearchStack) return ZtErrorSet(ZT_ERR_SEARCH_MODE, mode), 0;
  g_search_mode = mode;
  return 1;
}

int32_t ZtTextureGetSearchMode() { return g_search_mode; }

ZtTexture* ZtTextureFind(const char* name) {
  if (!name) return null_error(), nullptr;
  return find_in(name, range_bottom());
}

ZtTexture* ZtTextureFindInTop(const char* name) {
  // Here a null name gives null without recording an error, unlike in ZtTextureFind. The search
  // covers the top dictionary alone, whatever the search mode.
  if (!name) return nullptr;
  return find_in(name, g_stack_count - 1);
}

ZtTexture* ZtTextureLoad(const char* name) {
  if (!name) return null_error(), nullptr;
  ZtRaster* r = zt_texture_raster_read(name);
  if (!r) return nullptr;
  ZtTexture* t = ZtTextureCreate();
  if (!t) {
    ZtRasterDestroy(r);
    return nullptr;
  }
  if (!ZtTextureSetRaster(t, r)) {
    ZtTextureDestroy(t);
    // The raster was not attached, so it needs its own destruction. From here on the texture owns
    // it, and the later failure paths destroy the texture alone.
    ZtRasterDestroy(r);
    return nullptr;
  }
  char base[kZtTextureNameBytes];
  if (!base_name(name, base)) {
    ZtTextureDestroy(t);
    return nullptr;
  }
  ZtTextureDict* top = top_dict();
  // A texture of the same base name in the top dictionary is destroyed by this call, so pointers
  // to it held elsewhere become invalid. Same-named textures in lower dictionaries stay and are
  // merely hidden. On failure the new texture belongs to no dictionary and can be destroyed
  // directly.
  if (!top || !zt_texture_dict_replace(top, base, t)) {
    if (!top) null_error();
    ZtTextureDestroy(t);
    return nullptr;
  }
  return t;
}

ZtTexture* ZtTextureFindOrLoad(const char* name) {
  // The search follows the search mode, but loading always files into the top dictionary. In
  // top-only mode a texture that exists just in a lower dictionary is thus loaded a second time.
  if (ZtTexture* t = ZtTextureFind(name)) return t;
  return ZtTextureLoad(name);
}

const char* zt_texture_name(ZtTexture* texture) {
  if (!texture) return null_error(), nullptr;
  if (!texture->dictionary) return nullptr;
  int32_t i = zt_texture_dict_index_of(texture);
  if (i < 0) return ZtErrorSet(ZT_ERR_TEXTURE_NOT_IN_DICT), nullptr;
  // The dictionary's own string, not a copy: it is valid until the texture is renamed, removed or
  // destroyed. Null stands both for a texture without a dictionary and for a nameless pair.
  return texture->dictionary->pairs[i].name;
}

char* ZtTextureGetName(ZtTexture* texture, char* buffer, int32_t size) {
  if (!texture || !buffer) return null_error(), nullptr;
  if (size <= 0) return ZtErrorSet(ZT_ERR_BUFFER_TOO_SMALL, size), nullptr;
  if (!texture->dictionary) return nullptr;
  int32_t i = zt_texture_dict_index_of(texture);
  if (i < 0) return ZtErrorSet(ZT_ERR_TEXTURE_NOT_IN_DICT), nullptr;
  const char* name = texture->dictionary->pairs[i].name;
  if (!name) {
    buffer[0] = 0;
    return buffer;
  }
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand.
  // With size 4, "stone" comes back as "sto", with no error to tell that it was cut.
  std::strncpy(buffer, name, static_cast<size_t>(size));
  buffer[size - 1] = 0;
  return buffer;
}

int32_t ZtTextureCount() {
  int32_t n = 0;
  for (int32_t i = g_stack_count - 1; i >= range_bottom() && i >= 0; --i) n += g_stack[i]->count;
  return n;
}

ZtTexturePair* zt_texture_collect(int32_t* count) {
  if (!count) return null_error(), nullptr;
  bool ok = true;
  return collect(count, &ok);
}

int32_t ZtTextureForAll(ZtTextureFn fn) { return for_all(fn); }
int32_t ZtTextureForAllInt(ZtTextureIntFn fn, int32_t data) { return for_all(fn, data); }
int32_t ZtTextureForAllLong(ZtTextureIntFn fn, int32_t data) { return for_all(fn, data); }
int32_t ZtTextureForAllPointer(ZtTexturePtrFn fn, void* data) { return for_all(fn, data); }
int32_t ZtTextureForAllReal(ZtTextureRealFn fn, float data) { return for_all(fn, data); }

// ---------------------------------------------------------------------------
// Load options.

int32_t ZtTextureGetLoadMode() { return (g_load_flags & kLoadIndexed) ? kZtTextureLoadIndexed : kZtTextureLoadConverted; }

int32_t ZtTextureSetLoadMode(int32_t mode) {
  // Asking for the current mode changes nothing and keeps the separate options. A real change
  // assigns the full flag set, so going to indexed and back turns gamma on and dithering to
  // automatic, whatever they were before.
  if (mode == ZtTextureGetLoadMode()) return 1;
  if (mode == kZtTextureLoadIndexed)
    g_load_flags = kLoadIndexed;
  else if (mode == kZtTextureLoadConverted)
    g_load_flags = kLoadConverted;
  else
    return ZtErrorSet(ZT_ERR_ON_OFF, mode), 0;
  return 1;
}

int32_t ZtTextureGetPaletteOffset() { return (g_load_flags & ZT_LOAD_PALETTE_OFFSET) ? kZtOn : kZtOff; }

int32_t ZtTextureSetPaletteOffset(int32_t on) {
  if (on == ZtTextureGetPaletteOffset()) return 1;
  if (on == kZtOff) {
    g_load_flags &= ~ZT_LOAD_PALETTE_OFFSET;
  } else if (on == kZtOn) {
    // Moving indices needs kept indices.
    if (!(g_load_flags & kLoadIndexed)) g_load_flags = kLoadIndexed;
    // If the mode was converted, its gamma and dither settings are gone by now. Turning the offset
    // off again clears this one bit and does not bring the converted mode back.
    g_load_flags |= ZT_LOAD_PALETTE_OFFSET;
  } else {
    return ZtErrorSet(ZT_ERR_ON_OFF, on), 0;
  }
  return 1;
}

int32_t ZtTextureGetGamma() { return (g_load_flags & ZT_LOAD_GAMMA) ? kZtOn : kZtOff; }

int32_t ZtTextureSetGamma(int32_t on) {
  if (on == kZtOn) {
    // Gamma correction happens in the colour conversion.
    if (g_load_flags & kLoadIndexed) g_load_flags = kLoadConverted;
    // Needed when the mode is already converted but gamma was turned off. Coming from indexed mode
    // the bit is already set, and the palette offset was dropped with the rest of the indexed
    // flags.
    g_load_flags |= ZT_LOAD_GAMMA;
  } else if (on == kZtOff) {
    g_load_flags &= ~ZT_LOAD_GAMMA;
  } else {
    return ZtErrorSet(ZT_ERR_ON_OFF, on), 0;
  }
  return 1;
}

int32_t ZtTextureGetDither() {
  switch (g_load_flags & kDitherBits) {
    case ZT_LOAD_DIFFUSE_ALL:
      return kZtTextureDitherAlways;
    case ZT_LOAD_DIFFUSE_24:
      return kZtTextureDitherAuto;
    case 0:
      return kZtTextureDitherNever;
    default:
      return 0;
  }
}

int32_t ZtTextureSetDither(int32_t setting) {
  int32_t bits;
  switch (setting) {
    case kZtTextureDitherAlways:
      bits = ZT_LOAD_DIFFUSE_ALL;
      break;
    case kZtTextureDitherNever:
      // Never dithering asks for no conversion, so unlike the other two settings this one leaves
      // an indexed load mode in place.
      g_load_flags &= ~kDitherBits;
      return 1;
    case kZtTextureDitherAuto:
      bits = ZT_LOAD_DIFFUSE_24;
      break;
    default:
      return ZtErrorSet(ZT_ERR_TEXTURE_DITHER, setting), 0;
  }
  // Dithering happens in the colour conversion.
  if (g_load_flags & kLoadIndexed) g_load_flags = kLoadConverted;
  // Both bits are cleared before one is set, since ZtTextureGetDither has no setting for the two
  // together and would answer 0.
  g_load_flags = (g_load_flags & ~kDitherBits) | bits;
  return 1;
}

int32_t zt_texture_load_flags_get() { return g_load_flags; }

// ---------------------------------------------------------------------------
// Texture coordinates.

ZtClump* ZtClumpSetVertexUV(ZtClump* clump, int32_t n, float u, float v) {
  if (!clump_usable(clump)) return nullptr;
  // Written so that a NaN is refused too.
  if (!(u >= 0.0f && u <= 32.0f)) return ZtErrorSet(ZT_ERR_RANGE), nullptr;
  if (!(v >= 0.0f && v <= 32.0f)) return ZtErrorSet(ZT_ERR_RANGE), nullptr;
  if (!vertex_in_range(clump, n)) return nullptr;
  ZtVertex& vertex = clump->vertices->entries[n + 7];
  // The coordinate becomes 16.16 fixed point and is moved 1/256 inwards. 0.0 is stored as 0x100
  // and 0.5 as 0x8100, while 1.0 is already past 0xFFFF and moves down to 0xFF00. Values above 1
  // also move down.
  vertex.u = inset(zt_fixed_from_float(u));
  vertex.v = inset(zt_fixed_from_float(v));
  vertex.flags |= kZtVertexUVGiven;
  return clump;
}

float* ZtClumpGetVertexUV(ZtClump* clump, int32_t n, float out[2]) {
  if (!clump_usable(clump)) return nullptr;
  if (!out) return null_error(), nullptr;
  if (!vertex_in_range(clump, n)) return nullptr;
  const ZtVertex& vertex = clump->vertices->entries[n + 7];
  out[0] = uninset(vertex.u);
  out[1] = uninset(vertex.v);
  return out;
}

ZtPolygon* ZtPolygonSetUVs(ZtPolygon* polygon, const float uvs[]) {
  if (!polygon || !uvs) return null_error(), nullptr;
  ZtClump* clump = polygon->clump;
  if (!clump_usable(clump)) return nullptr;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    int32_t n = zt_vertex_array_index(clump->vertices, polygon->vertices[i]);
    // Coordinates belong to the clump's vertices, not to the polygon, so other polygons that use
    // the same vertices change with it. A refused pair ends the loop, and the vertices before it
    // keep their new values.
    if (!ZtClumpSetVertexUV(clump, n, uvs[2 * i], uvs[2 * i + 1])) return nullptr;
  }
  return polygon;
}

float* ZtPolygonGetUVs(ZtPolygon* polygon, float uvs[]) {
  if (!polygon || !uvs) return null_error(), nullptr;
  ZtClump* clump = polygon->clump;
  if (!clump_usable(clump)) return nullptr;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    int32_t n = zt_vertex_array_index(clump->vertices, polygon->vertices[i]);
    // The buffer needs room for two floats per polygon vertex. After a failure the pairs read so
    // far are already in it.
    if (!ZtClumpGetVertexUV(clump, n, uvs + 2 * i)) return nullptr;
  }
  return uvs;
}

ZtClump* ZtClumpTexCoordsCylinder(ZtClump* clump) {
  if (!clump_usable(clump)) return nullptr;
  ZtVector min, max;
  ZtClumpGetWorldBoundingBox(clump, &min, &max);
  double height = static_cast<double>(max.y) - static_cast<double>(min.y);
  for (ZtVertex* p = user_begin(clump); p != user_end(clump); ++p) {
    // The arcsine times 1/pi plus a half maps a sine of -1 to 1 onto 0 to 1. A normal along +x
    // gives 65536, which the inset turns into 0xFF00; one along +z or -z gives 32768, stored as
    // 0x8100. Front and back therefore share the same u.
    double u = (std::asin(xz_sine(p->normal)) * 0.31830987 + 0.5) * 65536.0;
    // A flat box has no height to spread v over: the division answers the
    // hardware's indefinite integer, as it always did.
    double v = (static_cast<double>(max.y) - static_cast<double>(p->position.y)) / height * 65536.0;
    p->u = inset(zt_round_sat(u));
    p->v = inset(zt_round_sat(v));
    p->flags |= kZtVertexUVGiven;
  }
  return clump;
}

ZtClump* ZtClumpTexCoordsWorldNormal(ZtClump* clump) {
  if (!clump_usable(clump)) return nullptr;
  world_and_inverse(clump);
  const ZtMatrix& inv = clump->inverseWorldMatrix;
  ZtVector a{inv.right[0], inv.right[1], inv.right[2]};
  ZtVector b{inv.up[0], inv.up[1], inv.up[2]};
  // Normalized because a scaled clump has rows of other lengths, and the dot products below must
  // be cosines for normals of unit length.
  ZtVectorNormalizeSelf(&a);
  ZtVectorNormalizeSelf(&b);
  // 0.25 x (1 - cosine) in 16.16: 2^30 - 16383 x (cosine in 16.16) wrapped to
  // a 32-bit word, then its upper half.
  auto quarter = [](float dot) {
    // A cosine of 0 gives 2^30, whose upper half is 16384, or 0.25 in 16.16. A cosine of -1 gives
    // 32767 and +1 gives 1. The factor is 16383 and not 16384 because the latter would reach 2^31
    // at -1 and turn the word negative.
    int64_t t = zt_trunc_sat(static_cast<double>(dot) * 65536.0);
    auto word = static_cast<int32_t>(static_cast<uint32_t>((int64_t{1} << 30) - 16383 * t));
    return word >> 16;
  };
  for (ZtVertex* p = user_begin(clump); p != user_end(clump); ++p) {
    p->u = quarter(ZtVectorDotProduct(&p->normal, &a));
    p->v = quarter(ZtVectorDotProduct(&p->normal, &b));
  }
  return clump;
}

ZtClump* ZtClumpTexCoordsBox(ZtClump* clump) {
  if (!clump_usable(clump)) return nullptr;
  for (ZtVertex* p = user_begin(clump); p != user_end(clump); ++p) {
    float ax = std::fabs(p->normal.x), ay = std::fabs(p->normal.y), az = std::fabs(p->normal.z);
    const ZtVector& q = p->position;
    float s, t;
    // Picks the plane facing the normal's largest component, with ties settled by the order of the
    // tests. Normal (1, 1, 0) fails both tests on ax and is treated as facing y, taking x and z;
    // (1, 1, 1) falls through to the last case, taking x and y.
    if (ax > ay && ax > az) {
      s = q.z;
      t = q.y;
    } else if (ax > ay) {
      s = q.x;
      t = q.y;
    } else if (ay > az) {
      s = q.x;
      t = q.z;
    } else {
      s = q.x;
      t = q.y;
    }
    // Position 0 lands on the middle of the texture, 0x8000, while 1 gives 0xFE00 and -1 gives
    // 0x0200. Larger objects repeat the texture: 2 wraps round to 0x7C00.
    p->u = centred(s);
    p->v = centred(-static_cast<double>(t));
    p->flags |= kZtVertexUVGiven;
  }
  return clump;
}

ZtClump* ZtClumpTexCoordsSphere(ZtClump* clump) {
  if (!clump_usable(clump)) return nullptr;
  for (ZtVertex* p = user_begin(clump); p != user_end(clump); ++p) {
    // The factor is 2/pi, which brings the arcsine's -pi/2 to pi/2 to the -1 to 1 that centred()
    // spreads over the texture.
    p->u = centred(std::asin(xz_sine(p->normal)) * 0.63661975);
    p->v = centred(p->normal.y);
    p->flags |= kZtVertexUVGiven;
  }
  return clump;
}

ZtClump* ZtClumpTexCoordsReflect(ZtClump* clump) {
  if (!clump_usable(clump)) return nullptr;
  const ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) return ZtErrorSet(ZT_ERR_TEXTURE_COORDINATE_STATE), nullptr;
  world_and_inverse(clump);
  const ZtMatrix& world = clump->worldMatrix;
  const ZtMatrix& inv = clump->inverseWorldMatrix;
  const bool perspective = camera->projection == kZtProjectionPerspective;
  // Camera position and direction are used as they stand in world space, so normals and, in
  // perspective, vertices are brought to world space too before they are combined.
  const ZtVector eye{camera->matrix.pos[0], camera->matrix.pos[1], camera->matrix.pos[2]};
  const ZtVector at{camera->matrix.at[0], camera->matrix.at[1], camera->matrix.at[2]};
  auto clamp = [](float c) { return c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c; };
  for (ZtVertex* p = user_begin(clump); p != user_end(clump); ++p) {
    ZtVector n{dot3(p->normal, inv.right), dot3(p->normal, inv.up), dot3(p->normal, inv.at)};
    ZtVectorNormalizeSelf(&n);
    ZtVector e = at;
    // In perspective each vertex is seen along its own line from the eye. Otherwise all lines of
    // sight are parallel, and the camera's direction serves for every vertex.
    if (perspective) {
      ZtVector w = p->position;
      ZtMatrixTransformPoint(&w, &world);
      e = ZtVector{w.x - eye.x, w.y - eye.y, w.z - eye.z};
    }
    ZtVector r;
    float s = e.x * n.x + e.z * n.z;
    if (s > 0.0f) {
      // Here the normal points away from the viewer in the x-z plane. The line of sight is first
      // turned half round the y axis, to (-e.x, e.y, -e.z), and then mirrored by the same formula
      // as below; k is twice the dot product of the turned vector with n.
      float k = 2.0f * (e.y * n.y - s);
      r = ZtVector{-e.x - k * n.x, e.y - k * n.y, -e.z - k * n.z};
    } else {
      float d = 2.0f * ZtVectorDotProduct(&e, &n);
      r = ZtVector{e.x - d * n.x, e.y - d * n.y, e.z - d * n.z};
    }
    ZtVectorNormalizeSelf(&r);
    // The mirrored vector was normalized just before, and the clamp holds rounding errors within
    // -1 to 1. A vector straight along z has x and y of 0 and so picks the middle of the texture.
    p->u = centred(clamp(r.x));
    p->v = centred(clamp(-r.y));
  }
  return clump;
}

// ---------------------------------------------------------------------------
// Sprites.

ZtClump* ZtClumpCreateSprite(ZtTexture* texture) {
  if (!texture) return null_error(), nullptr;
  ZtClump* c = ZtClumpCreate(4, 1);
  if (!c) return nullptr;
  // A unit square around the origin. Corners, vertex numbers in kQuad and pairs in kUVs follow the
  // same order, so changing one means changing all three: the first corner, top right, takes u 1
  // and v 0.
  static const float kCorners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  static const int32_t kQuad[4] = {1, 2, 3, 4};
  // u grows with x, v from the top edge (texture row 0) downwards.
  static const float kUVs[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  bool ok = true;
  for (const auto& corner : kCorners) ok = ok && ZtClumpAddVertex(c, corner[0], corner[1], 0.0f) != 0;
  ZtPolygon* quad = ok ? ZtClumpAddPolygon(c, 4, kQuad) : nullptr;
  // Each step runs only if those before it succeeded. On failure the clump is destroyed with
  // whatever was added to it, while the texture stays with the caller.
  ok = quad && ZtPolygonSetUVs(quad, kUVs) && ZtPolygonSetTexture(quad, texture) &&
       ZtPolygonSetTextureModes(quad, 0) && ZtClumpSetAxisAlignment(c, kZtAlignXYZ);
  if (!ok) {
    ZtClumpDestroy(c);
    return nullptr;
  }
  return c;
}

// ---------------------------------------------------------------------------
// Module.

int32_t zt_texture_open() {
  g_dict_pool = ZtFreeListCreate("texturedictlist", static_cast<int32_t>(sizeof(ZtTextureDict)));
  g_texture_pool = ZtFreeListCreate("texturelist", static_cast<int32_t>(sizeof(ZtTexture)));
  // The pools must exist before the push below, because the first dictionary's record is drawn
  // from one of them.
  if (!g_dict_pool || !g_texture_pool) return 0;
  g_stack = static_cast<ZtTextureDict**>(std::malloc(sizeof(ZtTextureDict*) * kStackFirstCapacity));
  if (!g_stack) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtTextureDict*) * kStackFirstCapacity));
    return 0;
  }
  g_stack_capacity = kStackFirstCapacity;
  g_stack_count = 0;
  if (!ZtTextureDictPush()) {
    std::free(g_stack);
    g_stack = nullptr;
    g_stack_capacity = 0;
    return 0;
  }
  return 1;
}

int32_t zt_texture_close() {
  // Bottom up, as the dictionaries were made. Taken off the stack first, so
  // that nothing a texture's destruction reaches sees a freed dictionary.
  for (int32_t i = 0; i < g_stack_count; ++i) {
    ZtTextureDict* d = g_stack[i];
    g_stack[i] = nullptr;
    dict_free(d);
  }
  std::free(g_stack);
  g_stack = nullptr;
  g_stack_capacity = 0;
  g_stack_count = 0;
  // The pools go last, since freeing the dictionaries returns both texture and dictionary records
  // to them.
  ZtFreeListDestroy(g_texture_pool);
  ZtFreeListDestroy(g_dict_pool);
  g_texture_pool = nullptr;
  g_dict_pool = nullptr;
  return 1;
}
