// Materials: render-type rules, quantisation, copy on write and the stack.

#include <cmath>
#include <limits>

#include "tests/support/fixture.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

// The pending error code, unclamped, and the status cleared.
int32_t take_error() {
  // The raw code has to be read first, because the next call clears the status it comes from.
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// The count includes materials held by the stack and its waiting slots, so tests compare it with a
// value taken earlier. A pool that is not found gives -1, which differs from the 0 of an empty
// pool.
int32_t pool_in_use(const char* name) {
  ZtFreeList* pool = zt_freelist_find(name);
  return pool ? pool->inUse : -1;
}

// A stand-alone array holding a unit square (vertices 1..4) and a fifth
// vertex above it.
struct SquareArray {
  ZtVertexArray* array = nullptr;
  SquareArray() {
    array = ZtVertexArrayCreate(8);
    const float p[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& v : p) {
      // Entries are written in place and count is raised by hand, so the rows of p must stay
      // within the eight slots requested above.
      ZtVertex* e = &array->entries[array->count++];
      e->position = ZtVector{v[0], v[1], v[2]};
    }
  }
  // Polygons are built against this array, so tests destroy them explicitly before the struct
  // leaves scope.
  ~SquareArray() { ZtVertexArrayDestroy(array); }
  // The new polygon takes the material on top of the stack as its own and adds a reference to it.
  // The caller must destroy it, or that reference stays.
  ZtPolygon* triangle(int32_t a, int32_t b, int32_t c) const {
    const int32_t n[3] = {a, b, c};
    return ZtPolygonCreate(3, array, n);
  }
};

// A texture record with a raster pointer; materials only test for it.
struct FakeTexture {
  ZtTexture texture{};
  explicit FakeTexture(bool withRaster) {
    // The record's own address serves as a non-null pointer. It is not a real raster, so nothing
    // may read through it. Passing false builds the texture that ZtMaterialSetTexture refuses with
    // error 107.
    texture.raster = withRaster ? reinterpret_cast<ZtRaster*>(&texture) : nullptr;
    texture.step = 1;
  }
};

// Gives each test a new material that is not on the stack, so its setters can be tried without
// sharing or copy on write coming into play.
class MaterialTest : public ZtTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the material is created and
    // destroyed inside its lifetime.
    ZtTest::SetUp();
    material_ = ZtMaterialCreate();
    // A fatal failure during SetUp makes GoogleTest skip the test body, which is why the tests use
    // material_ without checking it again.
    ASSERT_NE(material_, nullptr);
  }
  void TearDown() override {
    ZtMaterialDestroy(material_);
    ZtTest::TearDown();
  }
  ZtMaterial* material_ = nullptr;
};

using MaterialCopyOnWrite = ZtTest;
using MaterialStack = ZtTest;
using MaterialRenderType = MaterialTest;
using MaterialQuantise = MaterialTest;
using MaterialModes = MaterialTest;
using MaterialCopy = MaterialTest;

// These defaults are the baseline for the later tests: type 12 stands for geometry sampling 4,
// light sampling 1, opaque and without texture.
TEST_F(MaterialRenderType, FreshMaterialIsSolidOpaqueLitAndBlack) {
  EXPECT_EQ(material_->renderType, 12u);
  EXPECT_EQ(material_->opacity, 255);
  EXPECT_EQ(material_->modes, kZtTextureModeLit);
  EXPECT_EQ(material_->texture, nullptr);
  EXPECT_EQ(material_->refCount, 1);
  EXPECT_EQ(material_->polygons->count, 0);
  EXPECT_EQ(ZtMaterialGetGeometrySampling(material_), 4);
  EXPECT_EQ(ZtMaterialGetLightSampling(material_), 1);
  // Stored 255 reads back as exactly 1.0, not as 255/256; it is the one stored value that means
  // opaque.
  EXPECT_EQ(ZtMaterialGetOpacity(material_), 1.0f);
}

// For geometry sampling 1 to 3 the type is 4 * (geometry - 1) + (light - 1), and opacity and
// texture do not show. At sampling 4 it is 12 + (light - 1), plus 2 if not opaque, plus 8 if
// textured.
TEST_F(MaterialRenderType, SettersFollowTheRenderTypeRules) {
  FakeTexture texture(true), other(true);
  enum Op { kLight, kGeometry, kOpacity, kTexture, kOtherTexture, kNoTexture };
  struct Step {
    Op op;
    float value;
    uint32_t type;
  };
  // The steps build on one another, so their order matters. Light 2, opacity 0.5 and a texture
  // give 12 + 1 + 2 + 8 = 23; geometry 2 then gives 4 + 1 = 5. Returning to geometry 4 gives 23
  // again, which shows that opacity and texture were kept while the type did not express them.
  const Step steps[] = {
      {kLight, 2, 13},        {kOpacity, 0.5f, 15},  {kTexture, 0, 23},   {kGeometry, 2, 5},
      {kGeometry, 3, 9},      {kLight, 1, 8},        {kGeometry, 1, 0},   {kLight, 2, 1},
      {kGeometry, 4, 23},     {kOpacity, 1.0f, 21},  {kOtherTexture, 0, 21},
      {kNoTexture, 0, 13},    {kLight, 1, 12},       {kOpacity, 0.25f, 14},
  };
  for (const Step& s : steps) {
    ZtMaterial* r = nullptr;
    switch (s.op) {
      case kLight: r = ZtMaterialSetLightSampling(material_, static_cast<int32_t>(s.value)); break;
      case kGeometry: r = ZtMaterialSetGeometrySampling(material_, static_cast<int32_t>(s.value)); break;
      case kOpacity: r = ZtMaterialSetOpacity(material_, s.value); break;
      case kTexture: r = ZtMaterialSetTexture(material_, &texture.texture); break;
      case kOtherTexture: r = ZtMaterialSetTexture(material_, &other.texture); break;
      case kNoTexture: r = ZtMaterialSetTexture(material_, nullptr); break;
    }
    // A setter that succeeds returns the material it was given; a refused value would return null.
    EXPECT_EQ(r, material_);
    EXPECT_EQ(material_->renderType, s.type) << "after step " << (&s - steps);
  }
  // The last step stored opacity 0.25, which is 0.25 * 256 = 64.
  EXPECT_EQ(material_->opacity, 64);
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(MaterialRenderType, ReplacingOneTextureByAnotherKeepsTheRenderType) {
  FakeTexture texture(true), other(true);
  ZtMaterialSetTexture(material_, &texture.texture);
  // Put the stored render type out of step with the texture rule: only a
  // recomputation would bring it back.
  material_->renderType = 12;
  // The material is opaque and textured, so a recomputation would give 12 + 8 = 20. That 12
  // survives shows that swapping one texture for another leaves the type alone.
  EXPECT_EQ(ZtMaterialSetTexture(material_, &other.texture), material_);
  EXPECT_EQ(material_->texture, &other.texture);
  EXPECT_EQ(material_->renderType, 12u);
}

// Each sampling from 1 to 3 owns four consecutive types, and 12 to 63 all read as 4. The cases sit
// at the edges of these ranges.
TEST_F(MaterialRenderType, GeometrySamplingIsReadFromTheRenderType) {
  const struct {
    uint32_t type;
    int32_t sampling;
  } cases[] = {{0, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {11, 3}, {12, 4}, {23, 4}, {63, 4}};
  for (const auto& c : cases) {
    // The field is written directly because the setters' rules reach no further than 12 + 1 + 2 +
    // 8 = 23.
    material_->renderType = c.type;
    EXPECT_EQ(ZtMaterialGetGeometrySampling(material_), c.sampling) << c.type;
  }
  // 64 is the first value past the accepted range: the getter answers 0, which is no valid
  // sampling, and raises an error.
  material_->renderType = 64;
  EXPECT_EQ(ZtMaterialGetGeometrySampling(material_), 0);
  EXPECT_EQ(take_error(), ZT_ERR_UNKNOWN_MODE);
}

TEST_F(MaterialRenderType, RefusedValuesLeaveTheMaterialAsItWas) {
  FakeTexture bare(false);
  const struct {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so setters with different
    // parameters fit one table. Rows that are not about textures ignore the second argument.
    ZtMaterial* (*call)(ZtMaterial*, ZtTexture*);
    // The mode rows include mixed values: 9 is 8 + 1, so one bit belongs to the other group, and
    // the whole value is refused instead of being masked down to the valid bit.
    int32_t error;
  } cases[] = {
      {"geometry 0", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetGeometrySampling(m, 0); }, 27},
      {"geometry 5", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetGeometrySampling(m, 5); }, 27},
      {"light 0", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetLightSampling(m, 0); }, 29},
      {"light 3", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetLightSampling(m, 3); }, 29},
      {"texture modes 8", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetTextureModes(m, 8); }, 57},
      {"texture modes -1", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetTextureModes(m, -1); }, 57},
      {"add texture modes 16", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialAddTextureModes(m, 16); }, 57},
      {"remove texture modes 9", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialRemoveTextureModes(m, 9); }, 57},
      {"material modes 1", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialSetMaterialModes(m, 1); }, 72},
      {"material modes 9", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialAddMaterialModes(m, 9); }, 72},
      {"material modes 16", [](ZtMaterial* m, ZtTexture*) { return ZtMaterialRemoveMaterialModes(m, 16); }, 72},
      {"texture without raster", [](ZtMaterial* m, ZtTexture* t) { return ZtMaterialSetTexture(m, t); }, 107},
  };
  // Moves the type from the default 12 to 14, so that a refused call which reset the material
  // would be noticed.
  ZtMaterialSetOpacity(material_, 0.5f);
  const ZtMaterial before = *material_;
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(material_, &bare.texture), nullptr) << c.what;
    // Taking the error also clears it, so each row is judged on its own error and not on the one
    // before.
    EXPECT_EQ(take_error(), c.error) << c.what;
    EXPECT_EQ(material_->renderType, before.renderType) << c.what;
    EXPECT_EQ(material_->modes, before.modes) << c.what;
    EXPECT_EQ(material_->texture, nullptr) << c.what;
  }
}

// The first two calls have two faults each, a null material and a bad mode value, and the mode
// error is the one reported. Only with a valid mode, 3, does the null argument show.
TEST_F(MaterialRenderType, ModeValuesAreCheckedBeforeTheMaterial) {
  EXPECT_EQ(ZtMaterialSetTextureModes(nullptr, 8), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_MODES);
  EXPECT_EQ(ZtMaterialSetMaterialModes(nullptr, 2), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_MATERIAL_MODES);
  EXPECT_EQ(ZtMaterialSetTextureModes(nullptr, 3), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(MaterialQuantise, OpacityIsStoredInStepsOfFour) {
  const struct {
    float in;
    int32_t stored;
    float read;
  } cases[] = {
      {0.5f, 128, 0.5f},
      {0.25f, 64, 0.25f},
      {0.999f, 252, 252.0f / 256},
      {0.99999994f, 252, 252.0f / 256},  // rounds to 0x10000 before the shift
      {1.0f, 255, 1.0f},
      {2.0f, 255, 1.0f},
      {0.0f, 0, 0.0f},
      {-0.5f, 0, 0.0f},
      {0.01f, 0, 0.0f},
      {0.0157f, 4, 4.0f / 256},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
  };
  for (const auto& c : cases) {
    ZtMaterialSetOpacity(material_, c.in);
    EXPECT_EQ(material_->opacity, c.stored) << c.in;
    EXPECT_EQ(ZtMaterialGetOpacity(material_), c.read) << c.in;
    // The type follows the stored value, not the input: 0.999 is stored as 252 and so already
    // counts as not opaque.
    EXPECT_EQ(material_->renderType, c.stored == 255 ? 12u : 14u) << c.in;
  }
}

// Records what the device is asked to convert.
int32_t g_channels[3];
// Stands in for the device's conversion. Its fixed return value lets the test see that the setter
// stores the device's answer unchanged in colour.
uint32_t recording_colour_to_pixel(int32_t r, int32_t g, int32_t b) {
  g_channels[0] = r;
  g_channels[1] = g;
  g_channels[2] = b;
  return 0x5A5A5A5Au;
}

TEST_F(MaterialQuantise, ColourChannelsReachTheDeviceAsSixteenBitValues) {
  // The hook lives in global state, so the previous function is kept and put back at the end.
  auto saved = zt_globals->device.colourToPixel;
  zt_globals->device.colourToPixel = recording_colour_to_pixel;
  // A channel is the input times 65536, rounded and held within 0 to 0xFFFF: one third gives
  // 21845.33, stored as 21845, and 1.0 gives 65536, held at 65535. NaN becomes 0.
  const struct {
    float in;
    int32_t channel;
  } cases[] = {
      {0.0f, 0},         {0.5f, 0x8000}, {0.25f, 0x4000},          {1.0f / 3.0f, 21845},
      {1.0f, 0xFFFF},    {7.0f, 0xFFFF}, {-0.2f, 0},               {0.99999994f, 0xFFFF},
      {0.9999924f, 0xFFFF},  // 65535.5 rounds to even: 0x10000, held at 0xFFFF
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    // Green and blue stay fixed while red varies, so a mix-up of channels shows; blue also covers
    // the lower clamp with -1.0.
    EXPECT_EQ(ZtMaterialSetColor(material_, c.in, 0.5f, -1.0f), material_);
    EXPECT_EQ(g_channels[0], c.channel) << c.in;
    EXPECT_EQ(g_channels[1], 0x8000);
    EXPECT_EQ(g_channels[2], 0);
    EXPECT_EQ(material_->colour, 0x5A5A5A5Au);
  }
  // The checks in the loop are EXPECT, not ASSERT, so a failed one does not return early and skip
  // this restore.
  zt_globals->device.colourToPixel = saved;
}

TEST_F(MaterialQuantise, NearlyWhiteStaysNearlyWhiteOnTheNullDevice) {
  // The null device keeps the high byte of each channel: an unclamped
  // 0x10000 would come back black.
  const ZtColor in = {0.99999994f, 1.0f, 0.5f};
  ZtMaterialSetColorStruct(material_, &in);
  ZtColor out{};
  EXPECT_EQ(ZtMaterialGetColor(material_, &out), &out);
  // Even an input of 1.0 does not read back as 1.0 here: it becomes 0xFFFF, the low byte is
  // dropped, and 0xFF00 / 65536 is about 0.996.
  EXPECT_EQ(out.red, 0xFF00 / 65536.0f);
  EXPECT_EQ(out.green, 0xFF00 / 65536.0f);
  EXPECT_EQ(out.blue, 0x8000 / 65536.0f);
  EXPECT_EQ(ZtMaterialSetColorStruct(material_, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(MaterialQuantise, ReflectancesAreClampedToTheUnitRange) {
  // The arguments are ambient, diffuse and specular in that order; -0.5 is raised to 0 and 3.0
  // lowered to 1.
  EXPECT_EQ(ZtMaterialSetSurface(material_, -0.5f, 0.25f, 3.0f), material_);
  EXPECT_EQ(ZtMaterialGetAmbient(material_), 0.0f);
  EXPECT_EQ(ZtMaterialGetDiffuse(material_), 0.25f);
  EXPECT_EQ(ZtMaterialGetSpecular(material_), 1.0f);
  ZtMaterialSetDiffuse(material_, 0.75f);
  ZtMaterialSetAmbient(material_, 1.0f);
  ZtMaterialSetSpecular(material_, 0.125f);
  EXPECT_EQ(ZtMaterialGetAmbient(material_), 1.0f);
  EXPECT_EQ(ZtMaterialGetDiffuse(material_), 0.75f);
  EXPECT_EQ(ZtMaterialGetSpecular(material_), 0.125f);
  // 0 is also a valid reflectance, so the pending error is what tells a null material from a black
  // one.
  EXPECT_EQ(ZtMaterialGetAmbient(nullptr), 0.0f);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

// Texture modes use bits 1, 2 and 4, material modes bit 8, in one field. From 6 + 8 = 14, adding 1
// gives 15 and removing 2 gives 13, which reads as 5 and 8. Setting texture modes to 0 then clears
// only the low bits and leaves 8.
TEST_F(MaterialModes, TextureAndMaterialModesAreSeparateBits) {
  EXPECT_EQ(ZtMaterialSetTextureModes(material_, 6), material_);
  EXPECT_EQ(ZtMaterialAddMaterialModes(material_, 8), material_);
  EXPECT_EQ(material_->modes, 14);
  EXPECT_EQ(ZtMaterialAddTextureModes(material_, 1), material_);
  EXPECT_EQ(ZtMaterialRemoveTextureModes(material_, 2), material_);
  EXPECT_EQ(ZtMaterialGetTextureModes(material_), 5);
  EXPECT_EQ(ZtMaterialGetMaterialModes(material_), 8);
  EXPECT_EQ(ZtMaterialSetTextureModes(material_, 0), material_);
  EXPECT_EQ(ZtMaterialRemoveMaterialModes(material_, 8), material_);
  EXPECT_EQ(material_->modes, 0);
  EXPECT_EQ(material_->renderType, 12u);
}

// The copy has the type, texture and reflectances of its source, but starts with its own single
// reference and a user value of 0 instead of 77.
TEST_F(MaterialCopy, DuplicateTakesTheLookButNotTheOwnership) {
  FakeTexture texture(true);
  ZtMaterialSetTexture(material_, &texture.texture);
  ZtMaterialSetSurface(material_, 0.1f, 0.2f, 0.3f);
  ZtMaterialSetUserValue(material_, 77);
  ZtMaterial* copy = ZtMaterialDuplicate(material_);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->renderType, 20u);
  EXPECT_EQ(copy->texture, &texture.texture);
  EXPECT_EQ(copy->diffuse, 0.2f);
  EXPECT_EQ(copy->refCount, 1);
  EXPECT_EQ(ZtMaterialGetUserValue(copy), 0);
  // Reset brings back the default look on a live material, which must still be destroyed
  // afterwards.
  zt_material_reset(copy);
  EXPECT_EQ(copy->renderType, 12u);
  EXPECT_EQ(copy->texture, nullptr);
  EXPECT_EQ(copy->specular, 0.0f);
  EXPECT_EQ(ZtMaterialDestroy(copy), 1);
  EXPECT_EQ(ZtMaterialCopy(nullptr, material_), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

// A setter called through a polygon first checks whether others hold the material. If so, the
// polygon moves to a duplicate and the change goes there; if not, the material is changed in
// place.
TEST_F(MaterialCopyOnWrite, SetterOnSharedMaterialMakesPrivateCopy) {
  SquareArray square;
  ZtMaterial* shared = ZtMaterialStackTop();
  // The stack holds references of its own, so the counts below are relative to this one.
  const int32_t before = shared->refCount;
  const int32_t materials = pool_in_use("materiallist");
  ZtPolygon* a = square.triangle(1, 2, 3);
  ZtPolygon* b = square.triangle(1, 3, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->material, shared);
  // Each polygon adds one reference and one entry in the material's polygon list; the two must
  // move together.
  EXPECT_EQ(shared->refCount, before + 2);
  EXPECT_EQ(shared->polygons->count, 2);

  ZtColor bColour{};
  ZtPolygonGetColor(b, &bColour);
  ASSERT_EQ(ZtPolygonSetColor(a, 1.0f, 0.0f, 0.0f), a);
  ZtMaterial* own = a->material;
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->refCount, 1);
  EXPECT_EQ(own->polygons->count, 1);
  EXPECT_EQ(own->polygons->entries[0], a);
  EXPECT_EQ(shared->refCount, before + 1);
  EXPECT_EQ(shared->polygons->count, 1);
  // Polygon b was added second and is now entry 0, so removing a left no gap in the list.
  EXPECT_EQ(shared->polygons->entries[0], b);
  ZtColor after{};
  ZtPolygonGetColor(b, &after);
  EXPECT_EQ(after.red, bColour.red);
  ZtPolygonGetColor(a, &after);
  EXPECT_EQ(after.red, 0xFF00 / 65536.0f);

  // A private material is changed in place: no growth however often.
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(ZtPolygonSetColor(a, i / 100.0f, 0.5f, 0.5f), a);
    ASSERT_EQ(ZtPolygonSetAmbient(a, i / 100.0f), a);
  }
  EXPECT_EQ(a->material, own);
  EXPECT_EQ(own->refCount, 1);
  // Two hundred setter calls later there is still just the one extra material made by the first
  // colour change.
  EXPECT_EQ(pool_in_use("materiallist"), materials + 1);

  // Polygon a held the last reference to its private material, so that goes back to the pool with
  // it. Destroying b only takes one reference from the shared material, which the stack still
  // holds.
  EXPECT_EQ(ZtPolygonDestroy(a), 1);
  EXPECT_EQ(pool_in_use("materiallist"), materials);
  EXPECT_EQ(ZtPolygonDestroy(b), 1);
  EXPECT_EQ(shared->refCount, before);
  EXPECT_EQ(shared->polygons->count, 0);
}

// The first setter splits the polygon from the stack's material and the later ones work on the
// same private copy. The type goes from 12 to 13 with light 2, 21 with the texture and 23 with
// opacity 0.5.
TEST_F(MaterialCopyOnWrite, PolygonSettersForwardToThePrivateMaterial) {
  SquareArray square;
  ZtPolygon* p = square.triangle(1, 2, 3);
  ASSERT_NE(p, nullptr);
  FakeTexture texture(true);
  EXPECT_EQ(ZtPolygonSetLightSampling(p, 2), p);
  EXPECT_EQ(ZtPolygonSetTexture(p, &texture.texture), p);
  EXPECT_EQ(ZtPolygonSetOpacity(p, 0.5f), p);
  EXPECT_EQ(ZtPolygonGetLightSampling(p), 2);
  EXPECT_EQ(ZtPolygonGetTexture(p), &texture.texture);
  EXPECT_EQ(ZtPolygonGetOpacity(p), 0.5f);
  EXPECT_EQ(p->material->renderType, 23u);
  EXPECT_EQ(ZtPolygonSetSurface(p, 0.5f, 0.25f, 2.0f), p);
  EXPECT_EQ(ZtPolygonGetSpecular(p), 1.0f);
  EXPECT_EQ(ZtPolygonAddMaterialModes(p, 8), p);
  EXPECT_EQ(ZtPolygonGetMaterialModes(p), 8);
  EXPECT_EQ(ZtPolygonSetTextureModes(p, 8), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_TEXTURE_MODES);
  // The refused value 8 left the default lit mode in place, and the material mode 8 set earlier
  // does not leak into this getter.
  EXPECT_EQ(ZtPolygonGetTextureModes(p), 1);
  EXPECT_EQ(ZtPolygonSetColorStruct(p, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtPolygonSetColor(nullptr, 1, 1, 1), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtPolygonGetGeometrySampling(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // The stack's material is untouched.
  EXPECT_EQ(ZtMaterialStackTop()->renderType, 12u);
  ZtPolygonDestroy(p);
}

// Depth counts pushes above the base material, so 0 means that only the base is there.
TEST_F(MaterialStack, PushCopiesTheCurrentMaterial) {
  ZtMaterial* base = ZtMaterialStackTop();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(zt_material_stack_depth(), 0);
  ZtMaterialSetOpacity(base, 0.5f);
  ZtMaterial* pushed = ZtMaterialStackPush();
  ASSERT_NE(pushed, nullptr);
  EXPECT_NE(pushed, base);
  EXPECT_EQ(pushed->renderType, 14u);
  EXPECT_EQ(zt_material_stack_depth(), 1);
  EXPECT_EQ(ZtMaterialStackTop(), pushed);
  EXPECT_EQ(ZtMaterialStackPop(), base);
  EXPECT_EQ(ZtMaterialStackPop(), base);  // at depth 0 nothing changes
  EXPECT_EQ(zt_material_stack_depth(), 0);
  ZtMaterialSetOpacity(base, 1.0f);
  // The popped material waits in its slot and the next push reuses it.
  ZtMaterial* again = ZtMaterialStackPush();
  EXPECT_EQ(again, pushed);
  // Reuse keeps the record but not its old contents: the base was made opaque again after the pop,
  // and the pushed material now has type 12 instead of the earlier 14.
  EXPECT_EQ(again->renderType, 12u);
  ZtMaterialStackPop();
  zt_material_stack_trim();
}

TEST_F(MaterialStack, PopLeavesAMaterialInUseWithItsPolygons) {
  SquareArray square;
  const int32_t materials = pool_in_use("materiallist");
  ZtMaterial* pushed = ZtMaterialStackPush();
  ZtMaterialSetSurface(pushed, 0.5f, 0.5f, 0.5f);
  ZtPolygon* p = square.triangle(1, 2, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->material, pushed);
  // One reference belongs to the stack slot and one to the polygon; the pop gives up only the
  // first.
  EXPECT_EQ(pushed->refCount, 2);
  ZtMaterialStackPop();
  EXPECT_EQ(pushed->refCount, 1);
  EXPECT_EQ(p->material, pushed);
  EXPECT_EQ(ZtPolygonGetAmbient(p), 0.5f);
  // The slot was cleared: the next push makes a fresh duplicate.
  ZtMaterial* fresh = ZtMaterialStackPush();
  EXPECT_NE(fresh, pushed);
  // Ambient 0 shows that the duplicate was taken from the base material and not from the popped
  // one, which had 0.5.
  EXPECT_EQ(fresh->ambient, 0.0f);
  ZtMaterialStackPop();
  ZtPolygonDestroy(p);
  // The popped material still waits in its slot and counts as in use, so the stack is trimmed
  // before the pools are compared.
  zt_material_stack_trim();
  EXPECT_EQ(pool_in_use("materiallist"), materials);
}

// The base takes one slot, so depth 31 fills all 32. Depth 32 needs a 33rd and grows the stack to
// 32 + 16 = 48; depth 48 needs a 49th and grows it to 48 + 24 = 72.
TEST_F(MaterialStack, GrowsByHalfAndTrimsBackToItsTop) {
  const int32_t materials = pool_in_use("materiallist");
  EXPECT_EQ(zt_material_stack_capacity(), 32);
  const struct {
    int32_t depth;
    int32_t capacity;
  } growth[] = {{31, 32}, {32, 48}, {47, 48}, {48, 72}};
  int32_t depth = 0;
  for (const auto& g : growth) {
    while (depth < g.depth) {
      ASSERT_NE(ZtMaterialStackPush(), nullptr);
      ++depth;
    }
    EXPECT_EQ(zt_material_stack_capacity(), g.capacity) << g.depth;
  }
  // One material per push; the base was already in the count taken at the start.
  EXPECT_EQ(pool_in_use("materiallist"), materials + 48);
  while (depth > 0) {
    ZtMaterialStackPop();
    --depth;
  }
  EXPECT_EQ(zt_material_stack_trim(), 1);
  EXPECT_EQ(zt_material_stack_capacity(), 1);
  EXPECT_EQ(pool_in_use("materiallist"), materials);
  // A one-slot stack still grows.
  ASSERT_NE(ZtMaterialStackPush(), nullptr);
  // Half of one slot is 0 in whole numbers, so growth must add at least one slot or the push would
  // have no room.
  EXPECT_EQ(zt_material_stack_capacity(), 2);
  ZtMaterialStackPop();
  zt_material_stack_trim();
}

// Leaves the slots as base, empty, occupied, then resets. A release that stopped at the first
// empty slot would leave the material in slot 2 allocated, and the final pool count would show it.
TEST_F(MaterialStack, ResetReleasesEverySlot) {
  SquareArray square;
  const int32_t materials = pool_in_use("materiallist");
  ZtMaterial* first = ZtMaterialStackPush();
  ZtMaterialStackPush();
  ZtMaterialStackPop();  // slot 2 keeps its material for reuse
  ZtPolygon* p = square.triangle(1, 2, 3);
  ASSERT_EQ(p->material, first);
  ZtMaterialStackPop();  // slot 1 is cleared (a polygon uses its material)
  // Slot 2 lies above an empty slot and must not be lost.
  EXPECT_EQ(zt_material_stack_reset(), 1);
  EXPECT_EQ(zt_material_stack_depth(), 0);
  EXPECT_NE(ZtMaterialStackTop(), nullptr);
  // The polygon outlived the reset and holds the last reference to first, so the count only
  // returns to its start once it is destroyed.
  ZtPolygonDestroy(p);
  EXPECT_EQ(pool_in_use("materiallist"), materials);
}

TEST_F(MaterialStack, MakePrivateReplacesASharedCurrentMaterial) {
  SquareArray square;
  ZtMaterial* top = ZtMaterialStackPush();
  EXPECT_EQ(ZtMaterialStackMakePrivate(), top);  // only the stack holds it
  ZtPolygon* p = square.triangle(1, 2, 3);
  // The polygon's reference makes the top shared, so the stack swaps in a duplicate and gives up
  // its hold on the old material, which stays with the polygon at a count of 1.
  ZtMaterial* own = ZtMaterialStackMakePrivate();
  EXPECT_NE(own, top);
  EXPECT_EQ(own->refCount, 1);
  EXPECT_EQ(top->refCount, 1);
  EXPECT_EQ(p->material, top);
  ZtMaterialStackPop();
  ZtPolygonDestroy(p);
  zt_material_stack_trim();
}

}  // namespace
