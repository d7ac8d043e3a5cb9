// The binary object file readers over arbitrary bytes.
//
// Input: byte 0 chooses the read: bits 0-3 the tag looked for (models,
// scenes, clumps, cameras, lights, materials, textures, rasters, matrices,
// blocks, strings, rectangles, vectors, palettes, records, a game chunk),
// bit 4 the reader flag that asks for new textures, bit 5 a file stream
// instead of a memory stream, bits 6-7 the device's texture size (1, 4, 16
// or 128). The rest is the file; up to four chunks of the tag are read from
// it. The library runs on the null device with a texture named "brick" in
// the top dictionary. Every object read is written back (its size must be
// what the writer writes) and destroyed; after every input no pool may hold
// more than it did before.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/image_writer.h"
#include "tools/writers/chunk_writer.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/shape_path.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

const uint32_t kTags[16] = {kZtChunkClump,  kZtChunkScene,  kZtChunkAtom,    kZtChunkCamera,
                            kZtChunkLight,  kZtChunkMaterial, kZtChunkTexture, kZtChunkRaster,
                            kZtChunkMatrix, kZtChunkData,   kZtChunkString,  kZtChunkRect,
                            kZtChunkVector, kZtChunkPalette, kZtChunkStruct, kZtChunkGameBase + 1};
const int32_t kSizes[4] = {1, 4, 16, 128};

bool library_ready() {
  static bool ready = [] {
    if (!ZtLibraryOpen()) return false;
    ZtDevice* device = ZtDeviceLoad("NullDevice", nullptr);
    if (!device || !ZtDeviceOpen(device, nullptr)) return false;
    // Warm the material stack up (a camera's background colour borrows a slot).
    ZtMaterialStackPush();
    ZtMaterialStackPop();
    // A shape path with one raster file, so that names can load.
    const std::string dir = fuzz_scratch_dir("thalwick-chunk-fuzz");
    if (dir.empty()) return false;
    BmpFile bmp;
    bmp.width = 4;
    bmp.height = 4;
    bmp.bits = 8;
    for (int i = 0; i < 256; ++i) bmp.palette.push_back({static_cast<uint8_t>(i), 0, 0});
    bmp.pixels.assign(16, 7);
    std::vector<uint8_t> file = bmp_file_bytes(bmp);
    if (FILE* f = std::fopen((dir + "/stone.bmp").c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    ZtShapePathSet(dir.c_str(), ZT_PATH_REPLACE);
    ZtErrorGetAndClear();
    return true;
  }();
  return ready;
}

void set_texture_size(int32_t size) {
  zt_globals->device.textureWidth = size;
  zt_globals->device.frameHeight = size;
}

ZtTexture* named_texture(const char* name) {
  int32_t size = zt_globals->device.textureWidth;
  ZtRaster* r = ZtRasterCreate(size, 2 * size);
  if (!r) return nullptr;
  std::memset(r->pixels, 5, static_cast<size_t>(r->stride) * static_cast<size_t>(r->height));
  ZtTexture* t = ZtTextureCreateFromRaster(r);
  if (!t) {
    ZtRasterDestroy(r);
    return nullptr;
  }
  ZtTextureDictAdd(name, t);
  return t;
}

// Writes the object back: when the write succeeds its size must be the
// writer's own.
void write_back(uint32_t tag, void* object) {
  for (int32_t flags : {0, 31}) {
    uint32_t size = ZtChunkSize(tag, object, flags);
    ZtErrorGetAndClear();
    ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
    int32_t ok = ZtChunkWrite(s, tag, object, flags);
    ZtMemoryBlock block = {nullptr, 0};
    ZtStreamClose(s, &block);
    if (ok && static_cast<uint32_t>(block.size) != size) std::abort();
    std::free(block.data);
    ZtErrorGetAndClear();
  }
}

// Writes back and destroys what one read made.
void dispose(uint32_t tag, void* out) {
  void* object = *static_cast<void**>(out);
  switch (tag) {
    case kZtChunkClump:
    case kZtChunkAtom:
      write_back(kZtChunkClump, object);
      write_back(kZtChunkAtom, object);
      ZtClumpDestroy(static_cast<ZtClump*>(object));
      break;
    case kZtChunkScene:
      write_back(tag, object);
      ZtSceneDestroy(static_cast<ZtScene*>(object));
      break;
    case kZtChunkCamera: {
      write_back(tag, object);
      auto* c = static_cast<ZtCamera*>(object);
      ZtRaster* backdrop = c->backdrop;
      ZtCameraDestroy(c);
      if (backdrop) ZtRasterDestroy(backdrop);
      break;
    }
    case kZtChunkLight:
      write_back(tag, object);
      ZtLightDestroy(static_cast<ZtLight*>(object));
      break;
    case kZtChunkMaterial:
      write_back(tag, object);
      ZtMaterialDestroy(static_cast<ZtMaterial*>(object));
      break;
    case kZtChunkTexture:
      // The texture stays in the dictionary, which goes after the input.
      write_back(tag, object);
      break;
    case kZtChunkRaster:
      write_back(tag, object);
      ZtRasterDestroy(static_cast<ZtRaster*>(object));
      break;
    case kZtChunkMatrix:
      write_back(tag, object);
      ZtMatrixDestroy(static_cast<ZtMatrix*>(object));
      break;
    case kZtChunkData: {
      auto* block = static_cast<ZtMemoryBlock*>(out);
      write_back(tag, block);
      std::free(block->data);
      break;
    }
    case kZtChunkString:
      write_back(tag, object);
      std::free(object);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Seeds: files our writers make.

std::vector<uint8_t> with_options(uint8_t options, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out = {options};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

std::vector<uint8_t> written(uint32_t tag, void* object, int32_t flags) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  ZtChunkWrite(s, tag, object, flags);
  ZtMemoryBlock block = {nullptr, 0};
  ZtStreamClose(s, &block);
  std::vector<uint8_t> out;
  if (block.data) out.assign(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  return out;
}

uint8_t option(int32_t tagIndex, int32_t flags) {
  // Texture size 4 (bits 6-7 = 1).
  return static_cast<uint8_t>(tagIndex | flags | 0x40);
}

ZtClump* seed_part(float lift, int32_t tag) {
  ZtClump* c = ZtClumpCreate(0, 0);
  ZtClumpAddVertex(c, 0, 0, 0);
  ZtClumpAddVertex(c, 2, 0, 0);
  ZtClumpAddVertex(c, 2, 2, lift);
  ZtClumpAddVertex(c, 0, 2, 0);
  for (int32_t n = 1; n <= 4; ++n) ZtClumpSetVertexUV(c, n, 0.25f * static_cast<float>(n), 0.5f);
  const int32_t quad[4] = {1, 2, 3, 4};
  ZtPolygon* q = ZtClumpAddPolygon(c, 4, quad);
  ZtPolygonSetColor(q, 0.25f, 0.5f, 0.75f);
  ZtPolygonSetTag(q, tag);
  const int32_t tri[3] = {1, 2, -7};
  ZtClumpAddPolygon(c, 3, tri);
  ZtClumpSetTag(c, tag);
  return c;
}

void write_seeds(FuzzSeeds& seeds) {
  if (!library_ready()) return;
  set_texture_size(4);
  ZtTextureDictPush();
  ZtTexture* brick = named_texture("brick");
  ZtClump* root = seed_part(0.5f, 1);
  ZtClump* child = seed_part(0.0f, 2);
  ZtClumpAddChild(root, child);
  if (brick && child->drawPolygons->count > 0)
    ZtPolygonSetTexture(static_cast<ZtPolygon*>(child->drawPolygons->entries[child->drawPolygons->count - 1]), brick);
  for (int32_t flags : {0, 8, 31}) {
    std::vector<uint8_t> model = written(kZtChunkClump, root, flags);
    seeds.add(with_options(option(0, 0), model));
    seeds.add(with_options(option(0, 0x10), model));
    seeds.add(with_options(option(2, 0x20), written(kZtChunkAtom, child, flags)));
  }
  // A model with game chunks around and inside it.
  {
    std::vector<uint8_t> model = written(kZtChunkClump, root, 31);
    ChunkWriter w;
    w.game_chunk(1, {1, 2, 3, 4, 5});
    size_t telt = chunk_find_tag(model, "TELT");
    if (telt != std::string::npos) {
      size_t clum = w.size();
      w.bytes(model.data(), telt);
      w.game_chunk(2, std::vector<uint8_t>(9, 0xEE));
      w.bytes(model.data() + telt, model.size() - telt);
      // The model's length counts the game chunk inside it.
      w.patch_u32(clum + 4, chunk_be32(model, 4) + 8 + 9);
    }
    seeds.add(with_options(option(0, 0x20), w.out()));
  }
  ZtScene* scene = ZtSceneCreate();
  ZtSceneAddLight(scene, ZtLightCreate(kZtLightSpot, 1.0f, 2.0f, 3.0f, 0.5f));
  ZtSceneAddClump(scene, root);
  seeds.add(with_options(option(1, 0), written(kZtChunkScene, scene, 31)));
  ZtCamera* camera = ZtCameraCreate(32, 24, nullptr);
  ZtRaster* backdrop = ZtRasterCreate(4, 4);
  if (backdrop) std::memset(backdrop->pixels, 3, 16);
  ZtCameraSetBackdrop(camera, backdrop);
  seeds.add(with_options(option(3, 0), written(kZtChunkCamera, camera, 8)));
  ZtLight* light = ZtLightCreate(kZtLightPoint, 1.0f, 1.0f, 1.0f, 1.0f);
  seeds.add(with_options(option(4, 0), written(kZtChunkLight, light, 0)));
  ZtMaterial* m = ZtMaterialCreate();
  ZtMaterialSetTexture(m, brick);
  seeds.add(with_options(option(5, 0x10), written(kZtChunkMaterial, m, 8)));
  seeds.add(with_options(option(6, 0x10), written(kZtChunkTexture, brick, 8)));
  seeds.add(with_options(option(6, 0), written(kZtChunkTexture, brick, 0)));
  seeds.add(with_options(option(7, 0), written(kZtChunkRaster, backdrop, 0)));
  ZtMatrix* matrix = ZtMatrixCreate();
  ZtMatrixRotate(matrix, 1.0f, 0.0f, 0.0f, 30.0f, kZtCombineReplace);
  seeds.add(with_options(option(8, 0), written(kZtChunkMatrix, matrix, 0)));
  {
    ChunkWriter w;
    w.data({1, 2, 3, 4, 5}).stng("stone").rect(1, 2, 3, 4).v3d(1, 2, 3).strt({1, 2, 3});
    w.header("PALL", 1024).zeros(1024);
    w.game_chunk(1, {9, 9, 9});
    for (int32_t i = 9; i <= 15; ++i) seeds.add(with_options(option(i, 0), w.out()));
  }
  {
    // A texture found by loading its raster file.
    ChunkWriter w;
    size_t t = w.begin("TEXU");
    w.strt({0, 1, 0, 1}).stng("stone");
    w.end(t);
    seeds.add(with_options(option(6, 0), w.out()));
  }
  ZtMatrixDestroy(matrix);
  ZtMaterialDestroy(m);
  ZtLightDestroy(light);
  ZtCameraDestroy(camera);
  ZtRasterDestroy(backdrop);
  ZtSceneDestroy(scene);
  ZtTextureDictPop();
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !library_ready()) return 0;
  FuzzPools::baseline();
  const uint32_t tag = kTags[data[0] & 15];
  const int32_t flags = (data[0] & 0x10) ? kZtChunkNewTextures : 0;
  const bool file = (data[0] & 0x20) != 0;
  set_texture_size(kSizes[data[0] >> 6]);
  ZtTextureDictPush();
  named_texture("brick");

  ZtMemoryBlock block = {const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1)};
  FILE* f = file ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb") : nullptr;
  ZtStream* s = file ? (f ? ZtStreamOpen(ZT_STREAM_FILE, ZT_STREAM_READ, f) : nullptr)
                     : ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (s) {
    for (int i = 0; i < 4; ++i) {
      if (!ZtChunkFind(s, tag)) break;
      alignas(8) uint8_t out[1024];
      std::memset(out, 0, sizeof out);
      int32_t readFlags = tag == kZtChunkStruct ? static_cast<int32_t>(size % 64) : flags;
      if (ZtChunkRead(s, tag, out, readFlags)) dispose(tag, out);
      ZtErrorGetAndClear();
    }
    ZtStreamClose(s, nullptr);
  } else if (f) {
    std::fclose(f);
  }
  ZtErrorGetAndClear();
  if (zt_binary_context_current()) std::abort();
  ZtTextureDictPop();
  ZtErrorGetAndClear();
  FuzzPools::check();
  return 0;
}
