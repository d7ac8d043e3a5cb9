// The generated model sets of workers, soldiers and the factory ship: each
// of the 14 sections holds its model with the kind's vertex count, the
// animation of the kind's size, the samples in load order, polygons in both
// debris tag ranges and the polygon a far model takes its texture from.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/fixture.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/stream.h"
#include "zt/core/vertex.h"

namespace {

struct Chunk {
  uint32_t tag;
  std::vector<uint8_t> bytes;  // the whole chunk, header included
};

// Reads a big-endian word byte by byte, so the result does not depend on the host's byte order or
// on alignment.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Each chunk is a 4-byte tag, a 4-byte length and that many bytes; the length leaves out the
// 8-byte header, so a length of 4 moves on by 12. A chunk that runs past the end stops the walk
// and is dropped with whatever follows it.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& payload) {
  std::vector<Chunk> out;
  for (size_t at = 0; at + 8 <= payload.size();) {
    uint32_t length = be32(&payload[at + 4]);
    if (at + 8 + length > payload.size()) break;
    out.push_back({be32(&payload[at]), {payload.begin() + at, payload.begin() + at + 8 + length}});
    at += 8 + length;
  }
  return out;
}

// The tag word is read off first, since ZtChunkRead is told the chunk type by its argument. The
// stream reads straight from the chunk's bytes, which must stay alive until it is closed. The
// caller destroys the clump; it is null if the read stored none.
ZtClump* clump_of(const Chunk& c) {
  ZtMemoryBlock block{const_cast<uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ZtStreamReadInt(s);
  ZtClump* clump = nullptr;
  ZtChunkRead(s, kZtChunkClump, &clump, 0);
  ZtStreamClose(s, nullptr);
  return clump;
}

// Polygon numbers start at 1, and both ends of the range count as inside.
bool has_tag_in(ZtClump* clump, int32_t lo, int32_t hi) {
  for (int32_t n = 1; n <= ZtClumpGetPolygonCount(clump); ++n) {
    int32_t t = ZtPolygonGetTag(ZtClumpGetPolygon(clump, n));
    if (t >= lo && t <= hi) return true;
  }
  return false;
}

// What one section must contain; a sound of -1 means no sample in that place.
struct SetWant {
  int32_t section;
  int32_t vertices, frames;  // 0 frames: no animation (vertices then any)
  int32_t sounds[2];
  int32_t far_tag;  // -1: no far model
};

constexpr uint32_t kAnimation = kZtChunkGameBase + 33;
// A sample's tag is this base plus its id, so sample 21 has the tag kZtChunkGameBase + 321.
constexpr uint32_t kSound = kZtChunkGameBase + 300;

const SetWant kWants[] = {
    {0, 61, 17, {21, 11}, 0},     {1, 151, 4, {129, 53}, 200}, {2, 78, 10, {21, 11}, 0},
    {3, 58, 4, {129, 53}, -1},    {4, 101, 12, {21, 11}, -1},  {5, 80, 19, {21, 11}, -1},
    {38, 51, 16, {39, 4}, 200},   {39, 151, 4, {129, 54}, 200}, {40, 78, 10, {39, 4}, 200},
    {41, 42, 4, {129, 54}, -1},   {42, 101, 12, {39, 4}, -1},  {43, 80, 19, {39, 4}, -1},
    {44, 0, 0, {-1, -1}, -1},     {46, 0, 0, {-1, -1}, -1},
};

class GeometryFlyersTest : public ZtTest {
 protected:
  // The material and matrix stacks are trimmed before the base teardown, so that what they hold is
  // released when the fixture checks its pools.
  void TearDown() override {
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    ZtTest::TearDown();
  }
};

TEST_F(GeometryFlyersTest, EverySectionHoldsItsKindsModelAnimationAndSamples) {
  for (const SetWant& want : kWants) {
    SCOPED_TRACE(want.section);
    std::vector<Chunk> chunks = chunks_of(geometry_section_payload(want.section));
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks[0].tag, kZtChunkClump);
    ZtClump* clump = clump_of(chunks[0]);
    ASSERT_NE(clump, nullptr);
    // Sections 44 and 46 have 0 frames, so their vertex count is not checked.
    if (want.frames > 0) EXPECT_EQ(ZtClumpGetVertexCount(clump), want.vertices);
    // Both debris tag ranges, and for the ship the third.
    EXPECT_TRUE(has_tag_in(clump, 100, 199));
    EXPECT_TRUE(has_tag_in(clump, 200, 299));
    if (want.section == 46) EXPECT_TRUE(has_tag_in(clump, 300, 399));
    if (want.far_tag >= 0) EXPECT_NE(ZtClumpFindPolygonByTag(clump, want.far_tag), nullptr);
    ZtClumpDestroy(clump);
    std::vector<uint32_t> rest;
    // Starts at 1 because chunk 0 is the clump checked above. Comparing the whole tag list makes a
    // missing, extra or reordered chunk fail.
    for (size_t k = 1; k < chunks.size(); ++k) rest.push_back(chunks[k].tag);
    std::vector<uint32_t> expected;
    if (want.frames > 0) expected.push_back(kAnimation);
    for (int32_t id : want.sounds)
      if (id >= 0) expected.push_back(kSound + static_cast<uint32_t>(id));
    EXPECT_EQ(rest, expected);
    if (want.frames > 0) {
      // After the 8-byte header come the frame count and the vertex count, then 12 bytes per
      // vertex per frame. Section 0 has 17 frames of 61 vertices: 16 + 12 x 1037 = 12460 bytes.
      const std::vector<uint8_t>& a = chunks[1].bytes;
      ASSERT_GE(a.size(), 16u);
      EXPECT_EQ(be32(&a[8]), static_cast<uint32_t>(want.frames));
      EXPECT_EQ(be32(&a[12]), static_cast<uint32_t>(want.vertices));
      EXPECT_EQ(a.size(), 16u + 12u * static_cast<size_t>(want.frames * want.vertices));
    }
  }
}

}  // namespace
