// Binary object files: the chunk writer.
//
// Every chunk is written as its header and then its parts. The length in the
// header is known before the payload is written: the same walk over the
// objects runs first in sizing mode (counting bytes, writing nothing) and
// then in writing mode, so the stream is written strictly forward and no
// length is ever patched afterwards.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

namespace {

// Sets the library error status and yields false, so a check can read "return fail(code)". In the
// functions returning int32_t or uint32_t the false becomes the 0 they promise on failure.
bool fail(int32_t code) {
  ZtErrorSet(code);
  return false;
}

// Where a walk puts its bytes: a stream, or nowhere while sizing.
struct Out {
  ZtStream* stream;  // null: sizing
  // Kept in 64 bits so that a walk over a huge object can pass the 32-bit limit of a chunk length
  // and still be detected, instead of wrapping to a small, plausible number.
  int64_t count;     // bytes put so far
};

// The one place where payload bytes are counted or written. While sizing, the pointer is never
// read, so callers may pass null with just a length. A length of zero or less succeeds and adds
// nothing, which lets padding and empty blocks go through without a test.
bool put(Out& o, const void* bytes, int64_t n) {
  if (n <= 0) return true;
  o.count += n;
  if (!o.stream) return true;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    // The stream call is given a 32-bit length while n is 64-bit, so large payloads go out in
    // pieces of at most 1 GiB. A payload of 2.5 GiB takes three calls.
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
    if (!ZtStreamWrite(o.stream, p, piece)) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

bool put_zeros(Out& o, int64_t n) {
  // Four zeros are enough because the callers pad to a multiple of 4: data needs 0 to 3 bytes, and
  // a string 1 to 4 since its terminator is included. A larger n would read past this array.
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  return put(o, zeros, n);
}

// A record of big-endian words under construction.
struct Record {
  // Room for 24 words. Callers must stay within that, since the appending methods advance without
  // a check; the longest record here is the camera's with 23 words, 92 bytes.
  uint8_t bytes[96];
  int32_t size = 0;
  Record& i(int32_t v) {
    zt_put_be32(bytes + size, static_cast<uint32_t>(v));
    size += 4;
    return *this;
  }
  // The bit pattern is copied out of the float and then stored as a word, so no numeric conversion
  // takes place: 1.0 becomes the bytes 3F 80 00 00.
  Record& f(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    zt_put_be32(bytes + size, bits);
    size += 4;
    return *this;
  }
  // A 16.16 value as a real.
  Record& fixed(int32_t v) { return f(static_cast<float>(v) * (1.0f / 65536.0f)); }
  Record& vector(const ZtVector& v) { return f(v.x).f(v.y).f(v.z); }
};

// Declared ahead because the two call each other: emit needs the payload walk, and payload
// functions emit nested chunks.
bool body(Out& o, uint32_t tag, void* object, int32_t flags);

// Header and payload of one chunk.
bool emit(Out& o, uint32_t tag, void* object, int32_t flags) {
  // While sizing, one pass suffices: the header counts as 8 bytes and the payload walk adds the
  // rest to the same counter.
  if (!o.stream) {
    o.count += 8;
    return body(o, tag, object, flags);
  }
  // A separate counter starts at zero, so it ends up holding this chunk's payload alone. A nested
  // chunk is therefore sized once for itself and once more for each chunk around it. Sizing comes
  // before the header, so an object that fails the walk leaves nothing of this chunk in the
  // stream.
  Out size = {nullptr, 0};
  if (!body(size, tag, object, flags)) return false;
  if (size.count > static_cast<int64_t>(UINT32_MAX)) return fail(ZT_ERR_RANGE);
  if (!ZtChunkWriteHeader(o.stream, tag, static_cast<uint32_t>(size.count))) return false;
  o.count += 8;
  // This walk must put exactly the bytes counted above, and nothing compares the two totals
  // afterwards. Any payload function that branches on o.stream has to count what it would write,
  // or readers lose their place in the chunk tree.
  return body(o, tag, object, flags);
}

// A STRT chunk holding the record.
bool emit_record(Out& o, Record& r) { return emit(o, kZtChunkStruct, r.bytes, r.size); }

// Opens a list payload with three words. With its own header the STRT takes 20 bytes, and the raw
// records follow directly after it.
bool emit_list_header(Out& o, int32_t count, int32_t recordSize, int32_t flags) {
  Record r;
  r.i(count).i(recordSize).i(flags);
  return emit_record(o, r);
}

// Gives 0, the "none" index, both for a null object and for one the list does not hold, so an
// unresolved reference is written as no reference rather than as an error.
int32_t index_in(const ZtObjectList* list, const void* object) {
  int32_t index = 0;
  if (!zt_object_list_index_of(list, object, &index)) index = 0;
  return index;
}

// Words 1-9 of a material record; word 0 is the caller's.
void material_fields(Record& r, ZtMaterial* m) {
  // Shared by MATR and MALT so that both records have the same 40-byte layout. Word 0 differs: in
  // MATR it flags a following TEXU chunk, in MALT it is an index into the texture list.
  ZtColor colour = {0.0f, 0.0f, 0.0f};
  ZtMaterialGetColor(m, &colour);
  r.i(static_cast<int32_t>(m->renderType)).i(m->modes);
  r.f(colour.red).f(colour.green).f(colour.blue);
  r.f(ZtMaterialGetOpacity(m));
  r.f(m->ambient).f(m->diffuse).f(m->specular);
}

// The name a texture is written under: its dictionary name, or null.
const char* texture_name(ZtTexture* t) { return t->dictionary ? zt_texture_name(t) : nullptr; }

// ---------------------------------------------------------------------------
// Payloads.

bool body_string(Out& o, const char* s) {
  // A null string puts nothing and so gives length 0, while an empty string still gets four zero
  // bytes. That difference lets the two be told apart in the file.
  if (!s) return true;
  int64_t chars = static_cast<int64_t>(std::strlen(s));
  // Room for the terminator is added before rounding up, so at least one zero follows the
  // characters: 3 characters give 4 bytes, 4 give 8, and 5 give 8 with three zeros.
  int64_t length = (chars + 1 + 3) / 4 * 4;
  return put(o, s, chars) && put_zeros(o, length - chars);
}

bool body_data(Out& o, const ZtMemoryBlock* block) {
  if (block->size < 0) return fail(ZT_ERR_RANGE);
  if (block->size > 0 && !block->data) return fail(ZT_ERR_NULL_ARGUMENT);
  // Rounds up without a terminator: 5 bytes become 8, 8 stay 8, and 0 stay 0. The original size is
  // not recorded in this chunk; for a raster it follows from height and stride in the record
  // before it.
  int64_t padded = (static_cast<int64_t>(block->size) + 3) / 4 * 4;
  return put(o, block->data, block->size) && put_zeros(o, padded - block->size);
}

bool body_palette(Out& o) {
  // The size is fixed at 256 entries of 4 bytes, so sizing does not ask the device for its
  // palette.
  if (!o.stream) return put(o, nullptr, 1024);
  uint8_t entries[1024] = {};
  if (!ZtDeviceGetPalette(0, 256, entries)) return false;
  // The fourth byte of an entry is defined as 0 in the file, so whatever the device call left
  // there is overwritten.
  for (int32_t i = 0; i < 256; ++i) entries[4 * i + 3] = 0;
  return put(o, entries, sizeof entries);
}

bool body_matrix(Out& o, const ZtMatrix* m) {
  float elements[16];
  ZtMatrixGetElements(m, elements);
  Record r;
  for (float e : elements) r.f(e);
  return emit_record(o, r);
}

bool body_raster(Out& o, ZtRaster* raster) {
  Record r;
  r.i(raster->width).i(raster->height).i(raster->depth).i(raster->stride);
  if (!emit_record(o, r)) return false;
  // Multiplied in 64 bits, because height times stride can exceed 32 bits, and then limited to
  // what the int32_t size of a memory block can hold.
  int64_t bytes = static_cast<int64_t>(raster->height) * raster->stride;
  if (bytes < 0 || bytes > INT32_MAX) return fail(ZT_ERR_RANGE);
  // Sizing needs just a pointer to test for null, so it reads the field and leaves the raster
  // unlocked; the lock is requested when the pixels are about to be written.
  uint8_t* pixels = o.stream ? ZtRasterLockPixels(raster) : raster->pixels;
  if (bytes > 0 && !pixels) return fail(ZT_ERR_NULL_ARGUMENT);
  ZtMemoryBlock block = {pixels, static_cast<int32_t>(bytes)};
  return emit(o, kZtChunkData, &block, 0);
}

bool body_texture(Out& o, ZtTexture* t, int32_t flags) {
  const bool embed = (flags & kZtChunkRasters) != 0;
  const char* name = texture_name(t);
  // Without its raster a texture can only be found again by its name.
  if (!name && !embed) return fail(ZT_ERR_NOT_WRITABLE);
  Record r;
  // Word 0 announces whether a RAST chunk follows the name, and must agree with the condition in
  // the final return.
  r.i(embed ? 1 : 0).i(t->frameCount).i(t->frame).i(t->step);
  if (!emit_record(o, r)) return false;
  // With the raster embedded a texture may have no name; the STNG chunk is still written, with
  // length 0, so the order of the parts stays the same.
  if (!emit(o, kZtChunkString, const_cast<char*>(name), 0)) return false;
  return !embed || emit(o, kZtChunkRaster, t->raster, 0);
}

bool body_material(Out& o, ZtMaterial* m, int32_t flags) {
  Record r;
  // Word 0 tells the reader whether to expect a TEXU chunk, and mirrors the test in the return
  // below.
  r.i(m->texture ? 1 : 0);
  material_fields(r, m);
  if (!emit_record(o, r)) return false;
  return !m->texture || emit(o, kZtChunkTexture, m->texture, flags);
}

bool body_raster_list(Out& o, int32_t flags) {
  ZtBinaryContext* ctx = zt_binary_context_current();
  if (!ctx) return fail(ZT_ERR_NULL_ARGUMENT);
  const bool embed = (flags & kZtChunkRasters) != 0;
  // Without embedded rasters the list is still written, with a count of 0, so a model always opens
  // with the same three lists.
  int32_t n = embed ? ctx->rasters->count : 0;
  if (!emit_list_header(o, n, 0, flags)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!emit(o, kZtChunkRaster, ctx->rasters->items[i], 0)) return false;
  return true;
}

bool body_texture_list(Out& o, int32_t flags) {
  ZtBinaryContext* ctx = zt_binary_context_current();
  if (!ctx) return fail(ZT_ERR_NULL_ARGUMENT);
  const bool embed = (flags & kZtChunkRasters) != 0;
  // The record size of 16 covers the four words alone; the STNG chunk after each record has its
  // own length and is not included.
  if (!emit_list_header(o, ctx->textures->count, 16, flags)) return false;
  for (int32_t i = 0; i < ctx->textures->count; ++i) {
    auto* t = static_cast<ZtTexture*>(ctx->textures->items[i]);
    Record r;
    // The index is 0 when rasters are left out, matching the empty raster list. The textures then
    // have to be found by name.
    r.i(embed ? index_in(ctx->rasters, t->raster) : 0).i(t->frameCount).i(t->frame).i(t->step);
    if (!put(o, r.bytes, r.size)) return false;
    if (!emit(o, kZtChunkString, const_cast<char*>(texture_name(t)), 0)) return false;
  }
  return true;
}

bool body_material_list(Out& o, int32_t flags) {
  ZtBinaryContext* ctx = zt_binary_context_current();
  if (!ctx) return fail(ZT_ERR_NULL_ARGUMENT);
  if (!emit_list_header(o, ctx->materials->count, 40, flags)) return false;
  for (int32_t i = 0; i < ctx->materials->count; ++i) {
    auto* m = static_cast<ZtMaterial*>(ctx->materials->items[i]);
    Record r;
    // The texture is written as its position in the list that precedes this one. A material
    // without a texture gets 0, because looking up null gives 0.
    r.i(index_in(ctx->textures, m->texture));
    material_fields(r, m);
    if (!put(o, r.bytes, r.size)) return false;
  }
  return true;
}

bool body_vertex_list(Out& o, ZtClump* clump, int32_t flags) {
  const ZtVertexArray* array = clump->vertices;
  if (!array) return fail(ZT_ERR_NULL_ARGUMENT);
  // Must match the fields appended in the loop below, flag by flag. Normals and texture
  // coordinates together give 12 + 12 + 8 = 32 bytes; all options give 44.
  const int32_t size = 12 + ((flags & kZtChunkNormals) ? 12 : 0) + ((flags & kZtChunkUVs) ? 8 : 0) +
                       ((flags & kZtChunkShades) ? 12 : 0);
  if (!emit_list_header(o, array->count, size, flags)) return false;
  // All vertex records have the same size, so sizing multiplies instead of walking them. A clump
  // with 3 user vertices and the 8 corners has 11 entries, and at 32 bytes each they add 352.
  if (!o.stream) return put(o, nullptr, static_cast<int64_t>(array->count) * size);
  for (int32_t i = 0; i < array->count; ++i) {
    const ZtVertex& v = array->entries[i];
    Record r;
    r.vector(v.position);
    if (flags & kZtChunkNormals) r.vector(v.normal);
    // Fixed-point coordinates become reals here: 65536 is written as 1.0 and 32768 as 0.5.
    if (flags & kZtChunkUVs) r.fixed(v.u).fixed(v.v);
    if (flags & kZtChunkShades) r.fixed(v.shade[0]).fixed(v.shade[1]).fixed(v.shade[2]);
    if (!put(o, r.bytes, r.size)) return false;
  }
  return true;
}

bool body_polygon_list(Out& o, ZtClump* clump, int32_t flags) {
  // A clump without a polygon array is written as an empty list, not refused.
  const ZtPointerArray* drawn = clump->drawPolygons;
  const int32_t n = drawn ? drawn->count : 0;
  // The fixed part of a record: material index and vertex count make 8 bytes, then the optional
  // fields. The vertex numbers are left out because their count varies from polygon to polygon.
  const int32_t size = 8 + ((flags & kZtChunkNormals) ? 12 : 0) + ((flags & kZtChunkShades) ? 12 : 0) +
                       ((flags & kZtChunkTags) ? 4 : 0);
  if (!emit_list_header(o, n, size, flags)) return false;
  ZtBinaryContext* ctx = zt_binary_context_current();
  for (int32_t i = 0; i < n; ++i) {
    auto* p = static_cast<ZtPolygon*>(drawn->entries[i]);
    const int32_t count = p->vertexCount;
    if (!o.stream) {
      // Adds the fixed part and one word per vertex. A quad with normals and tags takes 8 + 12 + 4
      // = 24 bytes plus 4 * 4, so 40.
      o.count += size + 4 * count;
      continue;
    }
    if (!clump->vertices) return fail(ZT_ERR_NULL_ARGUMENT);
    Record head;
    // An ATOM or PLST chunk written on its own has no context unless the caller made one, and its
    // polygons then get material 0. Inside a model the index refers to the MALT list.
    head.i(ctx && p->material ? index_in(ctx->materials, p->material) : 0).i(count);
    // Entry index - 7: user vertices from 1, the box corners -7..0.
    int32_t* numbers = zt_chunk_vertex_buffer();
    // The numbers are stored in file byte order right in the shared buffer, so they can be written
    // as one block. The buffer's contents last just until the next polygon record uses it.
    for (int32_t k = 0; k < count; ++k)
      zt_put_be32(reinterpret_cast<uint8_t*>(&numbers[k]),
                  static_cast<uint32_t>(zt_vertex_array_index(clump->vertices, p->vertices[k])));
    Record tail;
    if (flags & kZtChunkNormals) tail.vector(p->normal);
    if (flags & kZtChunkShades) tail.fixed(p->shade[0]).fixed(p->shade[1]).fixed(p->shade[2]);
    // A triangle piece of a split polygon carries its polygon's tag.
    if (flags & kZtChunkTags) tail.i(p->groupLeader ? p->groupLeader->tag : p->tag);
    if (!put(o, head.bytes, head.size) || !put(o, numbers, 4 * count) ||
        !put(o, tail.bytes, tail.size))
      return false;
  }
  return true;
}

bool body_atom(Out& o, ZtClump* clump, int32_t flags) {
  Record r;
  // Without the tag flag the word is written as 0 rather than dropped, so the record keeps its 52
  // bytes whatever the flags.
  r.i(clump->lightSampling).i(clump->geometrySampling).i((flags & kZtChunkTags) ? clump->tag : 0);
  r.i(0).i(0).i(0).i(0).i(0);
  r.i(clump->hints).i(clump->axisAlignment).i(clump->state);
  // The child count tells a reader how many ATOM chunks follow the polygon list, so it must equal
  // the number of passes of the sibling loop below.
  r.i(ZtClumpGetNumChildren(clump)).f(ZtClumpGetLightingRate(clump));
  if (!emit_record(o, r) || !emit(o, kZtChunkMatrix, &clump->modellingMatrix, 0) ||
      !emit(o, kZtChunkMatrix, &clump->jointMatrix, 0) || !emit(o, kZtChunkVertexList, clump, flags) ||
      !emit(o, kZtChunkPolygonList, clump, flags))
    return false;
  // Each child is a complete chunk inside its parent's payload. The recursion through emit carries
  // the whole hierarchy, and skipping one ATOM skips its descendants too.
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!emit(o, kZtChunkAtom, child, flags)) return false;
  return true;
}

bool body_camera(Out& o, ZtCamera* c, int32_t flags) {
  // Both the flag and an actual backdrop are needed. This one value sets the record's flag word
  // and decides on the final RAST chunk, which keeps the two in step.
  const bool backdrop = (flags & kZtChunkRasters) && c->backdrop;
  float windowWidth = 0.0f;
  float windowHeight = 0.0f;
  ZtCameraGetViewWindow(c, &windowWidth, &windowHeight);
  ZtColor back = {0.0f, 0.0f, 0.0f};
  ZtCameraGetBackColor(c, &back);
  Record r;
  r.i(ZtCameraGetProjection(c)).i(c->backdropOffsetX).i(c->backdropOffsetY);
  r.i(c->backdropX).i(c->backdropY).i(c->backdropWidth).i(c->backdropHeight);
  r.i(c->viewportX).i(c->viewportY).i(c->viewportWidth).i(c->viewportHeight);
  // The size of the camera's raster is stored, not its pixels; a camera without one gets 0 by 0.
  r.i(c->raster ? c->raster->width : 0).i(c->raster ? c->raster->height : 0);
  r.i(backdrop ? 1 : 0).f(ZtCameraGetNearClip(c)).f(ZtCameraGetFarClip(c)).i(0).i(0);
  r.f(windowWidth).f(windowHeight).f(back.red).f(back.green).f(back.blue);
  if (!emit_record(o, r) || !emit(o, kZtChunkMatrix, &c->matrix, 0)) return false;
  ZtVector offset = {0.0f, 0.0f, 0.0f};
  ZtCameraGetViewOffset(c, &offset);
  // The vector chunk is written from three plain floats, so the offset is copied into that form
  // first.
  float v3[3] = {offset.x, offset.y, offset.z};
  if (!emit(o, kZtChunkVector, v3, 0)) return false;
  return !backdrop || emit(o, kZtChunkRaster, c->backdrop, 0);
}

bool body_light(Out& o, ZtLight* l) {
  Record r;
  r.i(l->type).i(l->state).f(l->radius).f(l->objectRadius).f(l->objectRadiusSquared);
  // The integer 0 fills word 7, between the cone cosine and the colour; it has to stay to keep the
  // fields behind it in place and the record at 56 bytes.
  r.f(l->cutoffSquared).f(l->coneCosine).i(0).f(l->red).f(l->green).f(l->blue).vector(l->objectDirection);
  return emit_record(o, r) && emit(o, kZtChunkMatrix, &l->matrix, 0);
}

bool body_lists(Out& o, int32_t flags) {
  // The order follows the references: textures name rasters by index and materials name textures,
  // so each list comes after the one it points into. Polygons in the ATOM chunks point into the
  // last.
  return emit(o, kZtChunkRasterList, nullptr, flags) && emit(o, kZtChunkTextureList, nullptr, flags) &&
         emit(o, kZtChunkMaterialList, nullptr, flags);
}

bool body_model(Out& o, ZtClump* clump, int32_t flags) {
  return body_lists(o, flags) && emit(o, kZtChunkAtom, clump, flags);
}

bool body_scene(Out& o, int32_t flags) {
  ZtBinaryContext* ctx = zt_binary_context_current();
  if (!ctx) return fail(ZT_ERR_NULL_ARGUMENT);
  if (!body_lists(o, flags)) return false;
  Record lights;
  // This one-word record and the one before the clumps are the sole marks of how many LITE and
  // ATOM chunks follow. Both counts come from the context, not from the scene, so the lists must
  // be complete before sizing starts.
  lights.i(ctx->lights->count);
  if (!emit_record(o, lights)) return false;
  for (int32_t i = 0; i < ctx->lights->count; ++i)
    if (!emit(o, kZtChunkLight, ctx->lights->items[i], flags)) return false;
  Record clumps;
  clumps.i(ctx->clumps->count);
  if (!emit_record(o, clumps)) return false;
  for (int32_t i = 0; i < ctx->clumps->count; ++i)
    if (!emit(o, kZtChunkAtom, ctx->clumps->items[i], flags)) return false;
  return true;
}

bool body(Out& o, uint32_t tag, void* object, int32_t flags) {
  switch (tag) {
    case kZtChunkClump:
      return body_model(o, static_cast<ZtClump*>(object), flags);
    case kZtChunkScene:
      return body_scene(o, flags);
    case kZtChunkAtom:
      return body_atom(o, static_cast<ZtClump*>(object), flags);
    case kZtChunkVertexList:
      return body_vertex_list(o, static_cast<ZtClump*>(object), flags);
    case kZtChunkPolygonList:
      return body_polygon_list(o, static_cast<ZtClump*>(object), flags);
    case kZtChunkRasterList:
      return body_raster_list(o, flags);
    case kZtChunkTextureList:
      return body_texture_list(o, flags);
    case kZtChunkMaterialList:
      return body_material_list(o, flags);
    case kZtChunkCamera:
      return body_camera(o, static_cast<ZtCamera*>(object), flags);
    case kZtChunkLight:
      return body_light(o, static_cast<ZtLight*>(object));
    case kZtChunkMaterial:
      return body_material(o, static_cast<ZtMaterial*>(object), flags);
    case kZtChunkMatrix:
      return body_matrix(o, static_cast<const ZtMatrix*>(object));
    case kZtChunkRaster:
      // Checked here as well as at the public entry, because a texture reaches this case through
      // emit with whatever raster it holds, possibly null.
      if (!object) return fail(ZT_ERR_NULL_ARGUMENT);
      return body_raster(o, static_cast<ZtRaster*>(object));
    case kZtChunkTexture:
      return body_texture(o, static_cast<ZtTexture*>(object), flags);
    case kZtChunkData:
      return body_data(o, static_cast<const ZtMemoryBlock*>(object));
    case kZtChunkString:
      return body_string(o, static_cast<const char*>(object));
    case kZtChunkPalette:
      return body_palette(o);
    case kZtChunkStruct:
      // For a STRT the flags argument is the byte count, which is how emit_record passes its size.
      // A negative count is treated as an empty payload.
      return put(o, object, std::max(flags, 0));
    // The four words sit in a STRT chunk of their own, so RECT has a payload of 24 bytes and takes
    // 32 in all. The vector below is nested the same way and takes 28.
    case kZtChunkRect: {
      const auto* words = static_cast<const int32_t*>(object);
      Record r;
      r.i(words[0]).i(words[1]).i(words[2]).i(words[3]);
      return emit_record(o, r);
    }
    case kZtChunkVector: {
      const auto* reals = static_cast<const float*>(object);
      Record r;
      r.f(reals[0]).f(reals[1]).f(reals[2]);
      return emit_record(o, r);
    }
    default:
      return fail(ZT_ERR_CHUNK_UNKNOWN);
  }
}

// Must list the same tags as the switch in body. It lets the public calls turn down an unknown tag
// before they look at the object or create a context.
bool known_tag(uint32_t tag) {
  switch (tag) {
    case kZtChunkAtom:
    case kZtChunkCamera:
    case kZtChunkClump:
    case kZtChunkData:
    case kZtChunkLight:
    case kZtChunkMaterialList:
    case kZtChunkMaterial:
    case kZtChunkMatrix:
    case kZtChunkPalette:
    case kZtChunkPolygonList:
    case kZtChunkRasterList:
    case kZtChunkRaster:
    case kZtChunkRect:
    case kZtChunkScene:
    case kZtChunkString:
    case kZtChunkStruct:
    case kZtChunkTextureList:
    case kZtChunkTexture:
    case kZtChunkVector:
    case kZtChunkVertexList:
      return true;
    default:
      return false;
  }
}

// Tags written without an object (STNG takes null for a null string).
bool object_optional(uint32_t tag) {
  return tag == kZtChunkRasterList || tag == kZtChunkTextureList || tag == kZtChunkMaterialList ||
         tag == kZtChunkPalette || tag == kZtChunkString;
}

// Called for the clumps of a scene; those with a parent are passed over because body_atom writes
// them inside their root, and listing them too would store them twice.
ZtClump* add_root(ZtClump* clump, void* data) {
  if (!clump->parent) zt_object_list_add(static_cast<ZtObjectList*>(data), clump);
  return clump;
}

ZtLight* add_light(ZtLight* light, void* data) {
  zt_object_list_add(static_cast<ZtObjectList*>(data), light);
  return light;
}

// Makes the context of a model or scene chunk and fills it for writing.
bool context_for(uint32_t tag, void* object) {
  if (!zt_binary_context_create()) return false;
  ZtBinaryContext* ctx = zt_binary_context_current();
  bool ok;
  if (tag == kZtChunkClump) {
    // The root must be in the list before the collecting step, which starts from the context's
    // clumps and finds materials, textures and rasters through them.
    ok = zt_object_list_add(ctx->clumps, object) != 0;
  } else {
    auto* scene = static_cast<ZtScene*>(object);
    ok = ZtSceneForAllClumps(scene, add_root, ctx->clumps) && ZtSceneForAllLights(scene, add_light, ctx->lights);
  }
  ok = ok && zt_binary_context_collect();
  // On failure the context is already gone when this returns. On success it stays current, and the
  // caller has to destroy it after the walk.
  if (!ok) zt_binary_context_destroy();
  return ok;
}

// A CLUM must hold a root clump; any other is refused without an error.
bool model_root(uint32_t tag, void* object) {
  if (tag != kZtChunkClump) return true;
  auto* clump = static_cast<ZtClump*>(object);
  return ZtClumpGetRoot(clump) == clump;
}

// Visits the clump's own polygons first and then its children, depth first. The shared flag stops
// the loops at all levels once a list cannot grow.
void collect_materials(ZtObjectList* materials, ZtClump* clump, bool* ok) {
  if (const ZtPointerArray* drawn = clump->drawPolygons) {
    for (int32_t i = 0; *ok && i < drawn->count; ++i) {
      auto* p = static_cast<ZtPolygon*>(drawn->entries[i]);
      // Polygons without a material are passed over; adding null would take up a list position and
      // shift the indices behind it.
      if (p->material && !zt_object_list_add(materials, p->material)) *ok = false;
    }
  }
  for (ZtClump* child = clump->firstChild; *ok && child; child = child->nextSibling)
    collect_materials(materials, child, ok);
}

}  // namespace

// The length counts the payload alone, without these 8 bytes. A matrix chunk, whose payload is a
// 64-byte STRT plus its header, starts with the four characters MATX and then 00 00 00 48, which
// is 72.
int32_t ZtChunkWriteHeader(ZtStream* stream, uint32_t tag, uint32_t length) {
  uint8_t header[8];
  zt_put_be32(header, tag);
  zt_put_be32(header + 4, length);
  return ZtStreamWrite(stream, header, 8);
}

int32_t ZtChunkWrite(ZtStream* stream, uint32_t tag, void* object, int32_t flags) {
  if (!stream) return fail(ZT_ERR_NULL_ARGUMENT);
  if (!known_tag(tag)) return fail(ZT_ERR_CHUNK_UNKNOWN);
  if (!object && !object_optional(tag)) return fail(ZT_ERR_NULL_ARGUMENT);
  Out o = {stream, 0};
  // These chunks need no context of their own. RALT, TELT and MALT use the one already current and
  // fail without it.
  if (tag != kZtChunkClump && tag != kZtChunkScene) return emit(o, tag, object, flags);
  if (!model_root(tag, object)) return 0;
  if (!context_for(tag, object)) return 0;
  bool ok = emit(o, tag, object, flags);
  // Destroyed whether or not the write succeeded, so the context that was current before comes
  // back in both cases.
  zt_binary_context_destroy();
  return ok;
}

uint32_t ZtChunkSize(uint32_t tag, void* object, int32_t flags) {
  // Gives 0 without touching the error status, unlike the write call, which reports an unknown
  // tag.
  if (!known_tag(tag)) return 0;
  if (!object && !object_optional(tag)) return fail(ZT_ERR_NULL_ARGUMENT);
  Out o = {nullptr, 0};
  bool ok;
  if (tag != kZtChunkClump && tag != kZtChunkScene) {
    ok = emit(o, tag, object, flags);
  } else {
    if (!model_root(tag, object)) return 0;
    // Within a write of the same chunk the writer's context serves.
    bool own = zt_binary_context_current() == nullptr;
    // A context made here lives just for this sizing pass. One that already exists is used as it
    // is and left in place, so its lists decide the result.
    if (own && !context_for(tag, object)) return 0;
    ok = emit(o, tag, object, flags);
    if (own) zt_binary_context_destroy();
  }
  if (!ok || o.count > static_cast<int64_t>(UINT32_MAX)) return 0;
  return static_cast<uint32_t>(o.count);
}

int32_t zt_chunk_write_header_for(ZtStream* stream, uint32_t tag, void* object, int32_t flags) {
  uint32_t size = ZtChunkSize(tag, object, flags);
  // A successful size includes the header and is never below 8, so anything smaller means failure.
  // Exactly 8 is valid: a null string gives a header with length 0.
  if (size < 8) return 0;
  return ZtChunkWriteHeader(stream, tag, size - 8);
}

// Writes the three list chunks one after the other without a chunk around them. The context must
// already be current and filled, because nothing is collected here.
int32_t zt_binary_write_lists(ZtStream* stream, int32_t flags) {
  if (!stream) return fail(ZT_ERR_NULL_ARGUMENT);
  Out o = {stream, 0};
  return body_lists(o, flags);
}

int32_t zt_binary_context_collect() {
  ZtBinaryContext* ctx = zt_binary_context_current();
  if (!ctx) return fail(ZT_ERR_NULL_ARGUMENT);
  bool ok = true;
  // The three passes depend on their order, since each walks the list the one before has filled.
  // Duplicates are dropped by the list, so two materials sharing a texture yield one entry and the
  // same index.
  for (int32_t i = 0; ok && i < ctx->clumps->count; ++i)
    collect_materials(ctx->materials, static_cast<ZtClump*>(ctx->clumps->items[i]), &ok);
  for (int32_t i = 0; ok && i < ctx->materials->count; ++i) {
    auto* m = static_cast<ZtMaterial*>(ctx->materials->items[i]);
    if (m->texture && !zt_object_list_add(ctx->textures, m->texture)) ok = false;
  }
  // A texture without a raster adds nothing to the list and is later written with raster index 0.
  for (int32_t i = 0; ok && i < ctx->textures->count; ++i) {
    auto* t = static_cast<ZtTexture*>(ctx->textures->items[i]);
    if (t->raster && !zt_object_list_add(ctx->rasters, t->raster)) ok = false;
  }
  return ok;
}
