// Golden frames of the 3D view and the map screen on the generated data set:
// cameras placed by the view modes over level 1, test-made objects standing
// on the terrain, at 320 x 200 and 640 x 400.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "tests/support/box_model.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/span_rig.h"
#include "game/core/settings.h"
#include "game/objects/collectable.h"
#include "zt/core/builder.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

namespace {

class ViewGoldenTest : public GameTest {
 protected:
  // Starts the game at the given width and loads level 1.
  void load(int32_t width) {
    // The frames depend on the random numbers drawn while loading: start
    // from the generator's first state, as a fresh process does.
    random_reset();
    message_bottom = MessageLine{};
    message_top = MessageLine{};
    if (width == 640) write_file("thalwik.ini", "[kelvad]\nsettings= 1 2 1 0 3 95 127 0 0 5 640\n");
    ASSERT_LT(start(), 0);
    ASSERT_EQ(game_load_level(1, 1), kStateGame);
    state_init(0, 0, screen_info.width, screen_info.height);
    for (int32_t i = 0; i < 20 && palette_fade_step(100.0f) != 0; ++i) {
    }
  }
  // The local craft at (x, z) a little above the terrain, heading along +z
  // turned by yaw degrees about the vertical.
  void place_craft(float x, float z, float yaw) {
    PlayerCraft& c = player_pool[session.local_player];
    ZtMatrixSetIdentity(c.frame);
    ZtMatrixRotate(c.frame, 0.0f, 1.0f, 0.0f, yaw, kZtCombineReplace);
    ZtVector p{x, 0.0f, z};
    float h = 0.0f;
    terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
    ZtMatrixTranslate(c.frame, x, h + 0.6f, z, kZtCombinePostConcat);
    chase_camera_reset(&c);
  }
  // A test-made pickup standing on the terrain at (x, z): a box of its own
  // and a flat square shadow model.
  void place_box(int32_t index, float x, float z) {
    Collectable& c = collectable_pool[index];
    static ModelTable table[4];
    const float h = 0.2f;
    ZtClump* box = test_box_model(ZtVector{-h, 0.0f, -h}, ZtVector{h, 2 * h, h}, 0.9f, 0.2f, 0.1f);
    ZtModelBegin();
    ZtClumpBegin();
    ZtBuildVertex(-h, 0, -h);
    ZtBuildVertex(h, 0, -h);
    ZtBuildVertex(h, 0, h);
    ZtBuildVertex(-h, 0, h);
    ZtBuildQuad(1, 4, 3, 2);
    ZtClumpEnd(&c.shadow_model);
    ZtModelEnd();
    table[index] = ModelTable{{box, box, box}};
    c.models = &table[index];
    ZtVector p{x, 0.0f, z};
    float ground = 0.0f;
    terrain_height_at(&p, &ground, nullptr, nullptr, nullptr);
    ZtMatrixTranslate(c.frame, x, ground + 0.5f, z, kZtCombineReplace);
    c.state = 3;
    obj_relink_cell(&c);
  }
  // Opens the map screen over the cockpit view; the CRC of its frame.
  uint32_t map_frame(const char* dump) {
    session.view_mode = ~0;
    map_open();
    for (int32_t i = 0; i < 20 && palette_fade_step(100.0f) != 0; ++i) {
    }
    map_mark_explored(&player_pool[session.local_player]);
    const uint32_t crc = frame(~0, dump);
    map_close();
    return crc;
  }
  // Draws one frame in a view mode; the CRC-32 of the screen raster's pixels.
  uint32_t frame(int32_t mode, const char* dump) {
    session.view_mode = mode;
    view_camera_update();
    view_polygon_count = 0;
    if (mode < 0) map_draw();
    else view_render();
    if (const char* dir = std::getenv("THALWICK_VIEW_DUMP")) host_dump_ppm((std::string(dir) + "/" + dump).c_str());
    ZtRaster* r = screen_info.raster;
    uint32_t crc = 0;
    for (int32_t y = 0; y < r->height; ++y)
      crc = span_rig_crc32(r->pixels + y * r->stride, static_cast<size_t>(r->width) * (screen_info.depth / 8), crc);
    return crc;
  }
};

// The frames of one screen width: the craft at (20.5, 20.5) heading 30
// degrees, two pickups ahead of it, shadows on.
struct Goldens {
  int32_t width;
  uint32_t cockpit, chase, overhead, map;
};

class ViewGoldens : public ViewGoldenTest, public ::testing::WithParamInterface<Goldens> {};

TEST_P(ViewGoldens, CockpitChaseOverheadAndMap) {
  const Goldens& g = GetParam();
  load(g.width);
  ASSERT_EQ(screen_info.height, g.width == 640 ? 400 : 200);
  game_settings.shadows_on = 1;
  place_craft(20.5f, 20.5f, 30.0f);
  place_box(0, 21.6f, 22.6f);
  place_box(1, 22.2f, 24.5f);
  const std::string w = std::to_string(g.width);
  EXPECT_EQ(frame(0, ("cockpit" + w + ".ppm").c_str()), g.cockpit);
  EXPECT_EQ(frame(1, ("chase" + w + ".ppm").c_str()), g.chase);
  EXPECT_EQ(frame(6, ("overhead" + w + ".ppm").c_str()), g.overhead);
  EXPECT_EQ(map_frame(("map" + w + ".ppm").c_str()), g.map);
}

INSTANTIATE_TEST_SUITE_P(BothHeights, ViewGoldens,
                         ::testing::Values(Goldens{320, 0xBD10C3FFu, 0x8AC85F18u, 0x11BDB18Du, 0x9C7A969Eu},
                                           Goldens{640, 0xE330A184u, 0x70AC8DD2u, 0x3AFAC15Bu, 0xE2D49B89u}));

}  // namespace
