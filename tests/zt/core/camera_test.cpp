// Cameras on the recording device: projection numbers, pixel rays, tile
// damage turned into fills, backdrop tiling, show, palette, setters.

#include "zt/core/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/recording_device.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/core/vertex.h"

namespace {

// Shared fixture for the camera tests. The base class supplies the recording device and its log,
// and its teardown compares pool counts with pool_baseline_, so a test has to destroy the cameras
// and rasters it makes or take the baseline again.
class CameraTest : public ZtRecordingTest {
 protected:
  // A camera with its own w x h raster and the whole raster as viewport,
  // its creation damage already cleared and the log emptied.
  ZtCamera* make(int32_t w, int32_t h) {
    // With a null raster the camera creates and owns its raster, so destroying the camera is all
    // the cleanup a test needs.
    ZtCamera* c = ZtCameraCreate(w, h, nullptr);
    // EXPECT is used with an explicit return because the fatal ASSERT macros only compile in
    // functions that return void. A caller that goes on to use the camera without its own check
    // relies on creation succeeding.
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    // A new camera has a 0 x 0 viewport. Setting it damages the whole area, and the clear then
    // turns that damage into fills, so the order here is viewport, clear, shown map, log.
    ZtCameraSetViewport(c, 0, 0, w, h);
    ZtCameraClear(c);
    // The clear moves its marks into the shown map. Left there, they would make the first show in
    // a test send the creation tiles as well.
    std::memset(c->damageShown, 0, sizeof c->damageShown);
    zt_recording_clear();
    return c;
  }

  // (X/Z, Y/Z) of a world point for a perspective camera, (X, Y) for a
  // parallel one, from the camera's view matrix.
  static void view_ratio(ZtCamera* c, float x, float y, float z, float* u, float* v) {
    // Setters only mark the view matrix as changed. Without this call the ratio would come from
    // the matrix as it was before the last setter.
    ZtCameraUpdateMatrices(c);
    const ZtMatrix& m = c->viewMatrix;
    // The point is multiplied as a row vector: right, up and at are the images of the world axes
    // x, y and z, and pos is added as the translation.
    float X = x * m.right[0] + y * m.up[0] + z * m.at[0] + m.pos[0];
    float Y = x * m.right[1] + y * m.up[1] + z * m.at[1] + m.pos[1];
    float Z = x * m.right[2] + y * m.up[2] + z * m.at[2] + m.pos[2];
    // Both branches give viewport fractions: 0 is the left or top edge and 1 the right or bottom
    // one. Perspective needs the division by Z, while the parallel matrix yields the fractions
    // directly.
    if (c->projection == kZtProjectionPerspective) {
      *u = X / Z;
      *v = Y / Z;
    } else {
      *u = X;
      *v = Y;
    }
  }
};

// ---------------------------------------------------------------------------
// Creation and lifetime.

TEST_F(CameraTest, NewCameraHasTheDocumentedDefaults) {
  ZtCamera* c = ZtCameraCreate(320, 200, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(zt_globals->cameraList, c);
  auto made = zt_recording_events(ZtRecKind::BuffersCreate);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].x, 320);
  EXPECT_EQ(made[0].y, 200);
  EXPECT_EQ(c->ownsRaster, 1);
  EXPECT_EQ(c->raster, c->drawRaster);
  EXPECT_EQ(ZtRasterGetWidth(c->raster), 320);
  EXPECT_EQ(ZtCameraGetNearClip(c), 0.05f);
  // The default far distance is 2 to the power 31, which a float holds exactly, so comparing for
  // equality is sound.
  EXPECT_EQ(ZtCameraGetFarClip(c), 2147483648.0f);
  EXPECT_EQ(ZtCameraGetProjection(c), kZtProjectionPerspective);
  // The outputs start at -1 because the expected values are 0. A getter that wrote nothing would
  // otherwise pass.
  int32_t x = -1, y = -1, w = -1, h = -1;
  ZtCameraGetViewport(c, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  float ww = 0, wh = 0;
  ZtCameraGetViewWindow(c, &ww, &wh);
  EXPECT_EQ(ww, 1.0f);
  EXPECT_EQ(wh, 1.0f);
  EXPECT_EQ(c->deviceData != 0, true) << "the device keeps its record there";
  // The depth range in use starts out as the camera's own: it begins at the near clip distance,
  // and the active scale equals the scale kept for the camera itself.
  EXPECT_EQ(c->depthNear, 0.05f);
  EXPECT_EQ(c->depthScale, c->ownDepthScale);
  // The matrix starts marked as changed, so the first ZtCameraUpdateMatrices builds it.
  EXPECT_EQ(c->viewMatrix.changed, 1);
  ZtCameraDestroy(c);
}

// New cameras go to the front of the global list, so b is the head and a follows it. The stamp
// counts down from camera to camera, which gives the two different starting values.
TEST_F(CameraTest, EachNewCameraStartsOneStampLower) {
  ZtCamera* a = ZtCameraCreate(8, 8, nullptr);
  ZtCamera* b = ZtCameraCreate(8, 8, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->stamp, a->stamp - 1);
  EXPECT_EQ(zt_globals->cameraList, b);
  EXPECT_EQ(b->next, a);
  ZtCameraDestroy(a);
  ZtCameraDestroy(b);
}

TEST_F(CameraTest, RefusedBuffersFailCreationWithoutLeaks) {
  zt_recording_refuse_buffers(true);
  EXPECT_EQ(ZtCameraCreate(64, 64, nullptr), nullptr);
  // A failed creation must also leave nothing in the global list, since a dangling entry would be
  // visited by whatever walks the cameras later.
  EXPECT_EQ(zt_globals->cameraList, nullptr);
  // The fixture's teardown checks that the camera and its raster went back.
}

TEST_F(CameraTest, CameraOverACallerRasterDrawsIntoItAndLeavesIt) {
  ZtRaster* r = zt_raster_create_depth(40, 30, 8);
  ASSERT_NE(r, nullptr);
  ZtCamera* c = ZtCameraCreate(40, 30, r);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ownsRaster, 0);
  EXPECT_EQ(ZtCameraGetRaster(c), r);
  ZtCameraDestroy(c);
  // Reading the width after the camera is gone shows that ownsRaster 0 kept the destroy away from
  // the raster. The test still has to free it itself.
  EXPECT_EQ(ZtRasterGetWidth(r), 40) << "the caller's raster outlives the camera";
  ZtRasterDestroy(r);
}

// The list runs c, b, a because new cameras go in front. Destroying b takes out the middle entry,
// so its neighbour c has to be linked to a.
TEST_F(CameraTest, DestroyUnlinksReleasesAndEndsTheUpdate) {
  ZtCamera* a = make(16, 16);
  ZtCamera* b = make(16, 16);
  ZtCamera* c = make(16, 16);
  // b is put under update first so that the destroy has a current camera to clear. Otherwise
  // currentCamera would go on pointing at freed memory.
  ZtCameraBeginUpdate(b);
  EXPECT_EQ(ZtCameraDestroy(b), 1);
  EXPECT_EQ(zt_globals->currentCamera, nullptr);
  EXPECT_EQ(zt_globals->cameraList, c);
  EXPECT_EQ(c->next, a);
  // The events are collected before a and c are destroyed, so exactly one release is expected,
  // that of b.
  auto gone = zt_recording_events(ZtRecKind::BuffersDestroy);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].camera, b);
  ZtCameraDestroy(a);
  ZtCameraDestroy(c);
  EXPECT_EQ(ZtCameraDestroy(nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(CameraTest, DeviceCloseDestroysEveryCamera) {
  // The returned pointers are dropped on purpose: closing the device has to find both cameras
  // through the global list and release their buffers and list entries.
  make(16, 16);
  make(32, 32);
  ZtDeviceClose(device_);
  EXPECT_EQ(zt_globals->cameraList, nullptr);
  EXPECT_EQ(zt_recording_events(ZtRecKind::BuffersDestroy).size(), 2u);
  EXPECT_EQ(zt_test_pool_counts()["cameralist"], 0);
  // The close also released the device's dictionary and material stack,
  // which the baseline counted.
  pool_baseline_ = zt_test_pool_counts();
}

TEST_F(CameraTest, DuplicateCopiesTheSettingsAndClampsTheViewport) {
  ZtCamera* s = make(100, 80);
  ZtCameraSetViewport(s, 10, 20, 60, 50);
  ZtCameraSetNearClip(s, 0.5f);
  ZtCameraSetFarClip(s, 500.0f);
  ZtCameraSetProjection(s, kZtProjectionParallel);
  ZtCameraSetViewWindow(s, 2.0f, 3.0f);
  ZtCameraSetViewOffset(s, 0.25f, -0.5f);
  ZtCameraSetPosition(s, 1.0f, 2.0f, 3.0f);
  ZtCameraSetBackColor(s, 1.0f, 0.0f, 0.0f);
  ZtCameraSetUserData(s, 77);
  ZtCameraSetBackdropOffset(s, 3, 4);
  ZtCameraSetBackdropRect(s, 1, 2, 30, 40);
  // The target raster is smaller than the source's viewport needs, which forces the clamping
  // checked below. It belongs to the test and is destroyed after the duplicate that draws into it.
  ZtRaster* small = zt_raster_create_depth(50, 40, 8);
  ZtCamera* d = ZtCameraDuplicate(s, small);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nearClip, 0.5f);
  EXPECT_EQ(d->farClip, 500.0f);
  EXPECT_EQ(d->projection, kZtProjectionParallel);
  // The inverse of the view window width is stored, so a width of 2 is found here as 0.5.
  EXPECT_EQ(d->viewWindowWidthInv, 0.5f);
  EXPECT_EQ(d->viewOffset.y, -0.5f);
  EXPECT_EQ(d->matrix.pos[2], 3.0f);
  EXPECT_EQ(d->backColor, s->backColor);
  EXPECT_EQ(d->backPixel, s->backPixel);
  EXPECT_EQ(ZtCameraGetUserData(d), 77);
  EXPECT_EQ(d->backdropOffsetX, 3);
  EXPECT_EQ(d->backdropHeight, 40);
  EXPECT_EQ(d->depthScale, s->depthScale);
  // Created at the source raster's size (100 x 80) over the caller's 50 x 40
  // raster: the viewport is clamped to that raster.
  EXPECT_EQ(d->viewportX, 10);
  // The viewport's origin (10, 20) is kept and its size is cut to what the raster has left: width
  // min(60, 50 - 10) = 40 and height min(50, 40 - 20) = 20.
  EXPECT_EQ(d->viewportWidth, 40);
  EXPECT_EQ(d->viewportHeight, 20);
  ZtCameraDestroy(d);
  ZtCameraDestroy(s);
  ZtRasterDestroy(small);
}

TEST_F(CameraTest, UpdateBracketsSetTheCurrentCameraAndCallTheDevice) {
  ZtCamera* a = make(16, 16);
  ZtCamera* b = make(16, 16);
  EXPECT_EQ(ZtCameraBeginUpdate(a), a);
  EXPECT_EQ(zt_globals->currentCamera, a);
  // Ending another camera's update calls no device end, and leaves no
  // camera under update.
  ZtCameraEndUpdate(b);
  EXPECT_EQ(zt_globals->currentCamera, nullptr);
  EXPECT_TRUE(zt_recording_events(ZtRecKind::EndUpdate).empty());
  ZtCameraBeginUpdate(a);
  ZtCameraEndUpdate(a);
  auto ends = zt_recording_events(ZtRecKind::EndUpdate);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].camera, a);
  // Both begins were for a, one before the mismatched end and one before the matching end, while
  // only the matching end reached the device.
  EXPECT_EQ(zt_recording_events(ZtRecKind::BeginUpdate).size(), 2u);
  ZtCameraDestroy(a);
  ZtCameraDestroy(b);
}

// ---------------------------------------------------------------------------
// Projection and the view matrix.

TEST_F(CameraTest, ResetCameraLooksDownMinusZWithXRightAndYUp) {
  // The view window counts as a half width at distance 1. At depth 5 the point x = 1 gives 0.5 +
  // 0.5 * (1 / 5) / 1 = 0.6, and a window of 2 halves the deviation to 0.55.
  ZtCamera* c = make(320, 200);
  float u = 0, v = 0;
  view_ratio(c, 1.0f, 0.0f, -5.0f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.6f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  view_ratio(c, 0.0f, 1.0f, -5.0f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.5f);
  EXPECT_FLOAT_EQ(v, 0.4f) << "up is toward the top, where screen y is smaller";
  // A view window twice as wide halves the ratio's spread.
  ZtCameraSetViewWindow(c, 2.0f, 1.0f);
  view_ratio(c, 1.0f, 0.0f, -5.0f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.55f);
  // Parallel: the window at every depth; x = 1 is the right edge.
  ZtCameraSetViewWindow(c, 1.0f, 1.0f);
  ZtCameraSetProjection(c, kZtProjectionParallel);
  view_ratio(c, 1.0f, 0.0f, -5.0f, &u, &v);
  // In parallel projection the depth drops out: 0.5 + 0.5 * 1 = 1 at depth 5. The next point, at
  // depth 50, follows the same rule with 0.5 - 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(u, 1.0f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  view_ratio(c, -0.5f, 1.0f, -50.0f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.0f);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, ProjectedScreenPositionsFollowTheViewMatrix) {
  // The device projection through the view matrix gives 16.16 pixels.
  ZtCamera* c = make(320, 200);
  // The projection below is handed the matrix directly, so it has to be rebuilt before the call.
  ZtCameraUpdateMatrices(c);
  ZtVertex v[2] = {};
  v[0].position = {1.0f, 0.0f, -5.0f};
  v[1].position = {0.0f, 1.0f, -5.0f};
  zt_globals->device.verticesProject(v, 2, &c->viewMatrix, c, kZtProjectClipped);
  // No outcode bit may be set, since both points lie inside the view. The screen position is only
  // meaningful for such a vertex.
  EXPECT_EQ(v[0].flags & kZtOutcodeMask, 0);
  // The ratios of the test above, scaled by the viewport: 0.6 * 320 = 192 and 0.5 * 200 = 100, and
  // for the second vertex 0.4 * 200 = 80. Dividing by 65536 takes off the 16 fraction bits.
  EXPECT_NEAR(v[0].screenX / 65536.0, 192.0, 1.0 / 256);
  EXPECT_NEAR(v[0].screenY / 65536.0, 100.0, 1.0 / 256);
  EXPECT_NEAR(v[1].screenY / 65536.0, 80.0, 1.0 / 256);
  // Camera space z grows along the viewing direction, so world z = -5 becomes a distance of +5.
  EXPECT_NEAR(v[0].cameraPosition.z, 5.0f, 1e-6);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, ViewOffsetLeavesTheWindowAtDistanceOneInPlace) {
  ZtCamera* c = make(64, 64);
  for (int32_t projection : {kZtProjectionPerspective, kZtProjectionParallel}) {
    SCOPED_TRACE(projection);
    ZtCameraSetProjection(c, projection);
    // The offset of the previous pass is taken back first, so that u0, v0 and far0 are reference
    // values without any offset in both projections.
    ZtCameraSetViewOffset(c, 0.0f, 0.0f);
    float u0, v0, u1, v1, far0, far1, dummy;
    view_ratio(c, 0.3f, -0.2f, -1.0f, &u0, &v0);
    // Only the horizontal ratio is compared at distance 4. The vertical one goes into dummy
    // because view_ratio writes both outputs.
    view_ratio(c, 0.3f, -0.2f, -4.0f, &far0, &dummy);
    ZtCameraSetViewOffset(c, 0.25f, 0.5f);
    view_ratio(c, 0.3f, -0.2f, -1.0f, &u1, &v1);
    view_ratio(c, 0.3f, -0.2f, -4.0f, &far1, &dummy);
    EXPECT_NEAR(u1, u0, 1e-6);
    EXPECT_NEAR(v1, v0, 1e-6);
    // Without this check an offset that had no effect at all would pass the two comparisons above.
    EXPECT_GT(std::fabs(far1 - far0), 0.01f) << "points off distance 1 move";
  }
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, DirtyMarksAndMatrixRebuildKeepTheStamp) {
  ZtCamera* c = make(32, 32);
  ZtCameraUpdateMatrices(c);
  // The reference stamp is read after the first rebuild, because the rebuild itself moves the
  // stamp.
  int32_t s = c->stamp;
  EXPECT_EQ(c->viewMatrix.changed, 0);
  ZtCameraUpdateMatrices(c);
  EXPECT_EQ(c->stamp, s) << "an up-to-date matrix is not rebuilt";
  ZtCameraSetViewOffset(c, 0.1f, 0.1f);
  // Marking the matrix as changed and rebuilding it advance the stamp by one each, so a setter
  // followed by an update ends at s + 2. Code that compares stamps can thus notice either step.
  EXPECT_EQ(c->stamp, s + 1);
  EXPECT_EQ(c->viewMatrix.changed, 1);
  ZtCameraUpdateMatrices(c);
  EXPECT_EQ(c->stamp, s + 2);
  ZtCameraSetBackdropOffset(c, 5, 5);
  EXPECT_EQ(c->stamp, s + 2) << "the backdrop does not change what the camera sees";
  ZtCameraDestroy(c);
}

// The world ray through each pixel centre projects back onto that centre.
TEST_F(CameraTest, PixelRaysProjectOntoTheirPixelCentres) {
  // The two sides differ and are both odd, so swapped axes would show and there is a pixel exactly
  // in the middle.
  ZtCamera* c = make(7, 5);
  for (int32_t projection : {kZtProjectionPerspective, kZtProjectionParallel}) {
    for (float offset : {0.0f, 0.3f}) {
      SCOPED_TRACE(::testing::Message() << "projection " << projection << " offset " << offset);
      // The reset comes first in the pass. Without it the pan and tilt of the earlier passes would
      // add up.
      ZtCameraReset(c);
      ZtCameraSetProjection(c, projection);
      ZtCameraSetViewWindow(c, 1.5f, 0.75f);
      // The vertical offset has the opposite sign, so that mixing up the two components could not
      // go unnoticed.
      ZtCameraSetViewOffset(c, offset, -offset);
      ZtCameraSetPosition(c, 2.0f, -1.0f, 4.0f);
      ZtCameraPan(c, 30.0f);
      ZtCameraTilt(c, -20.0f);
      for (int32_t py = 0; py < 5; ++py) {
        for (int32_t px = 0; px < 7; ++px) {
          ZtVector o, d;
          ASSERT_NE(zt_camera_pixel_ray(c, px, py, &o, &d), nullptr);
          // Three distances along the ray are tried because one point could match by chance. A
          // wrong direction makes the ratio drift as t grows.
          for (float t : {1.0f, 10.0f, 100.0f}) {
            float u, v;
            view_ratio(c, o.x + t * d.x, o.y + t * d.y, o.z + t * d.z, &u, &v);
            // Pixel px covers px / 7 to (px + 1) / 7 of the width, so its centre is at (px + 0.5)
            // / 7, for example 3.5 / 7 = 0.5 for px = 3. The tolerance of 2e-4 is about 0.0014
            // pixel here and leaves room for float rounding.
            EXPECT_NEAR(u, (px + 0.5f) / 7.0f, 2e-4) << px << "," << py << " t " << t;
            EXPECT_NEAR(v, (py + 0.5f) / 5.0f, 2e-4) << px << "," << py << " t " << t;
          }
        }
      }
    }
  }
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, CentrePixelRayOfAnOddViewportPointsAlongAt) {
  ZtCamera* c = make(9, 7);
  ZtCameraPan(c, 45.0f);
  ZtVector o, d;
  // In a 9 x 7 viewport the centre of pixel (4, 3) is at 4.5 / 9 and 3.5 / 7, exactly half of both
  // sides. With even sides the middle would fall between pixels and no ray would match at.
  ASSERT_NE(zt_camera_pixel_ray(c, 4, 3, &o, &d), nullptr);
  EXPECT_FLOAT_EQ(d.x, c->matrix.at[0]);
  EXPECT_FLOAT_EQ(d.y, c->matrix.at[1]);
  EXPECT_FLOAT_EQ(d.z, c->matrix.at[2]);
  // The field is written directly because the setter refuses 3. This is how the test reaches the
  // ray function's own check of the projection.
  c->projection = 3;
  EXPECT_EQ(zt_camera_pixel_ray(c, 0, 0, &o, &d), nullptr);
  EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_UNKNOWN_MODE);
  ZtErrorGetAndClear();
  // A valid projection is put back before the camera is handed to the library again.
  c->projection = kZtProjectionPerspective;
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, DepthRangeScaleMapsNearAndFarOntoTheDepthSpan) {
  ZtCamera* c = make(8, 8);
  // A value other than 0 is planted so that the reset made by the range change can be seen.
  zt_globals->pickDepth = 1234;
  float range[2] = {1.0f, 101.0f};
  zt_depth_range_set(c, range);
  EXPECT_EQ(c->depthNear, 1.0f);
  EXPECT_EQ(c->depthFar, 101.0f);
  // The scale is the depth span divided by far minus near, here 101 - 1 = 100. The division is
  // done in double and narrowed once, so the float comparison can be exact.
  EXPECT_EQ(c->depthScale, static_cast<float>(2130706176.0 / 100.0));
  EXPECT_EQ(zt_globals->pickDepth, 0u);
  ZtCameraSetProjection(c, kZtProjectionParallel);
  zt_depth_range_set(c, range);
  EXPECT_EQ(c->depthScale, static_cast<float>(2130706176.0 / 100.0));
  // The two values differ by about 0.00005, less than 2^-14, which is about 0.000061. Dividing by
  // it would give a scale in the region of 4e13, so such a range is treated as having length 1.
  float tiny[2] = {2.0f, 2.00005f};
  zt_depth_range_set(c, tiny);
  EXPECT_EQ(c->depthScale, 2130706176.0f) << "a range of 2^-14 or less counts as 1";
  // The camera's own range comes back with its clip distances.
  ZtCameraSetFarClip(c, 10.0f);
  // Setting a clip distance replaces the range given to zt_depth_range_set with the camera's own,
  // so depthNear returns to 0.05 even though only the far distance was set.
  EXPECT_EQ(c->depthFar, 10.0f);
  EXPECT_EQ(c->depthNear, 0.05f);
  EXPECT_EQ(c->ownDepthScale, c->depthScale);
  ZtCameraDestroy(c);
}

// ---------------------------------------------------------------------------
// Setters and their errors.

TEST_F(CameraTest, ClipDistancesOutsideTheirBoundsAreIgnoredSilently) {
  ZtCamera* c = make(8, 8);
  // The steps build on each other: each row starts from the distances the row before left. Both
  // distances are listed in every row so that a change to the wrong one is caught. Near may go
  // down to 0.015 inclusive and up to far inclusive, and neither may cross the other.
  const struct {
    bool isNear;
    float value;
    float nearAfter, farAfter;
  } steps[] = {
      {true, 0.01f, 0.05f, 2147483648.0f},  // below 0.015
      {true, 0.015f, 0.015f, 2147483648.0f},
      {false, 50.0f, 0.015f, 50.0f},
      {true, 60.0f, 0.015f, 50.0f},  // beyond far
      {true, 50.0f, 50.0f, 50.0f},   // equal to far
      {false, 40.0f, 50.0f, 50.0f},  // below near
      {false, 0.01f, 50.0f, 50.0f},
      {true, std::nanf(""), 50.0f, 50.0f},
  };
  for (const auto& k : steps) {
    if (k.isNear) {
      // The setter returns the camera even when it ignores the value, so a caller can only find
      // out by reading the distance back.
      EXPECT_EQ(ZtCameraSetNearClip(c, k.value), c);
    } else {
      EXPECT_EQ(ZtCameraSetFarClip(c, k.value), c);
    }
    EXPECT_EQ(ZtCameraGetNearClip(c), k.nearAfter) << k.value;
    EXPECT_EQ(ZtCameraGetFarClip(c), k.farAfter) << k.value;
    EXPECT_EQ(ZtErrorGet(), 0);
  }
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, BadSetterValuesGiveTheirErrors) {
  ZtCamera* c = make(8, 8);
  const struct {
    const char* what;
    // Plain function pointers are enough because the lambdas capture nothing. The camera is passed
    // in, so all cases run on the same one and a refused call that changed something would be seen
    // after the loop.
    ZtCamera* (*call)(ZtCamera*);
    int32_t error;
  } cases[] = {
      {"view window width 0", [](ZtCamera* k) { return ZtCameraSetViewWindow(k, 0.0f, 1.0f); }, ZT_ERR_RANGE},
      {"view window height below 0", [](ZtCamera* k) { return ZtCameraSetViewWindow(k, 1.0f, -2.0f); }, ZT_ERR_RANGE},
      {"view window NaN", [](ZtCamera* k) { return ZtCameraSetViewWindow(k, std::nanf(""), 1.0f); }, ZT_ERR_RANGE},
      {"back colour above 1", [](ZtCamera* k) { return ZtCameraSetBackColor(k, 1.5f, 0.0f, 0.0f); }, ZT_ERR_RANGE},
      {"back colour below 0", [](ZtCamera* k) { return ZtCameraSetBackColor(k, 0.0f, 0.0f, -0.1f); }, ZT_ERR_RANGE},
      {"projection 0", [](ZtCamera* k) { return ZtCameraSetProjection(k, 0); }, ZT_ERR_PROJECTION},
      {"projection 3", [](ZtCamera* k) { return ZtCameraSetProjection(k, 3); }, ZT_ERR_PROJECTION},
      {"zero look direction", [](ZtCamera* k) { return ZtCameraSetLookAt(k, 0.0f, 0.0f, 0.0f); }, ZT_ERR_ZERO_VECTOR},
      {"point at the eye", [](ZtCamera* k) { return ZtCameraPointAt(k, 0.0f, 0.0f, 0.0f); }, ZT_ERR_ZERO_VECTOR},
      {"null colour record", [](ZtCamera* k) { return ZtCameraSetBackColorStruct(k, nullptr); }, ZT_ERR_NULL_ARGUMENT},
      {"null matrix", [](ZtCamera* k) { return ZtCameraTransform(k, nullptr, 1); }, ZT_ERR_NULL_ARGUMENT},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A camera fresh from make stands at the origin, which is why pointing it at (0, 0, 0) leaves
    // no direction and counts as a zero vector.
    EXPECT_EQ(k.call(c), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), k.error);
  }
  float window = 0;
  // A null output is passed here for the height, and the width must still be delivered.
  ZtCameraGetViewWindow(c, &window, nullptr);
  EXPECT_EQ(window, 1.0f) << "refused values change nothing";
  EXPECT_EQ(c->projection, kZtProjectionPerspective);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, NullCameraIsErrorOneEverywhere) {
  const struct {
    const char* what;
    // The failure value depends on the return type: null for pointers, -1 for the clip distances,
    // which cannot be negative, and 0 for the projection, a value the setter refuses.
    bool (*call)();
  } cases[] = {
      {"set viewport", [] { return ZtCameraSetViewport(nullptr, 0, 0, 1, 1) == nullptr; }},
      {"near clip", [] { return ZtCameraGetNearClip(nullptr) == -1.0f; }},
      {"far clip", [] { return ZtCameraGetFarClip(nullptr) == -1.0f; }},
      {"projection", [] { return ZtCameraGetProjection(nullptr) == 0; }},
      {"damage", [] { return ZtCameraDamageRect(nullptr, 0, 0, 1, 1) == nullptr; }},
      {"clear", [] { return ZtCameraClear(nullptr) == nullptr; }},
      {"begin", [] { return ZtCameraBeginUpdate(nullptr) == nullptr; }},
      {"raster", [] { return ZtCameraGetRaster(nullptr) == nullptr; }},
      {"update", [] { return ZtCameraUpdateMatrices(nullptr) == nullptr; }},
      {"offset out", [] { return ZtCameraGetViewOffset(nullptr, nullptr) == nullptr; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_TRUE(k.call());
    // Reading the error also clears it, so a case that sets none cannot pass on the error of the
    // case before.
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  }
  ZtCamera* c = make(8, 8);
  ZtVector v;
  EXPECT_EQ(ZtCameraGetViewOffset(c, nullptr), nullptr) << "a required output pointer";
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtCameraGetViewOffset(c, &v), &v);
  ZtCameraDestroy(c);
}

// One clamping case: the first row of fields is the requested viewport, the second what the camera
// must hold afterwards.
struct ViewportCase {
  int32_t x, y, w, h;
  int32_t ex, ey, ew, eh;
};

TEST_F(CameraTest, ViewportIsClampedIntoTheRaster) {
  ZtCamera* c = make(320, 200);
  const ViewportCase cases[] = {
      {0, 0, 320, 200, 0, 0, 320, 200},   {-5, -5, 400, 300, 0, 0, 320, 200},
      {300, 190, 100, 100, 300, 190, 20, 10}, {400, 250, 10, 10, 319, 199, 1, 1},
      {10, 10, -5, -5, 10, 10, 0, 0},     {50, 60, 30, 40, 50, 60, 30, 40},
  };
  for (const ViewportCase& k : cases) {
    // The origin is clamped to the raster first and the size then cut to what remains. (300, 190,
    // 100, 100) keeps its origin and becomes 20 x 10. An origin beyond the raster moves to the
    // last pixel, so (400, 250) gives (319, 199) with size 1 x 1. Negative sizes become 0.
    ZtCameraSetViewport(c, k.x, k.y, k.w, k.h);
    EXPECT_EQ(c->viewportX, k.ex) << k.x;
    EXPECT_EQ(c->viewportY, k.ey) << k.y;
    EXPECT_EQ(c->viewportWidth, k.ew) << k.w;
    EXPECT_EQ(c->viewportHeight, k.eh) << k.h;
    // The 16.16 width is kept as a float. 320 * 65536 is above 2^24 but still exact, because
    // multiplying by a power of two changes only the exponent.
    EXPECT_EQ(c->viewportWidthFixed, k.ew * 65536.0f);
  }
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, TileShiftKeepsTheLargerSideWithin1024Units) {
  const struct {
    // A damage row is one 32-bit word, so at shift 0 its 32 columns of 32 pixels cover 1024
    // pixels. Each further shift doubles the tile side. 2048 fits shift 1 exactly, while 2049
    // rounds up to 1025 units there and needs shift 2.
    int32_t w, h, shift;
  } cases[] = {{1024, 768, 0}, {1025, 8, 1}, {8, 1025, 1}, {1280, 1024, 1}, {2048, 8, 1}, {2049, 8, 2}, {4097, 8, 3}};
  for (const auto& k : cases) {
    ZtCamera* c = make(k.w, k.h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tileShift, k.shift) << k.w << "x" << k.h;
    ZtCameraDestroy(c);
  }
}

// ---------------------------------------------------------------------------
// Damage and clearing.

struct DamageCase {
  // One damage case, run on a camera of its own because the viewport size decides the tile size.
  const char* what;
  int32_t width, height;          // viewport
  std::vector<ZtRect> damage;     // damage rectangles, in order
  std::vector<ZtRect> fills;      // fills the clear must issue, in order
};

TEST_F(CameraTest, ClearTurnsDamagedTilesIntoMergedFills) {
  // Damage is widened to whole tiles: {30, 0, 4, 1} touches pixels 30 to 33, so columns 0 and 1
  // are filled, 64 pixels wide. A run of set bits in a row word becomes one fill. Rows below are
  // joined to it only if the word is identical and has a single run. Fills are finally cut at the
  // viewport, so the row starting at 192 is 8 high when the viewport is 200 high.
  const DamageCase cases[] = {
      {"inside one tile", 320, 200, {{10, 10, 5, 5}}, {{0, 0, 32, 32}}},
      {"spilling into the next tile", 320, 200, {{30, 0, 4, 1}}, {{0, 0, 64, 32}}},
      {"negative x cut at 0", 320, 200, {{-10, 0, 20, 5}}, {{0, 0, 32, 32}}},
      {"wholly left of the viewport", 320, 200, {{-40, 0, 20, 5}}, {}},
      {"wholly below the viewport", 320, 200, {{0, 200, 20, 5}}, {}},
      {"empty", 320, 200, {{10, 10, 0, 5}}, {}},
      {"equal single runs merge", 320, 200, {{0, 0, 64, 128}}, {{0, 0, 64, 128}}},
      {"two runs in a row", 320, 200, {{0, 0, 10, 10}, {100, 0, 10, 10}}, {{0, 0, 32, 32}, {96, 0, 32, 32}}},
      {"rows with two runs do not merge", 320, 200, {{0, 0, 10, 64}, {100, 0, 10, 64}},
       {{0, 0, 32, 32}, {96, 0, 32, 32}, {0, 32, 32, 32}, {96, 32, 32, 32}}},
      {"merge stops at a different word", 320, 200, {{0, 0, 32, 64}, {0, 64, 32, 32}, {100, 64, 10, 10}},
       {{0, 0, 32, 64}, {0, 64, 32, 32}, {96, 64, 32, 32}}},
      {"bottom edge cut", 320, 200, {{0, 195, 10, 5}}, {{0, 192, 32, 8}}},
      {"two rows reaching the bottom", 320, 200, {{0, 190, 10, 10}}, {{0, 160, 32, 40}}},
      {"right edge cut", 300, 200, {{290, 0, 10, 10}}, {{288, 0, 12, 32}}},
      {"whole viewport", 320, 200, {{0, 0, 320, 200}}, {{0, 0, 320, 200}}},
      {"column 31", 1024, 64, {{1000, 0, 10, 10}}, {{992, 0, 32, 32}}},
      {"all 32 columns", 1024, 64, {{0, 0, 1024, 64}}, {{0, 0, 1024, 64}}},
      {"tiles of 64 pixels", 1280, 100, {{100, 0, 10, 10}}, {{64, 0, 64, 64}}},
      {"tiles of 64 at the bottom", 1280, 100, {{100, 70, 10, 10}}, {{64, 64, 64, 36}}},
      {"tiles of 64: a boundary between two pixels", 1280, 100, {{127, 0, 2, 1}}, {{64, 0, 128, 64}}},
      {"tiles of 64: last column of an odd width", 1281, 100, {{1280, 0, 1, 1}}, {{1280, 0, 1, 64}}},
      {"tiles of 64: whole odd viewport", 1281, 65, {{0, 0, 1281, 65}}, {{0, 0, 1281, 65}}},
  };
  for (const DamageCase& k : cases) {
    SCOPED_TRACE(k.what);
    ZtCamera* c = make(k.width, k.height);
    ASSERT_NE(c, nullptr);
    for (const ZtRect& r : k.damage) ZtCameraDamageRect(c, r.x, r.y, r.width, r.height);
    ZtCameraClear(c);
    // The vectors are compared element by element, so the order of the fills, top to bottom and
    // left to right within a row, is part of what is tested.
    EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), k.fills);
    for (uint32_t word : c->damage) EXPECT_EQ(word, 0u);
    ZtCameraDestroy(c);
  }
}

TEST_F(CameraTest, UndamageClearsOnlyTilesWhollyInside) {
  ZtCamera* c = make(320, 200);
  ZtCameraDamageAll(c);
  // Covers column 1 whole, columns 0 and 2 in part; row 0 whole.
  ZtCameraUndamageRect(c, 16, 0, 64, 32);
  // Inside one tile only: nothing whole, nothing cleared.
  ZtCameraUndamageRect(c, 100, 100, 20, 20);
  ZtCameraClear(c);
  // Row 0 keeps column 0 and columns 2 to 9, two runs that cannot be merged downwards. Rows 1 to 6
  // hold equal words with a single run and become one fill of height 200 - 32 = 168.
  std::vector<ZtRect> expect = {{0, 0, 32, 32}, {64, 0, 256, 32}, {0, 32, 320, 168}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), expect);
  ZtCameraDestroy(c);

  // Tiles of 64 pixels: pixel 64 is outside (65, 0, 128, 64), so only the
  // tile of pixels 128..191 lies wholly inside.
  ZtCamera* wide = make(1280, 64);
  ZtCameraDamageAll(wide);
  ZtCameraUndamageRect(wide, 65, 0, 128, 64);
  ZtCameraClear(wide);
  // The rectangle ends with pixel 192, the first of the tile 192..255. That tile is only touched,
  // so it stays damaged and the second fill begins there, 1280 - 192 = 1088 wide.
  std::vector<ZtRect> wideExpect = {{0, 0, 128, 64}, {192, 0, 1088, 64}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), wideExpect);
  ZtCameraDestroy(wide);
}

TEST_F(CameraTest, SetViewportAndBackColorDamageTheWholeViewport) {
  ZtCamera* c = make(100, 50);
  ZtCameraSetBackColor(c, 0.0f, 1.0f, 0.0f);
  ZtCameraClear(c);
  std::vector<ZtRect> whole = {{0, 0, 100, 50}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), whole);
  zt_recording_clear();
  ZtCameraSetViewport(c, 10, 10, 40, 20);
  ZtCameraClear(c);
  // The fill starts at (0, 0) although the viewport is at (10, 10) in the raster: damage and fill
  // rectangles are relative to the viewport.
  std::vector<ZtRect> shrunk = {{0, 0, 40, 20}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), shrunk);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, FillsPaintTheBackgroundPixelInsideTheViewport) {
  ZtCamera* c = make(64, 48);
  ZtCameraSetViewport(c, 8, 4, 40, 30);
  ZtCameraSetBackColor(c, 1.0f, 0.5f, 0.0f);  // 3:3:2 index 7 << 5 | 4 << 2 | 0
  // The green component 0.5 * 255 = 127.5 is rounded to 128, whose top three bits are 4. The pixel
  // is then 224 + 16 + 0 = 240.
  EXPECT_EQ(c->backPixel, 240);
  ZtCameraClear(c);
  const ZtRaster* r = c->raster;
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < r->height; ++y) {
    for (int32_t x = 0; x < r->width; ++x) {
      // The bounds are half open: 8 + 40 = 48 and 4 + 30 = 34 are the first column and row
      // outside.
      bool in = x >= 8 && x < 48 && y >= 4 && y < 34;
      uint8_t p = r->pixels[y * r->stride + x];
      if (in) inside += p == 240;
      // make already filled the whole raster with the default background, so zeros here show that
      // this background is pixel 0 and also that the new fill did not leave the viewport.
      if (!in) outside += p != 0;
    }
  }
  EXPECT_EQ(inside, 40 * 30);
  EXPECT_EQ(outside, 0);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, BackColorGoesThroughTheDeviceColourAndKeepsTheMaterialStack) {
  ZtCamera* c = make(8, 8);
  // The conversion of a colour to a pixel must leave the material stack as deep as it was, or each
  // colour change would shift the caller's stack.
  int32_t depth = zt_material_stack_depth();
  ZtCameraSetBackColor(c, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(zt_material_stack_depth(), depth);
  EXPECT_EQ(c->backColor, 0xFF800000u);
  ZtColor out;
  EXPECT_EQ(ZtCameraGetBackColor(c, &out), &out);
  // The components come back from the stored bytes, so full red does not round-trip: byte 0xFF is
  // returned as 0xFF00 / 65536, about 0.996. Green is stored as 0x80 and 0x8000 / 65536 is exactly
  // 0.5.
  EXPECT_EQ(out.red, 0xFF00 / 65536.0f);
  EXPECT_EQ(out.green, 0.5f);
  EXPECT_EQ(out.blue, 0.0f);
  ZtCameraDestroy(c);
}

// ---------------------------------------------------------------------------
// Backdrop.

struct BackdropCase {
  // One backdrop case. The damage decides which tiles the tested clear repaints, so the tiling can
  // be checked both for the whole viewport and for separate pieces.
  const char* what;
  ZtRect rect;             // backdrop rectangle in the viewport
  int32_t offsetX, offsetY;
  std::vector<ZtRect> damage;  // empty: the whole viewport
};

// A 100 x 50 image whose pixel (x, y) is (x * 7 + y * 13) % 251 + 1 (never
// 0, never the background).
ZtRaster* backdrop_image() {
  // The result belongs to the caller. The sides 100 and 50 are no multiples of the 32 pixel tiles,
  // so the image seams fall inside damage tiles.
  ZtRaster* r = zt_raster_create_depth(100, 50, 8);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) r->pixels[y * r->stride + x] = static_cast<uint8_t>((x * 7 + y * 13) % 251 + 1);
  return r;
}

TEST_F(CameraTest, BackdropTilesItsRectangleExactlyOnce) {
  const BackdropCase cases[] = {
      {"inside the viewport, negative offset", {20, 10, 250, 120}, -30, 0, {}},
      {"partly outside, large offsets", {-40, 150, 200, 100}, 250, 77, {}},
      {"covering the viewport", {-10, -10, 400, 300}, 0, -51, {}},
      {"exactly the image", {0, 0, 100, 50}, 0, 0, {}},
      {"cleared in pieces", {20, 10, 250, 120}, -130, -75, {{0, 0, 40, 40}, {200, 100, 100, 90}, {120, 0, 10, 10}}},
      {"negative offset of a whole image width", {5, 5, 150, 60}, -100, -50, {}},
  };
  // All cases share one image. The cameras only refer to it, so it survives their destruction and
  // is destroyed after the loop.
  ZtRaster* image = backdrop_image();
  for (const BackdropCase& k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t W = 320, H = 200;
    ZtCamera* c = make(W, H);
    ZtCameraSetBackdrop(c, image);
    ZtCameraSetBackdropRect(c, k.rect.x, k.rect.y, k.rect.width, k.rect.height);
    ZtCameraSetBackdropOffset(c, k.offsetX, k.offsetY);
    // This first clear uses up the damage from creation and from the backdrop setters. Together
    // with the emptied log it leaves only the damage of the case to be measured.
    ZtCameraClear(c);
    zt_recording_clear();
    std::vector<ZtRect> damage = k.damage;
    if (damage.empty()) damage.push_back({0, 0, W, H});
    for (const ZtRect& d : damage) ZtCameraDamageRect(c, d.x, d.y, d.width, d.height);
    std::vector<uint8_t> marked(W * H, 0);  // pixels the clear must cover
    // The viewport has 320 / 32 = 10 columns and 200 / 32, rounded up, 7 rows; the last row is cut
    // to 8 pixels. The bits have to be read before the clear, which sets the words back to 0.
    for (int32_t ty = 0; ty < 7; ++ty)
      for (int32_t tx = 0; tx < 10; ++tx)
        if (c->damage[ty] >> tx & 1u)
          for (int32_t y = ty * 32; y < std::min(H, ty * 32 + 32); ++y)
            for (int32_t x = tx * 32; x < std::min(W, tx * 32 + 32); ++x) marked[y * W + x] = 1;
    ZtCameraClear(c);

    std::vector<int32_t> cover(W * H, 0);
    for (const ZtRecEvent& e : zt_recording_log()) {
      if (e.kind == ZtRecKind::TileCopy) {
        // In a tile copy the rectangle is the source inside the image, while x and y of the event
        // are the target in the viewport. In a fill the rectangle itself is the target.
        const ZtRect& s = e.rect;
        // A copy cannot wrap around the image edge by itself, so the clear has to split at each
        // seam. A source reaching past 100 or 50 means a split is missing.
        ASSERT_TRUE(s.x >= 0 && s.y >= 0 && s.width > 0 && s.height > 0 && s.x + s.width <= 100 &&
                    s.y + s.height <= 50)
            << "source " << zt_rect_text(s) << " lies inside the image";
        for (int32_t y = e.y; y < e.y + s.height; ++y)
          for (int32_t x = e.x; x < e.x + s.width; ++x) {
            ASSERT_TRUE(x >= 0 && y >= 0 && x < W && y < H) << "tile inside the viewport";
            bool inRect = x >= k.rect.x && x < k.rect.x + k.rect.width && y >= k.rect.y && y < k.rect.y + k.rect.height;
            ASSERT_TRUE(inRect) << "tiles stay in the backdrop rectangle";
            // Copies and fills count into the same array, so overlap between the two kinds is
            // found as well as overlap within one kind.
            ++cover[y * W + x];
          }
      } else if (e.kind == ZtRecKind::Fill) {
        const ZtRect& f = e.rect;
        for (int32_t y = f.y; y < f.y + f.height; ++y)
          for (int32_t x = f.x; x < f.x + f.width; ++x) {
            ASSERT_TRUE(x >= 0 && y >= 0 && x < W && y < H);
            bool inRect = x >= k.rect.x && x < k.rect.x + k.rect.width && y >= k.rect.y && y < k.rect.y + k.rect.height;
            ASSERT_FALSE(inRect) << "fills stay outside the backdrop rectangle";
            ++cover[y * W + x];
          }
      }
    }
    int32_t wrong = 0;
    // Comparing the count with the mark catches three errors at once: a gap gives 0 for 1, a
    // double paint 2 for 1, and painting outside the damaged tiles 1 for 0.
    for (int32_t i = 0; i < W * H; ++i) wrong += cover[i] != marked[i];
    EXPECT_EQ(wrong, 0) << "every cleared pixel is covered exactly once";

    // The pixels show the image placed by the offset, wrapped.
    int32_t bx = ((k.offsetX % 100) + 100) % 100, by = ((k.offsetY % 50) + 50) % 50;
    int32_t bad = 0;
    const ZtRaster* r = c->raster;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        // Pixels outside the marked tiles were not painted by the measured clear, so they say
        // nothing about it.
        if (!marked[y * W + x]) continue;
        bool inRect = x >= k.rect.x && x < k.rect.x + k.rect.width && y >= k.rect.y && y < k.rect.y + k.rect.height;
        // bx and by are the offsets brought into 0..99 and 0..49; the extra addition is needed
        // because % keeps the sign in C++. For offset -130 the remainder is -30 and bx is 70. With
        // the rectangle at x = 20, pixel 20 shows image column 70 and pixel 50 wraps to (30 + 70)
        // % 100 = column 0.
        int32_t ix = (x - k.rect.x + bx) % 100, iy = (y - k.rect.y + by) % 50;
        // The image is indexed only for pixels inside the rectangle. Outside it ix and iy can be
        // negative and must not be used.
        uint8_t want = inRect ? image->pixels[iy * image->stride + ix] : static_cast<uint8_t>(c->backPixel);
        bad += r->pixels[y * r->stride + x] != want;
      }
    EXPECT_EQ(bad, 0);
    ZtCameraDestroy(c);
  }
  ZtRasterDestroy(image);
}

TEST_F(CameraTest, BackdropChangesDamageTheBackdropRectangle) {
  ZtRaster* image = backdrop_image();
  ZtCamera* c = make(320, 200);
  ZtCameraSetBackdropRect(c, 40, 40, 20, 20);  // no backdrop yet: no damage
  ZtCameraSetBackdropOffset(c, 1, 1);
  ZtCameraClear(c);
  EXPECT_TRUE(zt_recording_log().empty());
  ZtCameraSetBackdrop(c, image);
  ZtCameraClear(c);
  // The 20 x 20 rectangle with offset (1, 1) lies within the 100 x 50 image without reaching a
  // seam, so one copy is enough.
  EXPECT_EQ(zt_recording_events(ZtRecKind::TileCopy).size(), 1u);
  // The rectangle 40..59 sits inside the tile 32..63. The strips above and below have the full
  // tile width, those at the sides only the height of the rectangle. Their areas 256 + 128 + 160 +
  // 80 = 624 equal 1024 - 400, so nothing is painted twice.
  std::vector<ZtRect> around = {{32, 32, 32, 8}, {32, 60, 32, 4}, {32, 40, 8, 20}, {60, 40, 4, 20}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Fill), around) << "the tile around the rectangle gets the background";
  zt_recording_clear();
  ZtCameraSetBackdropRect(c, 100, 0, 10, 10);  // old and new rectangles
  ZtCameraClear(c);
  EXPECT_EQ(zt_recording_events(ZtRecKind::TileCopy).size(), 1u);
  // The new rectangle touches the top of the viewport, so there is no strip above it. The tile of
  // the old one no longer contains any backdrop and is filled in one piece.
  EXPECT_EQ(zt_recording_events(ZtRecKind::Fill).size(), 3u + 1u) << "three around the new rectangle, one for the old";
  ZtCameraSetBackdrop(c, nullptr);
  EXPECT_EQ(ZtCameraGetBackdrop(c), nullptr);
  ZtCameraDestroy(c);
  ZtRasterDestroy(image);
}

// ---------------------------------------------------------------------------
// Show.

TEST_F(CameraTest, ShowSendsClearedTilesThenAnEmptyRectangle) {
  ZtCamera* c = make(320, 200);
  ZtCameraDamageRect(c, 0, 0, 10, 10);
  ZtCameraClear(c);  // moves the marks to the shown map
  ZtCameraDamageRect(c, 100, 100, 10, 10);  // not cleared yet, shown as well
  int target = 0;
  EXPECT_EQ(ZtCameraShowRaster(c, &target), c);
  // The first tile comes from the shown map, the second, at 96 = 3 * 32, from the damage not yet
  // cleared. The empty rectangle at the end tells the device that the show is complete.
  std::vector<ZtRect> shown = {{0, 0, 32, 32}, {96, 96, 32, 32}, {0, 0, 0, 0}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Show), shown);
  EXPECT_EQ(zt_recording_events(ZtRecKind::Show)[0].target, &target);
  // The shown map is emptied by the show, so the same tiles are not sent again next time.
  for (uint32_t word : c->damageShown) EXPECT_EQ(word, 0u);
  zt_recording_clear();
  // Under update nothing but the closing call is shown.
  ZtCameraDamageRect(c, 0, 0, 10, 10);
  ZtCameraBeginUpdate(c);
  ZtCameraShowRaster(c, nullptr);
  std::vector<ZtRect> closing = {{0, 0, 0, 0}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Show), closing);
  ZtCameraEndUpdate(c);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, DoubleBufferedCameraDamagesBothMapsAndSwapsThemOnShow) {
  // The device flag has to be set before the camera is created, because the camera takes its own
  // double buffering flag from it at creation.
  zt_globals->device.flags = kZtDeviceDoubleBuffered;
  ZtCamera* c = make(320, 200);
  EXPECT_EQ(c->flags & kZtCameraDoubleBuffered, 1);
  std::memset(c->damage, 0, sizeof c->damage);
  ZtCameraDamageRect(c, 0, 0, 10, 10);
  EXPECT_EQ(c->damage[0], 1u);
  // The mark goes into both maps because each page holds its own copy of the picture and has to be
  // repainted separately.
  EXPECT_EQ(c->damageShown[0], 1u);
  ZtCameraClear(c);
  EXPECT_EQ(c->damage[0], 0u);
  EXPECT_EQ(c->damageShown[0], 1u) << "the other page still needs clearing";
  ZtCameraShowRaster(c, nullptr);
  // With two pages no tiles are sent. The single empty rectangle is the whole show.
  std::vector<ZtRect> flip = {{0, 0, 0, 0}};
  EXPECT_EQ(zt_recording_rects(ZtRecKind::Show), flip);
  // The show swaps the maps along with the pages. The mark kept for the other page is now in the
  // damage map, where the next clear will find it, and the shown map holds the cleared one.
  EXPECT_EQ(c->damage[0], 1u);
  EXPECT_EQ(c->damageShown[0], 0u);
  ZtCameraDestroy(c);
  // The flags live in the global device record, so they are put back once the last double buffered
  // camera is gone.
  zt_globals->device.flags = 0;
}

TEST_F(CameraTest, ShowOfACallerMemoryRasterDoesNothing) {
  // The pixels are on the stack and the raster only points at them, so camera and raster are both
  // destroyed before the function returns.
  uint8_t pixels[16 * 16] = {};
  ZtRaster* r = ZtRasterCreateFromMemory(16, 16, 16, pixels);
  ZtCamera* c = ZtCameraCreate(16, 16, r);
  ASSERT_NE(c, nullptr);
  zt_recording_clear();
  EXPECT_EQ(ZtCameraShowRaster(c, nullptr), nullptr);
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Show).empty());
  // The null result comes without an error, so a caller cannot take null alone as a failure here.
  EXPECT_EQ(ZtErrorGet(), 0);
  ZtCameraDestroy(c);
  ZtRasterDestroy(r);
}

TEST_F(CameraTest, CopyImageChecksSizeAndDepth) {
  ZtCamera* c = make(32, 16);
  ZtRaster* fits = zt_raster_create_depth(32, 16, 8);
  // This raster is one pixel too narrow at the right depth, and the next has the right size at the
  // wrong depth, so each refusal has a single cause.
  ZtRaster* narrow = zt_raster_create_depth(31, 16, 8);
  ZtRaster* deep = zt_raster_create_depth(32, 16, 24);
  EXPECT_EQ(ZtCameraCopyImage(c, fits), fits);
  EXPECT_EQ(ZtCameraCopyImage(c, narrow), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DOES_NOT_FIT);
  EXPECT_EQ(ZtCameraCopyImage(c, deep), nullptr);
  EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_DEPTH_MISMATCH);
  ZtErrorGetAndClear();
  // The size is checked against the viewport and not the raster. With an empty viewport even the
  // raster refused above is accepted.
  ZtCameraSetViewport(c, 0, 0, 0, 0);
  EXPECT_EQ(ZtCameraCopyImage(c, narrow), narrow) << "an empty viewport copies nothing";
  ZtRasterDestroy(fits);
  ZtRasterDestroy(narrow);
  ZtRasterDestroy(deep);
  ZtCameraDestroy(c);
}

// ---------------------------------------------------------------------------
// Orientation.

TEST_F(CameraTest, TurnsAndMovesActInTheCameraFrame) {
  ZtCamera* c = make(8, 8);
  ZtVector v;
  ZtCameraTranslateLocal(c, 1.0f, 2.0f, 3.0f);  // screen right, up, forward
  ZtCameraGetPosition(c, &v);
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.y, 2.0f);
  // A reset camera looks along -z, so moving 3 forward gives z = -3. The plain translate that
  // follows works on world axes and brings it to -2.
  EXPECT_FLOAT_EQ(v.z, -3.0f);
  ZtCameraTranslate(c, 1.0f, 1.0f, 1.0f);
  ZtCameraGetPosition(c, &v);
  EXPECT_FLOAT_EQ(v.x, 2.0f);
  EXPECT_FLOAT_EQ(v.z, -2.0f);
  ZtCameraGetLookRight(c, &v);
  EXPECT_FLOAT_EQ(v.x, 1.0f) << "screen right is world +x for a reset camera";

  ZtCameraPan(c, 90.0f);  // about up: turns left
  ZtCameraGetLookAt(c, &v);
  // A quarter turn to the left takes the direction from -z to -x. The tolerance of 1e-3 allows for
  // the rounding of the angle functions.
  EXPECT_NEAR(v.x, -1.0f, 1e-3);
  EXPECT_NEAR(v.z, 0.0f, 1e-3);
  ZtCameraGetLookUp(c, &v);
  EXPECT_NEAR(v.y, 1.0f, 1e-3);
  ZtCameraReset(c);
  ZtCameraTilt(c, 90.0f);  // about right: up stays perpendicular, right stays
  ZtCameraGetLookRight(c, &v);
  EXPECT_NEAR(v.x, 1.0f, 1e-3);
  ZtCameraGetLookAt(c, &v);
  // Only the size of the component is checked, so the test leaves open whether a positive tilt
  // looks up or down. The roll below is treated the same way.
  EXPECT_NEAR(std::fabs(v.y), 1.0f, 1e-3);
  ZtCameraReset(c);
  ZtCameraRoll(c, 90.0f);  // about at: at stays
  ZtCameraGetLookAt(c, &v);
  EXPECT_NEAR(v.z, -1.0f, 1e-3);
  ZtCameraGetLookUp(c, &v);
  EXPECT_NEAR(std::fabs(v.x), 1.0f, 1e-3);

  ZtCameraReset(c);
  ZtCameraSetPosition(c, 1.0f, 1.0f, 1.0f);
  int32_t s = c->stamp;
  // From (1, 1, 1) the target lies along +z, exactly opposite to the reset direction, so this also
  // covers a half turn.
  EXPECT_EQ(ZtCameraPointAt(c, 1.0f, 1.0f, 6.0f), c);
  EXPECT_GT(c->stamp, s);
  ZtCameraGetLookAt(c, &v);
  EXPECT_NEAR(v.z, 1.0f, 1e-3);
  ZtCameraDestroy(c);
}

TEST_F(CameraTest, DegenerateTransformLeavesTheCameraUnchanged) {
  ZtCamera* c = make(8, 8);
  ZtCameraSetPosition(c, 1.0f, 2.0f, 3.0f);
  // The matrix is copied by value, so the comparison below is with the state before the refused
  // calls and not with the live matrix.
  ZtMatrix before = c->matrix;
  ZtMatrix flat;
  zt_matrix_set_identity(&flat);
  // Scaling y and z by 0 flattens two axes, and no three perpendicular directions can be recovered
  // from the result.
  ZtMatrixScale(&flat, 1.0f, 0.0f, 0.0f, kZtCombineReplace);
  EXPECT_EQ(ZtCameraTransform(c, &flat, kZtCombineReplace), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_FRAME);
  EXPECT_EQ(ZtCameraRotate(c, &flat), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_FRAME);
  // Comparing bytes is stricter than comparing floats with a tolerance: a refused transform may
  // not even recompute the values.
  EXPECT_EQ(std::memcmp(before.pos, c->matrix.pos, sizeof before.pos), 0);
  EXPECT_EQ(std::memcmp(before.at, c->matrix.at, sizeof before.at), 0);
  // A rotation keeps the position.
  ZtMatrix turn;
  zt_matrix_set_identity(&turn);
  ZtMatrixRotate(&turn, 0.0f, 1.0f, 0.0f, 90.0f, kZtCombineReplace);
  EXPECT_EQ(ZtCameraRotate(c, &turn), c);
  EXPECT_FLOAT_EQ(c->matrix.pos[2], 3.0f);
  // A handedness of 1 shows that the turned axes are still perpendicular unit vectors that have
  // not been mirrored.
  EXPECT_NEAR(zt_matrix_handedness(&c->matrix), 1.0f, 1e-3);
  ZtCameraDestroy(c);
}

// ---------------------------------------------------------------------------
// Device palette.

TEST_F(CameraTest, PaletteChangeDamagesAndRefreshesEveryCamera) {
  ZtCamera* a = make(64, 64);
  ZtCamera* b = make(320, 200);
  // Four bytes make one palette entry, so these eight bytes are the two entries written from index
  // 5.
  uint8_t entries[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  EXPECT_EQ(ZtDeviceSetPalette(5, 2, entries), 2);
  auto set = zt_recording_events(ZtRecKind::PaletteSet);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].x, 5);
  EXPECT_EQ(set[0].y, 2);
  auto refreshed = zt_recording_events(ZtRecKind::Refresh);
  ASSERT_EQ(refreshed.size(), 2u);
  // The order in which the cameras are refreshed is left open; only that both are, once each, is
  // required.
  EXPECT_TRUE((refreshed[0].camera == a && refreshed[1].camera == b) ||
              (refreshed[0].camera == b && refreshed[1].camera == a));
  // 64 pixels are two tile columns, bits 0 and 1. The wider camera has 320 / 32 = 10 columns,
  // which gives 0x3FF, and its last row is 6, so row 7 has to stay empty.
  EXPECT_EQ(a->damage[0], 0x3u);
  EXPECT_EQ(b->damage[6], 0x3FFu);
  EXPECT_EQ(b->damage[7], 0u);

  uint8_t back[8] = {};
  EXPECT_EQ(ZtDeviceGetPalette(5, 2, back), back);
  EXPECT_EQ(std::memcmp(back, entries, 8), 0);

  zt_recording_clear();
  // Entry 255 can be set, but the second one would be 256. Such a refusal by the device gives 0
  // without an error, unlike a count of 0 or a null pointer, which the library reports itself.
  EXPECT_EQ(ZtDeviceSetPalette(255, 2, entries), 0) << "the device refuses a range outside its palette";
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Refresh).empty());
  EXPECT_EQ(ZtDeviceGetPalette(250, 10, back), nullptr);
  EXPECT_EQ(ZtErrorGet(), 0);
  EXPECT_EQ(ZtDeviceSetPalette(0, 0, entries), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtDeviceSetPalette(0, 1, nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtDeviceGetPalette(0, 1, nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtCameraDestroy(a);
  ZtCameraDestroy(b);
}

}  // namespace

namespace {

// The background components are rounded from x 255 to bytes before the
// device turns them into a pixel (the recording device packs 3:3:2 from the
// top bits): 127.6, 159.7, 191.6 round to 128, 160, 192 (pixel 4:5:3 = 151,
// where truncation would give 127, 159, 191: 3:4:2 = 114); 127.3, 159.3,
// 191.3 round to 127, 159, 191 (114, where rounding up would give 151).
TEST_F(CameraTest, BackgroundComponentsAreRoundedToBytes) {
  const struct {
    // The inputs are written as a byte value with a fraction, divided by 255, so multiplying by
    // 255 brings that value back. The fractions keep clear of one half, and float error cannot tip
    // the rounding.
    float r, g, b;
    int32_t pixel;
  } cases[] = {
      {127.6f / 255.0f, 159.7f / 255.0f, 191.6f / 255.0f, 151},
      {127.3f / 255.0f, 159.3f / 255.0f, 191.3f / 255.0f, 114},
  };
  ZtCamera* c = make(8, 8);
  for (const auto& k : cases) {
    // ASSERT is used because a refused colour would leave the pixel of the previous case in place,
    // and the next comparison would then be about the wrong colour.
    ASSERT_EQ(ZtCameraSetBackColor(c, k.r, k.g, k.b), c);
    EXPECT_EQ(c->backPixel, k.pixel) << k.r;
  }
  ZtCameraDestroy(c);
}

}  // namespace
