// The generated spider and lizard model sets, loaded through the set walk:
// vertex counts, the poses, the debris groups and the lizard's jaw point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/core/level_load.h"
#include "game/creatures/lizard.h"
#include "game/creatures/spider.h"
#include "tests/game/creatures/model_sets_fixture.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/builder.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

using WalkerModelsTest = ModelSetsTest;

int32_t group_size(ZtPolygon* const* group, int32_t n) {
  int32_t k = 0;
  while (k < n && group[k]) ++k;
  return k;
}

// The polygons of a model drawn in a texture.
int32_t polygons_in(ZtClump* model, ZtTexture* texture) {
  int32_t n = 0;
  for (int32_t k = 1; k <= ZtClumpGetPolygonCount(model); ++k) n += ZtPolygonGetTexture(ZtClumpGetPolygon(model, k)) == texture;
  return n;
}

TEST_F(WalkerModelsTest, SpiderSetHasItsModelPosesAndGroups) {
  load(0x1000000, 0);
  EXPECT_EQ(geometry_loaded[0], 0x1000000u);
  ZtClump* model = spider_type.models.clumps[0];
  ASSERT_NE(model, nullptr);
  // The abdomen's six faces wear the stripes the fast spider switches.
  ASSERT_NE(spider_type.stripes, nullptr);
  EXPECT_EQ(spider_type.stripes, ZtTextureFind("REDSTRIP"));
  EXPECT_EQ(polygons_in(model, spider_type.stripes), 6);
  EXPECT_EQ(polygons_in(model, nullptr), ZtClumpGetPolygonCount(model) - 6);
  EXPECT_EQ(spider_type.models.clumps[2], model);
  EXPECT_EQ(ZtClumpGetVertexCount(model), kSpiderVertices);
  ASSERT_TRUE(spider_type.poses_ready);
  // Frame 0 is the model; walking frames move the legs.
  ZtVector v;
  ZtClumpGetVertex(model, 30, &v);
  EXPECT_NEAR(spider_type.poses[29].z, v.z, 1e-6f);
  EXPECT_NE(spider_type.poses[2 * kSpiderVertices + 29].z, v.z);
  EXPECT_GT(group_size(spider_type.groups[0], kSpiderGroupSize), 0);
  EXPECT_GT(group_size(spider_type.groups[1], kSpiderGroupSize), 0);
  load(0, 0);
  EXPECT_EQ(spider_type.models.clumps[0], nullptr);
  EXPECT_FALSE(spider_type.poses_ready);
}

TEST_F(WalkerModelsTest, LizardJawPointLeadsTheHeadInEveryFrame) {
  load(0x80000, 0);
  ZtClump* model = lizard_type.models.clumps[0];
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(model), kLizardVertices);
  ASSERT_TRUE(lizard_type.poses_ready);
  for (int32_t f = 0; f < kLizardFrames; ++f) {
    const ZtVector* pose = &lizard_type.poses[f * kLizardVertices];
    // The jaw point is the frontmost point of the pose, above the ground.
    for (int32_t i = 0; i < kLizardVertices; ++i) EXPECT_LE(pose[i].z, pose[kLizardJawVertex].z) << f << " " << i;
    EXPECT_GT(pose[kLizardJawVertex].y, 0.0f);
  }
  // Rearing lifts the head.
  EXPECT_GT(lizard_type.poses[25 * kLizardVertices + 3].y, lizard_type.poses[3].y + 0.05f);
  for (int32_t g = 0; g < 3; ++g) EXPECT_GT(group_size(lizard_type.groups[g], kLizardGroupSize), 0) << g;
}

// A model names its texture and the world's dictionary must hold it: the
// spider's "REDSTRIP" in every world one of whose levels loads the spider
// set (bit 0x1000000 of the first word), the tracked boss's "TRAKS" in every
// world one of whose levels loads variant 3 (bit 0x10000000 of the second),
// at both depths.
TEST(CreatureTextures, EveryWorldThatLoadsTheSetsHoldsTheirTextures) {
  for (int32_t depth : {8, 16}) {
    const std::vector<WorldTextures> worlds = level_data_textures(depth);
    auto holds = [&](int32_t first_level, const char* name) {
      for (const WorldTextures& w : worlds)
        if (w.first_level == first_level)
          for (const TextureImage& t : w.textures)
            if (t.name == name) return true;
      return false;
    };
    int32_t spider_levels = 0, tracked_levels = 0;
    for (int32_t level = 0; level < kLevelCount; ++level) {
      const LevelTableEntry& row = level_table[level];
      if (row.geometry1 & 0x1000000) {
        ++spider_levels;
        EXPECT_TRUE(holds(row.first_level, "REDSTRIP")) << level << " " << depth;
      }
      if (row.geometry2 & 0x10000000) {
        ++tracked_levels;
        EXPECT_TRUE(holds(row.first_level, "TRAKS")) << level << " " << depth;
      }
    }
    EXPECT_EQ(spider_levels, 6);
    EXPECT_EQ(tracked_levels, 1);
  }
}

}  // namespace
