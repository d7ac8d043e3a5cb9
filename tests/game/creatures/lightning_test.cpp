// Lightning: the bolt model, its 31 lines, the strike, the reshaping (the
// expected shapes come from a plain reference of the reshaping rule drawing
// the same random numbers), message 9 and the saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/lightning.h"
#include "game/net/net.h"
#include "game/net/net_state.h"
#include "game/objects/type_frame.h"
#include "tests/support/message_world.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"
#include "zt/core/vertex.h"

namespace {

// Strikes with the first record of the lightning pool and checks the shared bolt model, its
// drawing, its reshaping, its network messages and its saved form. The fixture loads the bolt and
// ends a running strike before releasing it. Reshaping is compared with a plain reference that
// must draw random numbers in the same order as the update. In the message tests one record plays
// both sides: session.host is switched between sending and receiving.
std::vector<std::pair<int32_t, int32_t>> lines;
void line_trace(int32_t from, int32_t to, int32_t) { lines.emplace_back(from, to); }

using Shape = std::vector<ZtVector>;

class LightningTest : public MessageWorldTest {
 protected:
  void SetUp() override {
    MessageWorldTest::SetUp();
    // Kept because the load and the unload in TearDown work on the same group; the word is put
    // back after the unload.
    loaded_before = geometry_loaded[1];
    lightning_geometry_load(0, 0x2, 1);
    bolt = lightning_bolt();
    l = &lightning_pool[0];
  }
  void TearDown() override {
    lightning_line_trace = nullptr;
    // A striking record points at the bolt model, so the strike ends before the geometry goes.
    if (l->state) l->handlers.set_state(l, 0);
    lightning_geometry_load(0, 0, 1);
    geometry_loaded[1] = loaded_before;
    random_reset();
    MessageWorldTest::TearDown();
  }
  Shape shape() const {
    Shape s(kBoltVertices);
    // Clump vertices are numbered from 1, the shape from 0.
    for (int32_t n = 1; n <= kBoltVertices; ++n) ZtClumpGetVertex(bolt, n, &s[n - 1]);
    return s;
  }
  // The reshaping rule, written out plainly: the expected shape after one
  // update from `before` with the record's reshape count and fork index.
  static Shape reference(const Shape& before, int32_t count, int32_t fork) {
    Shape s = before;
    int32_t n;
    float px = 0, pz = 0;
    // Picks how many vertices, counted from the foot, are redrawn: all 32 on the first update or
    // with fork 31, none with fork -1, otherwise fork + 1. Fork 5 redraws indices 0 to 5, and the
    // first step is measured from the old place of index 5.
    if (count == 0 || fork == 31) {
      n = 32;
    } else if (fork == -1) {
      return s;
    } else {
      n = fork + 1;
      px = before[n - 1].x;
      pz = before[n - 1].z;
    }
    float a = 0.6f, sx = 0, sz = 0;
    // Runs from the top down because each vertex depends on the step before it. The first vertex
    // skips the coin toss through the short circuit; an extra draw there would shift all later
    // random numbers away from the update's.
    for (int32_t i = n - 1; i >= 0; --i) {
      float dx, dz;
      if (i == 31 || i == n - 1 || rand_unit() < 0.5f) {
        // Centres the draw on the axis: with a = 0.6, a draw of 0.9 gives 0.54 - 0.3 = 0.24, which
        // is then clamped to 0.2.
        dx = rand_unit() * a - a / 2;
        dz = rand_unit() * a - a / 2;
      } else {
        // The previous step itself becomes the new position; it is not added to the previous
        // position.
        dx = sx;
        dz = sz;
      }
      float x = std::min(0.2f, std::max(-0.2f, dx)), z = std::min(0.2f, std::max(-0.2f, dz));
      sx = x - px;
      sz = z - pz;
      // Long steps narrow the spread for the vertices below: a step of 0.2 along x alone takes a
      // from 0.6 to 0.56. At zero a fresh draw lands on the axis.
      a = std::max(0.0f, a - (sx * sx + sz * sz));
      s[i] = {x, i * 6.0f / 31.0f, z};
      px = x;
      pz = z;
    }
    // The foot is pinned only after the loop, so index 0 has still used its random numbers.
    s[0] = {0, 0, 0};
    return s;
  }
  // One update against the reference, from the same random state.
  void update_matches_reference() {
    const Shape before = shape();
    random_seed(1234u + static_cast<uint32_t>(l->reshape_count));
    const Shape expected = reference(before, l->reshape_count, l->fork_index);
    // The reference has used up numbers, so the same seed is set again before the real update.
    random_seed(1234u + static_cast<uint32_t>(l->reshape_count));
    const int32_t count = l->reshape_count;
    l->handlers.update(l);
    EXPECT_EQ(l->reshape_count, count + 1);
    const Shape after = shape();
    for (int32_t i = 0; i < kBoltVertices; ++i) {
      EXPECT_FLOAT_EQ(after[i].x, expected[i].x) << "vertex " << i + 1;
      EXPECT_FLOAT_EQ(after[i].y, expected[i].y) << "vertex " << i + 1;
      EXPECT_FLOAT_EQ(after[i].z, expected[i].z) << "vertex " << i + 1;
    }
  }
  // The position is set first because entering state 1 places the bolt there.
  void strike(float x, float z) {
    l->strike_x = x;
    l->strike_z = z;
    l->handlers.set_state(l, 1);
  }
  uint32_t loaded_before = 0;
  ZtClump* bolt = nullptr;
  Lightning* l = nullptr;
};

TEST_F(LightningTest, TheBoltHas32VerticesUpASixUnitColumn) {
  ASSERT_NE(bolt, nullptr);
  ASSERT_EQ(ZtClumpGetVertexCount(bolt), kBoltVertices);
  Shape s = shape();
  for (int32_t i = 0; i < kBoltVertices; ++i) {
    // Bit 0 of the index gives the sign of x and bit 1 that of z, so the corners repeat every four
    // vertices: (+,+), (-,+), (+,-), (-,-).
    EXPECT_FLOAT_EQ(s[i].x, i & 1 ? -0.2f : 0.2f) << i;
    EXPECT_FLOAT_EQ(s[i].y, i * 6.0f / 31.0f) << i;
    EXPECT_FLOAT_EQ(s[i].z, i & 2 ? -0.2f : 0.2f) << i;
  }
  EXPECT_EQ(ZtClumpGetRenderCallback(bolt), lightning_render);
}

TEST_F(LightningTest, RenderDraws31LinesInVertexOrder) {
  lightning_line_trace = line_trace;
  lines.clear();
  lightning_render(bolt);
  zt_material_stack_trim();  // the popped slot the stack keeps for reuse
  ASSERT_EQ(lines.size(), 31u);
  // Each line joins neighbours by their 1-based numbers, from (1, 2) to (31, 32).
  for (int32_t i = 0; i < 31; ++i) EXPECT_EQ(lines[i], std::make_pair(i + 1, i + 2));
}

TEST_F(LightningTest, AStrikeStandsOnTheGroundForEightUnits) {
  // The hill is given row first, so 10 is z and 7 is x, matching the strike at x = 7, z = 10.
  hill(10, 7, 2.0f);
  strike(7.0f, 10.0f);
  EXPECT_EQ(l->state, 1);
  EXPECT_EQ(l->models->clumps[0], bolt);
  EXPECT_FLOAT_EQ(l->frame->pos[1], 2.0f);
  EXPECT_DOUBLE_EQ(l->strike_end, game_clock.clock + 8.0);
  EXPECT_GE(l->fork_index, -1);
  EXPECT_LE(l->fork_index, 31);
  EXPECT_NE(l->cell, nullptr);
  game_clock.clock += 7.5;
  l->handlers.update(l);
  EXPECT_EQ(l->state, 1);
  // This brings the clock to exactly 8 units after the start: the end time itself already ends the
  // strike.
  game_clock.clock += 0.5;
  l->handlers.update(l);
  EXPECT_EQ(l->state, 0);
  EXPECT_EQ(l->cell, nullptr);
}

TEST_F(LightningTest, TheFirstFrameShapesTheWholeBolt) {
  strike(5.0f, 5.0f);
  update_matches_reference();
  Shape s = shape();
  EXPECT_EQ(s[0].x, 0.0f);
  EXPECT_EQ(s[0].y, 0.0f);
  EXPECT_EQ(s[0].z, 0.0f);
  for (const ZtVector& v : s) {
    EXPECT_LE(std::abs(v.x), 0.2f);
    EXPECT_LE(std::abs(v.z), 0.2f);
  }
  EXPECT_FLOAT_EQ(s[31].y, 6.0f);
}

TEST_F(LightningTest, LaterFramesReshapeUpToTheFork) {
  for (int32_t fork : {-1, 31, 5, 0}) {
    SCOPED_TRACE(fork);
    strike(5.0f, 5.0f);
    l->handlers.update(l);  // the first frame: all of it
    // Overwrites the fork the strike chose, after the first update, which reshapes the whole bolt
    // whatever the fork is.
    l->fork_index = fork;
    const Shape first = shape();
    update_matches_reference();
    const Shape second = shape();
    // Vertex numbers above fork + 1 keep their first shape.
    int32_t kept_from = fork == 31 ? 32 : fork + 1;
    // With fork -1 this covers all vertices, with 5 those from index 6 up, and with 31 none.
    for (int32_t i = kept_from; i < kBoltVertices; ++i) {
      EXPECT_EQ(second[i].x, first[i].x) << i;
      EXPECT_EQ(second[i].z, first[i].z) << i;
    }
    l->handlers.set_state(l, 0);
  }
}

TEST_F(LightningTest, MessageNineHasFourByteFieldsAndAClientWaitsForTheHostsEnd) {
  session.net_game = 1;
  session.host = 1;
  l->strike_x = 3.0f;
  l->strike_z = 4.0f;
  l->strike_end = 9.0f;
  l->fork_index = 7;
  lightning_net_send(l, 0, 0, 0, 0, 0x1);
  ASSERT_EQ(sent.size(), 1u);
  // Six header bytes and 28 bytes of body, 34 in all; the receiver is handed the body from byte 6
  // on.
  EXPECT_EQ(sent[0].size(), 6u + 4u + 4u + 4u + 8u + 4u + 4u);
  EXPECT_EQ(sent[0][3], kNetLightning);
  sent.clear();
  strike(3.0f, 4.0f);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> on = sent[0];
  EXPECT_EQ(on[5], 1) << "kind 1";
  // The host's strike ends; the client's copy waits for the host.
  session.host = 0;
  // Written directly, not through set_state, so the record can pose as an idle client without
  // running the end of a strike.
  l->state = 0;
  sent.clear();
  lightning_net_recv(on.data() + 6, 1, 0);
  EXPECT_EQ(l->state, 1);
  // Well past the strike's 8 units, so a host would have ended it by now.
  game_clock.clock += 20.0;
  l->handlers.update(l);
  EXPECT_EQ(l->state, 1) << "a client does not end the strike itself";
  session.host = 1;
  // The record is still in state 1 here, so it must be the received message that turns it off.
  lightning_net_send(l, 1, 0, 0, kStateAll, 0xFFFFFFFCu);
  std::vector<uint8_t> off = sent.back();
  sent.clear();
  session.host = 0;
  lightning_net_recv(off.data() + 6, 1, 0);
  EXPECT_EQ(l->state, 0);
  EXPECT_TRUE(sent.empty());
  // A fork index outside -1..31 drops the message.
  session.host = 1;
  // One past the last valid index; the sender passes it on, and the check is made on receipt.
  l->fork_index = 32;
  lightning_net_send(l, 0, 0, 0, 0, 0x10);
  std::vector<uint8_t> bad = sent.back();
  session.host = 0;
  // A valid value unlike the one sent shows that the dropped message left the field alone.
  l->fork_index = 3;
  int32_t dropped = net_bad_messages;
  lightning_net_recv(bad.data() + 6, 0, 0);
  EXPECT_EQ(net_bad_messages, dropped + 1);
  EXPECT_EQ(l->fork_index, 3);
}

// Only kind 1 acts on a client: messages of kinds 0, 2 and 3 from a striking
// bolt, with every field, are read and checked and change nothing.
TEST_F(LightningTest, AClientActsOnlyOnKindOne) {
  session.net_game = 1;
  session.host = 1;
  strike(3.0f, 4.0f);
  for (int32_t kind : {0, 2, 3}) {
    // The pass before left the session as a client, so the host role is taken again before
    // sending.
    session.host = 1;
    sent.clear();
    lightning_net_send(l, kind, 0, 0, 0, 0x1);
    ASSERT_EQ(sent.size(), 1u) << kind;
    const std::vector<uint8_t> message = sent[0];
    session.host = 0;
    l->state = 0;
    l->strike_x = 1.0f;
    l->strike_z = 1.0f;
    const int32_t dropped = net_bad_messages;
    lightning_net_recv(message.data() + 6, kind, 0);
    EXPECT_EQ(net_bad_messages, dropped) << kind << ": a good message";
    EXPECT_EQ(l->state, 0) << kind;
    EXPECT_EQ(l->strike_x, 1.0f) << kind;
    EXPECT_EQ(l->strike_z, 1.0f) << kind;
  }
}

TEST_F(LightningTest, SavedRecordRestoresTheBoltAndBoundsTheFork) {
  strike(6.0f, 6.0f);
  std::vector<uint8_t> bytes = saved_record_bytes(lightning_serialize, l);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kObjectLinksBlockSize + 24));
  // Cleared so that only reading the record can bring the model back.
  l->models = nullptr;
  const int32_t outside = 40;
  // The fork index sits 16 bytes into the 24 that follow the links block. Unlike a message, a
  // record with a bad fork is still accepted: 40 becomes -1, which leaves the shape unchanged
  // after the first update.
  std::memcpy(bytes.data() + kObjectLinksBlockSize + 16, &outside, 4);
  saved_record_read(lightning_serialize, l, bytes);
  EXPECT_EQ(l->state, 1);
  ASSERT_NE(l->models, nullptr);
  EXPECT_EQ(l->models->clumps[0], bolt);
  EXPECT_EQ(l->fork_index, -1);
}

}  // namespace
