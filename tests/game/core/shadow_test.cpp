// Terrain shadows on a flat world: where a shadow model is listed, and the
// clipped pieces that two triangles draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/objects.h"
#include "game/core/shadow.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/immediate.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"

namespace {

CellShadowLists lists[64 * 64];
void* saved_shadow[kGridCells];

class ShadowTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    for (int32_t i = 0; i < kGridCells; ++i) saved_shadow[i] = world_grid[i].shadow;
    for (int32_t r = 0; r < 64; ++r)
      for (int32_t c = 0; c < 64; ++c) {
        lists[r * 64 + c] = CellShadowLists{};
        world_grid[r * kGridStride + c].shadow = &lists[r * 64 + c];
      }
    shadow_frame_reset();
  }
  void TearDown() override {
    // The craft keep no pointer to the squares destroyed here.
    for (PlayerCraft& c : player_pool)
      for (ZtClump* clump : clumps_)
        if (c.shadow_model == clump) c.shadow_model = nullptr;
    for (ZtClump* c : clumps_) ZtClumpDestroy(c);
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    for (int32_t i = 0; i < kGridCells; ++i) world_grid[i].shadow = saved_shadow[i];
    // The entry pool as the view leaves it after every frame it draws: empty
    // (a test that filled it would otherwise leave the next frame no room).
    shadow_frame_reset();
    WorldTest::TearDown();
  }
  // A flat square of half side h in the object's y = 0 plane.
  ZtClump* square(float h) {
    ZtClump* clump = nullptr;
    ZtModelBegin();
    ZtClumpBegin();
    ZtBuildVertex(-h, 0, -h);
    ZtBuildVertex(h, 0, -h);
    ZtBuildVertex(h, 0, h);
    ZtBuildVertex(-h, 0, h);
    ZtBuildQuad(1, 4, 3, 2);
    ZtClumpEnd(&clump);
    ZtModelEnd();
    clumps_.push_back(clump);
    return clump;
  }
  GameObject* caster(float x, float y, float z, float half) {
    PlayerCraft* c = craft_at(0, x, y, z);
    c->shadow_model = square(half);
    return c;
  }
  std::vector<ZtClump*> clumps_;
};

TEST_F(ShadowTest, AModelInsideOneTriangleIsListedThereOnly) {
  // Both shadows land in triangle 0 of cell (10, 10) (x - c > z - r). On the
  // ground the object's own triangle holds the whole model (its box inside
  // all three edges): the code is that triangle's with bit 15. At height 1
  // the shadow falls at +(0.5, 0.5), so the walk crosses into the triangle
  // and the vertices' codes are listed instead, all of that one triangle.
  const struct {
    float x, y, z;
    bool whole;
  } cases[] = {{10.75f, 0.0f, 10.1f, true}, {10.25f, 1.0f, 9.6f, false}};
  for (const auto& k : cases) {
    shadow_frame_reset();
    GameObject* o = caster(k.x, k.y, k.z, 0.05f);
    shadow_cells_walk(o);
    const uint16_t here = shadow_triangle_code(10, 10, 0);
    if (k.whole) {
      EXPECT_EQ(o->shadow_code, 0x8000u | here);
    } else {
      ASSERT_EQ(o->shadow_code & 0x8000u, 0u);
      EXPECT_EQ(shadow_code_count - o->shadow_code, 4);
    }
    const MapCell* cell = world_cell(10, 10);
    EXPECT_TRUE(shadow_triangle_has_shadows(cell, 0));
    EXPECT_FALSE(shadow_triangle_has_shadows(cell, 1));
    int32_t listed = 0;
    for (int32_t i = 0; i < 64 * 64; ++i) {
      GameObject* out[4];
      listed += shadow_triangle_objects(&world_grid[(i / 64) * kGridStride + i % 64], 0, out, 4);
      listed += shadow_triangle_objects(&world_grid[(i / 64) * kGridStride + i % 64], 1, out, 4);
    }
    EXPECT_EQ(listed, 1) << k.y;
    // A new frame forgets the lists.
    shadow_frame_reset();
    EXPECT_FALSE(shadow_triangle_has_shadows(cell, 0));
  }
}

// Only shadow models of the default axis alignment are walked: a model
// the renderer turns by an alignment of its own casts nothing.
TEST_F(ShadowTest, OnlyUnalignedShadowModelsAreWalked) {
  const struct {
    int32_t alignment;
    bool listed;
  } cases[] = {{kZtAlignNone, true}, {kZtAlignZOrientX, false}, {kZtAlignZOrientY, false}, {kZtAlignXYZ, false}};
  for (const auto& k : cases) {
    shadow_frame_reset();
    GameObject* o = caster(10.75f, 0.0f, 10.1f, 0.05f);
    ASSERT_NE(ZtClumpSetAxisAlignment(o->shadow_model, k.alignment), nullptr);
    shadow_cells_walk(o);
    EXPECT_EQ(shadow_triangle_has_shadows(world_cell(10, 10), 0), k.listed) << k.alignment;
  }
}

TEST_F(ShadowTest, AModelAcrossTheDiagonalIsListedOnBothTriangles) {
  GameObject* o = caster(9.9f, 1.0f, 9.9f, 0.2f);  // shadow centred on (10.4, 10.4), on the diagonal
  shadow_cells_walk(o);
  EXPECT_EQ(o->shadow_code & 0x8000u, 0u);
  EXPECT_TRUE(shadow_triangle_has_shadows(world_cell(10, 10), 0));
  EXPECT_TRUE(shadow_triangle_has_shadows(world_cell(10, 10), 1));
  EXPECT_EQ(shadow_code_count, 4);
}

TEST_F(ShadowTest, NearColumn63TheShadowFallsOnColumn0) {
  GameObject* o = caster(63.3f, 1.0f, 20.0f, 0.3f);  // shadow over x 63.5..64.1, z 20.2..20.8
  shadow_cells_walk(o);
  EXPECT_TRUE(shadow_triangle_has_shadows(world_cell(20, 0), 0) || shadow_triangle_has_shadows(world_cell(20, 0), 1));
  EXPECT_TRUE(shadow_triangle_has_shadows(world_cell(20, 63), 0) ||
              shadow_triangle_has_shadows(world_cell(20, 63), 1));
}

TEST_F(ShadowTest, TheEntryPoolStopsAtItsCapacity) {
  GameObject* o = caster(30.0f, 1.0f, 30.0f, 0.05f);
  for (int32_t i = 0; i < kShadowEntries + 20; ++i) {
    ZtMatrixTranslate(o->frame, 0.5f + static_cast<float>(i % 60), 1.0f, 0.5f + static_cast<float>(i / 60) * 2.0f,
                      kZtCombineReplace);
    shadow_cells_walk(o);
  }
  int32_t listed = 0;
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      GameObject* out[8];
      listed += shadow_triangle_objects(world_cell(r, c), 0, out, 8) + shadow_triangle_objects(world_cell(r, c), 1, out, 8);
    }
  EXPECT_EQ(listed, kShadowEntries);
}

}  // namespace

namespace {

std::vector<std::pair<int32_t, ZtVector>> traced_corners;
void trace_triangle(int32_t polygon, const ZtVector* c) {
  for (int32_t k = 0; k < 3; ++k) traced_corners.push_back({polygon, c[k]});
}

bool same_bits(const ZtVector& a, const ZtVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Two shadow polygons that share an edge across the diagonal, the edge run
// in opposite directions: clipped on either triangle of the cell, both get
// the same boundary point, bit for bit, so their pieces meet without a crack.
TEST_F(ShadowTest, PolygonsSharingAnEdgeMeetBitExactlyOnTheDiagonal) {
  // Shared edges from (d, -0.2) to (d + lean, 0.2), spread over the strip.
  for (int32_t i = 0; i < 64; ++i) {
    const float d = -0.15f + 0.3f * static_cast<float>((i * 37) % 64) / 64.0f;
    const float lean = -0.04f + 0.08f * static_cast<float>((i * 11) % 64) / 64.0f;
    ZtClump* clump = nullptr;
    ZtModelBegin();
    ZtClumpBegin();
    // A 2 x 1 strip: vertices 1..3 on z = -0.2, 4..6 on z = +0.2; the shared
    // edge 2-5 crosses the object's diagonal x = z.
    for (float z : {-0.2f, 0.2f})
      for (float x : {-0.3f, d, 0.4f}) ZtBuildVertex(x + (z > 0.0f && x == d ? lean : 0.0f), 0.0f, z);
    ZtBuildQuad(1, 2, 5, 4);  // runs 2 -> 5
    ZtBuildQuad(2, 3, 6, 5);  // runs 5 -> 2
    ZtClumpEnd(&clump);
    ZtModelEnd();
    clumps_.push_back(clump);
    PlayerCraft* c = craft_at(0, 10.5f, 0.0f, 10.5f);  // on the ground: the shadow lies under it
    c->shadow_model = clump;
    shadow_frame_reset();
    shadow_cells_walk(c);
    ZtMatrix m{};
    shadow_matrix_set(&m, ZtVector{0, 0, 0}, ZtVector{0, 1, 0});
    ZtImmTriangle t{};
    ZtImmTriangleInit(&t);
    for (int32_t side = 0; side < 2; ++side) {
      traced_corners.clear();
      shadow_triangle_trace = trace_triangle;
      shadow_draw(world_cell(10, 10), side, &m, &t, side == 0 ? 11 : 10, side == 0 ? 10 : 11);
      shadow_triangle_trace = nullptr;
      // Points of polygon 1 and polygon 2 that are bit-identical: the shared
      // edge's end inside the triangle and its boundary point.
      std::vector<ZtVector> common;
      for (auto& [pa, a] : traced_corners)
        for (auto& [pb, b] : traced_corners)
          if (pa == 1 && pb == 2 && same_bits(a, b)) {
            bool seen = false;
            for (const ZtVector& q : common) seen = seen || same_bits(q, a);
            if (!seen) common.push_back(a);
          }
      EXPECT_EQ(common.size(), 2u) << "edge at " << d << " leaning " << lean << " side " << side;
      bool on_boundary = false;
      for (const ZtVector& q : common) {
        const float across = q.x - q.z;  // the grown diagonal: x - z = -0.008 (side 0) or 0.008 (side 1)
        on_boundary = on_boundary || std::fabs(across - (side == 0 ? -0.008f : 0.008f)) < 1e-4f;
      }
      EXPECT_TRUE(on_boundary) << "edge at " << d << " leaning " << lean << " side " << side;
    }
  }
}
