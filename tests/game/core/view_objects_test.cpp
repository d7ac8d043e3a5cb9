// Objects drawn by their carriers, and the target choice of a frame, in
// frames of the 3D view on the generated data set: a camera straight above
// a structure's flat top, test-made box models in two colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/creatures/lizard.h"
#include "game/creatures/worker.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/support/box_model.h"
#include "tests/support/game_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

namespace {

// A box of half side `half` on x and z, from y 0 to `height` in its own
// frame, in one colour.
ZtClump* box_model(float r, float g, float b, float half, float height) {
  return test_box_model(ZtVector{-half, 0.0f, -half}, ZtVector{half, height, half}, r, g, b);
}

class ViewObjectsFrameTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_TRUE(start_level(1));
    game_settings.shadows_on = 0;
    session.view_mode = 1;  // no crosshair over the middle of the view
    craft_ = &player_pool[session.local_player];
    craft_->invulnerable_time = -1.0f;  // no tint
    craft_->target = nullptr;
    tint_end_time = 0.0f;
  }

  // Empties the cells round (x, z) of the level's own objects, so that only
  // the test's objects are seen there.
  static void clear_cells(float x, float z) {
    for (int32_t dz = -3; dz <= 3; ++dz)
      for (int32_t dx = -3; dx <= 3; ++dx) {
        MapCell* cell = world_cell(game_floor(z) + dz, game_floor(x) + dx);
        while (cell->objects) cell_unlink_object(cell, cell->objects);
      }
  }
  // A free structure record of the type, active, wearing `model`, standing
  // at (x, y, z) with its flat top `height` above y.
  Structure* structure_at(uint32_t type, ZtClump* model, float x, float y, float z, float height) {
    Structure* s = nullptr;
    for (Structure& r : structure_pool)
      if (r.state == kStructureFree) {
        s = &r;
        break;
      }
    if (!s) return nullptr;
    s->type = type;
    s->state = kStructureActive;
    s->render_flags = 0;
    s->standing = nullptr;
    s->shadow_model = nullptr;
    tables_.push_back(new ModelTable{{model, model, model}});
    s->models = tables_.back();
    ZtMatrixTranslate(s->frame, x, y, z, kZtCombineReplace);
    s->top_normal = ZtVector{0.0f, 1.0f, 0.0f};
    s->top_offset = y + height;
    obj_relink_cell(s);
    return s;
  }
  // An object wearing `model` at (x, y, z) in its cell, carried by `carrier`.
  void stand(GameObject* o, ZtClump* model, float x, float y, float z, GameObject* carrier) {
    tables_.push_back(new ModelTable{{model, model, model}});
    o->models = tables_.back();
    o->shadow_model = nullptr;
    o->lod_scale = 256;
    ZtMatrixTranslate(o->frame, x, y, z, kZtCombineReplace);
    o->carrier = carrier;
    obj_relink_cell(o);
  }
  // Draws a frame looking straight down from (x, y, z); the screen raster's
  // pixels, row by row.
  std::vector<uint8_t> frame_down(float x, float y, float z) {
    ZtMatrix m{};
    const float e[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, x, y, z, 1};
    ZtMatrixSetElements(&m, e);
    ZtCameraTransform(screen_info.camera, &m, kZtCombineReplace);
    ZtCameraGetPosition(screen_info.camera, &camera_position_cache);
    view_render();
    ZtRaster* r = screen_info.raster;
    std::vector<uint8_t> out;
    for (int32_t row = 0; row < r->height; ++row)
      out.insert(out.end(), r->pixels + row * r->stride, r->pixels + row * r->stride + r->width);
    return out;
  }
  uint8_t at(const std::vector<uint8_t>& f, int32_t x, int32_t y) const {
    return f[static_cast<size_t>(y) * screen_info.width + x];
  }
  // The middle 80 x 80 pixels of the view (the HUD's panels lie outside).
  std::vector<uint8_t> middle(const std::vector<uint8_t>& f) const {
    std::vector<uint8_t> out;
    for (int32_t y = -40; y < 40; ++y)
      for (int32_t x = -40; x < 40; ++x) out.push_back(at(f, view_rect.x + 160 + x, view_rect.y + 100 + y));
    return out;
  }
  void TearDown() override {
    for (ModelTable* t : tables_) delete t;
    GameTest::TearDown();
  }

  PlayerCraft* craft_ = nullptr;
  std::vector<ModelTable*> tables_;
};

// A pickup on a building and a creature on a bridge stand on the
// structure's top, their carrier; the view draws them through the
// structure's standing list, after the structure since the camera is above
// its top. Straight above them at 0.5 over the top, the view window
// (1, height / width) maps a point at x across and depth z to the column
// offset -W x / (2 z) from the view's middle and a point at y across to the
// row offset -H (w / h) y / (2 z): the structure's top (half side 1.0 at
// depth 0.5) fills the view, the carried box's top (half side 0.05 at depth
// 0.4) is a square of half side W / 16 = 20 columns and 0.1 H = 20 rows,
// in the colour the same box has when it is drawn on its own (not carried).
TEST_F(ViewObjectsFrameTest, ObjectsOnAStructureAreDrawnOverItsTop) {
  ASSERT_EQ(view_rect.width, 320);
  ASSERT_EQ(view_rect.height, 200);
  struct Case {
    uint32_t carrier_type;
    GameObject* carried;
  } cases[] = {{kTypeBuilding, &collectable_pool[kCollectablePoolSize - 1]},
               {kTypeBridge, &lizard_pool[kLizardPoolSize - 1]}};
  const float x = 40.5f, z = 40.5f;
  clear_cells(x, z);
  ZtVector p{x, 0.0f, z};
  float ground = 0.0f;
  terrain_height_at(&p, &ground, nullptr, nullptr, nullptr);
  const float top = ground + 3.0f;
  ZtClump* roof_model = box_model(0.1f, 0.9f, 0.1f, 1.0f, 3.0f);
  ZtClump* carried_model = box_model(0.9f, 0.1f, 0.1f, 0.05f, 0.1f);
  for (const Case& k : cases) {
    Structure* s = structure_at(k.carrier_type, roof_model, x, ground, z, 3.0f);
    ASSERT_NE(s, nullptr);
    GameObject* o = k.carried;
    // The carried type's own pre-render would pose its own model; the test's
    // box has nothing to pose.
    o->handlers.pre_render = nullptr;
    o->handlers.post_render = nullptr;
    if (o->type == kTypeCollectable) static_cast<Collectable*>(o)->state = kCollectableLying;
    stand(o, carried_model, x, top, z, s);

    const std::vector<uint8_t> carried = frame_down(x, top + 0.5f, z);
    EXPECT_EQ(s->standing, nullptr) << "the walk empties the standing list with the buckets";
    EXPECT_EQ(o->draw_next, nullptr);
    // Drawn again before any update (a pause during a fade): the same view.
    EXPECT_EQ(middle(frame_down(x, top + 0.5f, z)), middle(carried));
    o->carrier = nullptr;
    const std::vector<uint8_t> alone = frame_down(x, top + 0.5f, z);
    cell_unlink_object(o->cell, o);
    const std::vector<uint8_t> without = frame_down(x, top + 0.5f, z);

    const int32_t cx = view_rect.x + 160, cy = view_rect.y + 100;
    const uint8_t roof = at(without, cx, cy), box = at(alone, cx, cy);
    EXPECT_NE(box, roof) << k.carrier_type;
    int32_t inside_wrong = 0, outside_wrong = 0, unlike_alone = 0;
    for (int32_t dy = -40; dy < 40; ++dy)
      for (int32_t dx = -40; dx < 40; ++dx) {
        const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const int32_t d = ax > ay ? ax : ay;
        const uint8_t c = at(carried, cx + dx, cy + dy);
        if (d <= 17) inside_wrong += c != box;
        if (d >= 23) outside_wrong += c != roof || at(without, cx + dx, cy + dy) != roof;
        unlike_alone += c != at(alone, cx + dx, cy + dy);
      }
    EXPECT_EQ(inside_wrong, 0) << k.carrier_type;
    EXPECT_EQ(outside_wrong, 0) << k.carrier_type;
    EXPECT_EQ(unlike_alone, 0) << k.carrier_type;

    // A carrier freed (and gone from its cell) draws nothing: what it
    // carried is drawn on its own, over the terrain.
    cell_unlink_object(s->cell, s);
    s->state = kStructureFree;
    obj_relink_cell(o);
    const std::vector<uint8_t> on_its_own = frame_down(x, top + 0.5f, z);
    o->carrier = s;
    EXPECT_EQ(middle(frame_down(x, top + 0.5f, z)), middle(on_its_own)) << k.carrier_type;
    EXPECT_EQ(at(on_its_own, cx, cy), box) << k.carrier_type;

    o->carrier = nullptr;
    cell_unlink_object(o->cell, o);
    o->models = nullptr;
    s->models = nullptr;
  }
}

// view_target answers the choice of the last frame drawn: none after a
// frame that drew no candidate, and none once the chosen record is freed.
TEST_F(ViewObjectsFrameTest, TargetIsTheLastFramesChoiceOrNone) {
  const float x = 40.5f, z = 40.5f;
  clear_cells(x, z);
  Worker* w = &worker_pool[kWorkerPoolSize - 1];
  w->state = 1;
  ZtMatrixTranslate(w->frame, x, 30.0f, z, kZtCombineReplace);
  view_target_reset();
  view_target_choose(w);  // drawn in a frame: the nearest candidate
  EXPECT_EQ(view_target(), w);
  w->state = 0;
  EXPECT_EQ(view_target(), nullptr) << "a freed record is no target";
  w->state = 1;
  ZtVector p{x, 0.0f, z};
  float ground = 0.0f;
  terrain_height_at(&p, &ground, nullptr, nullptr, nullptr);
  frame_down(x, ground + 2.0f, z);  // nothing there to choose
  EXPECT_EQ(view_target(), nullptr);
  w->state = 0;
}

}  // namespace
