/*
 * Checks how an object's state is packed into a network block, checked, and unpacked into another
 * object, and how remote players are smoothed from received frames. A block opens with a 4-byte
 * presence word that says which parts follow; the expected lengths and offsets are built from
 * that. net_object_state_pack writes from a GameObject and its matrix, while hand-made blocks from
 * net_state_block_bytes feed net_object_state_unpack with values the packer would not send. The
 * object under test is a fixture member, but cells, pools and session are global, so tests that
 * link or borrow these must undo it before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/net/net_state.h"
#include "game/objects/player.h"
#include "tests/support/fixture.h"
#include "tools/writers/net_writer.h"
#include "zt/core/matrix.h"

namespace {

// Gives each test a zeroed object at the origin with an unrotated matrix. The axes must be set: a
// block whose forward row is all zero is refused.
struct StateBlock : ZtTest {
  void SetUp() override {
    ZtTest::SetUp();
    std::memset(&matrix, 0, sizeof matrix);
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    object.frame = &matrix;
    // The record has a pool's type but lies outside the pool, so it is not linked into a cell when
    // a frame is unpacked. The relinking test sets the type to 0 to get round this.
    object.type = kTypeWorker;
    matrix.at[2] = 1.0f;
    matrix.up[1] = 1.0f;
    matrix.right[0] = 1.0f;
  }
  GameObject object;
  ZtMatrix matrix;
  uint8_t buffer[128] = {};
};

// Packs into a throwaway buffer and returns the bytes written. The longest block here is 58 bytes,
// well inside the 128.
int32_t packed_length(GameObject* o, uint32_t flags) {
  uint8_t b[128];
  int32_t off = 0;
  net_object_state_pack(o, b, &off, flags);
  return off;
}

TEST_F(StateBlock, LengthsFollowThePresenceWord) {
  EXPECT_EQ(packed_length(&object, 0), 4);
  // 4 for the presence word, 4 for speed, 4 for turn rate, 1 for the attacker and 32 for the
  // frame: position 12, forward 12 and two components of up 8.
  EXPECT_EQ(packed_length(&object, 1), 45) << "speed, turn rate, no attacker (one byte), frame";
  object.attacker = obj_from_index(kTypeWorker, 3);
  ASSERT_NE(object.attacker, nullptr);
  // An attacker is sent as an index and a type, one byte more than none, so the pool record needs
  // its type before packing.
  object.attacker->type = kTypeWorker;
  EXPECT_EQ(packed_length(&object, 1), 46);
  EXPECT_EQ(packed_length(&object, 0x21), 58) << "the bare position is independent of bit 0";
  EXPECT_EQ(packed_length(&object, 0x20), 16);
}

TEST_F(StateBlock, FlagsZeroChangeNothing) {
  uint8_t b[8] = {0, 0, 0, 0};
  object.speed = 3.0f;
  int32_t off = 0;
  // The limit of 4 bytes is exactly the presence word: a block with no parts is valid, moves the
  // offset past that word and leaves the object alone.
  ASSERT_EQ(net_object_state_unpack(&object, b, &off, 4), 1);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(object.speed, 3.0f);
}

struct UpCase {
  float forward[3];
  int32_t dropped;  // axis of up not sent
};

// Up is at right angles to forward, so the component left out follows from the other two: minus
// their products with forward, divided by forward on that axis. Leaving out the axis where forward
// is largest keeps the divisor away from zero. For forward (0.9, 0.1, 0.2), up is (0.09, -0.51,
// -0.15), and (0.051 + 0.03) / 0.9 gives back 0.09.
TEST_F(StateBlock, TheUpComponentOnTheForwardsLargestAxisIsRebuilt) {
  // The second case is a tie between x and y, which goes to y; the last shows that size is
  // compared without the sign.
  const UpCase cases[] = {{{0, 0, 1}, 2}, {{0.6f, 0.6f, 0.1f}, 1}, {{0.9f, 0.1f, 0.2f}, 0}, {{0.1f, -0.9f, 0.2f}, 1}};
  for (const UpCase& c : cases) {
    std::memcpy(matrix.at, c.forward, sizeof c.forward);
    // An up row orthogonal to forward: up = normalised (a x forward) for a fixed a.
    float a[3] = {0.3f, 0.2f, -0.5f};
    float up[3] = {a[1] * c.forward[2] - a[2] * c.forward[1], a[2] * c.forward[0] - a[0] * c.forward[2],
                   a[0] * c.forward[1] - a[1] * c.forward[0]};
    std::memcpy(matrix.up, up, sizeof up);
    uint8_t b[64];
    int32_t off = 0;
    net_object_state_pack(&object, b, &off, kStateFrame);
    ASSERT_EQ(off, 36);
    // The two sent components are the ones other than `dropped`, ascending.
    int32_t k0 = c.dropped == 0 ? 1 : 0, k1 = c.dropped == 2 ? 1 : 2;
    // The presence word, position and forward take 4 + 12 + 12 bytes, so the two components of up
    // start at 28.
    float sent0, sent1;
    std::memcpy(&sent0, b + 28, 4);
    std::memcpy(&sent1, b + 32, 4);
    EXPECT_EQ(sent0, up[k0]);
    EXPECT_EQ(sent1, up[k1]);
    GameObject other{};
    ZtMatrix m{};
    other.frame = &m;
    off = 0;
    ASSERT_EQ(net_object_state_unpack(&other, b, &off), 1);
    EXPECT_NEAR(m.up[c.dropped], up[c.dropped], 1e-5f);
    // right = up x forward, scaled by 1 / |forward| when forward is not a unit row.
    float ff = c.forward[0] * c.forward[0] + c.forward[1] * c.forward[1] + c.forward[2] * c.forward[2];
    // Forward (0.6, 0.6, 0.1) has a squared length of 0.73, so right is scaled by about 1.17; (0,
    // 0, 1) is a unit row and is not scaled.
    float scale = std::fabs(1.0f - ff) >= 0.001f ? 1.0f / std::sqrt(ff) : 1.0f;
    EXPECT_NEAR(m.right[0], (up[1] * c.forward[2] - up[2] * c.forward[1]) * scale, 1e-4f);
  }
}

// The world repeats every 64 units in x and z, so 64.5 is sent as 0.5 and -1 as 63. Height does
// not repeat, and 80 goes out unchanged.
TEST_F(StateBlock, PositionsWrapWhenSent) {
  matrix.pos[0] = 64.5f;
  matrix.pos[2] = -1.0f;
  matrix.pos[1] = 80.0f;
  uint8_t b[64];
  int32_t off = 0;
  net_object_state_pack(&object, b, &off, kStatePosition);
  float x, y, z;
  std::memcpy(&x, b + 4, 4);
  std::memcpy(&y, b + 8, 4);
  std::memcpy(&z, b + 12, 4);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 80.0f);
  EXPECT_EQ(z, 63.0f);
}

TEST_F(StateBlock, AnAttackerOf255ClearsTheLink) {
  // Starts with a link in place, so that clearing it can be seen.
  object.attacker = obj_from_index(kTypeWorker, 1);
  NetStateBlock s;
  s.flags = kStateAttacker;
  std::vector<uint8_t> b = net_state_block_bytes(s);
  int32_t off = 0;
  ASSERT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 1);
  EXPECT_EQ(object.attacker, nullptr);
  s.attacker_index = 4;
  s.attacker_type = 1;  // workers
  b = net_state_block_bytes(s);
  off = 0;
  ASSERT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 1);
  EXPECT_EQ(object.attacker, obj_from_index(kTypeWorker, 4));
}

// A refused block returns 0, leaves the offset at 0 and writes no field, so the whole block has to
// be checked before any of it is applied. net_object_state_check gives -1 for the same bytes.
TEST_F(StateBlock, BadBlocksChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<NetStateBlock> bad(6);
  bad[0].flags = kStateAttacker, bad[0].attacker_index = 2, bad[0].attacker_type = 24;
  bad[1].flags = kStateSpeed, bad[1].speed = nan;
  // A zero forward row has no axis to divide by when up is rebuilt.
  bad[2].flags = kStateFrame, bad[2].forward[0] = bad[2].forward[1] = bad[2].forward[2] = 0;
  bad[3].flags = kStateFrame, bad[3].position[1] = inf;
  bad[4].flags = kStatePosition, bad[4].position_only[2] = nan;
  // The bad value comes late in a block with every part, after the speed: applying fields as they
  // are read would already have changed the object.
  bad[5].flags = kStateAll, bad[5].up_kept[0] = -inf;
  object.speed = 2.0f;
  matrix.pos[0] = 5.0f;
  for (const NetStateBlock& s : bad) {
    std::vector<uint8_t> b = net_state_block_bytes(s);
    int32_t off = 0;
    EXPECT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(net_object_state_check(b.data(), static_cast<int32_t>(b.size())), -1);
  }
  EXPECT_EQ(object.speed, 2.0f);
  EXPECT_EQ(matrix.pos[0], 5.0f);
  // Truncated: every prefix of a full block is refused.
  NetStateBlock full;
  full.flags = 0x21;
  std::vector<uint8_t> b = net_state_block_bytes(full);
  for (size_t n = 0; n < b.size(); ++n) EXPECT_EQ(net_object_state_check(b.data(), static_cast<int32_t>(n)), -1);
  // 57 is the 45 bytes of a full block without an attacker plus 12 for the bare position.
  EXPECT_EQ(net_object_state_check(b.data(), static_cast<int32_t>(b.size())), 57);
}

// The receiver wraps as well, whatever the sender did: 70 - 64 = 6 and -2 + 64 = 62.
TEST_F(StateBlock, AReceivedPositionOutsideTheWorldIsWrapped) {
  NetStateBlock s;
  s.flags = kStateFrame;
  s.position[0] = 70.0f;
  s.position[2] = -2.0f;
  std::vector<uint8_t> b = net_state_block_bytes(s);
  int32_t off = 0;
  ASSERT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 1);
  EXPECT_EQ(matrix.pos[0], 6.0f);
  EXPECT_EQ(matrix.pos[2], 62.0f);
}

// A bare position leaves a linked record in the list it is in (its own
// update relinks it); a frame relinks it into the cell it stands in once
// the block is applied, so a bare position sent with the frame decides.
TEST_F(StateBlock, AFrameRelinksTheRecordWhereTheBlockLeavesItAndABarePositionAloneDoesNot) {
  // A record of no pool: a record of a pool's type that lies outside its
  // pool is never linked into a cell.
  object.type = 0;
  ZtMatrixTranslate(&matrix, 5.5f, 0.0f, 5.5f, kZtCombineReplace);
  obj_relink_cell(&object);
  MapCell* first = world_cell(5, 5);
  ASSERT_EQ(first->objects, &object);
  NetStateBlock s;
  s.flags = kStatePosition;
  s.position_only[0] = 9.5f;
  s.position_only[2] = 9.5f;
  std::vector<uint8_t> b = net_state_block_bytes(s);
  int32_t off = 0;
  ASSERT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 1);
  EXPECT_EQ(matrix.pos[0], 9.5f);
  EXPECT_EQ(object.cell, first);
  s.flags = kStateFrame | kStatePosition;
  s.position[0] = s.position[2] = 20.5f;
  s.position_only[0] = 30.5f;
  s.position_only[2] = 31.5f;
  b = net_state_block_bytes(s);
  off = 0;
  ASSERT_EQ(net_object_state_unpack(&object, b.data(), &off, static_cast<int32_t>(b.size())), 1);
  // world_cell takes z before x: the bare position has x 30.5 and z 31.5, which is cell (31, 30).
  // The frame's own position, in cell (20, 20), must leave no link behind.
  EXPECT_EQ(object.cell, world_cell(31, 30));
  EXPECT_EQ(world_cell(31, 30)->objects, &object);
  EXPECT_EQ(world_cell(20, 20)->objects, nullptr);
  EXPECT_EQ(first->objects, nullptr);
  // The object goes away with the fixture, while the cell lists are global and would keep pointing
  // at it.
  cell_unlink_object(object.cell, &object);
}

// Three samples straddle the seam at 64. A line fitted to the raw x values would fall by 31.8 per
// time unit and end near 21.8 after wrapping, so they must be unwrapped before the fit.
TEST_F(StateBlock, SmoothingFitsAcrossTheSeam) {
  PlayerCraft& craft = player_pool[1];
  ZtMatrix frame{}, m0{}, m1{}, m2{};
  PlayerFrames frames;
  ZtMatrix* old_frame = craft.frame;
  PlayerFrames* old_frames = craft.frames;
  craft.frame = &frame;
  craft.frames = &frames;
  frames.frames[0] = &m0, frames.frames[1] = &m1, frames.frames[2] = &m2;
  m0.pos[0] = 63.9f, m1.pos[0] = 0.1f, m2.pos[0] = 0.3f;
  m0.pos[2] = m1.pos[2] = m2.pos[2] = 10.0f;
  frames.times[0] = 1.0f, frames.times[1] = 2.0f, frames.times[2] = 3.0f;
  frames.count = 3;
  // Player 1 has to count as a connected remote player: two players, the local one in slot 0, and
  // both bits set in the mask.
  session.player_count = 2;
  session.local_player = 0;
  net_connected_mask = 3;
  level_start_time = 0.0f;
  game_clock.clock = 4.0;
  net_remote_players_sync(0);
  // The samples lie on x = 63.7 + 0.2 t once unwrapped: at t = 4, 64.5 -> 0.5.
  EXPECT_NEAR(frame.pos[0], 0.5f, 1e-3f);
  EXPECT_NEAR(frame.pos[2], 10.0f, 1e-4f);
  // Fewer than two samples: left alone.
  frame.pos[0] = 9.0f;
  // 9 is a value the samples could not produce, so it shows whether the position was written.
  frames.count = 1;
  net_remote_players_sync(0);
  EXPECT_EQ(frame.pos[0], 9.0f);
  // The craft belongs to the global pool but its frames are locals here, so it is taken out of its
  // cell and given its old pointers back before they go out of scope.
  if (craft.cell) cell_unlink_object(craft.cell, &craft);
  craft.frame = old_frame;
  craft.frames = old_frames;
  net_connected_mask = 0;
  session.player_count = 1;
  game_clock.clock = 0.0;
}

}  // namespace
