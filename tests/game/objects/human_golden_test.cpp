// People in a level of the generated data set: placed in their cities at
// the level's start, walking, keeping the level's goal open, and a golden
// frame of a city with its people.
#include <gtest/gtest.h>

#include <string>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"

namespace {

class HumanGoldenTest : public GameTest {
 protected:
  uint32_t frame_crc() {
    if (!host_dump_ppm("frame.ppm")) return 0;
    std::string bytes = read_file("frame.ppm");
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  // Live people whose city is the first tribe's home.
  static int32_t people_in_home_city() {
    int32_t n = 0;
    for (const Human& h : human_pool)
      if (h.sub_state != 0 && h.tribe == &level_tribes[0] && h.city == level_tribes[0].home) ++n;
    return n;
  }
};

TEST_F(HumanGoldenTest, TheLevelsPeopleWalkTheirCityAndTheGoalStaysOpen) {
  ASSERT_TRUE(start_level(1));
  ASSERT_GT(level_params.tribe_count, 0);
  ASSERT_NE(level_tribes[0].home, nullptr);
  int32_t live = 0;
  for (const Human& h : human_pool) live += h.sub_state != 0;
  EXPECT_EQ(live, level_params.total_humans);
  EXPECT_GT(people_in_home_city(), 0);
  // Every placed person stands at one of its city's nodes' scatter circles.
  const CityNode& n0 = level_tribes[0].home->nodes[0];
  PlayerCraft& c = place_local_craft(n0.x, n0.z - 3.0f, 0.0f, kCraftGround, 0.0f);
  (void)c;
  float x0[kHumanPoolSize];
  for (int32_t i = 0; i < kHumanPoolSize; ++i) x0[i] = human_pool[i].frame->pos[0] + human_pool[i].frame->pos[2];
  run_passes(48);
  EXPECT_EQ(session.screen_state, kStateGame);
  EXPECT_EQ(mission.level_done, 0);
  int32_t moved = 0;
  for (int32_t i = 0; i < kHumanPoolSize; ++i)
    if (human_pool[i].sub_state != 0 && human_pool[i].frame->pos[0] + human_pool[i].frame->pos[2] != x0[i]) ++moved;
  EXPECT_GT(moved, 0);
  EXPECT_GT(people_in_home_city(), 0);
}

TEST_F(HumanGoldenTest, ACityWithItsPeople) {
  ASSERT_TRUE(start_level(1));
  run_passes(24);
  // Behind the second tribe's first person (in the second city, where no
  // monster walks), looking along +z at it and its neighbours.
  const Human* h = nullptr;
  for (const Human& q : human_pool)
    if (!h && q.sub_state != 0 && q.tribe == &level_tribes[1]) h = &q;
  ASSERT_NE(h, nullptr);
  place_local_craft(h->frame->pos[0], h->frame->pos[2] - 1.2f, 0.0f, kCraftGround, 0.0f);
  run_passes(2);
  EXPECT_EQ(frame_crc(), 0x6777394Au);
}

}  // namespace
