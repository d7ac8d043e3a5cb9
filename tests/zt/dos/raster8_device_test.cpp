// The 8-bit renderers through the whole DOS device on the headless host: a
// fixed clump rendered by the render path into a 320 x 200 camera, once per
// render type, with the device's own row tables, shade tables and renderer
// banks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/dos_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/renderers.h"

namespace {

// Bit-by-bit CRC-32 with the reflected polynomial, all ones at the start and an inversion at the
// end. The term 0u - (c & 1u) is either zero or a mask of ones, so the polynomial goes in just
// when the bit shifted out is 1. An empty input gives 0.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int32_t k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A material set-up and the render type it gives.
struct Look {
  const char* name;
  int32_t geometry;
  int32_t light;
  float opacity;
  bool textured;
  int32_t modes;
  uint32_t renderType;
};

// Holds one scene for a whole test: SetUp builds the camera, clump, light and texture, and
// render() then swaps the material on the same polygons, once per look, so that two images of a
// test differ through the material.
class Raster8Device : public ZtDosTest {
 protected:
  void SetUp() override {
    ZtDosTest::SetUp();
    // A fatal failure inside the base SetUp leaves just that function, so it has to be asked for
    // here before the device is used.
    if (HasFatalFailure()) return;
    // The depth buffer off, as the game runs: both banks hold the renderers.
    ASSERT_EQ(control(kZtDosControlDepthBuffer, 0), 1);
    camera_ = ZtCameraCreate(320, 200, nullptr);
    ASSERT_NE(camera_, nullptr);
    ZtCameraSetViewport(camera_, 0, 0, 320, 200);
    ZtCameraSetNearClip(camera_, 1.0f);
    ZtCameraSetFarClip(camera_, 100.0f);
    const ZtColor ambient{0.6f, 0.6f, 0.6f};
    ZtAmbientLightSet(&ambient);
    // A fan of five polygons in front of the camera, with texture
    // coordinates, partly overlapping the viewport's left edge.
    clump_ = ZtClumpCreate(8, 5);
    ASSERT_NE(clump_, nullptr);
    const float positions[7][3] = {{0.0f, 0.0f, -4.0f}, {1.5f, -0.8f, -4.0f}, {1.2f, 1.1f, -5.0f},
                                   {-0.4f, 1.6f, -4.5f}, {-4.6f, 0.3f, -4.0f}, {-1.0f, -1.7f, -3.5f},
                                   {0.9f, -1.9f, -4.2f}};
    for (const auto& p : positions) ZtClumpAddVertex(clump_, p[0], p[1], p[2]);
    // Vertex numbers start at 1, here as in the face lists below. u runs from 0.17 to 1.19 and
    // passes 1.0 at vertex 6 (1.02), so the textured looks also cover coordinates beyond one
    // texture width; v falls from 0.79 to 0.13.
    for (int32_t n = 1; n <= 7; ++n) {
      ZtClumpSetVertexUV(clump_, n, 0.17f * static_cast<float>(n), 0.9f - 0.11f * static_cast<float>(n));
    }
    const int32_t faces[5][3] = {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}, {1, 6, 7}};
    for (const auto& f : faces) {
      ZtPolygon* polygon = ZtClumpAddPolygon(clump_, 3, f);
      ASSERT_NE(polygon, nullptr);
      polygons_.push_back(polygon);
    }
    // A directional light in the default scene gives every vertex its own
    // shade.
    ASSERT_NE(ZtSceneAddClump(ZtSceneGetDefault(), clump_), nullptr);
    light_ = ZtLightCreate(1, 0.6f, -0.4f, -1.0f, 0.9f);
    ASSERT_NE(light_, nullptr);
    texture_raster_ = ZtRasterCreate(128, 128);
    ASSERT_NE(texture_raster_, nullptr);
    // Squares of 8 x 8 texels alternate between 0, which the affine renderers leave unpainted, and
    // values from 20 to 147: x ^ y is at most 127, so the remainder by 200 changes nothing. For
    // example (0, 0) holds 20 and (8, 0) holds 0.
    for (int32_t y = 0; y < 128; ++y) {
      for (int32_t x = 0; x < 128; ++x) {
        texture_raster_->pixels[y * texture_raster_->stride + x] =
            ((x / 8 + y / 8) & 1) ? 0 : static_cast<uint8_t>(20 + (x ^ y) % 200);
      }
    }
    texture_ = ZtTextureCreateFromRaster(texture_raster_);
    ASSERT_NE(texture_, nullptr);
  }

  // The pointers are tested because SetUp may have stopped half-way. The clump goes before the
  // materials its polygons refer to, the materials before their texture, and the base class closes
  // down last.
  void TearDown() override {
    if (light_) ZtLightDestroy(light_);
    if (clump_) ZtClumpDestroy(clump_);
    for (ZtMaterial* m : materials_) ZtMaterialDestroy(m);
    if (texture_) ZtTextureDestroy(texture_);
    if (camera_) ZtCameraDestroy(camera_);
    ZtDosTest::TearDown();
  }

  // Renders the clump with a material of the look; returns the camera
  // raster's CRC and the count of pixels drawn.
  uint32_t render(const Look& look, int32_t* drawn) {
    ZtMaterial* m = ZtMaterialCreate();
    // The polygons keep pointing at this material after the call, so it is stored for TearDown and
    // not destroyed here.
    materials_.push_back(m);
    ZtMaterialSetColor(m, 0.9f, 0.5f, 0.2f);
    ZtMaterialSetSurface(m, 0.4f, 0.8f, 0.0f);
    ZtMaterialSetOpacity(m, look.opacity);
    if (look.textured) ZtMaterialSetTexture(m, texture_);
    ZtMaterialSetTextureModes(m, look.modes);
    ZtMaterialSetGeometrySampling(m, look.geometry);
    ZtMaterialSetLightSampling(m, look.light);
    EXPECT_EQ(m->renderType, look.renderType) << look.name;
    for (ZtPolygon* p : polygons_) ZtPolygonSetMaterial(p, m);
    ZtRaster* raster = camera_->raster;
    // Cleared row by row to a marker value, since the stride may be wider than the picture. A
    // renderer that wrote 0xEE itself would be counted below as not having drawn.
    for (int32_t y = 0; y < raster->height; ++y) std::memset(raster->pixels + y * raster->stride, 0xEE, raster->width);
    ZtCameraBeginUpdate(camera_);
    ZtClumpRender(clump_);
    ZtCameraEndUpdate(camera_);
    *drawn = 0;
    // Packed without the bytes between the rows, so the CRC depends on the visible pixels and not
    // on stride padding.
    std::vector<uint8_t> image;
    for (int32_t y = 0; y < raster->height; ++y) {
      for (int32_t x = 0; x < raster->width; ++x) {
        const uint8_t p = raster->pixels[y * raster->stride + x];
        image.push_back(p);
        *drawn += p != 0xEE;
      }
    }
    return crc32(image.data(), image.size());
  }

  ZtCamera* camera_ = nullptr;
  ZtClump* clump_ = nullptr;
  ZtLight* light_ = nullptr;
  std::vector<ZtPolygon*> polygons_;
  std::vector<ZtMaterial*> materials_;
  ZtRaster* texture_raster_ = nullptr;
  ZtTexture* texture_ = nullptr;
};

TEST_F(Raster8Device, FixedSceneGivesItsImagePerRenderType) {
  struct Case {
    Look look;
    uint32_t crc;  // of the 320 x 200 camera raster
  };
  // The expected types add up from the settings: 0, 4, 8 or 12 for the geometry, 1 for vertex
  // light, 2 for opacity 0.5 and 8 for a texture, so a textured solid is 12 + 8 = 20. The last two
  // looks share type 20 and differ in the mode bits, which change the picture but not the type.
  const Case cases[] = {
      {{"points", kZtGeometryPoints, kZtLightFacet, 1.0f, false, 0, 0}, 0xD317D266u},
      {{"vertex points", kZtGeometryPoints, kZtLightVertex, 1.0f, false, 0, 1}, 0x87AA7F6Fu},
      {{"wireframe", kZtGeometryWireframe, kZtLightFacet, 1.0f, false, 0, 4}, 0x3238046Du},
      {{"outline", kZtGeometryOutline, kZtLightFacet, 1.0f, false, 0, 8}, 0x0BD35BE4u},
      {{"flat", kZtGeometrySolid, kZtLightFacet, 1.0f, false, 0, 12}, 0x096157A4u},
      {{"gouraud", kZtGeometrySolid, kZtLightVertex, 1.0f, false, 0, 13}, 0x7FA9A996u},
      {{"screen door", kZtGeometrySolid, kZtLightFacet, 0.5f, false, 0, 14}, 0x12A0839Cu},
      {{"affine texture", kZtGeometrySolid, kZtLightFacet, 1.0f, true, 0, 20}, 0xC2F48C5Eu},
      {{"lit affine texture", kZtGeometrySolid, kZtLightFacet, 1.0f, true, 1, 20}, 0x3E2895B2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look.name);
    int32_t drawn = 0;
    const uint32_t crc = render(c.look, &drawn);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(crc, c.crc) << std::hex << crc;
  }
}

TEST_F(Raster8Device, TypesWithoutARendererDrawNothing) {
  // The types follow the same sums as above, for instance 12 + 1 + 2 + 8 = 23. The install puts a
  // routine that draws nothing into these slots.
  const Look looks[] = {
      {"vertex-lit wireframe", kZtGeometryWireframe, kZtLightVertex, 1.0f, false, 0, 5},
      {"vertex-lit outline", kZtGeometryOutline, kZtLightVertex, 1.0f, false, 0, 9},
      {"vertex-lit screen door", kZtGeometrySolid, kZtLightVertex, 0.5f, false, 0, 15},
      {"textured screen door", kZtGeometrySolid, kZtLightFacet, 0.5f, true, 0, 22},
      {"vertex-lit textured screen door", kZtGeometrySolid, kZtLightVertex, 0.5f, true, 0, 23},
  };
  for (const Look& look : looks) {
    int32_t drawn = -1;
    render(look, &drawn);
    EXPECT_EQ(drawn, 0) << look.name;
  }
}

}  // namespace
