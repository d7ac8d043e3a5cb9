// The city walk over small road graphs: the node sequence, the last leg,
// arrival, the wrap seam, goal changes, unreachable nodes, the saved record
// and the message block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/spider.h"
#include "game/objects/type_frame.h"
#include "tests/game/creatures/walker_cities.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

// Drives a walk held in the fixture with one spider record as the body: a test builds a road graph
// in a global city slot, marks the grid cells that belong to it, places the creature and starts
// the walk towards a goal. From there each advance, made while the creature stands on the
// waypoint, picks the next node, and a null city in the walk means it has ended. The last tests
// leave the movement aside and push walks through the saved record and the message block,
// comparing bytes. Cities, cell flags and session flags are globals, so the teardown puts them
// back.
class CityWalkTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    // Walks are not touched by the reset: none is left from another test.
    for (auto& record : spider_pool) record.walk = CityWalk{};
    o = &spider_pool[0];
  }
  void TearDown() override {
    // The client test leaves these set; a later test would otherwise run as a network game.
    session.net_game = 0;
    session.host = 0;
    for (City& c : level_cities) c = City{};
    for (int32_t r = 0; r < 64; ++r)
      for (int32_t c = 0; c < 64; ++c) world_cell(r, c)->flags &= ~kCellCityMask;
    WorldTest::TearDown();
  }
  // Moving the frame alone is not enough: the city number is looked up on the creature's cell, so
  // the cell link must follow the new position.
  void at(float x, float z) {
    ZtMatrixTranslate(o->frame, x, 0.0f, z, kZtCombineReplace);
    obj_relink_cell(o);
  }
  // Walks leg by leg, standing the creature on each waypoint; the nodes
  // walked to, in order.
  std::vector<int32_t> walk_all(City* city, const ZtVector& goal) {
    std::vector<int32_t> nodes;
    if (!city_walk_start(o, &walk, &goal)) return nodes;
    // The cap of 40 legs keeps a route that circles from hanging the test; it then shows up as a
    // wrong node list.
    for (int32_t i = 0; i < 40 && walk.city; ++i) {
      nodes.push_back(static_cast<int32_t>(walk.node - city->nodes));
      at(walk.waypoint.x, walk.waypoint.z);
      // The advance that ends the walk returns 1 as well, so the end shows only in the null city.
      EXPECT_EQ(city_walk_advance(o, &walk, &goal), 1);
    }
    return nodes;
  }
  GameObject* o = nullptr;
  CityWalk walk{};
};

TEST_F(CityWalkTest, ChainNodeSequenceAndTheGoalNodeAtTheEnd) {
  City* city = walker_city(0, {{10, 10}, {12, 10}, {14, 10}, {16, 10}}, {{0, 1}, {1, 2}, {2, 3}});
  walker_city_cells(0, 9, 11, 9, 17);
  // Nearest to node 0, and the walk goes to that node first, so 0 opens the expected sequence.
  at(9.9f, 10.2f);
  // The goal lies beyond node 3 along the last leg: the leg ends at node 3.
  EXPECT_EQ(walk_all(city, {17.0f, 0.0f, 10.0f}), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(walk.city, nullptr);
}

TEST_F(CityWalkTest, LastLegEndsAtTheFootOfThePerpendicular) {
  City* city = walker_city(0, {{10, 10}, {12, 10}, {14, 10}, {16, 10}}, {{0, 1}, {1, 2}, {2, 3}});
  walker_city_cells(0, 9, 11, 9, 17);
  at(12.0f, 10.0f);
  ZtVector goal{15.2f, 0.0f, 10.5f};  // nearest node 3; abeam of (15.2, 10) on the leg 2-3
  ASSERT_EQ(city_walk_start(o, &walk, &goal), 1);
  EXPECT_EQ(walk.node, &city->nodes[1]);
  EXPECT_EQ(walk.goal_node, &city->nodes[3]);
  at(12.0f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  at(14.0f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  EXPECT_EQ(walk.node, &city->nodes[3]);
  // The leg from node 2 to node 3 runs along x from 14 to 16 at z 10, so the goal (15.2, 10.5)
  // projects to (15.2, 10) and the waypoint stops 0.8 short of the node.
  EXPECT_NEAR(walk.waypoint.x, 15.2f, 1e-5f);
  EXPECT_NEAR(walk.waypoint.z, 10.0f, 1e-5f);
  // The leg vector is shortened along with the waypoint: 15.2 - 14 = 1.2, not the full 2.
  EXPECT_NEAR(walk.leg.x, 1.2f, 1e-5f);
  // Reaching the foot ends the walk: the creature then heads for the goal.
  at(15.2f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  EXPECT_EQ(walk.city, nullptr);
}

TEST_F(CityWalkTest, SquareWithADiagonalTakesTheDiagonal) {
  // The fifth link joins nodes 0 and 2 directly, about 2.83 long against 4 round either corner.
  City* city = walker_city(0, {{10, 10}, {12, 10}, {12, 12}, {10, 12}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}});
  walker_city_cells(0, 9, 13, 9, 13);
  at(9.8f, 9.8f);
  EXPECT_EQ(walk_all(city, {12.3f, 0.0f, 12.3f}), (std::vector<int32_t>{0, 2}));
  // Node 1 to node 3: two links either way round.
  at(12.1f, 9.9f);
  std::vector<int32_t> route = walk_all(city, {9.9f, 0.0f, 12.1f});
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route[0], 1);
  // Both ways round are 4 long, so the test accepts either middle node and does not fix how a tie
  // is broken.
  EXPECT_TRUE(route[1] == 0 || route[1] == 2);
  EXPECT_EQ(route[2], 3);
}

TEST_F(CityWalkTest, NoWalkWhenTheNearestNodesAgreeOrOutsideACity) {
  walker_city(0, {{10, 10}, {12, 10}}, {{0, 1}});
  walker_city_cells(0, 9, 11, 9, 13);
  at(10.2f, 10.0f);
  // About 0.72 from node 0 and 1.46 from node 1, so goal and creature share node 0 and there is no
  // leg to walk.
  ZtVector goal{10.6f, 0.0f, 10.4f};
  EXPECT_EQ(city_walk_start(o, &walk, &goal), 0);
  EXPECT_EQ(walk.city, nullptr);
  at(30.5f, 30.5f);  // no city number on the cell
  ZtVector far{12.0f, 0.0f, 10.0f};
  EXPECT_EQ(city_walk_start(o, &walk, &far), 0);
}

// Only the waypoint and the leg are filled in. Arrival means being level with or past the waypoint
// along the leg, whatever the sideways offset, or being very close to it.
TEST_F(CityWalkTest, ArrivalExactlyLevelWithTheWaypoint) {
  walk.waypoint = {12.0f, 0.0f, 10.0f};
  walk.leg = {2.0f, 0.0f, 0.0f};
  // With the leg along +x, x = 12 arrives even 0.5 to the side, while 11.99 at that offset is
  // still short. On the line itself 11.96 is close enough at 0.04, but 11.9 is not at 0.1.
  struct Row {
    float x, z;
    int32_t arrived;
  } rows[] = {{12.0f, 10.5f, 1}, {11.99f, 10.5f, 0}, {12.01f, 9.0f, 1}, {11.96f, 10.0f, 1}, {11.9f, 10.0f, 0}};
  for (const Row& r : rows) {
    at(r.x, r.z);
    EXPECT_EQ(city_walk_arrived(o, &walk), r.arrived) << r.x << " " << r.z;
  }
}

TEST_F(CityWalkTest, WalksAcrossTheWrapSeam) {
  City* city = walker_city(0, {{62, 10}, {63.5f, 10}, {1, 10}, {2.5f, 10}}, {{0, 1}, {1, 2}, {2, 3}});
  walker_city_cells(0, 9, 11, 60, 67);
  at(61.8f, 10.0f);
  ZtVector goal{2.6f, 0.0f, 10.0f};
  ASSERT_EQ(city_walk_start(o, &walk, &goal), 1);
  at(62.0f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  at(63.5f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  EXPECT_EQ(walk.node, &city->nodes[2]);
  // A plain difference gives 1 - 63.5 = -62.5; adding the world width of 64 gives 1.5.
  EXPECT_NEAR(walk.leg.x, 1.5f, 1e-4f);  // the short way, across x = 64
  // Already over the seam but still 0.8 short of node 2, so crossing the edge must not count as
  // arriving.
  at(0.2f, 10.0f);
  EXPECT_EQ(city_walk_arrived(o, &walk), 0);
  at(1.0f, 10.0f);
  EXPECT_EQ(city_walk_arrived(o, &walk), 1);
}

TEST_F(CityWalkTest, GoalChangeTakesEffectAtTheEndOfTheLeg) {
  City* city = walker_city(0, {{10, 10}, {12, 10}, {14, 10}, {16, 10}}, {{0, 1}, {1, 2}, {2, 3}});
  walker_city_cells(0, 9, 11, 9, 17);
  at(9.9f, 10.0f);
  ZtVector goal{16.1f, 0.0f, 10.0f};
  ASSERT_EQ(city_walk_start(o, &walk, &goal), 1);
  at(10.0f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  ASSERT_EQ(walk.node, &city->nodes[1]);
  // The caller passes the goal on each advance, so changing it here is all it takes to redirect
  // the walk.
  goal = {9.0f, 0.0f, 10.0f};  // now nearest node 0
  at(11.0f, 10.0f);            // half-way: nothing changes
  EXPECT_EQ(city_walk_advance(o, &walk, &goal), 0);
  EXPECT_EQ(walk.goal_node, &city->nodes[3]);
  at(12.0f, 10.0f);
  city_walk_advance(o, &walk, &goal);
  // At node 1 the goal node is chosen afresh from the new goal, and the walk turns back along the
  // link it came by.
  EXPECT_EQ(walk.goal_node, &city->nodes[0]);
  EXPECT_EQ(walk.node, &city->nodes[0]);
}

TEST_F(CityWalkTest, UnreachableGoalNodeEndsTheWalk) {
  // No link joins nodes 1 and 2, so the graph falls into two halves.
  walker_city(0, {{10, 10}, {12, 10}, {14, 10}, {16, 10}}, {{0, 1}, {2, 3}});
  walker_city_cells(0, 9, 11, 9, 17);
  ASSERT_EQ(level_cities[0].nodes[0].next_hop[3], kCityHopUnreachable);
  at(9.9f, 10.0f);
  ZtVector goal{16.1f, 0.0f, 10.0f};
  // The start succeeds because the two nearest nodes differ; the missing route is only noticed
  // when node 0 is reached.
  ASSERT_EQ(city_walk_start(o, &walk, &goal), 1);
  at(10.0f, 10.0f);
  EXPECT_EQ(city_walk_advance(o, &walk, &goal), 1);
  EXPECT_EQ(walk.city, nullptr);
}

TEST_F(CityWalkTest, ClientsNeverStartOrAdvance) {
  walker_city(0, {{10, 10}, {12, 10}}, {{0, 1}});
  walker_city_cells(0, 9, 11, 9, 13);
  session.net_game = 1;
  session.host = 0;
  at(9.9f, 10.0f);
  ZtVector goal{12.1f, 0.0f, 10.0f};
  EXPECT_EQ(city_walk_start(o, &walk, &goal), 0);
  // Host for a moment, so that a running walk exists for the client's advance to refuse.
  session.host = 1;
  ASSERT_EQ(city_walk_start(o, &walk, &goal), 1);
  session.host = 0;
  at(10.0f, 10.0f);
  // The creature stands on its waypoint, where a host would move on to node 1; the client's walk
  // stays at node 0.
  EXPECT_EQ(city_walk_advance(o, &walk, &goal), 0);
  EXPECT_EQ(walk.node, &level_cities[0].nodes[0]);
}

std::vector<uint8_t> save_walk(CityWalk* w) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  city_walk_serialize(w, s, 1);
  ZtMemoryBlock block{};
  // Closing a memory write stream hands its buffer to the caller, so the bytes are copied out and
  // the buffer is then freed here.
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  return bytes;
}

// Takes the bytes by value because the block needs a writable pointer; the copy outlives the
// stream that reads from it.
void load_walk(CityWalk* w, std::vector<uint8_t> bytes) {
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  city_walk_serialize(w, s, 0);
  ZtStreamClose(s, nullptr);
}

int32_t word(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian. The top byte is shifted as unsigned so that a set high bit does not overflow an
  // int: four 0xFF bytes give 0xFFFFFFFF, read back as -1.
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(CityWalkTest, SavedRecordOf48Bytes) {
  City* city = walker_city(3, {{10, 10}, {12, 10}, {14, 10}}, {{0, 1}, {1, 2}});
  CityWalk w{};
  w.waypoint = {1, 2, 3};
  w.leg = {4, 5, 6};
  w.goal_copy = {7, 8, 9};
  std::vector<uint8_t> none = save_walk(&w);
  // Three index words (city, node, goal node) and three vectors of three floats: 12 + 36 = 48.
  ASSERT_EQ(none.size(), 48u);
  EXPECT_EQ(word(none, 0), -1);
  EXPECT_EQ(word(none, 4), -1);
  EXPECT_EQ(word(none, 8), -1);
  w.city = city;
  w.node = &city->nodes[2];
  w.goal_node = &city->nodes[1];
  std::vector<uint8_t> walking = save_walk(&w);
  EXPECT_EQ(word(walking, 0), 3);
  EXPECT_EQ(word(walking, 4), 2);
  EXPECT_EQ(word(walking, 8), 1);
  CityWalk back{};
  load_walk(&back, walking);
  EXPECT_EQ(back.city, city);
  EXPECT_EQ(back.node, &city->nodes[2]);
  // Comparing the saved bytes also covers the goal node and the vectors, which are not checked one
  // by one.
  EXPECT_EQ(save_walk(&back), walking);
  // Indices outside the city array or the city's nodes read as none.
  for (size_t at : {size_t{0}, size_t{4}, size_t{8}}) {
    std::vector<uint8_t> bad = walking;
    // Changes the low byte of one index word to the first value out of range: city 20, or node 3
    // in a city of three nodes.
    bad[at] = at == 0 ? 20 : 3;
    // Starts from a live walk, so a null city afterwards shows that the load cleared it.
    CityWalk w2 = back;
    load_walk(&w2, bad);
    EXPECT_EQ(w2.city, nullptr) << at;
  }
  load_walk(&back, none);
  EXPECT_EQ(back.city, nullptr);
  // A walk left over from an earlier level's city saves as none.
  city->node_count = 2;
  std::vector<uint8_t> stale = save_walk(&w);
  EXPECT_EQ(word(stale, 0), -1);
  EXPECT_EQ(word(stale, 4), -1);
  load_walk(&back, stale);
  EXPECT_EQ(save_walk(&back), stale);
}

std::vector<uint8_t> block_of(const CityWalk& w) {
  ObjMessage m{};
  city_walk_net_put(&m, &w);
  // The two pointers form a range, so the vector copies the bytes between them.
  return {m.bytes, m.bytes + m.length};
}

// Reads a block from bytes (a 6-byte header in front bounds it).
bool read_block(std::vector<uint8_t> bytes, CityWalk* w) {
  std::vector<uint8_t> message(6 + bytes.size());
  message[0] = static_cast<uint8_t>(message.size());
  std::copy(bytes.begin(), bytes.end(), message.begin() + 6);
  ObjReader r{message.data() + 6, static_cast<int32_t>(bytes.size()), 0, false, {}};
  city_walk_net_get(&r, w);
  return !r.bad;
}

TEST_F(CityWalkTest, MessageBlockOneOr39Bytes) {
  City* city = walker_city(19, {{10, 10}, {12, 10}, {14, 10}}, {{0, 1}, {1, 2}});
  CityWalk w{};
  EXPECT_EQ(block_of(w), std::vector<uint8_t>{255});
  w.city = city;
  w.node = &city->nodes[1];
  w.goal_node = &city->nodes[2];
  w.waypoint = {1.5f, 0, 2};
  std::vector<uint8_t> b = block_of(w);
  // One byte for each of the three indices and 36 for the vectors.
  ASSERT_EQ(b.size(), 39u);
  EXPECT_EQ(b[0], 19);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(b[3] | b[4] << 8 | b[5] << 16 | b[6] << 24, 0x3FC00000);  // 1.5f
  CityWalk got{};
  ASSERT_TRUE(read_block(b, &got));
  EXPECT_EQ(block_of(got), b);
  // 255 stops the walk and leaves the rest.
  ASSERT_TRUE(read_block({255}, &got));
  EXPECT_EQ(got.city, nullptr);
  // The old node pointer stays behind, so only the city tells whether a walk is running.
  EXPECT_EQ(got.node, &city->nodes[1]);
  // A city above 19, a node not below the count, or a short block: dropped.
  got = w;
  for (auto bad : {std::vector<uint8_t>(b), std::vector<uint8_t>(b), std::vector<uint8_t>(b),
                   std::vector<uint8_t>(b.begin(), b.begin() + 38)}) {
    static int32_t k = 0;
    if (k == 0) bad[0] = 20;
    if (k == 1) bad[1] = 3;
    if (k == 2) bad[2] = 200;
    ++k;
    // A fresh running walk for each case: a dropped block must leave its city and node as they
    // were.
    CityWalk keep = w;
    EXPECT_FALSE(read_block(bad, &keep)) << k;
    EXPECT_EQ(keep.city, city);
    EXPECT_EQ(keep.node, &city->nodes[1]);
  }
}

}  // namespace
