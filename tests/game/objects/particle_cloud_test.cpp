// The particle cloud: allocation, spawn kinds, ageing and the point blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "game/objects/particle_cloud.h"
#include "tests/support/world_fixture.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/builder.h"
#include "zt/core/vertex.h"

namespace {

// Exercises the particle pool shared by the effects, rebuilding it for each test. A particle is
// one index k used three ways: a vertex of the cloud's clump, an entry in the colour, life and
// velocity arrays, and a bit in both the shared allocation mask and its owner's mask. Spawning
// sets the bit in both masks, and updating or freeing clears it in both, so the tests compare the
// two. Drawing is tested apart from spawning: screen positions and owner bits are written by hand,
// and the pixels are then checked in a small raster.
class ParticleTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(particles_cloud_build(), 1);
  }
  // Undoes SetUp in reverse: the cloud goes first, then the stacks are trimmed, and the base world
  // is torn down last.
  void TearDown() override {
    particles_cloud_destroy();
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    WorldTest::TearDown();
  }
  // Clump vertices are numbered from 1 and particles from 0, hence the + 1.
  static ZtVertex* vertex(int32_t k) { return ZtClumpGetVertexPtr(particle_cloud.clump, k + 1); }
  // Puts particle k on screen at pixel (x, y) at a camera depth, visible.
  static void project(int32_t k, int32_t x, int32_t y, float depth) {
    ZtVertex* v = vertex(k);
    // Screen coordinates are 16.16 fixed point. The added half and quarter pixel must be cut off,
    // not rounded: x = 5 is stored as 5.5 and still means column 5.
    v->screenX = x << 16 | 0x8000;
    v->screenY = y << 16 | 0x4000;
    v->cameraPosition.z = depth;
    v->flags = 0;
  }
  // One bit per particle, 8 x 32 = 256: particle k is bit k % 32 of word k / 32.
  uint32_t owner_[8] = {};
};

TEST_F(ParticleTest, CloudHas256PointsOnBoxCorners) {
  ASSERT_EQ(ZtClumpGetVertexCount(particle_cloud.clump), 256);
  // The low three bits of the index choose the corner, one per axis. These indices try no bit,
  // each bit alone, and all three: 4 gives (96, 96, -32), 255 gives -32 on every axis.
  for (int32_t i : {0, 1, 2, 4, 7, 255}) {
    ZtVector p = vertex(i)->position;
    EXPECT_EQ(p.x, i & 1 ? -32.0f : 96.0f) << i;
    EXPECT_EQ(p.y, i & 2 ? -32.0f : 96.0f) << i;
    EXPECT_EQ(p.z, i & 4 ? -32.0f : 96.0f) << i;
  }
}

TEST_F(ParticleTest, SpawnTakesTheLowestFreeBitsAndStopsWhenFull) {
  particle_cloud.allocation[0] = 0xFFFFFFFFu;
  particle_cloud.allocation[1] = 0xFFFFFFF5u;  // bits 1 and 3 free
  ZtVector p{1, 2, 3};
  particles_spawn(owner_, &p, 1, kParticleBurst, 5);
  EXPECT_EQ(owner_[1], 0x2u);
  // Word 1, bit 1 is particle 32 + 1 = 33.
  EXPECT_EQ(vertex(33)->position.y, 2.0f);
  EXPECT_EQ(particle_cloud.colour[33], 5);
  for (int32_t w = 2; w < 8; ++w) particle_cloud.allocation[w] = 0xFFFFFFFFu;
  uint32_t other[8] = {};
  // A request for more than is free is cut short without an error, so a caller can't count on
  // getting the number it asked for.
  particles_spawn(other, &p, 3, kParticleBurst, 5);  // only bit 3 is left
  EXPECT_EQ(other[1], 0x8u);
  EXPECT_EQ(particle_cloud.allocation[1], 0xFFFFFFFFu);
}

TEST_F(ParticleTest, KindsSetVelocityAndLife) {
  ZtVector p{10, 10, 10};
  particles_spawn(owner_, &p, 1, kParticleBurst, 1);
  // The first spawn holds bit 0, so this one gets particle 1.
  particles_spawn(owner_, &p, 1, kParticleRising, 1);
  EXPECT_GE(particle_cloud.life[0], 6.0f);
  EXPECT_LT(particle_cloud.life[0], 9.0f);
  EXPECT_LE(std::abs(particle_cloud.velocity[0].x), 0.01f);
  EXPECT_EQ(particle_cloud.velocity[1].x, 0.0f);
  EXPECT_GE(particle_cloud.velocity[1].y, 0.01f);
  EXPECT_LT(particle_cloud.velocity[1].y, 0.015f);
  EXPECT_GE(particle_cloud.life[1], 1.0f);
  EXPECT_LT(particle_cloud.life[1], 3.0f);
  // These two kinds leave the caller's point alone, unlike the still kind.
  EXPECT_EQ(p.x, 10.0f);
}

TEST_F(ParticleTest, StillKindJittersTheCallersPointOncePerParticle) {
  ZtVector p{10, 10, 10};
  particles_spawn(owner_, &p, 5, kParticleStill, 1);
  EXPECT_EQ(owner_[0], 0x1Fu);
  // Each particle sits where the point was moved to for it.
  EXPECT_EQ(vertex(4)->position.x, p.x);
  // Only the last particle can be compared with p, which has moved on since the earlier ones were
  // placed.
  EXPECT_EQ(vertex(4)->position.z, p.z);
  EXPECT_NE(vertex(0)->position.x, vertex(4)->position.x);
  // The bound covers the sum of all five moves, because each starts from where the previous one
  // left the point.
  EXPECT_LE(std::abs(p.x - 10.0f), 0.05f);
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(particle_cloud.velocity[k].y, 0.0f);
    EXPECT_GE(particle_cloud.life[k], 9.0f);
  }
}

TEST_F(ParticleTest, LifeExactlyZeroStaysAFrameAndFades) {
  ZtVector p{0, 0, 0};
  particles_spawn(owner_, &p, 2, kParticleBurst, 9);
  particle_cloud.life[0] = 1.0f;  // 0 after the update: stays
  particle_cloud.life[1] = 0.5f;  // below 0: released
  particle_cloud.velocity[0] = {0.5f, 0.0f, 0.0f};
  game_clock.dt = 1.0f;
  // At dt 1 the second argument is added whole to the y velocity, 0 - 0.25, and x moves by 0.5 x
  // 1.
  particles_update_fading(owner_, -0.25f);
  EXPECT_EQ(owner_[0], 0x1u);
  EXPECT_EQ(particle_cloud.allocation[0], 0x1u);
  EXPECT_EQ(particle_cloud.colour[0], standard_colours.dark_grey);
  EXPECT_EQ(vertex(0)->position.x, 0.5f);
  EXPECT_EQ(particle_cloud.velocity[0].y, -0.25f);
  // Life goes from 0 to -1, so the particle is now released from both masks.
  particles_update(owner_, 0.0f);
  EXPECT_EQ(owner_[0], 0u);
  EXPECT_EQ(particle_cloud.allocation[0], 0u);
}

TEST_F(ParticleTest, FadingColoursBelow7And5) {
  ZtVector p{0, 0, 0};
  particles_spawn(owner_, &p, 3, kParticleBurst, 9);
  particle_cloud.life[0] = 8.5f;  // 7.5: unchanged
  // The limits are compared after ageing: 7.5 is still above 7 before the update, yet this
  // particle turns orange.
  particle_cloud.life[1] = 7.5f;  // 6.5: orange
  particle_cloud.life[2] = 5.5f;  // 4.5: dark grey
  // Set after the spawn on purpose: the update reads the standard colours when it runs, and
  // distinct values tell the three outcomes apart.
  standard_colours.orange = 40;
  standard_colours.dark_grey = 41;
  particles_update_fading(owner_, 0.0f);
  EXPECT_EQ(particle_cloud.colour[0], 9);
  EXPECT_EQ(particle_cloud.colour[1], 40);
  EXPECT_EQ(particle_cloud.colour[2], 41);
}

TEST_F(ParticleTest, FreeAllReleasesOnlyTheOwnersParticles) {
  ZtVector p{0, 0, 0};
  uint32_t other[8] = {};
  particles_spawn(owner_, &p, 2, kParticleBurst, 1);
  particles_spawn(other, &p, 1, kParticleBurst, 1);
  particles_free_all(owner_);
  EXPECT_EQ(owner_[0], 0u);
  // The owner held bits 0 and 1; bit 2 belongs to the other mask and must survive.
  EXPECT_EQ(particle_cloud.allocation[0], 0x4u);
}

// Blocks by depth: s = depth x 3.75; s > 2 one pixel, s <= 1 the 3 x 3 block
// round the point, else the 2 x 2 block from it.
struct BlockRow {
  float depth;
  // Top left pixel and side length of the square expected for a point at pixel (7, 7).
  int32_t x0, y0, size;
};

// Pixel must be as wide as the bytes argument says, and the owner mask must already be the clump's
// user data, since the draw call takes no mask.
template <typename Pixel>
void check_blocks(ParticleTest* t, uint32_t* owner, int32_t bytes) {
  // Both limits are tried exactly: s = 2 already gives the 2 x 2 block and s = 1 the 3 x 3 one,
  // which starts one pixel up and left, at 6.
  const BlockRow rows[] = {{2.0f / 3.75f + 0.001f, 7, 7, 1}, {2.0f / 3.75f, 7, 7, 2}, {1.0f / 3.75f, 6, 6, 3}};
  for (const BlockRow& r : rows) {
    std::vector<Pixel> raster(16 * 16, 0);
    std::memset(owner, 0, 32);
    // Nothing was spawned, so drawing goes by the owner's bits and not by the allocation mask.
    owner[0] = 1;
    // Fits in 8 bits, so the same expected value serves both pixel sizes.
    particle_cloud.colour[0] = 0xAB;
    ZtVertex* v = ZtClumpGetVertexPtr(particle_cloud.clump, 1);
    v->screenX = 7 << 16;
    v->screenY = 7 << 16;
    v->cameraPosition.z = r.depth;
    v->flags = 0;
    particles_draw_into(particle_cloud.clump, raster.data(), 16, 16, 16, bytes);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        bool in = x >= r.x0 && x < r.x0 + r.size && y >= r.y0 && y < r.y0 + r.size;
        EXPECT_EQ(raster[y * 16 + x], in ? 0xAB : 0) << r.depth << " " << x << "," << y;
      }
  }
  (void)t;
}

TEST_F(ParticleTest, BlocksByDepthAt8Bits) {
  ZtClumpSetUserData(particle_cloud.clump, reinterpret_cast<ZtUserData>(owner_));
  check_blocks<uint8_t>(this, owner_, 1);
}

TEST_F(ParticleTest, BlocksByDepthAt16Bits) {
  ZtClumpSetUserData(particle_cloud.clump, reinterpret_cast<ZtUserData>(owner_));
  check_blocks<uint16_t>(this, owner_, 2);
}

TEST_F(ParticleTest, ClippedAndEdgeLinesAreNotDrawnAndBlocksStayInsideTheColumns) {
  ZtClumpSetUserData(particle_cloud.clump, reinterpret_cast<ZtUserData>(owner_));
  owner_[0] = 0xF;
  // Colours 1 to 4 name the particle that wrote each pixel.
  for (int32_t k = 0; k < 4; ++k) particle_cloud.colour[k] = 1 + k;
  project(0, 5, 1, 0.1f);   // line 1: within two lines of the top
  project(1, 5, 14, 0.1f);  // line 14 of 16: within two of the bottom
  // Depth 0.1 gives s = 0.375. Centred on column 0 the block would span -1 to 1, so it is shifted
  // right to 0 to 2.
  project(2, 0, 8, 0.1f);   // 3 x 3 at the left edge
  // Depth 0.4 gives s = 1.5. Columns 15 to 16 would run into the next line, so the block moves
  // left to 14 to 15.
  project(3, 15, 4, 0.4f);  // 2 x 2 at the right edge
  // The 16 extra bytes are a guard line that shows writes past the end.
  std::vector<uint8_t> raster(16 * 16 + 16, 0);
  particles_draw_into(particle_cloud.clump, raster.data(), 16, 16, 16, 1);
  int32_t ones = 0, twos = 0;
  for (uint8_t p : raster) {
    ones += p == 1;
    twos += p == 2;
  }
  EXPECT_EQ(ones + twos, 0);
  // Left edge: columns 0..2 of lines 7..9; right edge: columns 14..15 of lines 4..5.
  for (int32_t y = 7; y <= 9; ++y)
    for (int32_t x = 0; x <= 2; ++x) EXPECT_EQ(raster[y * 16 + x], 3) << x << "," << y;
  for (int32_t y = 4; y <= 5; ++y)
    for (int32_t x = 14; x <= 15; ++x) EXPECT_EQ(raster[y * 16 + x], 4) << x << "," << y;
  EXPECT_EQ(raster[6 * 16 + 0], 0);
  EXPECT_EQ(raster[16 * 16], 0);  // nothing past the raster
  vertex(2)->flags = 0x1;  // clipped
  std::fill(raster.begin(), raster.end(), 0);
  particles_draw_into(particle_cloud.clump, raster.data(), 16, 16, 16, 1);
  EXPECT_EQ(raster[8 * 16 + 1], 0);
}

}  // namespace
