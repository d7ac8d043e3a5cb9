// Waterfalls: the cell quads of a strip, the toggle, the saved record's
// show and remove steps, the reset of a shown cell and cells off the map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/proctex.h"
#include "game/creatures/waterfall.h"
#include "game/core/startup.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

class WaterfallTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
  }
  void TearDown() override {
    for (Waterfall& w : waterfall_pool) w.handlers.reset(&w);
    WorldTest::TearDown();
  }
  static Waterfall* place(int32_t record, int32_t x, int32_t z, int32_t index, int32_t count) {
    Waterfall* w = &waterfall_pool[record];
    w->cell_x = x;
    w->cell_z = z;
    w->segment_index = index;
    w->segment_count = count;
    w->handlers.set_state(w, 1);
    return w;
  }
  static std::vector<uint8_t> saved(Waterfall* w) { return saved_record_bytes(waterfall_serialize, w); }
  static void load(Waterfall* w, const std::vector<uint8_t>& bytes) { saved_record_read(waterfall_serialize, w, bytes); }
};

// Corners: (11, 5) at 0.5 and (11, 6) at 1.0, the rest 0. Cell 10 rises
// across its diagonal, cell 11 falls, cell 12 is flat (not uphill).
TEST_F(WaterfallTest, AStripOfThreeCellsOverAnUphillAndADownhillCell) {
  hill(5, 11, 0.5f);
  hill(6, 11, 1.0f);
  struct Vertex {
    float x, y, z, u, v;
  };
  struct Cell {
    int32_t x;
    float y0;
    Vertex v[4];
  } cells[3] = {
      {10, 0.0f, {{0, 0, 0, 0.5f, 0}, {1, 0.5f, 0, 0.5f, 1 / 3.0f}, {1, 1.0f, 1, 1.0f, 1 / 3.0f}, {0, 0, 1, 1.0f, 0}}},
      {11, 0.5f,
       {{0, 0, 0, 1.0f, 1 / 3.0f}, {1, -0.5f, 0, 1.0f, 2 / 3.0f}, {1, -0.5f, 1, 0.5f, 2 / 3.0f},
        {0, 0.5f, 1, 0.5f, 1 / 3.0f}}},
      {12, 0.0f,
       {{0, 0, 0, 1.0f, 2 / 3.0f}, {1, 0, 0, 1.0f, 1.0f}, {1, 0, 1, 0.5f, 1.0f}, {0, 0, 1, 0.5f, 2 / 3.0f}}},
  };
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Waterfall* w = place(k, cells[k].x, 5, k, 3);
    ASSERT_EQ(w->state, 1);
    ASSERT_NE(w->models, nullptr);
    ZtClump* c = w->models->clumps[0];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(w->models->clumps[1], c);
    EXPECT_EQ(w->models->clumps[2], c);
    EXPECT_EQ(w->frame->pos[0], static_cast<float>(cells[k].x));
    EXPECT_EQ(w->frame->pos[1], cells[k].y0);
    EXPECT_EQ(w->frame->pos[2], 5.0f);
    ASSERT_EQ(ZtClumpGetVertexCount(c), 4);
    for (int32_t n = 1; n <= 4; ++n) {
      const Vertex& e = cells[k].v[n - 1];
      ZtVector p{};
      ZtClumpGetVertex(c, n, &p);
      EXPECT_FLOAT_EQ(p.x, e.x) << n;
      EXPECT_FLOAT_EQ(p.y, e.y) << n;
      EXPECT_FLOAT_EQ(p.z, e.z) << n;
      float uv[2];
      ZtClumpGetVertexUV(c, n, uv);
      EXPECT_NEAR(uv[0], e.u, 1e-4f) << n;
      EXPECT_NEAR(uv[1], e.v, 1e-4f) << n;
    }
    ASSERT_EQ(ZtClumpGetPolygonCount(c), 2);
    const int32_t windings[2][3] = {{3, 2, 1}, {4, 3, 1}};
    for (int32_t p = 0; p < 2; ++p) {
      int32_t numbers[3] = {};
      ASSERT_EQ(ZtPolygonGetVertexIndices(ZtClumpGetPolygon(c, p + 1), numbers), 3);
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(numbers[i], windings[p][i]) << p;
    }
    EXPECT_EQ(w->handlers.pre_render, waterfall_pre_render);
    EXPECT_NE(w->cell, nullptr);
  }
}

// The slope that turns the texture round is taken across the cell's
// diagonal, from corner (x, z) to corner (x + 1, z + 1); the other two
// corners play no part. Uphill: u 0.5 along the edge at z (vertices 1, 2)
// and 1.0 along the edge at z + 1 (vertices 3, 4); otherwise the reverse.
TEST_F(WaterfallTest, TheUphillTestComparesTheCornersAcrossTheDiagonal) {
  struct Row {
    const char* name;
    int32_t z;
    float h00, h10, h11, h01;
    bool uphill;
  } rows[] = {
      {"far corner higher", 2, 0.0f, 0.0f, 1.0f, 0.0f, true},
      {"only the corner at x + 1 higher", 4, 0.0f, 1.0f, 0.0f, 0.0f, false},
      {"only the corner at z + 1 higher", 6, 0.0f, 0.0f, 0.0f, 1.0f, false},
      {"far corner higher, the side corners lower", 8, 0.5f, 0.0f, 1.0f, 0.0f, true},
      {"far corner lower, the side corners higher", 10, 0.5f, 1.0f, 0.0f, 1.0f, false},
      {"far corner level", 12, 0.5f, 1.0f, 0.5f, 1.0f, false},
  };
  const int32_t x = 20;
  int32_t record = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hill(r.z, x, r.h00);
    hill(r.z, x + 1, r.h10);
    hill(r.z + 1, x + 1, r.h11);
    hill(r.z + 1, x, r.h01);
    Waterfall* w = place(record++, x, r.z, 0, 1);
    ASSERT_NE(w->models, nullptr);
    ZtClump* c = w->models->clumps[0];
    const float near_u = r.uphill ? 0.5f : 1.0f, far_u = r.uphill ? 1.0f : 0.5f;
    const float want[4] = {near_u, near_u, far_u, far_u};
    for (int32_t n = 1; n <= 4; ++n) {
      float uv[2];
      ZtClumpGetVertexUV(c, n, uv);
      EXPECT_NEAR(uv[0], want[n - 1], 1e-4f) << n;
    }
  }
}

TEST_F(WaterfallTest, ASecondToggleRemovesWhatTheFirstShowed) {
  Waterfall* w = place(0, 3, 4, 0, 1);
  ASSERT_NE(w->models, nullptr);
  w->handlers.set_state(w, 1);  // the value is not looked at
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(w->models, nullptr);
  EXPECT_EQ(w->handlers.pre_render, nullptr);
  EXPECT_EQ(w->cell, nullptr);
}

TEST_F(WaterfallTest, CellsOffTheMapAreNotPlaced) {
  for (int32_t bad : {-1, 64, 1000}) {
    Waterfall* w = place(0, bad, 4, 0, 1);
    EXPECT_EQ(w->state, 0) << bad;
    EXPECT_EQ(w->models, nullptr);
    w = place(1, 4, bad, 0, 1);
    EXPECT_EQ(w->state, 0) << bad;
  }
}

// Reading state 1 without a model shows the cell once; state 0 with a model
// removes it; reading what is shown already keeps its model.
TEST_F(WaterfallTest, ReadingShowsOrRemovesWithoutTheToggle) {
  Waterfall* w = place(2, 8, 9, 1, 2);
  const std::vector<uint8_t> shown = saved(w);
  w->handlers.set_state(w, 0);
  const std::vector<uint8_t> hidden = saved(w);
  ASSERT_EQ(shown.size(), hidden.size());
  load(w, shown);
  ASSERT_EQ(w->state, 1);
  ASSERT_NE(w->models, nullptr);
  ModelTable* models = w->models;
  load(w, shown);
  EXPECT_EQ(w->models, models) << "no second model";
  EXPECT_EQ(saved(w), shown);
  load(w, hidden);
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(w->models, nullptr);
  EXPECT_EQ(saved(w), hidden);
}

// A level load within the same world resets every record: a shown cell is
// removed first (the fixture's pool check finds any clump left behind).
TEST_F(WaterfallTest, AResetRemovesAShownCell) {
  Waterfall* w = place(0, 20, 21, 0, 1);
  ASSERT_NE(w->models, nullptr);
  w->handlers.reset(w);
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(w->models, nullptr);
  EXPECT_EQ(w->cell, nullptr);
  w = place(0, 20, 21, 0, 1);
  EXPECT_EQ(w->state, 1);
}

// On the game's own device: level 5 loads the water set and places its
// cells; a level without the set frees the texture and its procedural
// texture again.
class WaterfallLevelTest : public GameTest {};

TEST_F(WaterfallLevelTest, TheWaterTextureComesAndGoesWithTheSet) {
  ASSERT_LT(start(), 0);
  ZtErrorGetAndClear();  // the start's level may look for textures the data set lacks
  ASSERT_EQ(game_load_level(5, 1), kStateGame);
  ZtErrorGetAndClear();
  ZtTexture* t = waterfall_water_texture();
  ASSERT_NE(t, nullptr);
  ZtRaster* r = ZtTextureGetRaster(t);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ZtRasterGetWidth(r), kWaterTextureSize);
  bool listed = false;
  for (int32_t i = 0; i < proctex_count; ++i) listed |= proctex_list[i] && proctex_list[i]->raster == r;
  EXPECT_TRUE(listed);
  Waterfall* w = &waterfall_pool[0];
  ASSERT_EQ(w->state, 1);
  ASSERT_NE(w->models, nullptr);
  EXPECT_EQ(w->segment_count, 2);
  EXPECT_EQ(ZtMaterialGetTexture(ZtPolygonGetMaterial(ZtClumpGetPolygon(w->models->clumps[0], 1))), t);
  ASSERT_EQ(game_load_level(4, 1), kStateGame);
  ZtErrorGetAndClear();
  EXPECT_EQ(waterfall_water_texture(), nullptr);
  for (int32_t i = 0; i < proctex_count; ++i) EXPECT_NE(proctex_list[i]->raster, r);
}

}  // namespace
