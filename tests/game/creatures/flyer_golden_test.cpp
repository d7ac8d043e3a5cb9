// Factory ships and their waves in level 0 of the generated data set: the
// conquer ship on its path, two waves launched (workers climbing from the
// ship, soldiers attacking the craft); the golden event log of the two
// waves and a golden frame of the ship with its creatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/golden_game.h"
#include "tests/support/span_rig.h"

namespace {

class FlyerGoldenTest : public GoldenGameTest {
 protected:
  // The CRC of the flyers' events: class, pool index, event and value.
  uint32_t events_crc(int32_t* count) {
    std::vector<int32_t> words;
    for (const ObjEventEntry& e : events()) {
      if (e.object_class != obj_type_number(kTypeWorker) && e.object_class != obj_type_number(kTypeSoldier) &&
          e.object_class != obj_type_number(kTypeFactoryShip))
        continue;
      words.insert(words.end(), {e.object_class, e.index, e.event, e.value});
    }
    *count = static_cast<int32_t>(words.size() / 4);
    return span_rig_crc32(words.data(), words.size() * sizeof(int32_t));
  }
  static int32_t launched(uint32_t type_bit) {
    int32_t n = 0;
    if (type_bit == kTypeWorker)
      for (const Worker& w : worker_pool) n += w.state != 0;
    if (type_bit == kTypeSoldier)
      for (const Soldier& s : soldier_pool) n += s.state != 0;
    return n;
  }
};

TEST_F(FlyerGoldenTest, Level0TwoWavesFromTheConquerShip) {
  ASSERT_TRUE(start_fresh(0));
  FactoryShip& ship = factoryship_pool[0];
  ASSERT_NE(ship.state, 0);
  EXPECT_EQ(ship.behaviour, kShipConquer);
  ASSERT_GE(ship.path->count, 2);
  // The waves come sooner than the level's own times so that the test
  // stays short: the first in 2 seconds, the next 5 seconds after it.
  ship.wave_timer = 24.0f;
  level_params.wave_time = 60.0f;
  place_local_craft(ship.frame->pos[0], ship.frame->pos[2] - 2.5f, 0.0f, kCraftGround, 0.0f);
  clear_events();
  const int32_t per_wave = std::max(level_params.workers_per_wave, level_params.soldiers_per_wave);
  int32_t passes = 0, waves = 0;
  int32_t last_counter = ship.wave_counter;
  for (; passes < 3000 && waves < 2; ++passes) {
    run_passes(1);
    if (ship.wave_counter == per_wave - 1 && last_counter != per_wave - 1) ++waves;
    last_counter = ship.wave_counter;
  }
  ASSERT_EQ(waves, 2);
  // Let the second wave finish launching.
  for (int32_t more = 0; more < 400 && ship.wave_counter != 0; ++more, ++passes) run_passes(1);
  EXPECT_EQ(ship.wave_counter, 0);
  EXPECT_GT(launched(kTypeWorker), 0);
  int32_t count = 0;
  uint32_t log = events_crc(&count);
  // Behind the ship, looking along +z at it and its creatures.
  place_local_craft(ship.frame->pos[0], ship.frame->pos[2] - 4.0f, 0.0f, kCraftFlying, 1.6f);
  run_passes(2);
  EXPECT_GT(count, 0);
  uint32_t frame = frame_crc("flyers_waves.ppm");
  std::printf("flyers: passes %d events %d log %08X frame %08X\n", passes, count, log, frame);
  EXPECT_EQ(passes, 665);
  EXPECT_EQ(count, 46);
  EXPECT_EQ(log, 0xBC190D41u);
  EXPECT_EQ(frame, 0x13C70CB3u);
}

}  // namespace
