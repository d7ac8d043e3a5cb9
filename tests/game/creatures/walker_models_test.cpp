// The generated spider and lizard model sets, loaded through the set walk:
// vertex counts, the poses, the debris groups and the lizard's jaw point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/core/level_load.h"
#include "game/creatures/lizard.h"
#include "game/creatures/spider.h"
#include "tests/support/world_fixture.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/builder.h"
#include "zt/core/vertex.h"

namespace {

class WalkerModelsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    geometry_loaded[0] = geometry_loaded[1] = 0;
    std::vector<uint8_t> file = geometry_model_file_bytes(58);
    write_file("GEOMETRY.ZTB", std::string(file.begin(), file.end()));
  }
  void TearDown() override {
    geometry_sets_free();
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    WorldTest::TearDown();
  }
  static void load(uint32_t bits) {
    const uint32_t wanted[2] = {bits, 0};
    geometry_sets_load(wanted, 0);
    geometry_sets_load(wanted, 1);
  }
};

int32_t group_size(ZtPolygon* const* group, int32_t n) {
  int32_t k = 0;
  while (k < n && group[k]) ++k;
  return k;
}

TEST_F(WalkerModelsTest, SpiderSetHasItsModelPosesAndGroups) {
  load(0x1000000);
  EXPECT_EQ(spider_type.stripes, nullptr);  // no "REDSTRIP" in this test's dictionaries or files
  ZtErrorGetAndClear();
  EXPECT_EQ(geometry_loaded[0], 0x1000000u);
  ZtClump* model = spider_type.models.clumps[0];
  ASSERT_NE(model, nullptr);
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
  load(0);
  EXPECT_EQ(spider_type.models.clumps[0], nullptr);
  EXPECT_FALSE(spider_type.poses_ready);
}

TEST_F(WalkerModelsTest, LizardJawPointLeadsTheHeadInEveryFrame) {
  load(0x80000);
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

}  // namespace
