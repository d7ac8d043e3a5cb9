// The first levels of the generated data can be won. A scripted player
// rescues people the way a player does, at a player's pace: it flies at a
// steady 1.5 units a second to the nearest person on the ground (the real
// clock runs on meanwhile, and the waves, ships, turrets and monsters with
// it), lands beside them, asks for the pick-up and waits while they walk
// aboard, takes up to five, keeps its fuel topped up as a player does from
// the fuel pickups, flies to the exit hoops and flies the hoop course to
// deliver them. It plays until the level is done (enough people saved) or
// four minutes have passed. Before the first trip it waits the half minute
// a player needs to read the briefing and find the first city; people lost
// by then are counted as well.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/support/game_fixture.h"
#include "zt/core/matrix.h"

namespace {

constexpr double kSecond = 12.0;  // game time units

class LevelWin : public GameTest, public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {
 protected:
  PlayerCraft& craft() { return player_pool[session.local_player]; }
  bool playing() { return session.screen_state == kStateGame && craft().state != kCraftDestroyed; }
  // Runs the game until the clock passes t (game units) or the game stops.
  void run_until(double t) {
    while (playing() && game_clock.clock < t) run_passes(1);
  }
  static float wrapped(float d) { return d - 64.0f * std::floor((d + 32.0f) / 64.0f); }
  // A person a craft can pick up: walking or idle about the world, not
  // infected (an infected passenger spoils a delivery).
  Human* person_to_rescue(float x, float z) {
    Human* best = nullptr;
    float best_d = 1e9f;
    for (Human& h : human_pool) {
      if (h.sub_state != 1 && h.sub_state != 2 && h.sub_state != 21) continue;
      if (tried_.count(&h)) continue;
      if (h.kind == 2 || !h.frame) continue;
      const float dx = wrapped(h.frame->pos[0] - x), dz = wrapped(h.frame->pos[2] - z);
      const float d = dx * dx + dz * dz;
      if (d < best_d) best_d = d, best = &h;
    }
    return best;
  }
  // People called once who did not come aboard are not called again.
  std::set<Human*> tried_;
  int32_t aboard() { return craft().items ? craft().items->slot_counts[3] : 0; }
  // The craft's fuel topped up, as a player keeps it with the level's fuel
  // pickups.
  void refuel() {
    if (craft().items) craft().items->fuel = 1.0f;
  }
  // Flies the craft in a straight line to (x, z) at 1.5 units a second, a
  // little over the ground, the clock running.
  void fly_to(float x, float z) {
    const float x0 = craft().frame->pos[0], z0 = craft().frame->pos[2];
    const float dx = wrapped(x - x0), dz = wrapped(z - z0);
    const float length = std::sqrt(dx * dx + dz * dz);
    const double start = game_clock.clock, duration = length / (1.5 / kSecond);
    while (playing() && game_clock.clock < start + duration) {
      const float f = static_cast<float>((game_clock.clock - start) / duration);
      place_local_craft(x0 + dx * f, z0 + dz * f, 0.0f, kCraftFlying, 1.5f);
      refuel();
      run_passes(1);
    }
  }
  // The hoop course, hoop by hoop, as the craft flies through each: placed
  // at the middle of each hoop's box for one pass.
  void hoop_course() {
    for (int32_t i = 0; i < level_hoops.count && playing(); ++i) {
      Structure* hoop = static_cast<Structure*>(level_hoops.hoops[i]);
      if (!hoop) continue;
      const float x = (hoop->box_min.x + hoop->box_max.x) * 0.5f, z = (hoop->box_min.z + hoop->box_max.z) * 0.5f;
      place_local_craft(x, z, 90.0f, kCraftFlying, 0.5f);
      craft().frame->pos[1] = (hoop->box_min.y + hoop->box_max.y) * 0.5f;
      craft().velocity = {0, 0, 0};
      refuel();
      run_passes(1);
    }
  }
};

TEST_P(LevelWin, AScriptedPlayerSavesEnoughPeopleInFourMinutes) {
  const auto [level, difficulty] = GetParam();
  ASSERT_TRUE(start_level(level, difficulty));
  const double start = game_clock.clock;
  const int32_t total = level_params.total_humans, needed = level_params.min_save;
  ASSERT_GT(total, needed);
  // The half minute before the first trip: at most a tenth of the people
  // lost.
  run_until(start + 30 * kSecond);
  EXPECT_LE(mission.humans_lost * 10, total) << "lost in the first half minute";
  while (playing() && !mission.level_done && game_clock.clock < start + 240 * kSecond) {
    // Take on up to five people.
    int32_t tries = 0;
    while (playing() && aboard() < 5 && tries < 12) {
      ++tries;
      Human* h = person_to_rescue(craft().frame->pos[0], craft().frame->pos[2]);
      if (!h) break;
      tried_.insert(h);
      fly_to(h->frame->pos[0] + 0.5f, h->frame->pos[2]);
      place_local_craft(h->frame->pos[0] + 0.5f, h->frame->pos[2], 0.0f, kCraftGround);
      craft().pickup_request = 1;
      const int32_t before = aboard();
      const double wait = game_clock.clock + 15 * kSecond;
      while (playing() && aboard() == before && game_clock.clock < wait) run_passes(1);
    }
    if (aboard() == 0) break;
    GameObject* first = level_hoops.count > 0 ? level_hoops.hoops[0] : nullptr;
    ASSERT_NE(first, nullptr);
    fly_to(first->frame->pos[0] - 2.0f, first->frame->pos[2]);
    const int32_t saved = mission.humans_saved;
    hoop_course();
    run_passes(2);
    EXPECT_GT(mission.humans_saved, saved) << "the hoop course delivered nobody";
  }
  EXPECT_EQ(mission.level_done, 1) << "saved " << mission.humans_saved << " of " << needed << " needed, lost "
                                   << mission.humans_lost << " of " << total << " after "
                                   << (game_clock.clock - start) / kSecond << " s";
  EXPECT_NE(craft().state, kCraftDestroyed);
}

INSTANTIATE_TEST_SUITE_P(FirstLevels, LevelWin,
                         ::testing::Values(std::pair{1, 0}, std::pair{1, 1}, std::pair{1, 2}, std::pair{3, 0},
                                           std::pair{3, 1}, std::pair{3, 2}, std::pair{0, 1}, std::pair{2, 1}),
                         [](const ::testing::TestParamInfo<std::pair<int32_t, int32_t>>& i) {
                           return "Level" + std::to_string(i.param.first) + "Difficulty" +
                                  std::to_string(i.param.second);
                         });

}  // namespace
