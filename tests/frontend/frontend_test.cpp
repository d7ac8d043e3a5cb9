// The front end over the generated title data, in the game fixture.
#include <gtest/gtest.h>

#include <cstdio>

#include "frontend/frontend.h"
#include "frontend/frontend_state.h"
#include "frontend/frontend_layout.h"
#include "platform/platform.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "tests/support/game_fixture.h"
#include "zt/core/clump.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/render.h"
#include "zt/core/raster.h"
#include "zt/core/device.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/polygon.h"
#include "zt/core/material.h"

namespace {

class FrontendTest : public GameTest {
 protected:
  void open(int32_t first = -1) {
    ASSERT_EQ(start(), -1);
    ASSERT_EQ(frontend_open(nullptr, first), 0);
    state_init(0, 0, screen_info.width, screen_info.height);
  }
  void frames(int32_t n, float dt = 1.0f) {
    for (int32_t i = 0; i < n; ++i) {
      game_clock.dt = dt;
      game_clock.clock += dt;
      frontend_frame();
    }
  }
};

TEST_F(FrontendTest, Debug) {
  open();
  for (int p = 0; p < 8; ++p) std::printf("page %d model %p face %p rest %g %g %g\n", p, (void*)frontend.pages[p].model,
                                          (void*)frontend.pages[p].face, frontend.pages[p].rest[0], frontend.pages[p].rest[1], frontend.pages[p].rest[2]);
  std::printf("backdrop %p font %p button %p\n", (void*)frontend.backdrop, (void*)frontend.font, (void*)frontend.button);
  std::printf("err after open %d\n", ZtErrorGetAndClear());
  frames(3);
  std::printf("err after frames %d\n", ZtErrorGetAndClear());
  ZtVector pos{}, at{};
  ZtCameraGetPosition(screen_info.camera, &pos);
  ZtCameraGetLookAt(screen_info.camera, &at);
  std::printf("cam %g %g %g look %g %g %g\n", pos.x, pos.y, pos.z, at.x, at.y, at.z);
  int32_t x, y, w, h;
  ZtClumpGetScreenRect(frontend.pages[0].model, screen_info.camera, &x, &y, &w, &h);
  std::printf("rect %d %d %d %d\n", x, y, w, h);
  float vw, vh; ZtCameraGetViewWindow(screen_info.camera, &vw, &vh);
  std::printf("vw %g %g far %g near %g\n", vw, vh, ZtCameraGetFarClip(screen_info.camera), ZtCameraGetNearClip(screen_info.camera));
  {
    uint8_t* px = ZtRasterLockPixels(screen_info.raster);
    int32_t stride = ZtRasterGetStride(screen_info.raster);
    uint8_t v = px[(y + h / 2) * stride + x + w / 2];
    uint8_t pal[1024];
    ZtDeviceGetPalette(0, 256, pal);
    std::printf("pixel %d = %d %d %d\n", v, pal[4 * v], pal[4 * v + 1], pal[4 * v + 2]);
    ZtRasterUnlockPixels(screen_info.raster);
  }
  for (int a = 0; a < 3; ++a) {
    float o[3] = {a == 0 ? 1.f : 0.f, a == 1 ? 1.f : 0.f, a == 2 ? 1.f : 0.f}, l[3];
    frontend_open_to_local(o, l);
    std::printf("open %g %g %g -> local %g %g %g\n", o[0], o[1], o[2], l[0], l[1], l[2]);
  }
  std::printf("button %p\n", (void*)frontend.button);
  for (ZtClump* c : {frontend.pages[0].model, frontend.pages[0].face}) {
    for (int n = 1; n <= ZtClumpGetPolygonCount(c); ++n) {
      ZtMaterial* m = ZtPolygonGetMaterial(ZtClumpGetPolygon(c, n));
      ZtColor col{};
      ZtMaterialGetColor(m, &col);
      ZtVector nn{}; ZtPolygonGetNormal(ZtClumpGetPolygon(c, n), &nn);
      std::printf("poly %d mat %p colour %g %g %g tex %p normal %g %g %g\n", n, (void*)m, col.red, col.green, col.blue, (void*)ZtMaterialGetTexture(m), nn.x, nn.y, nn.z);
    }
  }
  frontend_init(0, 0, 320, 200);
  host_dump_ppm("/tmp/fe/closed.ppm");
  frontend_key_down(112, 0, 0);
  frames(5);
  host_dump_ppm("/tmp/fe/half.ppm");
  frames(20);
  host_dump_ppm("/tmp/fe/open.ppm");
  {
    ZtRaster* b = frontend.button;
    uint8_t* px = ZtRasterLockPixels(b);
    int nz = 0;
    for (int y = 100; y < 108; ++y) for (int x = 0; x < 128; ++x) nz += px[y * ZtRasterGetStride(b) + x] != px[50*ZtRasterGetStride(b)+50];
    ZtRasterUnlockPixels(b);
    std::printf("caption pixels %d dial %d w %d d %d\n", nz, frontend.dial_counter, ZtRasterGetWidth(b), ZtRasterGetDepth(b));
  }
  state_leave();
}

}  // namespace
