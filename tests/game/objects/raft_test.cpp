// Rafts: the route helpers, seats, the drive from stop to stop (braking,
// creeping, overshoot), passengers carried along, messages and saved records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/raft.h"
#include "game/objects/type_frame.h"
#include "tests/support/pool_save.h"
#include "tests/support/world_fixture.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

// Every message that reaches the sink is copied here, one vector each, so a test can look at it
// after the call. The list lives outside the fixture, so SetUp empties it, and the message test
// clears it again just before the send it wants to examine, which keeps messages from the setup
// out of the count.
std::vector<std::vector<uint8_t>> sent;
void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// A route through the points with the stops marked; lengths as the level
// reader computes them.
void route(LevelPath* p, const std::vector<std::vector<float>>& points, const std::vector<int32_t>& stops) {
  // Each input point is a pair (x, z). Wiping the whole record first drops the stops, heights and
  // loop byte of an earlier call, so PathHelpers can lay three routes in the same variable.
  std::memset(p, 0, sizeof(LevelPath));
  p->count = static_cast<int32_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    p->points[i][0] = points[i][0];
    p->points[i][1] = 0.0f;
    p->points[i][2] = points[i][1];
  }
  for (int32_t s : stops) p->values[s] = 1;
  for (int32_t j = 0; j < p->count; ++j) {
    // The modulo makes the last segment run back to point 0. The rectangle (0,0), (3,0), (3,4),
    // (0,4) therefore gets the lengths 3, 4, 3, 4.
    int32_t k = (j + 1) % p->count;
    float dx = p->points[k][0] - p->points[j][0], dz = p->points[k][2] - p->points[j][2];
    p->lengths[j] = std::sqrt(dx * dx + dz * dz);
  }
}

// Runs each test on flat ground at height 0 with a time step of 1, so one raft_update stands for
// one unit of time. The clock itself stands still unless a test moves it, and raft_ is the first
// record of the pool.
class RaftTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    sent.clear();
    obj_message_sink = sink;
    game_clock.dt = 1.0f;
  }
  void TearDown() override {
    // The sink and the session flags are globals that outlive the test. Left set, they would make
    // the next test run as a network game that sends into this list.
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    WorldTest::TearDown();
  }
  Raft* raft_ = &raft_pool[0];
};

TEST_F(RaftTest, PathHelpers) {
  LevelPath p;
  route(&p, {{0, 0}, {3, 0}, {3, 4}, {0, 4}}, {2});
  // The search begins with the given point itself, so from 2 the answer is 2, and from 3 it wraps
  // past the end of the route back to 2. A route without stops gives -1.
  EXPECT_EQ(path_next_stop(&p, 0), 2);
  EXPECT_EQ(path_next_stop(&p, 2), 2);
  EXPECT_EQ(path_next_stop(&p, 3), 2);
  route(&p, {{0, 0}, {3, 0}, {3, 4}, {0, 4}}, {});
  EXPECT_EQ(path_next_stop(&p, 1), -1);
  route(&p, {{0, 0}, {3, 0}, {3, 4}, {0, 4}}, {0});
  // From (1, 0) with i = 0: to point 1 (2), then segment 1 to point 2 (4),
  // then segment 2 to point 3 (3).
  EXPECT_DOUBLE_EQ(path_remaining_length(&p, 0, 3, {1.0f, 0.0f, 0.0f}), 2.0 + 4.0 + 3.0);
  EXPECT_DOUBLE_EQ(path_remaining_length(&p, 0, 1, {1.0f, 0.0f, 0.0f}), 2.0);
  // Past the last point it goes on to point 0.
  EXPECT_DOUBLE_EQ(path_remaining_length(&p, 3, 1, {0.0f, 0.0f, 1.0f}), 1.0 + 3.0);
  // The expected angles are not true arc tangents. They fit 90 * z / (|x| + |z|), taken from 180
  // when x is negative: (2, -1) gives 90 * -1/3 = -30 where an arc tangent would give about -26.6,
  // and (-1, -1) gives 180 + 45 = 225 rather than -135.
  struct Row {
    double x, z, angle;
  } rows[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, -90}, {1, 1, 45}, {-1, 1, 135}, {-1, -1, 225}, {2, -1, -30}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(raft_heading_angle(r.x, r.z), r.angle) << r.x << " " << r.z;
}

TEST_F(RaftTest, SeatsTakeThreeAndLeaveOnlyTheirOwn) {
  ZtMatrixTranslate(raft_->frame, 10.0f, 0.0f, 10.0f, kZtCombineReplace);
  GameObject* people[4];
  for (int32_t i = 0; i < 4; ++i) people[i] = obj_from_index(kTypeHuman, i);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(raft_seat_take(raft_, people[i]), 1);
  EXPECT_EQ(raft_seat_take(raft_, people[3]), 0);
  EXPECT_EQ(raft_->passenger_count, 3);
  // Seat 1 sits at (0, 0.02, 0.05) in the raft's axes.
  EXPECT_FLOAT_EQ(people[1]->frame->pos[0], 10.0f);
  EXPECT_FLOAT_EQ(people[1]->frame->pos[1], 0.02f);
  EXPECT_FLOAT_EQ(people[1]->frame->pos[2], 10.05f);
  // Seat 0 lies 0.02 towards negative x in the raft's axes, hence 10 - 0.02.
  EXPECT_FLOAT_EQ(people[0]->frame->pos[0], 9.98f);
  EXPECT_EQ(raft_seat_leave(raft_, people[3]), 0);
  EXPECT_EQ(raft_->passenger_count, 3);
  EXPECT_EQ(raft_seat_leave(raft_, people[1]), 1);
  // Leaving empties that one seat and does not move the others up. The next person to board gets
  // the gap, which is why people[3] ends up in seat 1.
  EXPECT_EQ(raft_->seats[1], nullptr);
  EXPECT_EQ(raft_seat_take(raft_, people[3]), 1);
  EXPECT_EQ(raft_->seats[1], people[3]);
  for (GameObject* p : {people[0], people[2], people[3]}) EXPECT_EQ(raft_seat_leave(raft_, p), 1);
  EXPECT_EQ(raft_seat_leave(raft_, people[0]), 0);
}

TEST_F(RaftTest, DrivesToItsStopBrakesCreepsAndStopsWithin0005) {
  route(raft_->path, {{10, 10}, {14, 10}, {14, 14}}, {2});
  raft_state_set(raft_, kRaftUnderWay);
  // Setting off from the fresh state aims at point 1, since the raft starts on point 0, and gives
  // it full speed at once. Departing from a stop is different: there the speed builds up from 0,
  // as the end of this test shows.
  EXPECT_EQ(raft_->current_point, 1);
  EXPECT_EQ(raft_->target_stop, 2);
  EXPECT_FLOAT_EQ(raft_->speed, 0.01f);
  bool braked = false, crept = false;
  int32_t frames = 0;
  // The route to the stop is 4 + 4 = 8 units, about 800 updates at speed 0.01 plus the slow final
  // part. The limit of 20000 turns a raft that fails to arrive into a failed assertion instead of
  // an endless loop.
  while (raft_->state == kRaftUnderWay && frames < 20000) {
    raft_update(raft_);
    braked |= raft_->braking != 0;
    crept |= raft_->speed == 0.001f;
    ++frames;
  }
  ASSERT_EQ(raft_->state, kRaftAtStop);
  EXPECT_TRUE(braked);
  EXPECT_TRUE(crept);
  float dx = raft_->frame->pos[0] - 14.0f, dz = raft_->frame->pos[2] - 14.0f;
  // The squared form of the distance limit: 0.005 * 0.005 = 0.000025.
  EXPECT_LT(dx * dx + dz * dz, 0.000025f);
  EXPECT_EQ(raft_->speed, 0.0f);
  // Arriving at point 2, the last of three, moves the current point on to 0. The search for the
  // next stop starts there and comes round to 2 again.
  EXPECT_EQ(raft_->current_point, 0);
  EXPECT_EQ(raft_->target_stop, 2);  // the only stop
  // Nobody aboard: boarding, then off again 150 units later from speed 0.
  raft_update(raft_);
  EXPECT_EQ(raft_->state, kRaftBoarding);
  EXPECT_FLOAT_EQ(raft_->departure_time, static_cast<float>(game_clock.clock + 150.0));
  // The test moves the clock itself, half a unit past the departure time, so the next update finds
  // the waiting time over.
  game_clock.clock += 150.5;
  raft_update(raft_);
  EXPECT_EQ(raft_->state, kRaftUnderWay);
  raft_update(raft_);
  // One unit of time adds 0.00005, so reaching the full 0.01 from rest takes about 200 units.
  EXPECT_NEAR(raft_->speed, 0.00005f, 1e-9f);
}

// The raft is put into the stop state directly, without the drive. Its update goes on to boarding
// once all seats are empty, so the same call gives a different result before and after the
// passenger leaves.
TEST_F(RaftTest, AStopWaitsWhilePassengersRemain) {
  route(raft_->path, {{10, 10}, {14, 10}}, {1});
  raft_state_set(raft_, kRaftUnderWay);
  raft_state_set(raft_, kRaftAtStop);
  GameObject* h = obj_from_index(kTypeHuman, 0);
  raft_seat_take(raft_, h);
  raft_update(raft_);
  EXPECT_EQ(raft_->state, kRaftAtStop);
  raft_seat_leave(raft_, h);
  raft_update(raft_);
  EXPECT_EQ(raft_->state, kRaftBoarding);
}

TEST_F(RaftTest, ARouteWithoutStopsNeverBrakesAndOneWithoutPointsNeverSetsOff) {
  route(raft_->path, {{10, 10}, {14, 10}, {14, 14}}, {});
  raft_state_set(raft_, kRaftUnderWay);
  EXPECT_EQ(raft_->target_stop, -1);
  // 3000 updates at 0.01 are about 30 units of travel, more than two rounds of this route of about
  // 13.7 units. The speed is compared exactly, so even a brief braking that left a trace would
  // show.
  for (int32_t i = 0; i < 3000; ++i) raft_update(raft_);
  EXPECT_EQ(raft_->state, kRaftUnderWay);
  EXPECT_EQ(raft_->speed, 0.01f);
  EXPECT_EQ(raft_->braking, 0);
  Raft* empty = &raft_pool[1];
  // With a count of 0 there is no point to head for and nothing to wrap an index by. The raft has
  // to stay at the origin with its current point at 0.
  empty->path->count = 0;
  raft_state_set(empty, kRaftUnderWay);
  for (int32_t i = 0; i < 10; ++i) raft_update(empty);
  EXPECT_EQ(empty->current_point, 0);
  EXPECT_EQ(empty->frame->pos[0], 0.0f);
}

TEST_F(RaftTest, OvershootGoesStraightUntilFarThenTurnsBack) {
  // Point 1 lies 0.3 to the side of the raft's first heading (+z), too
  // close for a turn of 1 degree a unit at speed 0.01.
  route(raft_->path, {{10, 10}, {10.3f, 10}, {20, 30}}, {});
  raft_state_set(raft_, kRaftUnderWay);
  bool overshot = false, recovered = false;
  for (int32_t i = 0; i < 6000 && !recovered; ++i) {
    raft_update(raft_);
    if (raft_->overshoot) {
      overshot = true;
      EXPECT_EQ(raft_->steer_rate, 0.0f);
      float dx = raft_->frame->pos[0] - 10.3f, dz = raft_->frame->pos[2] - 10.0f;
      // While overshooting, the raft holds its course until the squared distance passes 12, about
      // 3.46 units from the point. The extra 0.01 allows for the step that crosses the limit.
      EXPECT_LE(dx * dx + dz * dz, 12.0f + 0.01f);
    } else if (overshot) {
      recovered = true;
      // Overshooting does not skip the point: the raft turns back to the same one, with its
      // steering again held to 1 degree a unit.
      EXPECT_EQ(raft_->current_point, 1);
      EXPECT_LE(std::fabs(raft_->steer_rate), 1.0f);
    }
  }
  EXPECT_TRUE(overshot);
  EXPECT_TRUE(recovered);
}

TEST_F(RaftTest, PassengersFollowItsMovesButNotItsTurns) {
  route(raft_->path, {{10, 10}, {14, 14}}, {});
  raft_state_set(raft_, kRaftUnderWay);
  GameObject* h = obj_from_index(kTypeHuman, 0);
  raft_seat_take(raft_, h);
  float forward[3] = {h->frame->at[0], h->frame->at[1], h->frame->at[2]};
  // The offset is taken in world axes. It must stay the same although the raft turns, so a
  // passenger's place is moved by the raft's displacement and not worked out again from the turned
  // seat. The tolerance below covers the rounding of 50 additions.
  float offset[3] = {h->frame->pos[0] - raft_->frame->pos[0], h->frame->pos[1] - raft_->frame->pos[1],
                     h->frame->pos[2] - raft_->frame->pos[2]};
  for (int32_t i = 0; i < 50; ++i) raft_update(raft_);
  ASSERT_NE(raft_->frame->at[0], 0.0f);  // it has turned toward (14, 14)
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(h->frame->at[k], forward[k]);
    EXPECT_NEAR(h->frame->pos[k] - raft_->frame->pos[k], offset[k], 1e-4f);
  }
}

TEST_F(RaftTest, PassengersAndTheSecondModelAreDrawnFarthestFirst) {
  ZtMatrixTranslate(raft_->frame, 10.0f, 0.0f, 10.0f, kZtCombineReplace);
  // The second model's point is given in the raft's axes, so zero puts it at (10, 0, 10). In the
  // returned order it appears as a null pointer among the passengers, which makes four entries for
  // three people.
  raft_second_point = {0.0f, 0.0f, 0.0f};
  GameObject* a = obj_from_index(kTypeHuman, 0);
  GameObject* b = obj_from_index(kTypeHuman, 1);
  GameObject* c = obj_from_index(kTypeHuman, 2);
  raft_seat_take(raft_, a);  // (9.98, 0.02, 10.03)
  raft_seat_take(raft_, b);  // (10, 0.02, 10.05)
  raft_seat_take(raft_, c);  // (10.02, 0.02, 10.03)
  GameObject* order[4];
  // Camera far along -z: seat 1 (largest z) is farthest, the second model
  // (z 10) nearest; seats 0 and 2 are equally far and keep seat order.
  ASSERT_EQ(raft_passengers_order(raft_, {10.0f, 0.02f, 0.0f}, order), 4);
  EXPECT_EQ(order[0], b);
  EXPECT_EQ(order[1], a);
  EXPECT_EQ(order[2], c);
  EXPECT_EQ(order[3], nullptr);
  // From along +x: seat 0 (x 9.98) farthest, seat 2 (x 10.02) nearest.
  ASSERT_EQ(raft_passengers_order(raft_, {20.0f, 0.02f, 10.04f}, order), 4);
  EXPECT_EQ(order[0], a);
  EXPECT_EQ(order[3], c);
  raft_seat_leave(raft_, b);
  EXPECT_EQ(raft_passengers_order(raft_, {10.0f, 0.02f, 0.0f}, order), 3);
}

std::vector<uint8_t> save_rafts() { return pool_save_bytes(raft_serialize, raft_pool); }
void load_rafts(const std::vector<uint8_t>& bytes) { pool_load_bytes(raft_serialize, raft_pool, bytes); }

TEST_F(RaftTest, SaveLoadSaveWithTheRawRoute) {
  route(raft_->path, {{10, 10}, {14, 10}, {14, 14}}, {2});
  raft_->path->loop = 1;
  raft_->path->heights[1] = 0.5f;
  raft_state_set(raft_, kRaftUnderWay);
  for (int32_t i = 0; i < 30; ++i) raft_update(raft_);
  // A person with an index other than 0 makes sure that the seat is saved as a reference that can
  // be found again after loading.
  raft_seat_take(raft_, obj_from_index(kTypeHuman, 7));
  std::vector<uint8_t> first = save_rafts();
  // Two records, each with its links block, five words, the raw route and two closing groups of
  // fields. The route's 728 bytes end with the lengths: 608 + 30 * 4.
  EXPECT_EQ(first.size(), static_cast<size_t>(2 * (kObjectLinksBlockSize + 20 + 728 + 16 + 12)));
  // The route block sits raw after the first five words: its count first,
  // the loop byte at 604 and the lengths at 608.
  size_t path_at = kObjectLinksBlockSize + 20;
  EXPECT_EQ(first[path_at], 3);
  EXPECT_EQ(first[path_at + 604], 1);
  float length1;
  std::memcpy(&length1, &first[path_at + 608 + 4], 4);
  EXPECT_EQ(length1, 4.0f);
  // The pools are wiped before loading, so the checks below cannot pass on values left over from
  // before the save.
  obj_pools_reset_all();
  load_rafts(first);
  EXPECT_EQ(raft_->seats[0], obj_from_index(kTypeHuman, 7));
  EXPECT_EQ(raft_->path->count, 3);
  EXPECT_EQ(save_rafts(), first);
  // A point count or indexes outside the route are clamped.
  std::vector<uint8_t> bad = first;
  // The low byte of each number comes first, so one byte is enough to make the count 99 and the
  // current point 77. The count is cut to the capacity of 30, while the index goes back to 0.
  bad[path_at] = 99;
  bad[kObjectLinksBlockSize + 4] = 77;  // current point
  load_rafts(bad);
  EXPECT_EQ(raft_->path->count, 30);
  EXPECT_EQ(raft_->current_point, 0);
}

TEST_F(RaftTest, MessagesPackUnpackPackAndBadOnesAreDropped) {
  route(raft_->path, {{10, 10}, {14, 10}, {14, 14}}, {2});
  session.net_game = 1;
  session.host = 1;
  raft_state_set(raft_, kRaftUnderWay);
  for (int32_t i = 0; i < 20; ++i) raft_update(raft_);
  sent.clear();
  raft_net_send(raft_, 0, 0, 0, 1, 0x1);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> first = sent[0];
  EXPECT_EQ(first[3], 12);
  Raft keep = *raft_;
  session.host = 0;
  // Both values are cleared so that they can come back only from the message. Sending again
  // afterwards must then give the same bytes as before.
  raft_->steer_rate = 0.0f;
  raft_->approach_distance = 0.0f;
  raft_net_recv(first.data() + 6, 0, 0);
  EXPECT_EQ(raft_->steer_rate, keep.steer_rate);
  EXPECT_EQ(raft_->approach_distance, keep.approach_distance);
  session.host = 1;
  sent.clear();
  raft_net_send(raft_, 0, 0, 0, 1, 0x1);
  EXPECT_EQ(sent[0], first);
  session.host = 0;
  int32_t bad = net_bad_messages;
  raft_->steer_rate = 0.5f;
  raft_net_recv(first.data() + 6, 0, 2);  // no raft 2
  sent.clear();
  session.host = 1;
  int32_t point = raft_->current_point;
  // The bad message is made by the sender itself: the index is put out of range for one send and
  // restored before the message is received. The raft's own index must then still be the old one.
  raft_->current_point = 3;  // outside the 3-point route
  raft_net_send(raft_, 0, 0, 0, 0, 0x4);
  raft_->current_point = point;
  session.host = 0;
  raft_net_recv(sent[0].data() + 6, 0, 0);
  EXPECT_EQ(raft_->current_point, point);
  // The message loses its last two bytes and its length byte is set to match. The filler behind it
  // differs from what was cut off, so a reader that runs past the stated length gets 0xEE bytes
  // instead of the right values.
  std::vector<uint8_t> shorter(first.begin(), first.end() - 2);
  shorter[0] = static_cast<uint8_t>(shorter.size());
  shorter.resize(first.size() + 8, 0xEE);
  raft_net_recv(shorter.data() + 6, 0, 0);
  EXPECT_EQ(raft_->steer_rate, 0.5f);
  // The three rejected messages are the one for raft 2, the one with the point outside the route
  // and the shortened one. The steer rate of 0.5 set before them must survive.
  EXPECT_EQ(net_bad_messages - bad, 3);
}

}  // namespace
