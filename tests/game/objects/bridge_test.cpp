// Rope bridges: where a falling bridge pickup can lay a piece, the frame
// of the growing piece, and the restored or new piece it leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/bridge.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

class BridgeTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    saved_level_ = session.current_level;
    session.current_level = 3;  // world 2
  }
  void TearDown() override {
    session.current_level = saved_level_;
    WorldTest::TearDown();
  }
  // A rope structure of a model in the cell (x, z), facing a heading.
  static Structure* rope(int32_t index, int32_t model, int32_t x, int32_t z, float heading, int32_t state = 1) {
    Structure* s = &structure_pool[index];
    s->type = kTypeBuilding;
    s->model_number = model;
    s->box_min = {x + 0.5f, 0.3f, z + 0.5f};
    s->box_max.y = heading;
    s->handlers.set_state(s, 1);
    if (state != 1) {
      s->handlers.set_state(s, 2);
      s->handlers.set_state(s, state);
    }
    return s;
  }
  // The falling bridge projectile at (x, 1, z).
  static Projectile* falling(float x, float z) {
    Projectile* p = &projectile_pool[3];
    ZtMatrixTranslate(p->frame, x, 1.0f, z, kZtCombineReplace);
    obj_relink_cell(p);
    return p;
  }
  int32_t saved_level_ = -1;
};

TEST_F(BridgeTest, Headings) {
  EXPECT_EQ(rope_heading({1.0f, 0.0f, 0.2f}), 270.0f);
  EXPECT_EQ(rope_heading({-1.0f, 0.0f, 0.2f}), 90.0f);
  EXPECT_EQ(rope_heading({0.1f, 0.0f, 1.0f}), 0.0f);
  EXPECT_EQ(rope_heading({0.1f, 0.0f, -1.0f}), 180.0f);
  EXPECT_EQ(rope_heading({0.5f, 0.0f, 0.5f}), 0.0f);  // |x| not above |z|
}

TEST_F(BridgeTest, OwnCellRubbleOnlyAndNoSecondLayer) {
  Structure* broken = rope(0, 29, 10, 10, 0.0f, kStructureRubble);
  rope(1, 29, 9, 10, 0.0f);
  Projectile* p = falling(10.5f, 10.5f);
  EXPECT_EQ(bridge_anchor_find(p), broken);
  // Another one laying in the cell: wait.
  Projectile* other = &projectile_pool[4];
  ZtMatrixTranslate(other->frame, 10.2f, 0.5f, 10.2f, kZtCombineReplace);
  obj_relink_cell(other);
  other->state = 3;
  EXPECT_EQ(bridge_anchor_find(p), nullptr);
  other->state = 0;
  cell_unlink_object(other->cell, other);
  // An intact piece in the own cell lays nothing, even with a good neighbour.
  structure_state_set(broken, kStructureActive);
  EXPECT_EQ(bridge_anchor_find(p), nullptr);
}

TEST_F(BridgeTest, NeighboursAlongTheirAlignment) {
  Projectile* p = falling(20.5f, 20.5f);
  EXPECT_EQ(bridge_anchor_find(p), nullptr);
  // A piece at x - 1 turned along z (heading 0): it accepts 0 and 180.
  Structure* piece = rope(0, 29, 19, 20, 0.0f);
  EXPECT_EQ(bridge_anchor_find(p), piece);
  structure_state_set(piece, kStructureFree);
  // An end accepts only the heading it faces: at x + 1 it must face 0.
  Structure* end = rope(1, 28, 21, 20, 180.0f);
  EXPECT_EQ(bridge_anchor_find(p), nullptr);
  structure_state_set(end, kStructureFree);
  end = rope(1, 28, 21, 20, 0.0f);
  EXPECT_EQ(bridge_anchor_find(p), end);
  structure_state_set(end, kStructureFree);
  // Along z: z + 1 must accept 90, z - 1 must accept 270.
  Structure* zpiece = rope(2, 29, 20, 19, 90.0f);
  EXPECT_EQ(bridge_anchor_find(p), zpiece);
  // An end at z + 1 that faces 270 does not accept 90.
  Structure* bad = rope(3, 28, 20, 21, 90.0f);
  if (rope_heading({bad->frame->at[0], 0.0f, bad->frame->at[2]}) != 270.0f) {
    structure_state_set(bad, kStructureFree);
    bad = rope(3, 28, 20, 21, 270.0f);
  }
  ASSERT_EQ(rope_heading({bad->frame->at[0], 0.0f, bad->frame->at[2]}), 270.0f);
  EXPECT_EQ(bridge_anchor_find(p), nullptr);
}

TEST_F(BridgeTest, NeighbourSearchWrapsAtTheEdges) {
  Structure* piece = rope(0, 29, 63, 30, 0.0f);
  Projectile* p = falling(0.5f, 30.5f);
  EXPECT_EQ(bridge_anchor_find(p), piece);
  structure_state_set(piece, kStructureFree);
  Structure* zpiece = rope(1, 29, 30, 0, 90.0f);
  Projectile* q = falling(30.5f, 63.5f);
  EXPECT_EQ(bridge_anchor_find(q), zpiece);
}

TEST_F(BridgeTest, LayingFrameAtStartMiddleAndEnd) {
  // Anchor along z (forward +z, so x-aligned is false) in the cell x - 1;
  // the projectile starts at S = (20.2, 1.0, 20.9) with heading 30.
  Structure* anchor = rope(0, 29, 19, 20, 0.0f);
  Projectile* p = falling(20.2f, 20.9f);
  const ZtVector start{20.2f, 1.0f, 20.9f};
  // Target: the cell centre (20.5, anchor y 0.3, 20.5), heading 0 (not x-aligned).
  struct Row {
    float t;
    float scale, heading;
    ZtVector at;
  } rows[] = {
      {0.0f, 0.1f, 30.0f, {20.2f, 1.0f, 20.9f}},
      {0.5f, 0.55f, 15.0f, {20.35f, 0.65f, 20.7f}},
      {1.0f, 1.0f, 0.0f, {20.5f, 0.3f, 20.5f}},
      {1.5f, 1.0f, 0.0f, {20.5f, 0.3f, 20.5f}},  // clamped
  };
  for (const Row& r : rows) {
    bridge_lay_animate(p, anchor, &start, 30.0f, r.t);
    const ZtMatrix* f = p->frame;
    EXPECT_NEAR(f->pos[0], r.at.x, 1e-5f) << r.t;
    EXPECT_NEAR(f->pos[1], r.at.y, 1e-5f) << r.t;
    EXPECT_NEAR(f->pos[2], r.at.z, 1e-5f) << r.t;
    float length = std::sqrt(f->at[0] * f->at[0] + f->at[1] * f->at[1] + f->at[2] * f->at[2]);
    EXPECT_NEAR(length, r.scale, 1e-5f) << r.t;
    // The forward row turned by the heading about the vertical.
    float turned = std::atan2(std::fabs(f->at[0]), f->at[2]) * 180.0f / static_cast<float>(M_PI);
    EXPECT_NEAR(turned, r.heading, 1e-3f) << r.t;
  }
  EXPECT_EQ(bridge_lay_model(p, anchor), &structure_models.buildings[29]);
}

TEST_F(BridgeTest, FinishingRestoresOrLaysAPieceOfStrength30) {
  Structure* broken = rope(0, 29, 10, 10, 90.0f, kStructureRubble);
  Projectile* p = falling(10.5f, 10.5f);
  EXPECT_EQ(bridge_lay_model(p, broken), &structure_models.buildings[29]);
  EXPECT_EQ(bridge_lay_finish(p, broken), 1);
  EXPECT_EQ(broken->state, kStructureActive);
  EXPECT_EQ(broken->strength, 30);
  // Laying into the next cell along x from an x-aligned piece.
  Projectile* q = falling(11.5f, 10.5f);
  EXPECT_EQ(bridge_lay_finish(q, broken), 1);
  Structure& laid = structure_pool[kStructurePoolSize - 1];
  EXPECT_EQ(laid.state, kStructureActive);
  EXPECT_EQ(laid.model_number, 29);
  EXPECT_EQ(laid.strength, 30);
  EXPECT_FLOAT_EQ(laid.frame->pos[0], 11.5f);
  EXPECT_FLOAT_EQ(laid.frame->pos[1], broken->frame->pos[1]);  // the anchor's height
  EXPECT_NEAR(std::fabs(laid.frame->at[0]), 1.0f, 1e-6f);    // turned like the anchor
  // World 5 lays model 55.
  session.current_level = 12;
  Projectile* r = falling(12.5f, 10.5f);
  EXPECT_EQ(rope_piece_create(r, broken, 1), 1);
  EXPECT_EQ(structure_pool[kStructurePoolSize - 2].model_number, 55);
  // A full pool lays nothing.
  for (Structure& s : structure_pool)
    if (s.state == kStructureFree) s.state = kStructureRubble;
  EXPECT_EQ(rope_piece_create(r, broken, 1), 0);
  for (Structure& s : structure_pool)
    if (s.cell == nullptr && s.state == kStructureRubble) s.state = kStructureFree;
}

}  // namespace
