// The craft in level 1 of the generated data set: a scripted drive with
// fire, the take-off, a flight with pitch and bank and more fire, seen by
// the chase camera, ending on a golden frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/core/camera_modes.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"
#include "zt/core/matrix.h"

namespace {

class CraftGoldenTest : public GameTest {
 protected:
  uint32_t frame_crc() {
    if (!host_dump_ppm("frame.ppm")) return 0;
    std::string bytes = read_file("frame.ppm");
    if (const char* keep = std::getenv("THALWICK_KEEP_FRAME")) {
      if (FILE* f = std::fopen(keep, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  // Shots of a kind launched since the events were cleared.
  int32_t launched(int32_t kind) const {
    int32_t n = 0;
    for (const ObjEventEntry& e : events_of(obj_type_number(kTypeProjectile), kObjEventSetMode))
      if (static_cast<Projectile*>(e.object)->kind == kind && e.argument != 7) ++n;
    return n;
  }
};

TEST_F(CraftGoldenTest, DriveTakeOffFlyAndFire) {
  ASSERT_TRUE(start_level(1));
  const int32_t me = session.local_player;
  PlayerCraft& c = place_local_craft(20.5f, 20.5f, 30.0f, kCraftGround, 0.05f);
  view_set_mode(1);
  clear_events();
  // Drive: thrust and a turn, firing weapon 0 on the ground.
  c.thrust_held = 1;
  c.turn_input = 0.5f;
  const float x0 = c.frame->pos[0], z0 = c.frame->pos[2];
  for (int32_t i = 0; i < 40; ++i) {
    run_passes(1);
    if (i % 10 == 5) player_fire(me);
  }
  EXPECT_EQ(c.state, kCraftGround);
  const float dx = c.frame->pos[0] - x0, dz = c.frame->pos[2] - z0;
  EXPECT_GT(dx * dx + dz * dz, 0.01f);
  EXPECT_GT(launched(11), 0);
  // Take off and fly with pitch and bank, firing weapon 0 in the air.
  c.turn_input = 0.0f;
  c.pitch_input = 1.0f;  // nose up
  ASSERT_TRUE(player_switch_mode(0, me));
  EXPECT_EQ(c.state, kCraftTakeOff);
  for (int32_t i = 0; i < 200 && c.state != kCraftFlying; ++i) run_passes(1);
  ASSERT_EQ(c.state, kCraftFlying);
  c.pitch_input = -0.4f;
  c.turn_input = 0.6f;
  for (int32_t i = 0; i < 30; ++i) {
    run_passes(1);
    if (i % 10 == 5) player_fire(me);
  }
  EXPECT_GT(launched(10), 0);
  EXPECT_GT(c.frame->pos[1], 0.1f);
  EXPECT_EQ(frame_crc(), 0x03F1A07Eu);
}

}  // namespace
