// Lights and lighting: light records and their setters, the ambient colour,
// the shade values of the facet and vertex kernels for each kind of light
// (8-bit and RGB), depth cueing and the relight pacing.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

namespace {

// Takes the pending error and clears it. The raw code is read first because the second call clears
// it, and it is returned only if that call also reports an error.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// 16.16 of an intensity sum that is exact in 16.16.
constexpr int32_t fixed(double sum) { return static_cast<int32_t>(sum * 65536.0); }
// 16.16 of any float sum, rounded to nearest.
int32_t rounded(float sum) { return static_cast<int32_t>(std::nearbyint(sum * 65536.0f)); }

// (255/256)^16, the highlight of a factor of 1.0, as the table holds it.
float full_highlight() { return static_cast<float>(std::pow(255.0 / 256.0, 16)); }

// Switches the device depth for one test (8 selects the one-word kernels).
class DepthScope {
 public:
  // The destructor puts the old depth back, so a test that leaves early through an ASSERT does not
  // change the kernels of later tests.
  explicit DepthScope(int32_t depth) : saved_(zt_globals->device.depth) { zt_globals->device.depth = depth; }
  ~DepthScope() { zt_globals->device.depth = saved_; }

 private:
  int32_t saved_;
};

// A camera under update whose far clip depth cueing fades toward.
class CameraScope {
 public:
  explicit CameraScope(float farClip) {
    // Zeroed as raw bytes, so apart from the far clip no field holds leftover stack contents.
    std::memset(static_cast<void*>(&camera_), 0, sizeof(camera_));
    camera_.farClip = farClip;
    zt_globals->currentCamera = &camera_;
  }
  // Sets null and not the previous camera, so these scopes must not be nested.
  ~CameraScope() { zt_globals->currentCamera = nullptr; }

 private:
  // The global points into this object, which therefore has to outlive each relight that should
  // see the camera.
  ZtCamera camera_;
};

// A one-triangle clump in the default scene whose polygon has centre (0, 0, 0)
// and normal (0, 0, 1), facet lit.
struct Facet {
  ZtClump* clump;
  ZtPolygon* polygon;
};

// The three vertices average to (0, 0, 0), for example x = (-1 + 2 - 1) / 3. Normal and centre are
// still written by hand, so the expected shades rest on exact values. The surface takes ka, kd and
// ks as the ambient, diffuse and specular parts.
Facet make_facet(float ka, float kd, float ks) {
  ZtClump* clump = ZtClumpCreate(3, 1);
  ZtClumpAddVertex(clump, -1.0f, -1.0f, 0.0f);
  ZtClumpAddVertex(clump, 2.0f, -1.0f, 0.0f);
  ZtClumpAddVertex(clump, -1.0f, 2.0f, 0.0f);
  // Vertex numbers count from 1, in the order the vertices were added.
  const int32_t numbers[3] = {1, 2, 3};
  ZtPolygon* polygon = ZtClumpAddPolygon(clump, 3, numbers);
  ZtPolygonSetSurface(polygon, ka, kd, ks);
  polygon->normal = {0.0f, 0.0f, 1.0f};
  polygon->centre = {0.0f, 0.0f, 0.0f};
  clump->lightSampling = kZtLightFacet;
  return {clump, polygon};
}

// Lights the clump now, whatever its pacing.
void relight(ZtClump* clump) {
  // Without this mark the relight may be skipped, because of the interval or because neither the
  // lights nor the matrix changed. Tests of shade values use this helper; the pacing tests mostly
  // call zt_clump_relight() directly.
  clump->relightNow = 1;
  zt_clump_relight(clump);
}

// Fixture for all the light tests. The aliases below give each group its own suite name while
// sharing this class. Lights passed to keep() and clumps made by facet() are destroyed before the
// base teardown.
class LightTest : public ZtTest {
 protected:
  void TearDown() override {
    for (ZtLight* light : lights_) ZtLightDestroy(light);
    for (ZtClump* clump : clumps_) ZtClumpDestroy(clump);
    ZtTest::TearDown();
  }
  // Hands the light to TearDown. A test that destroys a light itself, or puts it in a scene it
  // destroys, must not register it here, or the light would be destroyed twice.
  ZtLight* keep(ZtLight* light) {
    lights_.push_back(light);
    return light;
  }
  // Registers the clump, so a loop may make a new facet for each case. Earlier facets stay in the
  // default scene until the test ends.
  Facet facet(float ka, float kd, float ks) {
    Facet f = make_facet(ka, kd, ks);
    clumps_.push_back(f.clump);
    return f;
  }
  // The default scene's count of lighting changes. Tests compare it with an earlier reading,
  // because creating a light moves it too.
  int32_t counter() const { return ZtSceneGetDefault()->lightChangeCounter; }

  std::vector<ZtLight*> lights_;
  std::vector<ZtClump*> clumps_;
};

using LightRecord = LightTest;
using LightAmbient = LightTest;
using LightFacetShade = LightTest;
using LightVertexShade = LightTest;
using LightDepthCue = LightTest;
using LightPacing = LightTest;
using LightModule = LightTest;

// ---------------------------------------------------------------------------
// Records and setters.

TEST_F(LightRecord, CreateGivesAnOnLightOfRadiusOneInTheDefaultScene) {
  int32_t before = counter();
  ZtLight* light = keep(ZtLightCreate(kZtLightPoint, 1.0f, 2.0f, 3.0f, 0.5f));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(ZtLightGetType(light), kZtLightPoint);
  EXPECT_EQ(ZtLightGetState(light), kZtOn);
  EXPECT_EQ(ZtLightGetRadius(light), 1.0f);
  EXPECT_EQ(ZtLightGetUserData(light), 0);
  EXPECT_EQ(ZtLightGetScene(light), ZtSceneGetDefault());
  EXPECT_EQ(ZtSceneGetDefault()->lightsOn, light);
  // Colour components are held on a scale of 0 to 31: 0.5 x 31 = 15.5.
  EXPECT_EQ(light->red, 15.5f);
  ZtVector p;
  ASSERT_EQ(ZtLightGetPosition(light, &p), &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  EXPECT_GT(counter(), before);
}

TEST_F(LightRecord, SpotStartsPointingDownWithAThirtyDegreeCone) {
  ZtLight* spot = keep(ZtLightCreate(kZtLightSpot, 0.0f, 5.0f, 0.0f, 1.0f));
  ASSERT_NE(spot, nullptr);
  ZtVector d;
  ASSERT_NE(ZtLightGetDirection(spot, &d), nullptr);
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_EQ(d.y, -1.0f);
  EXPECT_EQ(d.z, 0.0f);
  // The angle is worked back from the stored cosine, hence a tolerance here, while the cosine
  // itself is compared as a float below.
  EXPECT_NEAR(ZtLightGetConeAngle(spot), 30.0f, 1e-4f);
  EXPECT_FLOAT_EQ(spot->coneCosine, std::cos(30.0 * M_PI / 180.0));
}

TEST_F(LightRecord, ConeAngleDependsOnTheType) {
  ZtLight* point = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 0.0f, 1.0f));
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, 1.0f, 1.0f));
  // The types without a cone still answer: 180 degrees for light in all directions, 0 for parallel
  // rays.
  EXPECT_EQ(ZtLightGetConeAngle(point), 180.0f);
  EXPECT_EQ(ZtLightGetConeAngle(sun), 0.0f);
  // Not a spot: refused without an error.
  EXPECT_EQ(ZtLightSetConeAngle(point, 45.0f), nullptr);
  EXPECT_EQ(take_error(), 0);
}

TEST_F(LightRecord, UnknownTypeIsRefusedAndLeavesNothingBehind) {
  EXPECT_EQ(ZtLightCreate(4, 0.0f, 0.0f, 0.0f, 1.0f), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_LIGHT_TYPE);
  // The count shows that the refused light was not left linked in the scene.
  EXPECT_EQ(ZtSceneGetNumLights(ZtSceneGetDefault()), 0);
}

TEST_F(LightRecord, ZeroDirectionIsReportedButTheLightIsStillMade) {
  // The negative zero in y shows that the test for a zero vector goes by value and not by bit
  // pattern.
  ZtLight* light = keep(ZtLightCreate(kZtLightDirectional, 0.0f, -0.0f, 0.0f, 1.0f));
  EXPECT_EQ(take_error(), ZT_ERR_ZERO_VECTOR);
  ASSERT_NE(light, nullptr);
  ZtVector d;
  ZtLightGetDirection(light, &d);
  // With no usable direction the light keeps a frame that looks along +z.
  EXPECT_EQ(d.z, 1.0f);
  EXPECT_EQ(ZtLightGetState(light), kZtOn);
}

TEST_F(LightRecord, WrongKindAndBadValuesGiveTheirErrors) {
  ZtLight* point = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 0.0f, 1.0f));
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, 1.0f, 1.0f));
  ZtLight* spot = keep(ZtLightCreate(kZtLightSpot, 0.0f, 0.0f, 0.0f, 1.0f));
  // The lambdas capture nothing, so they convert to plain function pointers and get the three
  // lights as arguments. Each returns whether the call gave its refusal value; the error code is
  // checked separately.
  struct Run {
    const char* what;
    bool (*call)(ZtLight* point, ZtLight* sun, ZtLight* spot);
    int32_t error;
  } runs[] = {
      {"position of a directional light",
       [](ZtLight*, ZtLight* s, ZtLight*) { return ZtLightSetPosition(s, 1, 2, 3) == nullptr; }, ZT_ERR_LIGHT_TYPE},
      {"get position of a directional light",
       [](ZtLight*, ZtLight* s, ZtLight*) {
         ZtVector out;
         return ZtLightGetPosition(s, &out) == nullptr;
       },
       ZT_ERR_LIGHT_TYPE},
      {"direction of a point light",
       [](ZtLight* p, ZtLight*, ZtLight*) { return ZtLightSetDirection(p, 1, 0, 0) == nullptr; }, ZT_ERR_LIGHT_TYPE},
      {"get direction of a point light",
       [](ZtLight* p, ZtLight*, ZtLight*) {
         ZtVector out;
         return ZtLightGetDirection(p, &out) == nullptr;
       },
       ZT_ERR_LIGHT_TYPE},
      {"zero direction", [](ZtLight*, ZtLight*, ZtLight* s) { return ZtLightSetDirection(s, 0, -0.0f, 0) == nullptr; },
       ZT_ERR_ZERO_VECTOR},
      {"state 3", [](ZtLight*, ZtLight*, ZtLight* s) { return ZtLightSetState(s, 3) == nullptr; }, ZT_ERR_ON_OFF},
      {"state 0", [](ZtLight*, ZtLight*, ZtLight* s) { return ZtLightSetState(s, 0) == nullptr; }, ZT_ERR_ON_OFF},
      {"degenerate transform",
       [](ZtLight*, ZtLight*, ZtLight* s) {
         ZtMatrix m;
         zt_matrix_set_identity(&m);
         // Scaling by zero leaves the matrix with axes of no length, from which no frame for the
         // light can be built.
         ZtMatrixScale(&m, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
         return ZtLightTransform(s, &m, kZtCombineReplace) == nullptr;
       },
       ZT_ERR_NO_FRAME},
      {"bad combine op",
       [](ZtLight*, ZtLight*, ZtLight* s) {
         ZtMatrix m;
         zt_matrix_set_identity(&m);
         return ZtLightTransform(s, &m, 4) == nullptr;
       },
       ZT_ERR_BAD_MODE},
      {"null light", [](ZtLight*, ZtLight*, ZtLight*) { return ZtLightSetRadius(nullptr, 2.0f) == nullptr; },
       ZT_ERR_NULL_ARGUMENT},
      {"null colour", [](ZtLight*, ZtLight*, ZtLight* s) { return ZtLightSetColorStruct(s, nullptr) == nullptr; },
       ZT_ERR_NULL_ARGUMENT},
      {"null out", [](ZtLight*, ZtLight*, ZtLight* s) { return ZtLightGetColor(s, nullptr) == nullptr; },
       ZT_ERR_NULL_ARGUMENT},
      {"null destroy", [](ZtLight*, ZtLight*, ZtLight*) { return ZtLightDestroy(nullptr) == 0; }, ZT_ERR_NULL_ARGUMENT},
      {"null radius", [](ZtLight*, ZtLight*, ZtLight*) { return ZtLightGetRadius(nullptr) == 0.0f; },
       ZT_ERR_NULL_ARGUMENT},
  };
  // take_error() also clears the error, so each run starts without one and a code cannot leak into
  // the next case.
  for (const Run& r : runs) {
    EXPECT_TRUE(r.call(point, sun, spot)) << r.what;
    EXPECT_EQ(take_error(), r.error) << r.what;
  }
  // A refused transform leaves the frame as it was.
  ZtVector d;
  ZtLightGetDirection(spot, &d);
  // This is the direction the spot was created with. It has come through the zero direction, the
  // degenerate transform and the bad combine op.
  EXPECT_EQ(d.y, -1.0f);
}

TEST_F(LightRecord, ColourIsClampedAndStoredScaledBy31) {
  ZtLight* light = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 0.0f, 1.0f));
  struct Case {
    float in;
    float stored;
  } cases[] = {
      {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 15.5f}, {1.0f, 31.0f}, {1.5f, 31.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  // NaN must end as 0, so a clamp here cannot simply let a value through when its comparisons
  // fail. Green stays at 0.25 x 31 = 7.75 throughout, which shows that a bad red or blue does not
  // disturb it.
  for (const Case& c : cases) {
    ASSERT_EQ(ZtLightSetColor(light, c.in, 0.25f, c.in), light);
    EXPECT_EQ(light->red, c.stored) << c.in;
    EXPECT_EQ(light->green, 7.75f);
    EXPECT_EQ(light->blue, c.stored) << c.in;
  }
  ZtColor in = {0.25f, 0.5f, 1.0f};
  ZtLightSetColorStruct(light, &in);
  ZtColor out;
  ASSERT_EQ(ZtLightGetColor(light, &out), &out);
  // The factor is 1/31 as a float. The expected value is built with the same multiplication, so it
  // can be compared exactly even where the product is not quite the 0.25 that went in.
  EXPECT_EQ(out.red, 7.75f * 0.032258064f);
  EXPECT_EQ(out.green, 15.5f * 0.032258064f);
  EXPECT_EQ(out.blue, 31.0f * 0.032258064f);
}

// The three components of a white light add up to 3 x 31 = 93, and the factor used here is 1/93 as
// a float. Because the sum is cut to a whole number first, a brightness of 0.5 comes back as about
// 0.4946.
TEST_F(LightRecord, BrightnessIsTheTruncatedSumOverNinetyThree) {
  ZtLight* light = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(ZtLightGetBrightness(light), 93.0f * 0.010752688f);
  ZtLightSetBrightness(light, 0.5f);  // 15.5 each: 46.5 truncates to 46
  EXPECT_EQ(ZtLightGetBrightness(light), 46.0f * 0.010752688f);
  ZtLightSetColor(light, 0.01f, 0.01f, 0.01f);  // 0.93 in all: truncates to 0
  EXPECT_EQ(ZtLightGetBrightness(light), 0.0f);
}

TEST_F(LightRecord, OnlyChangesOfAnOnLightOrASwitchMoveTheCounter) {
  ZtLight* light = keep(ZtLightCreate(kZtLightSpot, 0.0f, 0.0f, 0.0f, 1.0f));
  // Read after the creation, which itself moves the counter.
  int32_t c = counter();
  ZtLightSetState(light, kZtOn);  // already on
  EXPECT_EQ(counter(), c);
  ZtLightSetColor(light, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(counter(), c + 1);
  ZtLightSetState(light, kZtOff);
  EXPECT_EQ(counter(), c + 2);
  // Four calls that must not count: a switch to the state it already has, then three changes to a
  // light that is off.
  ZtLightSetState(light, kZtOff);
  ZtLightSetColor(light, 0.0f, 1.0f, 0.0f);
  ZtLightSetBrightness(light, 0.3f);
  ZtLightSetRadius(light, 4.0f);
  EXPECT_EQ(counter(), c + 2);
  ZtLightSetState(light, kZtOn);
  EXPECT_EQ(counter(), c + 3);
  // Five changes to a light that is on, one step each, which takes the counter from c + 3 to c +
  // 8. The transform counts although its matrix is the identity.
  ZtLightSetRadius(light, 2.0f);
  ZtLightSetPosition(light, 1.0f, 2.0f, 3.0f);
  ZtLightSetDirection(light, 1.0f, 0.0f, 0.0f);
  ZtLightSetConeAngle(light, 10.0f);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtLightTransform(light, &m, kZtCombinePostConcat);
  EXPECT_EQ(counter(), c + 8);
  // User data is not lighting.
  ZtLightSetUserData(light, 77);
  EXPECT_EQ(counter(), c + 8);
  EXPECT_EQ(ZtLightGetUserData(light), 77);
}

TEST_F(LightRecord, TransformCombinesIntoTheLightsFrame) {
  ZtLight* spot = keep(ZtLightCreate(kZtLightSpot, 1.0f, 0.0f, 0.0f, 1.0f));
  ZtMatrix move;
  zt_matrix_set_identity(&move);
  ZtMatrixTranslate(&move, 0.0f, 0.0f, 5.0f, kZtCombineReplace);
  // Post-concatenation adds the move to the position the light already has, (1, 0, 0) + (0, 0, 5),
  // where a replace would have lost the x.
  ASSERT_EQ(ZtLightTransform(spot, &move, kZtCombinePostConcat), spot);
  ZtVector p;
  ZtLightGetPosition(spot, &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.z, 5.0f);
  ZtMatrix copy;
  // The return value is the light's own matrix, not the buffer that was filled.
  EXPECT_EQ(ZtLightGetMatrixCopy(spot, &copy), ZtLightGetMatrix(spot));
  EXPECT_EQ(copy.pos[2], 5.0f);
}

TEST_F(LightRecord, DuplicateCopiesEverythingIntoTheSourcesScene) {
  ZtScene* scene = ZtSceneCreate();
  // Neither light goes through keep(): both end up in the scene that is destroyed at the end of
  // this test.
  ZtLight* spot = ZtLightCreate(kZtLightSpot, 1.0f, 2.0f, 3.0f, 1.0f);
  ZtLightSetColor(spot, 0.25f, 0.5f, 0.75f);
  ZtLightSetRadius(spot, 7.0f);
  ZtLightSetConeAngle(spot, 12.0f);
  ZtLightSetDirection(spot, 1.0f, 0.0f, 0.0f);
  ZtLightSetUserData(spot, 42);
  // Switched off before the copy is made. New lights start on, so a duplicate that merely kept the
  // starting state would be noticed.
  ZtLightSetState(spot, kZtOff);
  ZtSceneAddLight(scene, spot);
  ZtLight* copy = ZtLightDuplicate(spot);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ZtLightGetScene(copy), scene);
  EXPECT_EQ(ZtLightGetType(copy), kZtLightSpot);
  EXPECT_EQ(ZtLightGetState(copy), kZtOff);
  EXPECT_EQ(copy->red, spot->red);
  EXPECT_EQ(copy->green, spot->green);
  EXPECT_EQ(copy->blue, spot->blue);
  EXPECT_EQ(copy->radius, 7.0f);
  EXPECT_EQ(copy->coneCosine, spot->coneCosine);
  EXPECT_EQ(copy->userData, 42);
  // Compares just the bytes in front of the identity member; that member and whatever follows it
  // may differ between the two matrices.
  EXPECT_EQ(std::memcmp(&copy->matrix, &spot->matrix, offsetof(ZtMatrix, identity)), 0);
  EXPECT_EQ(ZtSceneGetNumLights(scene), 2);
  EXPECT_EQ(ZtSceneGetNumLights(ZtSceneGetDefault()), 0);
  ZtSceneDestroy(scene);
}

// ---------------------------------------------------------------------------
// Ambient colour.

int g_palette_calls = 0;
// Counts the calls that tell the device of a new ambient colour. The notice carries no palette
// entries: first and count are 0 and the pointer is null.
int32_t count_palette(int32_t first, int32_t count, const uint8_t* entries) {
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(entries, nullptr);
  ++g_palette_calls;
  return 1;
}
// Gives the test a close operation that is not null, which is part of what marks a device as open.
int32_t close_nothing(ZtDevice*) { return 1; }

TEST_F(LightAmbient, ComponentsAreClampedAndRoundedTo1616) {
  struct Case {
    float in;
    int32_t word;
  } cases[] = {
      {0.5f, 32768}, {1.0f, 65536}, {2.0f, 65536}, {-1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      // 0.5/65536 and 1.5/65536 are ties: they go to the even neighbour.
      {0.5f / 65536.0f, 0}, {1.5f / 65536.0f, 2},
  };
  // In 16.16 a component of 1.0 is 65536, so 0.5 gives 32768 and the constant green of 0.25 gives
  // 16384. Values outside 0 to 1 are clamped and NaN becomes 0.
  for (const Case& c : cases) {
    ZtColor colour = {c.in, 0.25f, c.in};
    EXPECT_EQ(ZtAmbientLightSet(&colour), 1);
    EXPECT_EQ(zt_globals->ambientRed, c.word) << c.in;
    EXPECT_EQ(zt_globals->ambientGreen, 16384);
    EXPECT_EQ(zt_globals->ambientBlue, c.word) << c.in;
  }
  // Written straight into the global, so the getter is tested apart from the setter: 49152 / 65536
  // = 0.75.
  zt_globals->ambientRed = 49152;
  ZtColor out;
  EXPECT_EQ(ZtAmbientLightGet(&out), 1);
  EXPECT_EQ(out.red, 0.75f);
  EXPECT_EQ(ZtAmbientLightSet(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // The ambient words are global; this leaves them at zero for the tests that follow.
  ZtColor black = {0.0f, 0.0f, 0.0f};
  ZtAmbientLightSet(&black);
}

TEST_F(LightAmbient, AnOpenedDeviceIsToldThroughPaletteSet) {
  // The whole record is saved, since the test replaces three of its operations.
  ZtDevice saved = zt_globals->device;
  g_palette_calls = 0;
  ZtColor grey = {0.5f, 0.5f, 0.5f};
  zt_globals->device.paletteSet = count_palette;
  // Not open: its open operation is still there.
  ZtAmbientLightSet(&grey);
  EXPECT_EQ(g_palette_calls, 0);
  // A device counts as open once its open operation is gone and a close operation is there. With
  // both in place the call now goes through.
  zt_globals->device.deviceOpen = nullptr;
  zt_globals->device.deviceClose = close_nothing;
  ZtAmbientLightSet(&grey);
  EXPECT_EQ(g_palette_calls, 1);
  // A device without a palette operation is simply skipped, and the call count stays at 1.
  zt_globals->device.paletteSet = nullptr;
  ZtAmbientLightSet(&grey);
  EXPECT_EQ(g_palette_calls, 1);
  // Restored before the last colour change, so that one is not made against the altered record.
  zt_globals->device = saved;
  ZtColor black = {0.0f, 0.0f, 0.0f};
  ZtAmbientLightSet(&black);
}

// ---------------------------------------------------------------------------
// Facet kernels.

TEST_F(LightModule, HighlightTableHoldsTheSixteenthPowers) {
  // Entry i holds (i/256)^16. The entries for 256 and 257 repeat the one for 255, so a factor of
  // exactly 1.0, index 256, still lands on a valid highlight just below 1.
  const float* table = zt_light_highlight_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[128], 1.0f / 65536.0f);  // (1/2)^16
  EXPECT_EQ(table[192], static_cast<float>(std::pow(0.75, 16)));
  EXPECT_EQ(table[255], full_highlight());
  EXPECT_EQ(table[256], full_highlight());
  EXPECT_EQ(table[257], full_highlight());
  // No clump has been relit yet in this test, so the active stamp still has its starting value.
  EXPECT_EQ(zt_light_active_stamp(), kZtLightStampStart);
}

TEST_F(LightModule, ShadeValueRoundsToNearestEvenAndClampsAt31) {
  struct Case {
    float sum;
    int32_t shade;
  } cases[] = {
      {0.0f, 0}, {0.5f, 0x8000}, {15.5f, 0xF8000}, {30.99f, rounded(30.99f)}, {31.0f, kZtShadeMax},
      {200.0f, kZtShadeMax}, {0.5f / 65536.0f, 0}, {1.5f / 65536.0f, 2}, {2.5f / 65536.0f, 2},
      {-3.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), kZtShadeMax},
  };
  // Shades are 16.16: 15.5 x 65536 = 0xF8000. The ties show the rounding, as 1.5 and 2.5 units
  // both go to 2. Negative sums and NaN give 0, and infinity gives the maximum.
  for (const Case& c : cases) EXPECT_EQ(zt_light_shade_value(c.sum), c.shade) << c.sum;
}

TEST_F(LightFacetShade, AmbientAloneGivesKaTimes31) {
  struct Case {
    float ka;
    int32_t shade;
  } cases[] = {{0.0f, 0}, {0.5f, 0xF8000}, {1.0f, kZtShadeMax}, {0.25f, fixed(7.75)}};
  // kd and ks are 1 in each case but there are no lights, so they must add nothing: ka 0.5 gives
  // 15.5.
  for (const Case& c : cases) {
    Facet f = facet(c.ka, 1.0f, 1.0f);
    relight(f.clump);
    EXPECT_EQ(f.polygon->shade[0], c.shade) << c.ka;
  }
}

TEST_F(LightFacetShade, DirectionalLightAlongTheNormal) {
  // shines is the direction the light travels, so (0, 0, -1) meets the +z normal head on with a
  // factor of 1. The factor is 0 for grazing light and -1 from behind; in both cases just the
  // ambient 0.5 x 31 = 15.5 is left.
  struct Case {
    const char* what;
    float ka, kd, ks, brightness;
    ZtVector shines;
    int32_t shade;
  } cases[] = {
      {"full diffuse clamps", 0.0f, 1.0f, 0.0f, 1.0f, {0, 0, -1}, kZtShadeMax},
      {"half diffuse", 0.0f, 0.5f, 0.0f, 1.0f, {0, 0, -1}, 0xF8000},
      {"half brightness", 0.0f, 1.0f, 0.0f, 0.5f, {0, 0, -1}, 0xF8000},
      {"highlight of index 256", 0.0f, 0.0f, 1.0f, 1.0f, {0, 0, -1}, rounded(full_highlight() * 31.0f)},
      {"facing away", 0.5f, 1.0f, 1.0f, 1.0f, {0, 0, 1}, 0xF8000},
      {"grazing", 0.5f, 1.0f, 1.0f, 1.0f, {1, 0, 0}, 0xF8000},
  };
  for (const Case& c : cases) {
    Facet f = facet(c.ka, c.kd, c.ks);
    ZtLight* light = ZtLightCreate(kZtLightDirectional, c.shines.x, c.shines.y, c.shines.z, c.brightness);
    relight(f.clump);
    EXPECT_EQ(f.polygon->shade[0], c.shade) << c.what;
    // Destroyed inside the loop, as lights add up and the next case would otherwise be lit by this
    // one as well.
    ZtLightDestroy(light);
  }
}

TEST_F(LightFacetShade, PointLightFallsOffAsRadiusOverDistance) {
  // The factor is radius / distance, so 4 / 8 gives the same 1/2 as 1 / 2. At distance 0.5 it
  // would be 2 and is clamped to 255/256, and 0.99609375 x 31 = 30.87890625 is 0x1EE100. At 31.5
  // radii the light still counts; from 32 on it is dropped whole, not faded out.
  struct Case {
    float distance;
    float radius;
    int32_t shade;  // d x kd (1) x 31
  } cases[] = {
      {2.0f, 1.0f, 0xF8000},                // d = 1/2
      {4.0f, 1.0f, fixed(7.75)},            // d = 1/4
      {0.5f, 1.0f, 0x1EE100},               // d = 1.0 clamped to 0.99609375
      {0.25f, 1.0f, 0x1EE100},
      {8.0f, 4.0f, 0xF8000},                // d = radius / distance
      {31.5f, 1.0f, rounded(31.0f / 31.5f)},
      {32.0f, 1.0f, 0},                     // 32 radii away: ignored
      {40.0f, 1.0f, 0},
      {-2.0f, 1.0f, 0},                     // behind the surface
  };
  for (const Case& c : cases) {
    Facet f = facet(0.0f, 1.0f, 0.0f);
    ZtLight* light = ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, c.distance, 1.0f);
    // The radius is set after the creation because a new light starts with radius 1.
    ZtLightSetRadius(light, c.radius);
    relight(f.clump);
    EXPECT_EQ(f.polygon->shade[0], c.shade) << c.distance;
    ZtLightDestroy(light);
  }
}

TEST_F(LightFacetShade, ClampedPointFactorTakesTheHighlightBelowIndex256) {
  Facet f = facet(0.0f, 0.0f, 1.0f);
  // At distance 0.5 the unclamped factor would be 2. The surface is purely specular, so the shade
  // shows nothing but the table entry.
  ZtLight* light = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 0.5f, 1.0f));
  (void)light;
  relight(f.clump);
  // trunc(0.99609375 * 256) = 255
  EXPECT_EQ(f.polygon->shade[0], rounded(full_highlight() * 31.0f));
}

TEST_F(LightFacetShade, SpotConeUsesTheSignedSquareOfTheCosine) {
  // A 30 degree cone lights within acos(sqrt(cos 30)) = 21.47 degrees.
  struct Case {
    float degrees;
    bool lit;
  } cases[] = {{0.0f, true}, {15.0f, true}, {21.0f, true}, {22.0f, false}, {29.0f, false}, {60.0f, false}};
  // The squared cosine of the angle off the axis is held against cos 30 = 0.8660. At 21 degrees it
  // is 0.8716, so the point is lit; at 22 degrees it is 0.8597 and the point is outside.
  for (const Case& c : cases) {
    Facet f = facet(0.0f, 1.0f, 0.0f);
    double a = c.degrees * M_PI / 180.0;
    // Two units from the centre, c.degrees off the axis of a spot that
    // shines straight down at it.
    ZtLight* spot = ZtLightCreate(kZtLightSpot, static_cast<float>(2.0 * std::sin(a)), 0.0f,
                                  static_cast<float>(2.0 * std::cos(a)), 1.0f);
    ZtLightSetDirection(spot, 0.0f, 0.0f, -1.0f);
    relight(f.clump);
    // The amount of light also changes with the angle at which it meets the surface, so the cases
    // ask just whether there is light.
    if (c.lit)
      EXPECT_GT(f.polygon->shade[0], 0) << c.degrees;
    else
      EXPECT_EQ(f.polygon->shade[0], 0) << c.degrees;
    ZtLightDestroy(spot);
  }
}

TEST_F(LightFacetShade, SpotOnItsAxisLightsLikeAPointLight) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* spot = keep(ZtLightCreate(kZtLightSpot, 0.0f, 0.0f, 2.0f, 1.0f));
  ZtLightSetDirection(spot, 0.0f, 0.0f, -1.0f);
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], 0xF8000);  // d = 1/2
  // Pointing away, the centre is outside the cone.
  ZtLightSetDirection(spot, 0.0f, 0.0f, 1.0f);
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], 0);
}

TEST_F(LightFacetShade, LightsAddUpAndOffLightsDoNotCount) {
  Facet f = facet(0.0f, 0.5f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));  // 15.5
  ZtLight* lamp = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 2.0f, 1.0f));        // 7.75
  relight(f.clump);
  // The sun gives 1 x 0.5 x 31 = 15.5 and the lamp, at half strength from distance 2, gives 7.75:
  // 23.25 together.
  EXPECT_EQ(f.polygon->shade[0], fixed(23.25));
  ZtLightSetState(sun, kZtOff);
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], fixed(7.75));
  (void)lamp;
}

TEST_F(LightFacetShade, EightBitKernelUsesOnlyTheRedComponent) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  ZtLightSetColor(sun, 0.5f, 1.0f, 1.0f);
  // Marker values in the two words the 8-bit kernel must not write.
  f.polygon->shade[1] = 123;
  f.polygon->shade[2] = 456;
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], 0xF8000);
  EXPECT_EQ(f.polygon->shade[1], 123);
  EXPECT_EQ(f.polygon->shade[2], 456);
}

TEST_F(LightFacetShade, RgbKernelRaisesOnlyTheChannelsOfTheLightsColour) {
  DepthScope depth(16);
  Facet f = facet(0.25f, 1.0f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  ZtLightSetColor(sun, 1.0f, 0.0f, 0.5f);
  relight(f.clump);
  // The ambient part gives each channel 0.25 x 31 = 7.75. Red adds 31 and is clamped, green adds
  // nothing, and blue adds 15.5 to reach 23.25.
  EXPECT_EQ(f.polygon->shade[0], kZtShadeMax);
  EXPECT_EQ(f.polygon->shade[1], fixed(7.75));
  EXPECT_EQ(f.polygon->shade[2], fixed(7.75 + 15.5));
}

TEST_F(LightFacetShade, NormalLongerThanUnitStaysInsideTheHighlightTable) {
  // Normals read from files are not normalised; a directional factor above
  // 1.0 must not index past the table's last entry.
  Facet f = facet(0.0f, 0.0f, 1.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  (void)sun;
  // A normal of length 2 gives a factor of 2 and would ask for entry 512.
  f.polygon->normal = {0.0f, 0.0f, 2.0f};
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], rounded(full_highlight() * 31.0f));
  // The factor times 256 no longer fits an int32 here, so it has to be limited before it is turned
  // into an index.
  f.polygon->normal = {0.0f, 0.0f, 1e30f};
  relight(f.clump);
  EXPECT_EQ(f.polygon->shade[0], rounded(full_highlight() * 31.0f));
}

TEST_F(LightFacetShade, LightsAreTakenIntoTheClumpsObjectSpace) {
  // The clump sits 2 below the light and is turned upside down about x: the
  // surface's +z normal faces world -z, where the lamp is.
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* lamp = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, -2.0f, 1.0f));
  (void)lamp;
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  // Half a turn about x takes the +z normal to -z, towards the lamp two units below. Distance 2
  // gives d = 1/2.
  ZtMatrixRotate(&m, 1.0f, 0.0f, 0.0f, 180.0f, kZtCombineReplace);
  ZtClumpTransform(f.clump, &m, kZtCombineReplace);
  ZtMatrix world;
  ZtClumpGetWorldMatrix(f.clump, &world);
  relight(f.clump);
  // The turned matrix and its inverse are not exact in float, so the shade may be off by 8 units
  // of 1/65536.
  EXPECT_NEAR(f.polygon->shade[0], 0xF8000, 8);
  // Scaling the clump by 2 scales world lengths by 1/2 in object space: the
  // lamp at world distance 4 is at object distance 2 with object radius 1/2.
  ZtMatrixScale(&m, 2.0f, 2.0f, 2.0f, kZtCombinePostConcat);
  ZtClumpTransform(f.clump, &m, kZtCombineReplace);
  // World distance 4 becomes object distance 2, and with the object radius of 1/2 the factor is
  // 0.5 / 2 = 1/4. Scaling only the position would give 1/2.
  ZtLightSetPosition(lamp, 0.0f, 0.0f, -4.0f);
  ZtClumpGetWorldMatrix(f.clump, &world);
  relight(f.clump);
  EXPECT_NEAR(f.polygon->shade[0], fixed(7.75), 8);  // d = 1/4
  EXPECT_NEAR(lamp->objectRadius, 0.5f, 1e-3f);
  // The cutoff is 32 object radii, kept squared: (32 x 0.5)^2 = 256, which is 0.25 x 1024.
  EXPECT_NEAR(lamp->cutoffSquared, 0.25f * 1024.0f, 0.5f);
}

// ---------------------------------------------------------------------------
// Vertex kernels.

TEST_F(LightVertexShade, EachUserVertexIsLitAtItsOwnPositionAndNormal) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  // Replaces the facet sampling, so this clump is lit at its vertices alone.
  f.clump->lightSampling = kZtLightVertex;
  ZtLight* lamp = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 2.0f, 1.0f));
  (void)lamp;
  ZtVertexArray* array = f.clump->vertices;
  // The array starts with kZtVertexCorners box corners; the vertices added by the user follow, so
  // user vertex n sits at index kZtVertexCorners + n - 1.
  ASSERT_EQ(array->count, kZtVertexCorners + 3);
  // Vertex 1 under the lamp facing it, vertex 2 facing away, vertex 3 under
  // it at distance 4.
  const ZtVector positions[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, -2}};
  const ZtVector normals[3] = {{0, 0, 1}, {0, 0, -1}, {0, 0, 1}};
  for (int32_t i = 0; i < 3; ++i) {
    ZtVertex* v = &array->entries[kZtVertexCorners + i];
    v->position = positions[i];
    v->normal = normals[i];
    v->ambient = 0.25f;
    v->diffuse = 1.0f;
    v->specular = 0.0f;
  }
  // Computed shades are never below 0, so these negative marks show for certain whether the kernel
  // wrote to an entry.
  for (int32_t k = 0; k < kZtVertexCorners; ++k) array->entries[k].shade[0] = -7;
  f.polygon->shade[0] = -9;
  relight(f.clump);
  // The ambient part is 0.25 x 31 = 7.75 for all three. The first adds 1/2 x 31, the second faces
  // away and adds nothing, and the third, at distance 4, adds 1/4 x 31.
  EXPECT_EQ(array->entries[kZtVertexCorners + 0].shade[0], fixed(7.75 + 15.5));
  EXPECT_EQ(array->entries[kZtVertexCorners + 1].shade[0], fixed(7.75));
  EXPECT_EQ(array->entries[kZtVertexCorners + 2].shade[0], fixed(7.75 + 7.75));
  // The box corners and the facet (not sampled) are left alone.
  for (int32_t k = 0; k < kZtVertexCorners; ++k) EXPECT_EQ(array->entries[k].shade[0], -7);
  EXPECT_EQ(f.polygon->shade[0], -9);
}

TEST_F(LightVertexShade, BothSamplingsLightFacetsAndVerticesInRgb) {
  DepthScope depth(16);
  Facet f = facet(0.0f, 1.0f, 0.0f);
  // The sampling values are flags, and one relight serves both.
  f.clump->lightSampling = kZtLightFacet | kZtLightVertex;
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  ZtLightSetColor(sun, 0.0f, 0.5f, 0.0f);
  // One vertex is enough here. Its surface values are set directly, because the vertex kernel
  // reads them from the vertex and not from the polygon.
  ZtVertex* v = &f.clump->vertices->entries[kZtVertexCorners];
  v->normal = {0.0f, 0.0f, 1.0f};
  v->ambient = 0.0f;
  v->diffuse = 1.0f;
  v->specular = 0.0f;
  relight(f.clump);
  EXPECT_EQ(v->shade[0], 0);
  EXPECT_EQ(v->shade[1], 0xF8000);
  EXPECT_EQ(v->shade[2], 0);
  EXPECT_EQ(f.polygon->shade[1], 0xF8000);
}

// ---------------------------------------------------------------------------
// Depth cue.

TEST_F(LightDepthCue, ShadesFadeFromTheStartToTheFarClip) {
  CameraScope camera(100.0f);
  ZtScene* scene = ZtSceneGetDefault();
  // The shade is multiplied by (far - z) / (far - start) between the two depths: at z = 75 that is
  // 25 / 50, so 15.5 becomes 7.75, and at 90 it is 10 / 50, giving 3.1. Up to the start nothing is
  // dimmed; from the far clip on the shade is 0.
  ZtSceneSetDepthCue(scene, kZtOn);
  ZtSceneSetDepthCueStart(scene, 50.0f);
  struct Case {
    float z;
    int32_t shade;  // ka 0.5: 15.5 undimmed
  } cases[] = {{40.0f, 0xF8000}, {50.0f, 0xF8000}, {75.0f, fixed(7.75)}, {90.0f, rounded(3.1f)},
               {100.0f, 0},      {150.0f, 0}};
  for (const Case& c : cases) {
    Facet f = facet(0.5f, 1.0f, 0.0f);
    // The facet takes its depth from the polygon's first vertex. No camera transform runs in this
    // test, so the camera-space depth is written by hand.
    f.polygon->vertices[0]->cameraPosition.z = c.z;
    relight(f.clump);
    EXPECT_EQ(f.polygon->shade[0], c.shade) << c.z;
    // The vertex kernel uses each vertex's own depth.
    f.clump->lightSampling = kZtLightVertex;
    ZtVertex* v = &f.clump->vertices->entries[kZtVertexCorners + 1];
    v->ambient = 0.5f;
    v->cameraPosition.z = c.z;
    relight(f.clump);
    EXPECT_EQ(v->shade[0], c.shade) << c.z;
  }
  // The setting belongs to the default scene and would otherwise stay on for whatever uses it
  // next.
  ZtSceneSetDepthCue(scene, kZtOff);
}

TEST_F(LightDepthCue, OffOrOutsideACameraUpdateNothingIsDimmed) {
  ZtScene* scene = ZtSceneGetDefault();
  ZtSceneSetDepthCueStart(scene, 50.0f);
  Facet f = facet(0.5f, 1.0f, 0.0f);
  f.polygon->vertices[0]->cameraPosition.z = 75.0f;
  {
    // The inner block ends the camera's scope, so the second relight runs with cueing on and no
    // current camera. Each half lacks exactly one of the two conditions for fading.
    CameraScope camera(100.0f);
    relight(f.clump);  // depth cue is off
    EXPECT_EQ(f.polygon->shade[0], 0xF8000);
  }
  ZtSceneSetDepthCue(scene, kZtOn);
  // Without a camera there is no far clip to fade toward, so the depth of 75 has no effect.
  relight(f.clump);  // no camera under update
  EXPECT_EQ(f.polygon->shade[0], 0xF8000);
  ZtSceneSetDepthCue(scene, kZtOff);
}

// ---------------------------------------------------------------------------
// Pacing.

TEST_F(LightPacing, IntervalThreeRelightsEveryFourthRender) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  // A rate of 0.25 means one render in four, kept as the number of renders to skip in between: 1 /
  // 0.25 - 1 = 3.
  ZtClumpSetLightingRate(f.clump, 0.25f);
  ASSERT_EQ(f.clump->lightingInterval, 3);
  ASSERT_EQ(f.clump->relightNow, 1);  // every new clump is relit at its first render
  std::vector<int32_t> lit;
  for (int32_t render = 1; render <= 10; ++render) {
    // The light changes every render, so only the pacing holds it back.
    ZtLightSetBrightness(sun, render % 2 ? 0.5f : 0.25f);
    lit.push_back(zt_clump_relight(f.clump));
  }
  // The first render is lit because the clump is new, then the 5th and the 9th. The 10th changes
  // the brightness to 0.25 but is held back, so the shade stays at 0.5 x 31 = 15.5.
  EXPECT_EQ(lit, (std::vector<int32_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // The shade is the one of the 9th render (brightness 0.5).
  EXPECT_EQ(f.polygon->shade[0], 0xF8000);
}

TEST_F(LightPacing, RelightNowForcesARelightWhateverTheInterval) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  ZtClumpSetLightingRate(f.clump, 0.0f);  // never on time
  EXPECT_EQ(zt_clump_relight(f.clump), 1);  // the creation's forced relight
  int32_t forced = 0;
  // 600 renders take an 8-bit count around more than twice, and a wrap must not be mistaken for
  // the interval having run out.
  for (int32_t render = 0; render < 600; ++render) {
    ZtLightSetBrightness(sun, render % 2 ? 0.5f : 0.25f);
    // Forced in the middle of the run, well after the creation's mark has been used up. This is
    // the one relight the sum may contain.
    if (render == 300) f.clump->relightNow = 1;
    forced += zt_clump_relight(f.clump);
  }
  // The 8-bit count wraps and never passes the interval.
  EXPECT_EQ(forced, 1);
  // The mark is used up by the relight it forces.
  EXPECT_EQ(f.clump->relightNow, 0);
}

TEST_F(LightPacing, AnUnchangedClumpKeepsItsShadesUntilTheLightsChange) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* sun = keep(ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f));
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  // The clump remembers the scene's counter at its last relight. While the two agree and its
  // matrix is unchanged, the next relight can be skipped.
  EXPECT_EQ(f.clump->lightStamp, counter());
  EXPECT_EQ(zt_light_active_stamp(), counter());
  EXPECT_EQ(zt_light_active_list(), sun);
  // A marker no light here would give. If it is still there after the call, the kernel did not
  // run.
  f.polygon->shade[0] = 5;
  EXPECT_EQ(zt_clump_relight(f.clump), 0);
  EXPECT_EQ(f.polygon->shade[0], 5);
  // The frame count starts again even when the clump was due but had nothing new to light.
  EXPECT_EQ(f.clump->framesSinceLight, 0);
  // A change to a light that is off does not count.
  ZtLight* off = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 1.0f, 1.0f));
  ZtLightSetState(off, kZtOff);
  // Creating the light and switching it off both moved the counter. This relight takes that in, so
  // the next check sees just the change of brightness.
  zt_clump_relight(f.clump);
  f.polygon->shade[0] = 5;
  ZtLightSetBrightness(off, 0.1f);
  EXPECT_EQ(zt_clump_relight(f.clump), 0);
  EXPECT_EQ(f.polygon->shade[0], 5);
  ZtLightSetBrightness(sun, 0.5f);
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(f.polygon->shade[0], 0xF8000);
}

TEST_F(LightPacing, AMovedWorldMatrixRelightsAndRefreshesTheInverse) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* lamp = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 2.0f, 1.0f));
  (void)lamp;
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(f.clump->worldMatrix.changed, 0);
  EXPECT_EQ(zt_clump_relight(f.clump), 0);
  // The world matrix moved down by 2 without the stamp being touched: only
  // its changed mark calls for the relight.
  ZtMatrixTranslate(&f.clump->worldMatrix, 0.0f, 0.0f, -2.0f, kZtCombineReplace);
  EXPECT_EQ(f.clump->worldMatrix.changed, 1);
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(f.clump->worldMatrix.changed, 0);
  // The clump moved by -2, so its inverse moves by +2. The lights are taken into object space with
  // this matrix, and a stale one would leave the lamp at distance 2.
  EXPECT_EQ(f.clump->inverseWorldMatrix.pos[2], 2.0f);
  EXPECT_EQ(f.polygon->shade[0], fixed(7.75));  // distance 4: d = 1/4
}

TEST_F(LightPacing, DepthCueOnRelightsEveryTimeAndTurningItOffOnceMore) {
  Facet f = facet(0.5f, 1.0f, 0.0f);
  ZtScene* scene = ZtSceneGetDefault();
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(zt_clump_relight(f.clump), 0);
  // With the cue on, fading follows the depth, which can change while the lights do not, so the
  // unchanged stamp must not stop the relight.
  ZtSceneSetDepthCue(scene, kZtOn);
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  ZtSceneSetDepthCue(scene, kZtOff);
  EXPECT_EQ(zt_clump_relight(f.clump), 1);  // the fading is taken away
  EXPECT_EQ(zt_clump_relight(f.clump), 0);
}

TEST_F(LightPacing, ClumpIsLitOnlyByTheLightsOfItsOwnScene) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtScene* other = ZtSceneCreate();
  // Not registered with keep(), because the light moves to the scene this test destroys.
  ZtLight* sun = ZtLightCreate(kZtLightDirectional, 0.0f, 0.0f, -1.0f, 1.0f);
  ZtSceneAddLight(other, sun);
  relight(f.clump);
  // The clump is still in the default scene, which has no lights, and its ka is 0.
  EXPECT_EQ(f.polygon->shade[0], 0);
  ZtSceneAddClump(other, f.clump);
  EXPECT_EQ(f.clump->lightStamp, 0);
  // Joining the scene clears the stamp: relit at the next render.
  EXPECT_EQ(zt_clump_relight(f.clump), 1);
  EXPECT_EQ(f.polygon->shade[0], kZtShadeMax);
  // Taken out before the scene is destroyed, because TearDown still destroys the clump through
  // clumps_.
  ZtSceneRemoveClump(f.clump);
  ZtSceneDestroy(other);
}

TEST_F(LightPacing, NullClumpIsAnError) {
  EXPECT_EQ(zt_clump_relight(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

}  // namespace

namespace {

// The highlight is added only when the factor d is above 0.7: a directional
// light at d = 0.72 on a purely specular surface gives the table entry
// trunc(0.72 x 256) = 184, (184/256)^16, times 31; at d = 0.68 nothing.
TEST_F(LightFacetShade, HighlightOnlyAboveAFactorOfSevenTenths) {
  const struct {
    float d;
    int32_t shade;
  } cases[] = {
      {0.72f, rounded(static_cast<float>(std::pow(184.0 / 256.0, 16)) * 31.0f)},
      {0.68f, 0},
  };
  // At d = 0.68 the table entry for index 174 would still give a shade of about 0.06, well above
  // one 16.16 step. The expected 0 therefore comes from the threshold and not from a small table
  // value.
  for (const auto& c : cases) {
    Facet f = facet(0.0f, 0.0f, 1.0f);
    // Shining down and sideways: toward the light is (sqrt(1 - d^2), 0, d).
    ZtLight* light = ZtLightCreate(kZtLightDirectional, -std::sqrt(1.0f - c.d * c.d), 0.0f, -c.d, 1.0f);
    relight(f.clump);
    EXPECT_EQ(f.polygon->shade[0], c.shade) << c.d;
    // A leftover light of the first case would put its highlight into the second, which expects 0.
    ZtLightDestroy(light);
  }
}

// A light's object radius is its radius times the length of the first row
// of the clump's inverse world matrix. World rows right (0, 2, 0), up
// (-1, 0, 0), at (0, 0, 1): the inverse has rows (0, -1, 0), (0.5, 0, 0),
// (0, 0, 1), so the first row's length is 1, where its first column or its
// second row would give 0.5.
TEST_F(LightFacetShade, ObjectRadiusScalesByTheInverseMatrixFirstRow) {
  Facet f = facet(0.0f, 1.0f, 0.0f);
  ZtLight* lamp = keep(ZtLightCreate(kZtLightPoint, 0.0f, 0.0f, 2.0f, 1.0f));
  ZtLightSetRadius(lamp, 3.0f);
  // Row by row: right, up, at and the position, each with a fourth element. The x and y axes trade
  // places with different scales, so rows and columns of the inverse have different lengths.
  const float elements[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ZtMatrix m;
  ZtMatrixSetElements(&m, elements);
  ZtClumpTransform(f.clump, &m, kZtCombineReplace);
  ZtMatrix world;
  ZtClumpGetWorldMatrix(f.clump, &world);
  // Confirms how the elements were laid out, so that a change of matrix convention fails here and
  // not as a puzzling radius below.
  ASSERT_EQ(world.right[1], 2.0f);
  ASSERT_EQ(world.up[0], -1.0f);
  relight(f.clump);
  // 3 x 1 = 3, where the first column or the second row would give 1.5. The squared radius, 9, is
  // checked as well because it is a field of its own.
  EXPECT_NEAR(lamp->objectRadius, 3.0f, 3e-3f);
  EXPECT_NEAR(lamp->objectRadiusSquared, 9.0f, 2e-2f);
}

}  // namespace
