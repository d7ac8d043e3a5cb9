// Immediate-mode drawing on the recording device: the clip rectangle of
// ZtImmBegin, triangles in the three vertex modes (projection, rejection,
// clipping, facing, the two banks), the material taken from the stack, and
// lines with their renderer slots.
//
// The fixture camera sits at the origin looking along -z (320 x 200, near 1,
// far 100, 1 x 1 view window): a world point (x, y, -d) lands on viewport
// pixel (320 (0.5 + 0.5 x / d), 200 (0.5 - 0.5 y / d)).

#include "zt/core/immediate.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording_renderers.h"
#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

using Immediate = ZtRenderTest;

// Screen coordinates carry 16 fraction bits, so one pixel is 65536 and pixel 160 is stored as 160
// * 65536 = 10485760.
constexpr int32_t kPixel = 0x10000;

// Fills the record's vertices from index 0 with no bounds check, so a caller passes at most three
// points for a triangle and two for a line.
void set_positions(ZtImmRecord* record, std::initializer_list<ZtVector> points) {
  int32_t i = 0;
  for (const ZtVector& p : points) record->vertices[i++].position = p;
}

// Rectangles are x, y, width, height. Clamping moves edges, not just the corner: {-10, -5, 50, 30}
// ends at x 40 and y 25, so it becomes {0, 0, 40, 25}. A rectangle wholly to the left ends at x
// -10 while its left edge moves to 0, which leaves width -10; such an empty result counts as no
// rectangle for the second bank.
struct ClampCase {
  const char* name;
  bool given;
  ZtRect rect;
  ZtRect clamped;
  int32_t bankB;
};

TEST_F(Immediate, BeginClampsItsRectangleToTheRasterAndSetsUpWorldDrawing) {
  const ClampCase cases[] = {
      {"none", false, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"wholly left", true, {-50, 10, 40, 20}, {0, 10, -10, 20}, 0},
      {"over the top left", true, {-10, -5, 50, 30}, {0, 0, 40, 25}, 1},
      {"over the bottom right", true, {300, 190, 50, 50}, {300, 190, 20, 10}, 1},
      {"inside", true, {10, 10, 20, 20}, {10, 10, 20, 20}, 1},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    zt_recording_clear();
    // A depth range unlike the clip planes is set first, so the depth checks below pass only if
    // ZtImmBegin itself puts the camera's own range back.
    const float range[2] = {5.0f, 6.0f};
    zt_depth_range_set(camera_, range);
    // ZtImmBegin writes the clamped rectangle back through the pointer, so each case hands it a
    // copy and keeps its table entry for comparison.
    ZtRect rect = c.rect;
    EXPECT_EQ(ZtImmBegin(c.given ? &rect : nullptr), &camera_->viewMatrix);
    if (c.given) {
      EXPECT_EQ(rect, c.clamped);
    }
    EXPECT_EQ(zt_globals->renderBankB, c.bankB);
    // Only a rectangle that survives clamping has its depth cleared, once and over the clamped
    // area; a null or empty one clears nothing.
    std::vector<ZtRect> cleared = zt_recording_rects(ZtRecKind::DepthClear);
    if (c.bankB)
      EXPECT_EQ(cleared, (std::vector<ZtRect>{c.clamped}));
    else
      EXPECT_TRUE(cleared.empty());
    // World triangles start with every clip test on, unlike the wholly visible clump further down,
    // whose callback sees an outcode of 0.
    EXPECT_EQ(zt_globals->renderOutcode, kZtClipAll);
    EXPECT_EQ(zt_globals->renderFirstClipper, &zt_clip_near_far);
    EXPECT_EQ(zt_globals->renderTransform, &camera_->viewMatrix);
    EXPECT_EQ(camera_->depthNear, camera_->nearClip);
    EXPECT_EQ(camera_->depthFar, camera_->farClip);
    EXPECT_EQ(camera_->depthScale, camera_->ownDepthScale);
    ZtImmEnd();
  }
}

// One world triangle and what should reach the renderer. When calls is 0 the side and count fields
// are not read.
struct TriangleCase {
  const char* name;
  ZtVector p[3];
  bool twoSided;
  size_t calls;
  int32_t side;
  int32_t vertexCount;
  int32_t onNearPlane;  // vertices made on the near plane (depth 0x7FFFFF00)
};

TEST_F(Immediate, WorldTrianglesAreRejectedClippedOrCulledByFacing) {
  const ZtVector a{0, 0, -10}, b{2, 0, -10}, c{0, 2, -10};
  const TriangleCase cases[] = {
      {"inside", {a, b, c}, false, 1, kZtSideFront, 3, 0},
      {"behind the eye", {{0, 0, 5}, {2, 0, 5}, {0, 2, 5}}, false, 0, 0, 0, 0},
      // The third corner lies between the eye and the near plane.
      {"crossing the near plane", {a, b, {0, 0.2f, -0.5f}}, false, 1, kZtSideFront, 4, 2},
      {"facing away, one-sided", {a, c, b}, false, 0, 0, 0, 0},
      {"facing away, two-sided", {a, c, b}, true, 1, kZtSideBack, 3, 0},
  };
  ZtMaterial* material = ZtMaterialCreate();
  for (const TriangleCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    zt_recording_polygons_clear();
    // Facing follows the order of the corners: a, b, c is the front and a, c, b the back. The back
    // reaches the renderer only when the material has the double mode.
    material->modes = tc.twoSided ? kZtMaterialModeDouble : 0;
    ZtImmTriangle t;
    ZtImmTriangleInit(&t);
    t.polygon()->material = material;
    set_positions(&t, {tc.p[0], tc.p[1], tc.p[2]});
    ZtImmBegin(nullptr);
    ZtImmTriangleRender(&t);
    ZtImmEnd();
    const std::vector<ZtRecPolygon>& log = zt_recording_polygons();
    ASSERT_EQ(log.size(), tc.calls);
    if (tc.calls == 0) continue;
    EXPECT_EQ(log[0].bank, 0);
    EXPECT_EQ(log[0].slot, static_cast<int32_t>(kZtRenderTypeDefault));
    EXPECT_EQ(log[0].side, tc.side);
    // In the near-plane case the third corner is at distance 0.5, in front of the plane at 1. Both
    // edges that meet there are cut, so two kept corners and two new ones make four vertices.
    ASSERT_EQ(static_cast<int32_t>(log[0].vertices.size()), tc.vertexCount);
    int32_t onNear = 0;
    for (const ZtRecVertex& v : log[0].vertices) onNear += v.depth == kZtDepthNearValue;
    EXPECT_EQ(onNear, tc.onNearPlane);
  }
  // The inside triangle's exact screen positions.
  zt_recording_polygons_clear();
  material->modes = 0;
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  t.polygon()->material = material;
  set_positions(&t, {a, b, c});
  ZtImmBegin(nullptr);
  ZtImmTriangleRender(&t);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const std::vector<ZtRecVertex>& v = zt_recording_polygons()[0].vertices;
  EXPECT_EQ(v[0].x, 160 * kPixel);
  EXPECT_EQ(v[0].y, 100 * kPixel);
  // Corner b is (2, 0, -10), so x is 320 * (0.5 + 0.5 * 0.2) = 192. Corner c is two units up, so y
  // is 200 * (0.5 - 0.5 * 0.2) = 80.
  EXPECT_EQ(v[1].x, 192 * kPixel);
  EXPECT_EQ(v[1].y, 100 * kPixel);
  EXPECT_EQ(v[2].x, 160 * kPixel);
  EXPECT_EQ(v[2].y, 80 * kPixel);
  ZtMaterialDestroy(material);
}

TEST_F(Immediate, FlaggedTrianglesUseTheSecondBankOnlyAfterABeginWithARectangle) {
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  set_positions(&t, {{0, 0, -10}, {2, 0, -10}, {0, 2, -10}});
  struct Case {
    bool rect;
    int32_t flags;
    int32_t bank;
  };
  // The second bank needs both conditions: the flag alone or the rectangle alone still draws into
  // bank 0.
  for (Case c : {Case{false, 1, 0}, Case{true, 0, 0}, Case{true, 1, 1}}) {
    zt_recording_polygons_clear();
    ZtRect rect{0, 0, 320, 200};
    ZtImmBegin(c.rect ? &rect : nullptr);
    t.flags = c.flags;
    ZtImmTriangleRender(&t);
    ASSERT_EQ(zt_recording_polygons().size(), 1u);
    EXPECT_EQ(zt_recording_polygons()[0].bank, c.bank);
  }
}

TEST_F(Immediate, ScreenTrianglesReachTheRendererAsGivenWithoutProjection) {
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  t.mode = kZtImmScreen;
  // Screen y grows downward, so the third corner at y 10 lies above the first at y 40. That is the
  // same winding as the front-facing world triangles.
  const int32_t xy[3][2] = {{10, 40}, {60, 40}, {10, 10}};
  for (int32_t i = 0; i < 3; ++i) {
    t.vertices[i].screenX = xy[i][0] * kPixel;
    t.vertices[i].screenY = xy[i][1] * kPixel;
    // Each vertex gets its own depth, so swapped or recomputed vertices would show. The outcode
    // bits set below would reject the triangle if they were believed; the renderer must receive
    // them as 0.
    t.vertices[i].depth = 0x2000000u + static_cast<uint32_t>(i);
    t.vertices[i].flags = kZtOutcodeMask;
  }
  ZtImmBegin(nullptr);
  // Clearing after ZtImmBegin leaves only the events of the draw itself in the log, which the
  // check for projections relies on.
  zt_recording_clear();
  ZtImmTriangleRender(&t);
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Project).empty());
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& p = zt_recording_polygons()[0];
  EXPECT_EQ(p.side, kZtSideFront);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.vertices[i].x, xy[i][0] * kPixel);
    EXPECT_EQ(p.vertices[i].y, xy[i][1] * kPixel);
    EXPECT_EQ(p.vertices[i].depth, 0x2000000u + static_cast<uint32_t>(i));
    EXPECT_EQ(p.vertices[i].flags, 0);
  }
  // An unknown mode draws nothing.
  zt_recording_polygons_clear();
  t.mode = 7;
  EXPECT_EQ(ZtImmTriangleRender(&t), 0);
  EXPECT_TRUE(zt_recording_polygons().empty());
}

// Index triangles drawn from inside a render callback.
std::vector<int32_t> g_numbers;
// Starts at -1 because the expected outcode is 0; a callback that never ran would otherwise look
// like a pass.
int32_t g_outcode = -1;

// Ignores its argument: the triangle's numbers are looked up in the clump held by zt_globals,
// which is why the test can also call this directly with null. g_numbers must hold at least three
// entries.
void draw_index_triangle(ZtClump*) {
  g_outcode = zt_globals->renderOutcode;
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  t.mode = kZtImmIndex;
  for (int32_t i = 0; i < 3; ++i) t.vertices[i].number = g_numbers[static_cast<size_t>(i)];
  ZtImmTriangleRender(&t);
}

TEST_F(Immediate, IndexTrianglesUseTheProjectedVerticesOfTheClumpBeingRendered) {
  ZtClump* clump = zt_test_clump({{0, 0, -10}, {2, 0, -10}, {0, 2, -10}, {2, 2, -10}}, {}, 0);
  ASSERT_NE(clump, nullptr);
  ZtClumpSetRenderCallback(clump, draw_index_triangle);

  // Wholly visible: straight to the renderer after the facing test.
  g_numbers = {1, 2, 3};
  ZtClumpRender(clump);
  EXPECT_EQ(g_outcode, 0);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& p = zt_recording_polygons()[0];
  for (int32_t i = 0; i < 3; ++i) {
    // Vertex numbers count from 1, so numbers 1, 2, 3 match i + 1 here. The renderer must get the
    // clump's already projected values unchanged.
    const ZtVertex* v = ZtClumpGetVertexPtr(clump, i + 1);
    EXPECT_EQ(p.vertices[i].x, v->screenX);
    EXPECT_EQ(p.vertices[i].y, v->screenY);
    EXPECT_EQ(p.vertices[i].depth, v->depth);
  }
  EXPECT_EQ(p.vertices[1].x, 192 * kPixel);

  // Reversed it faces away; a number beyond the clump's vertices draws
  // nothing.
  for (const std::vector<int32_t>& numbers : {std::vector<int32_t>{1, 3, 2}, std::vector<int32_t>{1, 2, 5},
                                              std::vector<int32_t>{-8, 1, 2}}) {
    zt_recording_polygons_clear();
    g_numbers = numbers;
    ZtClumpRender(clump);
    EXPECT_TRUE(zt_recording_polygons().empty());
  }

  // Outside a render callback there is no clump to index once the clump is gone.
  ZtClumpDestroy(clump);
  // Makes sure the direct call below finds no clump at all rather than a pointer to the destroyed
  // one.
  zt_globals->renderClump = nullptr;
  zt_recording_polygons_clear();
  g_numbers = {1, 2, 3};
  draw_index_triangle(nullptr);
  EXPECT_TRUE(zt_recording_polygons().empty());
}

TEST_F(Immediate, NullMaterialTakesTheStackTopAndKeepsIt) {
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  set_positions(&t, {{0, 0, -10}, {2, 0, -10}, {0, 2, -10}});
  // Taken before the push below, so it still names the old top when the stack has a new one.
  ZtMaterial* top = ZtMaterialStackTop();
  ZtImmBegin(nullptr);
  ZtImmTriangleRender(&t);
  EXPECT_EQ(t.polygon()->material, top);
  ZtMaterialStackPush();
  ZtMaterialStackTop()->renderType = 13;
  zt_recording_polygons_clear();
  // The first render stored the old top in the polygon, so the field is no longer null and the
  // newly pushed material is not looked up.
  ZtImmTriangleRender(&t);
  EXPECT_EQ(t.polygon()->material, top);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  EXPECT_EQ(zt_recording_polygons()[0].slot, static_cast<int32_t>(top->renderType));
  ZtMaterialStackPop();
}

// Lines.

uint8_t g_modes_seen = 0;
// Stands in for renderer slot 8: it notes the material's modes at the moment of drawing, then
// passes the polygon on to the recording renderer so that the call is still logged.
int32_t see_modes(ZtPolygon* polygon, int32_t side) {
  g_modes_seen = polygon->material->modes;
  return zt_recording_renderer(0, 8)(polygon, side);
}

TEST_F(Immediate, LinesUseThePointOrOutlineSlotAndAreTwoSidedOnlyWhileDrawn) {
  struct Case {
    uint32_t renderType;
    int32_t slot;
  };
  ZtMaterial* material = ZtMaterialCreate();
  // Render types 0 and 1 keep their own slot; of the others tried, 12 goes to slot 8, and 5 and 13
  // go to slot 9.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{5, 9}, Case{12, 8}, Case{13, 9}}) {
    SCOPED_TRACE(c.renderType);
    zt_recording_polygons_clear();
    material->renderType = c.renderType;
    material->modes = kZtTextureModeLit;
    ZtImmLine line;
    ZtImmLineInit(&line);
    line.mode = kZtImmScreen;
    line.polygon()->material = material;
    line.vertices[0].screenX = 10 * kPixel;
    line.vertices[1].screenX = 50 * kPixel;
    EXPECT_EQ(ZtImmLineRender(&line), material);
    // The two-sided bit is set only for the draw, so the material must come back with exactly the
    // modes it had before.
    EXPECT_EQ(material->modes, kZtTextureModeLit);
    ASSERT_EQ(zt_recording_polygons().size(), 1u);
    EXPECT_EQ(zt_recording_polygons()[0].slot, c.slot);
    EXPECT_EQ(zt_recording_polygons()[0].side, kZtSideFront);
    EXPECT_EQ(zt_recording_polygons()[0].vertices.size(), 2u);
  }
  // While the line is drawn its material is two-sided.
  zt_globals->device.renderers[8] = see_modes;
  // Type 12 is drawn through slot 8, where see_modes now sits. With modes at 0 beforehand,
  // anything it sees was added by the line render.
  material->renderType = 12;
  material->modes = 0;
  ZtImmLine line;
  ZtImmLineInit(&line);
  line.mode = kZtImmScreen;
  line.polygon()->material = material;
  ZtImmLineRender(&line);
  EXPECT_EQ(g_modes_seen, kZtMaterialModeDouble);
  EXPECT_EQ(material->modes, 0);
  ZtMaterialDestroy(material);
}

TEST_F(Immediate, WorldLinesAreClippedAtTheNearPlaneAndDroppedBehindIt) {
  struct Case {
    ZtVector a, b;
    size_t calls;
    bool crossesNear;
  };
  // The second line runs from distance 10 to distance 0.5 and so crosses the near plane at 1; the
  // third has both ends behind the eye and must produce no call.
  const Case cases[] = {
      {{0, 0, -10}, {2, 0, -10}, 1, false},
      {{0, 0, -10}, {0, 0.2f, -0.5f}, 1, true},
      {{0, 0, 5}, {1, 0, 5}, 0, false},
  };
  for (const Case& c : cases) {
    zt_recording_polygons_clear();
    ZtImmLine line;
    ZtImmLineInit(&line);
    set_positions(&line, {c.a, c.b});
    ZtImmBegin(nullptr);
    ZtImmLineRender(&line);
    ASSERT_EQ(zt_recording_polygons().size(), c.calls);
    if (c.calls == 0) continue;
    const ZtRecPolygon& p = zt_recording_polygons()[0];
    if (!c.crossesNear) {
      EXPECT_EQ(p.side, kZtSideFront);
      ASSERT_EQ(p.vertices.size(), 2u);
      EXPECT_EQ(p.vertices[1].x, 192 * kPixel);
      continue;
    }
    // What is left runs from the near plane to the inside end (160, 100).
    // (The clip chain may hand it on as a degenerate polygon, whose facing
    // test reads "away": the line's material is two-sided while it is drawn,
    // so it still arrives.)
    int32_t onNear = 0;
    for (const ZtRecVertex& v : p.vertices) {
      if (v.depth == kZtDepthNearValue) {
        ++onNear;
      } else {
        EXPECT_EQ(v.x, 160 * kPixel);
        EXPECT_EQ(v.y, 100 * kPixel);
      }
    }
    // At least one rather than exactly one, because a degenerate polygon may repeat the end that
    // was cut at the near plane.
    EXPECT_GE(onNear, 1);
  }
}

}  // namespace
