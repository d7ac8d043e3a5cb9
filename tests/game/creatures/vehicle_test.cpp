// Vehicles: the passenger stack, the wreck that throws passengers out, the
// ground alignment, messages and saved records.
#include "game/creatures/vehicle.h"

#include <cmath>

#include "game/core/world.h"
#include "tests/game/creatures/beasts_fixture.h"

namespace {

using namespace beasts;

class VehicleTest : public BeastTest {
 protected:
  // The replace combine overwrites the whole matrix, so a vehicle starts unrotated at height 0
  // whatever an earlier step left in its frame.
  Vehicle* standing(int32_t n, float x, float z) {
    Vehicle* v = &vehicle_pool[n];
    ZtMatrixTranslate(v->frame, x, 0.0f, z, kZtCombineReplace);
    vehicle_mode_set(v, 0, 1);
    return v;
  }
};

TEST_F(VehicleTest, ElevenPushesGivePlacesThenFullAndPopsLastInFirst) {
  Vehicle* v = standing(0, 10.0f, 10.0f);
  // A push returns the place taken, 0 to 9. With ten aboard, the next returns -1 and leaves the
  // count at 10.
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(vehicle_passenger_push(v, &human_pool[i]), i);
  EXPECT_EQ(vehicle_passenger_push(v, &human_pool[10]), -1);
  EXPECT_EQ(v->passenger_count, 10);
  for (int32_t i = 9; i >= 0; --i) EXPECT_EQ(vehicle_passenger_pop(v), &human_pool[i]);
  EXPECT_EQ(vehicle_passenger_pop(v), nullptr);
  EXPECT_EQ(v->passenger_count, 0);
}

TEST_F(VehicleTest, AWreckPutsItsPassengersBackOnTheirFeetNearby) {
  Vehicle* v = standing(2, 30.0f, 30.0f);
  Human* h[3];
  for (int32_t i = 0; i < 3; ++i) {
    h[i] = person(4 + i, 0.0f, 0.0f, 6);
    // The link back to the vehicle is set by hand, so the null check after the wreck has something
    // to see cleared.
    h[i]->vehicle = v;
    vehicle_passenger_push(v, h[i]);
  }
  int32_t killed = mission.creatures_killed;
  vehicle_killed(v);
  vehicle_killed(v);  // a repeated call does nothing
  EXPECT_EQ(v->state, 0);
  EXPECT_EQ(mission.creatures_killed, killed + 1);
  // Three entries after two calls: the second call threw nobody out again.
  ASSERT_EQ(state_calls.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(state_calls[i].first, h[2 - i]);  // last aboard first
    EXPECT_EQ(state_calls[i].second, 2);
    EXPECT_EQ(h[i]->vehicle, nullptr);
    float dx = h[i]->frame->pos[0] - 30.0f, dz = h[i]->frame->pos[2] - 30.0f;
    // Each passenger may land up to 0.1 off on each axis, so a corner lies at squared distance
    // 0.02; the last term allows for rounding.
    EXPECT_LE(dx * dx + dz * dz, 0.1f * 0.1f * 2.0f + 1e-6f);
    EXPECT_NEAR(h[i]->frame->up[1], 1.0f, 1e-4f);  // turned about the vertical only
  }
}

TEST_F(VehicleTest, ASlopeGivesPitchFromTheFrontAndRollFromTheSides) {
  // Ground rising toward +z (rows), level across x.
  for (int32_t r = 0; r <= 64; ++r)
    for (int32_t c = 0; c <= 64; ++c) world_grid[r * kGridStride + c].height = 0.5f * static_cast<float>(r);
  Vehicle* v = standing(1, 20.5f, 20.5f);
  vehicle_align_to_ground(v);
  float fy = v->frame->at[1], fz = v->frame->at[2];
  // The ground rises 0.5 per unit of z, and the ratio of the forward axis's y to its z is that
  // slope whatever the axis's length.
  EXPECT_NEAR(fy / fz, 0.5f, 0.02f);  // pitched up the slope
  EXPECT_NEAR(v->frame->right[1], 0.0f, 1e-3f);
  // The vehicle was placed at height 0, so only the alignment can have lifted it to 10.25.
  EXPECT_NEAR(v->frame->pos[1], 0.5f * 20.5f, 0.02f);
}

TEST_F(VehicleTest, OnlyAStandingVehicleBumpsCraft) {
  Vehicle* v = standing(0, 10.0f, 10.0f);
  PlayerCraft* craft = craft_at(0, 10.05f, 0.0f, 10.0f);
  ZtVector before{craft->frame->pos[0], craft->frame->pos[1], craft->frame->pos[2]};
  v->state = 2;
  vehicle_update(v);
  EXPECT_EQ(craft->frame->pos[0], before.x);  // aligned only
  v->state = 1;
  vehicle_update(v);
  // Shift and velocity are summed as absolute values, so a push counts in either form and opposite
  // signs can't cancel.
  float moved = std::fabs(craft->frame->pos[0] - before.x) + std::fabs(craft->velocity.x) +
                std::fabs(craft->frame->pos[2] - before.z) + std::fabs(craft->velocity.z);
  EXPECT_GT(moved, 0.0f);
}

TEST_F(VehicleTest, MessagesAndSavedRecordsRoundTrip) {
  session.net_game = 1;
  session.host = 1;
  Vehicle* v = standing(3, 12.0f, 13.0f);
  // Drops whatever the set-up sent, so the count below covers the state change alone.
  sent.clear();
  vehicle_state_set(v, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3], 38);
  EXPECT_EQ(sent[0][5], 1);
  EXPECT_EQ(sent[0].back(), 1);  // the new state
  for (uint32_t mask : {0u, 1u, 2u}) {
    sent.clear();
    vehicle_net_send(v, 0, 0, 0, 0, mask);
    std::vector<uint8_t> m = sent[0];
    EXPECT_EQ(m.size(), 6u + 4u + 4u + (mask ? 2u : 0u)) << mask;
    // Both fields are spoiled after the message is taken, so the values expected below can only
    // come from receiving it.
    v->state = 0;
    v->mode = 5;
    session.host = 0;
    deliver(m, vehicle_net_recv);
    session.host = 1;
    if (mask) {
      EXPECT_EQ(v->state, 1);
      EXPECT_EQ(v->mode, 0);
    }
    // The pass with mask 0 leaves the spoiled values in place; the next message must carry 1 and 0
    // again.
    v->state = 1;
    v->mode = 0;
  }
  session.net_game = 0;
  vehicle_passenger_push(v, &human_pool[7]);
  vehicle_passenger_push(v, &human_pool[8]);
  std::vector<uint8_t> first = save_records(vehicle_pool, kVehiclePoolSize, vehicle_serialize);
  EXPECT_EQ(first.size(), static_cast<size_t>(kVehiclePoolSize * (kObjectLinksBlockSize + 56)));
  // Clears the pools so that what is checked next comes from the bytes; v still points at slot 3.
  obj_pools_reset_all();
  load_records(vehicle_pool, kVehiclePoolSize, vehicle_serialize, first);
  EXPECT_EQ(v->passenger_count, 2);
  EXPECT_EQ(v->passengers[1], &human_pool[8]);
  EXPECT_EQ(save_records(vehicle_pool, kVehiclePoolSize, vehicle_serialize), first);
  // A passenger count outside 0..10 is held inside it.
  std::vector<uint8_t> bad = first;
  // Skips the three records before slot 3, then this record's links block and 12 bytes of its own
  // part.
  const size_t count_at = 3 * (kObjectLinksBlockSize + 56) + kObjectLinksBlockSize + 12;
  bad[count_at] = 200;
  load_records(vehicle_pool, kVehiclePoolSize, vehicle_serialize, bad);
  EXPECT_EQ(v->passenger_count, 10);
  // The count's four bytes are now C8 00 00 80, lowest first: a negative number, so it is held at
  // 0, where 200 was held at 10.
  bad[count_at + 3] = 0x80;
  load_records(vehicle_pool, kVehiclePoolSize, vehicle_serialize, bad);
  EXPECT_EQ(v->passenger_count, 0);
}

}  // namespace
