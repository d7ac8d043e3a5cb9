// Binary object files: the chunk reader, object lists and the binary context.
// The writer is in binary_write.cpp.
//
// Every count, length and index taken from a file is checked before it is
// used: a truncated or corrupt file makes the read fail with an error and
// destroy what it made, and no read goes outside its buffers. Allocations
// sized by a file are bounded by the bytes the stream can still supply.

#include "zt/core/binary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/shape_path.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

int32_t g_vertex_numbers[kZtChunkVertexNumbers];


ZtFreeList* g_context_pool = nullptr;
ZtFreeList* g_list_pool = nullptr;
ZtBinaryContext* g_context = nullptr;

constexpr int32_t kListRoom = 10;
constexpr int32_t kListGrowth = 40;

// Record sizes in bytes.
constexpr int32_t kListHeaderBytes = 12;
constexpr int32_t kAtomBytes = 52;
constexpr int32_t kCameraBytes = 92;
constexpr int32_t kLightBytes = 56;
constexpr int32_t kMaterialBytes = 40;
constexpr int32_t kTextureBytes = 16;
constexpr int32_t kRasterInfoBytes = 16;
constexpr int32_t kMatrixBytes = 64;
constexpr int32_t kCountBytes = 4;

// A hierarchy nested deeper than this in a file is refused: each level is a
// recursion of the reader.
constexpr int32_t kMaxAtomDepth = 1000;
int32_t g_atom_depth = 0;

// The largest camera raster side a file may ask for.
constexpr int32_t kMaxCameraSide = 8192;

// Heap blocks read from a file grow by at most this much at a time, so a
// length that the data cannot back never allocates more than the data.
constexpr uint32_t kReadPiece = 1u << 16;

int32_t fail(int32_t code) {
  ZtErrorSet(code);
  return 0;
}

// ---------------------------------------------------------------------------
// Bytes of a record.

int32_t word_at(const uint8_t* record, int32_t k) { return static_cast<int32_t>(zt_be32(record + 4 * k)); }

float real_at(const uint8_t* record, int32_t k) {
  uint32_t bits = zt_be32(record + 4 * k);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A stored real as a 16.16 value, rounded to nearest; out of range and NaN
// give the hardware's 0x80000000.
int32_t fixed_at(const uint8_t* record, int32_t k) {
  return zt_round_sat(static_cast<double>(real_at(record, k)) * 65536.0);
}

// ---------------------------------------------------------------------------
// Stream helpers.

bool read_u32(ZtStream* stream, uint32_t* out) {
  uint8_t b[4];
  if (!ZtStreamRead(stream, b, 4)) return false;
  *out = zt_be32(b);
  return true;
}

bool skip(ZtStream* stream, int64_t n) {
  while (n > 0) {
    uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(n, UINT32_MAX));
    if (!ZtStreamSkip(stream, piece)) return false;
    n -= piece;
  }
  return true;
}

// Bytes the stream can still supply: exact for memory streams and seekable
// files, unbounded when that cannot be known.
int64_t bytes_left(ZtStream* stream) {
  if (stream->kind == ZT_STREAM_MEMORY) return stream->access == ZT_STREAM_READ ? stream->size - stream->position : 0;
  FILE* f = stream->file;
  if (!f) return INT64_MAX;
  long here = std::ftell(f);
  if (here < 0) return INT64_MAX;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fseek(f, here, SEEK_SET);
    return INT64_MAX;
  }
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  if (end < 0) return INT64_MAX;
  return end > here ? end - here : 0;
}

// False (error 88, as the reads themselves would fail) when the stream
// cannot hold `needed` more bytes. Small amounts are not checked: they cannot
// cause a large allocation.
bool can_supply(ZtStream* stream, int64_t needed) {
  if (needed <= static_cast<int64_t>(kReadPiece)) return true;
  if (bytes_left(stream) >= needed) return true;
  ZtErrorSet(ZT_ERR_STREAM_END);
  return false;
}

// A heap block of `length` bytes read from the stream, plus `extra` zero
// bytes after them. The block grows as data arrives, so a length the stream
// cannot back fails at the end of the data without a large allocation.
uint8_t* read_heap_bytes(ZtStream* stream, uint32_t length, uint32_t extra) {
  uint64_t capacity = std::min<uint64_t>(length, kReadPiece) + extra;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
  if (!block) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(length));
    return nullptr;
  }
  uint64_t got = 0;
  while (got < length) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - got, kReadPiece));
    if (got + piece + extra > capacity) {
      uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(capacity * 2, got + piece + extra),
                                          static_cast<uint64_t>(length) + extra);
      auto* bigger = static_cast<uint8_t*>(std::realloc(block, static_cast<size_t>(grown)));
      if (!bigger) {
        std::free(block);
        ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(length));
        return nullptr;
      }
      block = bigger;
      capacity = grown;
    }
    if (!ZtStreamRead(stream, block + got, static_cast<int32_t>(piece))) {
      std::free(block);
      return nullptr;
    }
    got += piece;
  }
  if (extra) std::memset(block + length, 0, extra);
  return block;
}

// The payload of a STRT chunk whose tag was just found: at most `expected`
// bytes into the zeroed buffer, the rest of a longer one skipped.
bool read_struct_payload(ZtStream* stream, uint8_t* buffer, int32_t expected) {
  std::memset(buffer, 0, static_cast<size_t>(expected));
  uint32_t length;
  if (!read_u32(stream, &length)) return false;
  int64_t rest = 0;
  if (!zt_chunk_read_struct(stream, buffer, expected, length, &rest)) return false;
  return rest <= 0 || skip(stream, rest);
}

// Finds the next chunk of the tag as a required part (error 90 when it is
// not there).
bool find_part(ZtStream* stream, uint32_t tag) {
  if (ZtChunkFind(stream, tag)) return true;
  ZtErrorSet(ZT_ERR_CHUNK_MISSING);
  return false;
}

bool read_struct_part(ZtStream* stream, uint8_t* buffer, int32_t expected) {
  return find_part(stream, kZtChunkStruct) && read_struct_payload(stream, buffer, expected);
}

int32_t read_payload(ZtStream* stream, uint32_t tag, uint32_t length, void* out, int32_t flags);

// Finds and reads a required part.
bool read_part(ZtStream* stream, uint32_t tag, void* out, int32_t flags) {
  if (!find_part(stream, tag)) return false;
  uint32_t length;
  if (!read_u32(stream, &length)) return false;
  return read_payload(stream, tag, length, out, flags) != 0;
}

// The next MATX part: its 16 elements set into `target` as a matrix made
// for the purpose would hold them (identity mark clear, changed mark set).
bool read_matrix_part(ZtStream* stream, ZtMatrix* target) {
  uint32_t length;
  if (!find_part(stream, kZtChunkMatrix) || !read_u32(stream, &length)) return false;
  uint8_t record[kMatrixBytes];
  if (!read_struct_part(stream, record, kMatrixBytes)) return false;
  float elements[16];
  for (int32_t k = 0; k < 16; ++k) elements[k] = real_at(record, k);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixSetElements(&m, elements);
  zt_matrix_copy(&m, target);
  return true;
}

// A list header read as a STRT of 12 bytes.
bool read_list_header(ZtStream* stream, ZtChunkListHeader* header) {
  uint8_t record[kListHeaderBytes];
  if (!read_struct_part(stream, record, kListHeaderBytes)) return false;
  header->count = word_at(record, 0);
  header->recordSize = word_at(record, 1);
  header->flags = word_at(record, 2);
  if (header->count < 0) return fail(ZT_ERR_READ) != 0;
  return true;
}

// A raw list record: `bytes` into the buffer, then the excess of a larger
// record size skipped.
bool read_record(ZtStream* stream, uint8_t* buffer, int32_t bytes, int32_t recordSize) {
  if (!ZtStreamRead(stream, buffer, bytes)) return false;
  return recordSize <= bytes || skip(stream, static_cast<int64_t>(recordSize) - bytes);
}

// ---------------------------------------------------------------------------
// Cleaning up.

void destroy_all_polygons(ZtClump* clump) {
  if (!clump->drawPolygons || clump->drawPolygons->count == 0) return;
  ZtPointerArray* users = zt_clump_polygon_snapshot(clump);
  if (!users) return;
  for (int32_t i = 0; i < users->count; ++i) ZtPolygonDestroy(static_cast<ZtPolygon*>(users->entries[i]));
  zt_ptrarray_destroy(users);
}

// Destroys a texture this read made but keeps its raster, which a raster
// list still holds.
void discard_texture_keep_raster(ZtTexture* texture) {
  if (ZtRaster* r = texture->raster) {
    r->texture = nullptr;
    texture->raster = nullptr;
  }
  ZtTextureDestroy(texture);
}

// Frees the current context and makes the one before it current. A context
// filled by a read drops its material references and frees the rasters no
// texture took; after a failed read it also destroys the textures the read
// made.
int32_t context_release(bool failed) {
  ZtBinaryContext* ctx = g_context;
  if (!ctx) return 0;
  if (ctx->reading) {
    for (int32_t i = 0; i < ctx->materials->count; ++i)
      if (auto* m = static_cast<ZtMaterial*>(ctx->materials->items[i])) ZtMaterialDestroy(m);
    for (int32_t i = 0; i < ctx->rasters->count; ++i) {
      auto* r = static_cast<ZtRaster*>(ctx->rasters->items[i]);
      if (r && !r->texture) ZtRasterDestroy(r);
      ctx->rasters->items[i] = nullptr;
    }
    if (failed)
      for (int32_t i = 0; i < ctx->made->count; ++i)
        if (auto* t = static_cast<ZtTexture*>(ctx->made->items[i])) ZtTextureDestroy(t);
  }
  zt_object_list_destroy(ctx->rasters);
  zt_object_list_destroy(ctx->textures);
  zt_object_list_destroy(ctx->materials);
  zt_object_list_destroy(ctx->clumps);
  zt_object_list_destroy(ctx->lights);
  zt_object_list_destroy(ctx->made);
  g_context = ctx->outer;
  ZtFreeListFree(g_context_pool, ctx);
  return 1;
}

// ---------------------------------------------------------------------------
// Plain payloads.

int32_t read_data(ZtStream* stream, uint32_t length, ZtMemoryBlock* out) {
  if (length == 0 || length > static_cast<uint32_t>(INT32_MAX)) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(length));
    return 0;
  }
  uint8_t* block = read_heap_bytes(stream, length, 0);
  if (!block) return 0;
  out->data = block;
  out->size = static_cast<int32_t>(length);
  return 1;
}

// The payload as stored, always followed by a terminating zero, so that a
// payload without one still makes a string.
int32_t read_string(ZtStream* stream, uint32_t length, char** out) {
  if (length == 0) {
    *out = nullptr;
    return 1;
  }
  if (length > static_cast<uint32_t>(INT32_MAX)) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(length));
    return 0;
  }
  uint8_t* block = read_heap_bytes(stream, length, 1);
  if (!block) return 0;
  *out = reinterpret_cast<char*>(block);
  return 1;
}

// Each of the 256 entries holds length / 256 bytes, of which the first three
// are red, green and blue; entries of fewer than three bytes are refused.
int32_t read_palette(ZtStream* stream, uint32_t length, uint8_t* out) {
  uint32_t entry = length / 256;
  if (entry < 3) {
    skip(stream, length);
    return fail(ZT_ERR_READ);
  }
  uint8_t rgb[256][3];
  for (int32_t i = 0; i < 256; ++i) {
    if (!ZtStreamRead(stream, rgb[i], 3)) return 0;
    if (!skip(stream, entry - 3)) return 0;
  }
  if (!skip(stream, length - entry * 256)) return 0;
  for (int32_t i = 0; i < 256; ++i) std::memcpy(out + 4 * i, rgb[i], 3);
  return 1;
}

int32_t read_matrix_object(ZtStream* stream, ZtMatrix** out) {
  uint8_t record[kMatrixBytes];
  if (!read_struct_part(stream, record, kMatrixBytes)) return 0;
  float elements[16];
  for (int32_t k = 0; k < 16; ++k) elements[k] = real_at(record, k);
  ZtMatrix* m = ZtMatrixCreate();
  if (!m) return 0;
  ZtMatrixSetElements(m, elements);
  *out = m;
  return 1;
}

// ---------------------------------------------------------------------------
// Rasters and textures.

int32_t read_raster(ZtStream* stream, ZtRaster** out) {
  uint8_t record[kRasterInfoBytes];
  if (!read_struct_part(stream, record, kRasterInfoBytes)) return 0;
  ZtRasterChunkInfo info = {word_at(record, 0), word_at(record, 1), word_at(record, 2), word_at(record, 3)};
  ZtMemoryBlock block = {nullptr, 0};
  if (!read_part(stream, kZtChunkData, &block, 0)) return 0;
  ZtRaster* raster = zt_raster_from_chunk(info, static_cast<const uint8_t*>(block.data), block.size);
  std::free(block.data);
  if (!raster) return 0;
  *out = raster;
  return 1;
}

// A name from a file must reduce to a base name the texture look-ups can
// hold (error 44).
bool name_usable(const char* name) {
  if (!name) return true;
  char base[kZtTextureNameBytes];
  if (zt_path_base_name(name, base, sizeof base)) return true;
  ZtErrorSet(ZT_ERR_TEXTURE_NAME, name);
  return false;
}

// The texture of that name in the top dictionary, or else the one found or
// loaded from a raster file of that name along the shape path. *made tells
// whether it was loaded now; *failed whether a load was tried and failed.
ZtTexture* texture_by_name(const char* name, bool* made, bool* failed) {
  *made = false;
  *failed = false;
  if (ZtTexture* t = ZtTextureFindInTop(name)) return t;
  if (!ZtRasterFindFile(name)) return nullptr;
  if (ZtTexture* t = ZtTextureFind(name)) return t;
  ZtTexture* t = ZtTextureLoad(name);
  if (t)
    *made = true;
  else
    *failed = true;
  return t;
}

// A new texture over the raster, in the top dictionary under the name (or
// without one when the name is taken there), showing frame word 2 and
// stepping by word 3 of `record` when one is given. On failure nothing is
// left: the raster is destroyed too unless keepRaster, in which case it
// stays unbound.
ZtTexture* texture_make(ZtRaster* raster, const char* name, const uint8_t* record, bool keepRaster) {
  ZtTexture* t = ZtTextureCreate();
  if (!t) {
    if (raster && !keepRaster) ZtRasterDestroy(raster);
    return nullptr;
  }
  if (!ZtTextureSetRaster(t, raster)) {
    ZtTextureDestroy(t);
    if (raster && !keepRaster) ZtRasterDestroy(raster);
    return nullptr;
  }
  const char* under = (name && ZtTextureFindInTop(name)) ? nullptr : name;
  bool ok = ZtTextureDictAdd(under, t) != nullptr;
  if (ok && record) ok = ZtTextureSetFrame(t, word_at(record, 2)) && ZtTextureSetStep(t, word_at(record, 3));
  if (!ok) {
    // The texture owns the raster now: destroying it takes the raster along
    // unless the raster must stay.
    if (keepRaster)
      discard_texture_keep_raster(t);
    else
      ZtTextureDestroy(t);
    return nullptr;
  }
  return t;
}

// TEXU. *made tells whether the texture was made by this read.
int32_t read_texture(ZtStream* stream, int32_t flags, ZtTexture** out, bool* made) {
  *made = false;
  uint8_t record[kTextureBytes];
  if (!read_struct_part(stream, record, kTextureBytes)) return 0;
  char* name = nullptr;
  if (!read_part(stream, kZtChunkString, &name, 0)) return 0;
  ZtRaster* raster = nullptr;
  if (word_at(record, 0) != 0 && !read_part(stream, kZtChunkRaster, &raster, 0)) {
    std::free(name);
    return 0;
  }
  if (!name_usable(name)) {
    std::free(name);
    if (raster) ZtRasterDestroy(raster);
    return 0;
  }
  if (name && !(flags & kZtChunkNewTextures)) {
    // A raster file of the name that exists but does not load leaves the
    // raster of the chunk to make the texture from; its error is dropped then.
    const bool clean = ZtErrorGet() == 0;
    bool failed = false;
    ZtTexture* found = texture_by_name(name, made, &failed);
    if (found || (failed && !raster)) {
      std::free(name);
      if (raster) ZtRasterDestroy(raster);
      if (!found) return fail(ZT_ERR_TEXTURE_UNRESOLVED);
      *out = found;
      return 1;
    }
    if (failed && clean) ZtErrorGetAndClear();
  }
  if (!raster) {
    std::free(name);
    return fail(ZT_ERR_TEXTURE_UNRESOLVED);
  }
  ZtTexture* t = texture_make(raster, name, record, false);
  std::free(name);
  if (!t) return 0;
  *made = true;
  *out = t;
  return 1;
}

// ---------------------------------------------------------------------------
// Lists of a model.

int32_t read_raster_list(ZtStream* stream, int32_t flags) {
  (void)flags;
  ZtChunkListHeader header;
  if (!read_list_header(stream, &header)) return 0;
  for (int32_t i = 0; i < header.count; ++i) {
    ZtRaster* r = nullptr;
    if (!read_part(stream, kZtChunkRaster, &r, flags)) return 0;
    if (!zt_object_list_add(g_context->rasters, r)) {
      ZtRasterDestroy(r);
      return 0;
    }
  }
  return 1;
}

int32_t read_texture_list(ZtStream* stream, int32_t flags) {
  ZtChunkListHeader header;
  if (!read_list_header(stream, &header)) return 0;
  ZtBinaryContext* ctx = g_context;
  for (int32_t i = 0; i < header.count; ++i) {
    uint8_t record[kTextureBytes];
    if (!read_record(stream, record, kTextureBytes, header.recordSize)) return 0;
    char* name = nullptr;
    if (!read_part(stream, kZtChunkString, &name, 0)) return 0;
    if (!name_usable(name)) {
      std::free(name);
      return 0;
    }
    int32_t index = word_at(record, 0);
    bool newTextures = (flags & kZtChunkNewTextures) != 0;
    ZtTexture* t = nullptr;
    bool made = false;
    if (index != 0) {
      if (!newTextures && name) t = ZtTextureFindInTop(name);
      if (!t) {
        auto* raster = static_cast<ZtRaster*>(zt_object_list_get(ctx->rasters, index));
        // Frame and step of the record are not applied.
        t = texture_make(raster, name, nullptr, true);
        made = t != nullptr;
      }
    } else {
      bool failed = false;
      if (!newTextures && name) t = texture_by_name(name, &made, &failed);
      if (!t && !failed) ZtErrorSet(ZT_ERR_TEXTURE_UNRESOLVED);
    }
    std::free(name);
    if (!t) return 0;
    if (made && !zt_object_list_add(ctx->made, t)) {
      discard_texture_keep_raster(t);
      return 0;
    }
    if (!zt_object_list_add(ctx->textures, t)) return 0;
  }
  return 1;
}

// The fields of a material record (words 1-9) into a new material. The
// render type is stored as it stands, whatever its value: the render path
// takes its renderer slot from the low bits and immediate mode refuses a type
// past the banks.
ZtMaterial* material_from_record(const uint8_t* record) {
  ZtMaterial* m = ZtMaterialCreate();
  if (!m) return nullptr;
  m->renderType = static_cast<uint32_t>(word_at(record, 1));
  m->modes = static_cast<uint8_t>(word_at(record, 2) & 0xFF);
  ZtMaterialSetColor(m, real_at(record, 3), real_at(record, 4), real_at(record, 5));
  ZtMaterialSetOpacity(m, real_at(record, 6));
  ZtMaterialSetSurface(m, real_at(record, 7), real_at(record, 8), real_at(record, 9));
  return m;
}

int32_t read_material_list(ZtStream* stream, int32_t flags) {
  (void)flags;
  ZtChunkListHeader header;
  if (!read_list_header(stream, &header)) return 0;
  ZtBinaryContext* ctx = g_context;
  for (int32_t i = 0; i < header.count; ++i) {
    uint8_t record[kMaterialBytes];
    if (!read_record(stream, record, kMaterialBytes, header.recordSize)) return 0;
    ZtMaterial* m = material_from_record(record);
    if (!m) return 0;
    int32_t index = word_at(record, 0);
    if (index != 0 &&
        !ZtMaterialSetTexture(m, static_cast<ZtTexture*>(zt_object_list_get(ctx->textures, index)))) {
      ZtMaterialDestroy(m);
      return 0;
    }
    if (!zt_object_list_add(ctx->materials, m)) {
      ZtMaterialDestroy(m);
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Clumps.

int32_t read_vertex_list(ZtStream* stream, int32_t flags, ZtClump* clump) {
  (void)flags;
  ZtChunkListHeader header;
  if (!read_list_header(stream, &header)) return 0;
  // The count includes the eight bounding-box corners.
  if (header.count < kZtVertexCorners) return fail(ZT_ERR_READ);
  const int32_t f = header.flags;
  const int32_t bytes = 12 + ((f & kZtChunkNormals) ? 12 : 0) + ((f & kZtChunkUVs) ? 8 : 0) +
                        ((f & kZtChunkShades) ? 12 : 0);
  const int32_t recordSize = std::max(header.recordSize, bytes);
  if (!can_supply(stream, static_cast<int64_t>(header.count) * recordSize)) return 0;
  ZtVertexArray* array = ZtVertexArrayCreate(header.count);
  if (!array) return 0;
  uint8_t record[44];
  for (int32_t i = 0; i < header.count; ++i) {
    if (!read_record(stream, record, bytes, header.recordSize)) {
      ZtVertexArrayDestroy(array);
      return 0;
    }
    ZtVertex& v = array->entries[i];
    v.flags = 0;
    v.position = {real_at(record, 0), real_at(record, 1), real_at(record, 2)};
    int32_t k = 3;
    if (f & kZtChunkNormals) {
      v.normal = {real_at(record, k), real_at(record, k + 1), real_at(record, k + 2)};
      v.flags |= kZtVertexNormalGiven;
      k += 3;
    }
    if (f & kZtChunkUVs) {
      // The coordinates are taken as stored: not marked given, no inset.
      v.u = fixed_at(record, k);
      v.v = fixed_at(record, k + 1);
      k += 2;
    }
    if (f & kZtChunkShades) {
      for (int32_t c = 0; c < 3; ++c) v.shade[c] = fixed_at(record, k + c);
    }
    v.polygonRefCount = 0;
    v.polygonRefCapacity = 0;
    v.polygonRefs = nullptr;
  }
  array->count = header.count;
  // Polygons over the old array would point into freed memory.
  destroy_all_polygons(clump);
  if (ZtVertexArray* old = clump->vertices) {
    old->owner = nullptr;
    ZtVertexArrayDestroy(old);
  }
  clump->vertices = array;
  array->owner = clump;
  zt_scene_node_mark_changed(clump->sceneEntry);
  return 1;
}

int32_t read_polygon_list_records(ZtStream* stream, ZtClump* clump, const ZtChunkListHeader& header) {
  const int32_t f = header.flags;
  const int32_t optional = ((f & kZtChunkNormals) ? 12 : 0) + ((f & kZtChunkShades) ? 12 : 0) +
                           ((f & kZtChunkTags) ? 4 : 0);
  const int32_t padding = std::max(0, header.recordSize - (8 + optional));
  ZtBinaryContext* ctx = g_context;
  for (int32_t i = 0; i < header.count; ++i) {
    uint8_t head[8];
    if (!ZtStreamRead(stream, head, 8)) return 0;
    int32_t index = word_at(head, 0);
    int32_t n = word_at(head, 1);
    // The vertex numbers go through a buffer of kZtChunkVertexNumbers words.
    // Fewer than three numbers can name no three distinct vertices.
    if (n < 3) {
      ZtErrorSet(ZT_ERR_VERTEX_RANGE, n);
      return 0;
    }
    if (n > kZtChunkVertexNumbers) {
      ZtErrorSet(ZT_ERR_POLYGON_TOO_MANY, n);
      return 0;
    }
    int32_t* numbers = zt_chunk_vertex_buffer();
    if (!ZtStreamRead(stream, numbers, 4 * n)) return 0;
    zt_swap_words(numbers, 4 * n);
    uint8_t tail[28];
    if (optional > 0 && !ZtStreamRead(stream, tail, optional)) return 0;
    if (!skip(stream, padding)) return 0;

    ZtPolygon* p = zt_clump_polygon_add(clump, n, numbers);
    if (!p) {
      // A number out of range is error 25 already; fewer than three distinct
      // vertices make no polygon and no error of their own, and fail the
      // read with the same code.
      ZtErrorSet(ZT_ERR_VERTEX_RANGE, n);
      return 0;
    }
    // An index of 0 or past the materials read leaves the polygon the
    // material it was made with.
    if (auto* m = static_cast<ZtMaterial*>(ctx ? zt_object_list_get(ctx->materials, index) : nullptr)) {
      if (!ZtPolygonSetMaterial(p, m)) return 0;
    }
    int32_t k = 0;
    if (f & kZtChunkNormals) {
      p->normal = {real_at(tail, k), real_at(tail, k + 1), real_at(tail, k + 2)};
      k += 3;
    }
    if (f & kZtChunkShades) {
      for (int32_t c = 0; c < 3; ++c) p->shade[c] = fixed_at(tail, k + c);
      k += 3;
    }
    if (f & kZtChunkTags) ZtPolygonSetTag(p, word_at(tail, k));
  }
  return 1;
}

int32_t read_polygon_list(ZtStream* stream, int32_t flags, ZtClump* clump) {
  (void)flags;
  ZtChunkListHeader header;
  if (!read_list_header(stream, &header)) return 0;
  // Every record holds at least its two head words and three vertex numbers.
  if (!can_supply(stream, static_cast<int64_t>(header.count) * 20)) return 0;
  if (!clump->vertices) return fail(ZT_ERR_NULL_ARGUMENT);
  destroy_all_polygons(clump);
  ZtPointerArray* drawn = ZtPointerArrayCreate(header.count);
  if (!drawn) return 0;
  zt_ptrarray_destroy(clump->drawPolygons);
  clump->drawPolygons = drawn;
  if (!read_polygon_list_records(stream, clump, header)) {
    destroy_all_polygons(clump);
    return 0;
  }
  return 1;
}

int32_t read_atom(ZtStream* stream, int32_t flags, ZtClump** out) {
  if (g_atom_depth >= kMaxAtomDepth) return fail(ZT_ERR_RANGE);
  uint8_t record[kAtomBytes];
  if (!read_struct_part(stream, record, kAtomBytes)) return 0;
  ZtClump* clump = ZtClumpCreate(0, 0);
  if (!clump) return 0;
  clump->lightSampling = word_at(record, 0);
  clump->geometrySampling = word_at(record, 1);
  clump->tag = word_at(record, 2);
  clump->axisAlignment = word_at(record, 9);
  clump->state = word_at(record, 10);
  // No order data is built while the polygons arrive.
  ZtClumpSetHints(clump, 0);
  float rate = real_at(record, 12);
  ZtClumpSetLightingRate(clump, rate);
  if (rate == 0.0f) clump->relightNow = 0;

  ++g_atom_depth;
  bool ok = read_matrix_part(stream, &clump->modellingMatrix) && read_matrix_part(stream, &clump->jointMatrix) &&
            read_part(stream, kZtChunkVertexList, clump, flags) && read_part(stream, kZtChunkPolygonList, clump, flags);
  int32_t children = word_at(record, 11);
  for (int32_t i = 0; ok && i < children; ++i) {
    ZtClump* child = nullptr;
    ok = read_part(stream, kZtChunkAtom, &child, flags);
    if (ok && !ZtClumpAddChild(clump, child)) {
      ZtClumpDestroy(child);
      ok = false;
    }
  }
  --g_atom_depth;
  if (!ok) {
    ZtClumpDestroy(clump);
    return 0;
  }
  // Hints above 7 are refused there (error 48) and leave the hints 0; the
  // clump is still read.
  ZtClumpSetHints(clump, word_at(record, 8));
  clump->projCamera = nullptr;
  clump->projCameraStamp = 0;
  *out = clump;
  return 1;
}

// ---------------------------------------------------------------------------
// Models and scenes.

int32_t read_model(ZtStream* stream, int32_t flags, ZtClump** out) {
  if (!zt_binary_context_create()) return 0;
  g_context->reading = 1;
  ZtClump* clump = nullptr;
  bool ok = zt_binary_read_lists(stream, flags) && read_part(stream, kZtChunkAtom, &clump, flags);
  context_release(!ok);
  if (!ok) return 0;
  *out = clump;
  return 1;
}

bool read_count(ZtStream* stream, int32_t* count) {
  uint8_t record[kCountBytes];
  if (!read_struct_part(stream, record, kCountBytes)) return false;
  *count = word_at(record, 0);
  return true;
}

int32_t read_scene(ZtStream* stream, int32_t flags, ZtScene** out) {
  ZtScene* scene = ZtSceneCreate();
  if (!scene) return 0;
  if (!zt_binary_context_create()) {
    ZtSceneDestroy(scene);
    return 0;
  }
  g_context->reading = 1;
  int32_t lights = 0;
  int32_t clumps = 0;
  bool ok = zt_binary_read_lists(stream, flags) && read_count(stream, &lights);
  for (int32_t i = 0; ok && i < lights; ++i) {
    ZtLight* light = nullptr;
    ok = read_part(stream, kZtChunkLight, &light, flags);
    if (ok && !ZtSceneAddLight(scene, light)) {
      ZtLightDestroy(light);
      ok = false;
    }
  }
  ok = ok && read_count(stream, &clumps);
  for (int32_t i = 0; ok && i < clumps; ++i) {
    ZtClump* clump = nullptr;
    ok = read_part(stream, kZtChunkAtom, &clump, flags);
    if (ok && !ZtSceneAddClump(scene, clump)) {
      ZtClumpDestroy(clump);
      ok = false;
    }
  }
  if (!ok) ZtSceneDestroy(scene);
  context_release(!ok);
  if (!ok) return 0;
  *out = scene;
  return 1;
}

// ---------------------------------------------------------------------------
// Materials, cameras and lights.

int32_t read_material(ZtStream* stream, int32_t flags, ZtMaterial** out) {
  uint8_t record[kMaterialBytes];
  if (!read_struct_part(stream, record, kMaterialBytes)) return 0;
  ZtMaterial* m = material_from_record(record);
  if (!m) return 0;
  ZtTexture* texture = nullptr;
  bool made = false;
  if (word_at(record, 0) != 0) {
    uint32_t length;
    if (!find_part(stream, kZtChunkTexture) || !read_u32(stream, &length) ||
        !read_texture(stream, flags, &texture, &made)) {
      ZtMaterialDestroy(m);
      return 0;
    }
  }
  // With or without a texture the render type is recomputed.
  if (!ZtMaterialSetTexture(m, texture)) {
    ZtMaterialDestroy(m);
    if (made) ZtTextureDestroy(texture);
    return 0;
  }
  *out = m;
  return 1;
}

int32_t read_camera(ZtStream* stream, int32_t flags, ZtCamera** out) {
  uint8_t record[kCameraBytes];
  if (!read_struct_part(stream, record, kCameraBytes)) return 0;
  int32_t width = word_at(record, 11);
  int32_t height = word_at(record, 12);
  if (width < 0 || height < 0 || width > kMaxCameraSide || height > kMaxCameraSide) {
    ZtErrorSet(ZT_ERR_RANGE, width);
    return 0;
  }
  ZtCamera* c = ZtCameraCreate(width, height, nullptr);
  if (!c) return 0;
  // The setters run in the record's order (the far clip is checked against
  // the near clip just set). A setter that refuses its values leaves that
  // setting as the camera was made and the read goes on; what the setters
  // record is dropped. Only a part that is missing or unreadable fails.
  const bool clean = ZtErrorGet() == 0;
  ZtCameraSetProjection(c, word_at(record, 0));
  ZtCameraSetBackColor(c, real_at(record, 20), real_at(record, 21), real_at(record, 22));
  ZtCameraSetNearClip(c, real_at(record, 14));
  ZtCameraSetFarClip(c, real_at(record, 15));
  ZtCameraSetBackdropOffset(c, word_at(record, 1), word_at(record, 2));
  ZtCameraSetBackdropRect(c, word_at(record, 3), word_at(record, 4), word_at(record, 5), word_at(record, 6));
  ZtCameraSetViewport(c, word_at(record, 7), word_at(record, 8), word_at(record, 9), word_at(record, 10));
  ZtCameraSetViewWindow(c, real_at(record, 18), real_at(record, 19));
  if (clean) ZtErrorGetAndClear();
  bool ok = read_matrix_part(stream, &c->matrix);
  if (ok) zt_camera_mark_dirty(c);
  float offset[3] = {0.0f, 0.0f, 0.0f};
  ok = ok && read_part(stream, kZtChunkVector, offset, 0);
  if (ok) ZtCameraSetViewOffset(c, offset[0], offset[1]);
  if (ok && word_at(record, 13) != 0) {
    ZtRaster* backdrop = nullptr;
    ok = read_part(stream, kZtChunkRaster, &backdrop, flags);
    // The camera holds the backdrop from here on, whatever the damage
    // bookkeeping answers.
    if (ok) ZtCameraSetBackdrop(c, backdrop);
    if (ok && clean) ZtErrorGetAndClear();
  }
  if (!ok) {
    ZtCameraDestroy(c);
    return 0;
  }
  *out = c;
  return 1;
}

int32_t read_light(ZtStream* stream, ZtLight** out) {
  uint8_t record[kLightBytes];
  if (!read_struct_part(stream, record, kLightBytes)) return 0;
  ZtMatrix matrix;
  if (!read_matrix_part(stream, &matrix)) return 0;
  ZtLight* light = ZtLightCreate(kZtLightDirectional, 0.0f, 1.0f, 0.0f, 0.0f);
  if (!light) return 0;
  zt_matrix_copy(&matrix, &light->matrix);
  light->type = word_at(record, 0);
  // The state goes through the setter so that the light sits in its scene's
  // list for that state; a value other than on or off is kept as stored, in
  // the list of lights that are off (only 2 is on).
  int32_t state = word_at(record, 1);
  ZtLightSetState(light, state == kZtOn ? kZtOn : kZtOff);
  light->state = state;
  light->radius = real_at(record, 2);
  light->objectRadius = real_at(record, 3);
  light->objectRadiusSquared = real_at(record, 4);
  light->cutoffSquared = real_at(record, 5);
  light->coneCosine = real_at(record, 6);
  light->red = real_at(record, 8);
  light->green = real_at(record, 9);
  light->blue = real_at(record, 10);
  light->objectDirection = {real_at(record, 11), real_at(record, 12), real_at(record, 13)};
  zt_scene_lights_changed(light->scene);
  *out = light;
  return 1;
}

int32_t read_payload(ZtStream* stream, uint32_t tag, uint32_t length, void* out, int32_t flags) {
  switch (tag) {
    case kZtChunkClump:
      return read_model(stream, flags, static_cast<ZtClump**>(out));
    case kZtChunkAtom:
      return read_atom(stream, flags, static_cast<ZtClump**>(out));
    case kZtChunkScene:
      return read_scene(stream, flags, static_cast<ZtScene**>(out));
    case kZtChunkCamera:
      return read_camera(stream, flags, static_cast<ZtCamera**>(out));
    case kZtChunkLight:
      return read_light(stream, static_cast<ZtLight**>(out));
    case kZtChunkMaterial:
      return read_material(stream, flags, static_cast<ZtMaterial**>(out));
    case kZtChunkMatrix:
      return read_matrix_object(stream, static_cast<ZtMatrix**>(out));
    case kZtChunkRaster:
      return read_raster(stream, static_cast<ZtRaster**>(out));
    case kZtChunkTexture: {
      bool made = false;
      return read_texture(stream, flags, static_cast<ZtTexture**>(out), &made);
    }
    case kZtChunkData:
      return read_data(stream, length, static_cast<ZtMemoryBlock*>(out));
    case kZtChunkString:
      return read_string(stream, length, static_cast<char**>(out));
    case kZtChunkPalette:
      return read_palette(stream, length, static_cast<uint8_t*>(out));
    case kZtChunkStruct: {
      int32_t expected = std::max(flags, 0);
      int64_t rest = 0;
      if (!zt_chunk_read_struct(stream, out, expected, length, &rest)) return 0;
      return rest <= 0 || skip(stream, rest);
    }
    case kZtChunkRect: {
      uint8_t record[16];
      if (!read_struct_part(stream, record, 16)) return 0;
      auto* words = static_cast<int32_t*>(out);
      for (int32_t k = 0; k < 4; ++k) words[k] = word_at(record, k);
      return 1;
    }
    case kZtChunkVector: {
      uint8_t record[12];
      if (!read_struct_part(stream, record, 12)) return 0;
      auto* reals = static_cast<float*>(out);
      for (int32_t k = 0; k < 3; ++k) reals[k] = real_at(record, k);
      return 1;
    }
    case kZtChunkVertexList:
      return read_vertex_list(stream, flags, static_cast<ZtClump*>(out));
    case kZtChunkPolygonList:
      return read_polygon_list(stream, flags, static_cast<ZtClump*>(out));
    case kZtChunkRasterList:
    case kZtChunkTextureList:
    case kZtChunkMaterialList:
      if (!g_context) return fail(ZT_ERR_NULL_ARGUMENT);
      g_context->reading = 1;
      if (tag == kZtChunkRasterList) return read_raster_list(stream, flags);
      if (tag == kZtChunkTextureList) return read_texture_list(stream, flags);
      return read_material_list(stream, flags);
    default:
      if (!skip(stream, length)) ZtErrorSet(ZT_ERR_CHUNK_UNKNOWN, static_cast<int32_t>(tag));
      return 0;
  }
}

bool is_list(uint32_t tag) {
  return tag == kZtChunkRasterList || tag == kZtChunkTextureList || tag == kZtChunkMaterialList;
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte order.

uint32_t zt_be32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void zt_put_be32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

void zt_swap_words(void* buffer, int32_t bytes) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t v = zt_be32(p + i);
    std::memcpy(p + i, &v, 4);
  }
}

// ---------------------------------------------------------------------------
// Reading chunks.

int32_t zt_chunk_read_tag(ZtStream* stream, uint32_t* out) {
  if (!out) return fail(ZT_ERR_NULL_ARGUMENT);
  return read_u32(stream, out) ? 1 : 0;
}

int32_t zt_chunk_skip(ZtStream* stream) {
  uint32_t length;
  if (!read_u32(stream, &length)) return 0;
  return ZtStreamSkip(stream, length);
}

int32_t zt_chunk_read_struct(ZtStream* stream, void* buffer, int32_t expected, uint32_t length, int64_t* rest) {
  if (!buffer || !rest) return fail(ZT_ERR_NULL_ARGUMENT);
  if (expected < 0) expected = 0;
  int64_t n = std::min<int64_t>(length, expected);
  if (n > 0 && !ZtStreamRead(stream, buffer, static_cast<int32_t>(n))) return 0;
  *rest = static_cast<int64_t>(length) - expected;
  return 1;
}

int32_t ZtChunkFind(ZtStream* stream, uint32_t tag) {
  for (;;) {
    uint32_t found;
    if (!read_u32(stream, &found)) return 0;
    if (found == tag) return 1;
    if (!zt_chunk_skip(stream)) return 0;
  }
}

int32_t ZtChunkRead(ZtStream* stream, uint32_t tag, void* out, int32_t flags) {
  // The lists go into the current context: without one there is nowhere for
  // their objects to go.
  if (!out || (is_list(tag) && !g_context)) return fail(ZT_ERR_NULL_ARGUMENT);
  uint32_t length;
  if (!read_u32(stream, &length)) return 0;
  return read_payload(stream, tag, length, out, flags);
}

int32_t* zt_chunk_vertex_buffer() { return g_vertex_numbers; }

ZtRaster* zt_raster_from_chunk(const ZtRasterChunkInfo& info, const uint8_t* data, int64_t dataSize) {
  // A raster of another depth than the device's is not made (no error of
  // its own).
  if (info.depth != zt_globals->device.depth) return nullptr;
  if (info.width < 0 || info.height < 0 || info.stride < 0 || dataSize < 0 || (dataSize > 0 && !data)) {
    ZtErrorSet(ZT_ERR_READ);
    return nullptr;
  }
  int64_t stride = zt_raster_stride(info.width, info.depth);
  if (stride > 0 && info.height > kZtImageMaxBytes / stride) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, info.width);
    return nullptr;
  }
  // A stored row may be padded differently, but it holds at least the
  // pixels of a row; every row copied must lie inside the block.
  const int64_t rowBytes = (static_cast<int64_t>(info.width) * info.depth + 7) / 8;
  int64_t copy = std::min<int64_t>(stride, info.stride);
  if (info.height > 0 && rowBytes > 0 &&
      (info.stride < rowBytes || static_cast<int64_t>(info.height - 1) * info.stride + copy > dataSize)) {
    ZtErrorSet(ZT_ERR_READ);
    return nullptr;
  }
  ZtRaster* raster = ZtRasterCreate(info.width, info.height);
  if (!raster) return nullptr;
  if (raster->pixels) {
    for (int32_t r = 0; r < info.height; ++r) {
      uint8_t* row = raster->pixels + static_cast<int64_t>(r) * raster->stride;
      if (copy > 0) std::memcpy(row, data + static_cast<int64_t>(r) * info.stride, static_cast<size_t>(copy));
      if (raster->stride > copy) std::memset(row + copy, 0, static_cast<size_t>(raster->stride - copy));
    }
  }
  return raster;
}

// ---------------------------------------------------------------------------
// Object lists.

ZtObjectList* zt_object_list_create() {
  auto* list = static_cast<ZtObjectList*>(g_list_pool ? ZtFreeListAlloc(g_list_pool) : nullptr);
  if (!list) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtObjectList)));
    return nullptr;
  }
  list->items = static_cast<void**>(std::malloc(sizeof(void*) * kListRoom));
  if (!list->items) {
    ZtFreeListFree(g_list_pool, list);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(void*) * kListRoom));
    return nullptr;
  }
  list->capacity = kListRoom;
  list->count = 0;
  return list;
}

int32_t zt_object_list_destroy(ZtObjectList* list) {
  if (!list) return 0;
  std::free(list->items);
  ZtFreeListFree(g_list_pool, list);
  return 1;
}

int32_t zt_object_list_add(ZtObjectList* list, void* object) {
  if (!list) return fail(ZT_ERR_NULL_ARGUMENT);
  for (int32_t i = list->count - 1; i >= 0; --i)
    if (list->items[i] == object) return 1;
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity + kListGrowth;
    auto* grown = static_cast<void**>(std::realloc(list->items, sizeof(void*) * static_cast<size_t>(capacity)));
    if (!grown) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, capacity);
      return 0;
    }
    list->items = grown;
    list->capacity = capacity;
  }
  list->items[list->count++] = object;
  return 1;
}

int32_t zt_object_list_index_of(const ZtObjectList* list, const void* object, int32_t* index) {
  if (!index) return fail(ZT_ERR_NULL_ARGUMENT);
  if (!object) {
    *index = 0;
    return 1;
  }
  if (!list) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->items[i] == object) {
      *index = i + 1;
      return 1;
    }
  }
  return 0;
}

void* zt_object_list_get(const ZtObjectList* list, int32_t index) {
  if (!list || index < 1 || index > list->count) return nullptr;
  return list->items[index - 1];
}

int32_t zt_object_list_count(const ZtObjectList* list) { return list ? list->count : 0; }

// ---------------------------------------------------------------------------
// The binary context.

ZtBinaryContext* zt_binary_context_current() { return g_context; }

int32_t zt_binary_context_create() {
  auto* ctx = static_cast<ZtBinaryContext*>(g_context_pool ? ZtFreeListAlloc(g_context_pool) : nullptr);
  if (!ctx) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtBinaryContext)));
    return 0;
  }
  ZtObjectList** lists[] = {&ctx->rasters, &ctx->textures, &ctx->materials, &ctx->clumps, &ctx->lights, &ctx->made};
  for (ZtObjectList** slot : lists) *slot = nullptr;
  for (ZtObjectList** slot : lists) {
    *slot = zt_object_list_create();
    if (!*slot) {
      for (ZtObjectList** made : lists) zt_object_list_destroy(*made);
      ZtFreeListFree(g_context_pool, ctx);
      return 0;
    }
  }
  ctx->listsLoaded = 0;
  ctx->reading = 0;
  ctx->outer = g_context;
  g_context = ctx;
  return 1;
}

int32_t zt_binary_context_destroy() { return context_release(false); }

int32_t zt_binary_read_lists(ZtStream* stream, int32_t flags) {
  if (!g_context) return fail(ZT_ERR_NULL_ARGUMENT);
  g_context->reading = 1;
  ZtObjectList* unused = g_context->rasters;
  if (!read_part(stream, kZtChunkRasterList, unused, flags) || !read_part(stream, kZtChunkTextureList, unused, flags) ||
      !read_part(stream, kZtChunkMaterialList, unused, flags))
    return 0;
  g_context->listsLoaded = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Module.

int32_t zt_binary_open() {
  g_context = nullptr;
  g_atom_depth = 0;
  g_context_pool = ZtFreeListCreate("binaryobjectslist", static_cast<int32_t>(sizeof(ZtBinaryContext)));
  g_list_pool = ZtFreeListCreate("objectlistlist", static_cast<int32_t>(sizeof(ZtObjectList)));
  return g_context_pool && g_list_pool ? 1 : 0;
}

int32_t zt_binary_close() {
  // Reads and writes never leave a context behind; the pools go at library
  // close in any case.
  g_context = nullptr;
  ZtFreeListDestroy(g_context_pool);
  ZtFreeListDestroy(g_list_pool);
  g_context_pool = nullptr;
  g_list_pool = nullptr;
  return 1;
}
