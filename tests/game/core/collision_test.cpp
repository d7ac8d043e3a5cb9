// Collision volumes and the collision search.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/collision.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

CollisionVolume box(float x0, float y0, float z0, float x1, float y1, float z1, int32_t kind = kVolumeBox) {
  CollisionVolume v;
  ZtVector lo = {x0, y0, z0}, hi = {x1, y1, z1};
  if (kind == kVolumeBox) volume_set_box(&v, &lo, &hi);
  else if (kind <= kVolumeRampXHigh) volume_set_ramp_x(&v, &lo, &hi, kind - kVolumeRampXLow);
  else volume_set_ramp_z(&v, &lo, &hi, kind - kVolumeRampZLow);
  return v;
}

CollisionVolume cylinder(float outer, float wall, float length) {
  CollisionVolume v;
  ZtVector c = {0, 0, 0};
  volume_set_cylinder(&v, &c, outer, wall, length);
  return v;
}

class CollisionVolumeTest : public ZtTest {};

TEST_F(CollisionVolumeTest, SettersFillTheKindAndValues) {
  CollisionVolume v = cylinder(1.0f, 0.25f, 4.0f);
  EXPECT_EQ(v.kind, kVolumeCylinder);
  EXPECT_EQ(v.v[4], 0.75f);  // hollow radius
  EXPECT_EQ(v.v[5], 2.0f);   // half length
  EXPECT_EQ(cylinder(1.0f, 3.0f, 4.0f).v[4], 0.0f);  // thickness cut to the radius: solid
  EXPECT_EQ(cylinder(1.0f, 0.0f, 4.0f).v[4], 1.0f);
  ZtVector c = {0, 0, 0};
  float r = 1.0f;
  EXPECT_EQ(volume_set_sphere(nullptr, &c, &r), 0);
  EXPECT_EQ(volume_set_box(nullptr, &c, &c), 0);
  EXPECT_EQ(box(0, 0, 0, 1, 1, 1, kVolumeRampZHigh).kind, 5);
}

TEST_F(CollisionVolumeTest, PointInsideTable) {
  CollisionVolume sphere;
  ZtVector centre = {0, 0, 0};
  float radius = 1.0f;
  volume_set_sphere(&sphere, &centre, &radius);
  CollisionVolume bad = box(0, 0, 0, 1, 1, 1);
  bad.kind = 7;
  struct Case {
    CollisionVolume v;
    ZtVector p;
    float margin;
    int32_t inside;
  } cases[] = {
      {box(0, 0, 0, 1, 1, 1), {1, 0.5f, 0.5f}, 0, 1},  // on a face: inside
      {box(0, 0, 0, 1, 1, 1), {1.05f, 0.5f, 0.5f}, 0, 0},
      {box(0, 0, 0, 1, 1, 1), {1.05f, 0.5f, 0.5f}, 0.1f, 1},
      {sphere, {1, 0, 0}, 0, 0},  // strictly inside
      {sphere, {0.9f, 0, 0}, 0, 1},
      {sphere, {1.05f, 0, 0}, 0.1f, 1},
      // Ramp along x high at min x: the top falls from y 1 at x 0 to y 0 at x 2.
      {box(0, 0, 0, 2, 1, 1, kVolumeRampXLow), {0.5f, 0.7f, 0.5f}, 0, 1},
      {box(0, 0, 0, 2, 1, 1, kVolumeRampXLow), {1.5f, 0.7f, 0.5f}, 0, 0},
      {box(0, 0, 0, 2, 1, 1, kVolumeRampXHigh), {1.5f, 0.7f, 0.5f}, 0, 1},
      {box(0, 0, 0, 1, 1, 2, kVolumeRampZLow), {0.5f, 0.7f, 1.5f}, 0, 0},
      {box(0, 0, 0, 1, 1, 2, kVolumeRampZHigh), {0.5f, 0.7f, 1.5f}, 0, 1},
      // Hollow cylinder, outer 1, hollow 0.75, half length 2.
      {cylinder(1, 0.25f, 4), {0.9f, 0, 0}, 0, 1},
      {cylinder(1, 0.25f, 4), {0.5f, 0, 0}, 0, 0},
      {cylinder(1, 0.25f, 4), {0.9f, 0, 2.5f}, 0, 0},
      {cylinder(1, 3, 4), {0.1f, 0, 0}, 0, 1},
      {cylinder(1, 0, 4), {0.5f, 0, 0}, 0, 0},
      {cylinder(1, 0, 4), {1.0f, 0, 0}, 0.05f, 1},  // only the margin band is solid
      {bad, {0.5f, 0.5f, 0.5f}, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(volume_contains_point(&c.v, &c.p, c.margin), c.inside) << i;
  }
  EXPECT_EQ(volume_contains_point(nullptr, &centre, 0), 0);
}

TEST_F(CollisionVolumeTest, SegmentTable) {
  CollisionVolume b = box(0, 0, 0, 1, 1, 1);
  ZtVector hit, slide, normal;
  float t;
  // Down through the top.
  ZtVector s = {0.5f, 2, 0.5f}, e = {0.5f, 0.5f, 0.25f};
  ASSERT_EQ(volume_intersect_segment(&b, &s, &e, &hit, &slide, &t, &normal), 1);
  EXPECT_FLOAT_EQ(hit.y, 1.0f);
  EXPECT_FLOAT_EQ(t, 1.0f / 1.5f);
  EXPECT_EQ(normal.y, 1.0f);
  EXPECT_EQ(slide.x, 0.5f);
  EXPECT_EQ(slide.y, 1.0f);
  EXPECT_EQ(slide.z, 0.25f);
  // Parallel to the top and bottom: they are skipped; the side faces answer.
  s = {-1, 0.5f, 0.5f};
  e = {2, 0.5f, 0.5f};
  ASSERT_EQ(volume_intersect_segment(&b, &s, &e, &hit, nullptr, &t, &normal), 1);
  EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);
  EXPECT_EQ(normal.x, -1.0f);
  // Two candidates: the one nearer the start (smaller |t|) wins.
  {
    // Along x from 0.2 with length L: the low face x = 0 at t = -0.2 / L,
    // the high face x = 1 at t = 0.8 / L. L = 1.6 gives -0.125 and 0.5.
    s = {0.2f, 0.5f, 0.5f};
    e = {1.8f, 0.5f, 0.5f};
    ASSERT_EQ(volume_intersect_segment(&b, &s, &e, &hit, nullptr, &t, &normal), 1);
    EXPECT_FLOAT_EQ(t, -0.125f);
    EXPECT_NEAR(hit.x, 0.0f, 1e-6f);
    s = {0.4f, 0.5f, 0.5f};
    e = {0.2f, 0.5f, 0.5f};  // x = 0 at t 2, x = 1 at t -3
    ASSERT_EQ(volume_intersect_segment(&b, &s, &e, &hit, nullptr, &t, nullptr), 1);
    EXPECT_FLOAT_EQ(t, 2.0f);
  }
  // Through the curved wall of a cylinder: nothing; through its end: a hit.
  CollisionVolume cyl = cylinder(1, 0.25f, 4);
  s = {-3, 0.9f, 0};
  e = {3, 0.9f, 0};
  EXPECT_EQ(volume_intersect_segment(&cyl, &s, &e, &hit, nullptr, nullptr, nullptr), 0);
  s = {0.9f, 0, -5};
  e = {0.9f, 0, 5};
  ASSERT_EQ(volume_intersect_segment(&cyl, &s, &e, &hit, nullptr, &t, &normal), 1);
  EXPECT_FLOAT_EQ(hit.z, -2.0f);
  EXPECT_EQ(normal.z, -1.0f);
  // The ramp's slope: high at min x, from y 1 at x 0 to y 0 at x 2.
  CollisionVolume ramp = box(0, 0, 0, 2, 1, 1, kVolumeRampXLow);
  s = {1, 3, 0.5f};
  e = {1, -1, 0.5f};
  ASSERT_EQ(volume_intersect_segment(&ramp, &s, &e, &hit, &slide, &t, &normal), 1);
  EXPECT_NEAR(hit.y, 0.5f, 1e-5f);
  EXPECT_NEAR(normal.x, 1.0f / std::sqrt(5.0f), 2e-3f);
  EXPECT_NEAR(normal.y, 2.0f / std::sqrt(5.0f), 2e-3f);
  // A sphere: the near crossing of the line.
  CollisionVolume sphere;
  ZtVector centre = {0, 0, 0};
  float radius = 1.0f;
  volume_set_sphere(&sphere, &centre, &radius);
  s = {-3, 0, 0};
  e = {1, 0, 0};
  ASSERT_EQ(volume_intersect_segment(&sphere, &s, &e, &hit, &slide, &t, &normal), 1);
  EXPECT_NEAR(hit.x, -1.0f, 1e-3f);
  EXPECT_NEAR(t, 0.5f, 1e-3f);
  EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
  s = {-3, 2, 0};
  e = {1, 2, 0};
  EXPECT_EQ(volume_intersect_segment(&sphere, &s, &e, &hit, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(volume_intersect_segment(&sphere, &s, &e, nullptr, nullptr, nullptr, nullptr), 0);
}

class CollisionSearchTest : public WorldTest {
 protected:
  Worker* worker(int32_t i, float x, float y, float z) {
    Worker* w = &worker_pool[i];
    w->radius = 0.1f;
    place(w, x, y, z, 1);
    return w;
  }
};

TEST_F(CollisionSearchTest, QuadrantsChooseTheNeighbourCells) {
  struct Case {
    float x, z;    // the searcher
    float radius;  // the searcher's radius
    float ox, oz;  // the other object (radius 0.1)
    bool hit;
  } cases[] = {
      {10.5f, 10.05f, 0.1f, 10.52f, 9.98f, true},   // fx = 0.5 counts as high x: row - 1 is searched
      {10.45f, 10.05f, 0.1f, 10.40f, 9.98f, true},  // low x, low z: row - 1
      {10.5f, 10.05f, 0.1f, 10.45f, 10.05f, true},  // the own cell
      {10.55f, 10.5f, 1.0f, 9.98f, 10.5f, false},   // high x: column - 1 is not searched
      {10.45f, 10.5f, 1.0f, 9.98f, 10.5f, true},    // low x: it is
      {0.1f, 5.5f, 0.1f, 63.95f, 5.5f, true},       // column 0 toward low x finds column 63
      {63.95f, 63.95f, 0.1f, 0.02f, 0.02f, true},   // the diagonal across both seams
      // Exactly 0.5 into the cell is the high half, on either axis: the
      // searcher (radius 0.5) reaches 0.52 into both neighbours, and only
      // the one on the high side is searched.
      {10.5f, 10.25f, 0.5f, 11.02f, 10.25f, true},    // column + 1
      {10.5f, 10.25f, 0.5f, 9.98f, 10.25f, false},    // column - 1 is not searched
      {10.5f, 10.75f, 0.5f, 11.02f, 10.75f, true},
      {10.5f, 10.75f, 0.5f, 9.98f, 10.75f, false},
      {10.25f, 10.5f, 0.5f, 10.25f, 11.02f, true},    // row + 1
      {10.25f, 10.5f, 0.5f, 10.25f, 9.98f, false},    // row - 1 is not searched
      {10.75f, 10.5f, 0.5f, 10.75f, 11.02f, true},
      {10.75f, 10.5f, 0.5f, 10.75f, 9.98f, false},
      {10.4999f, 10.25f, 0.5f, 9.98f, 10.25f, true},  // just below 0.5: the low half
      {10.4999f, 10.25f, 0.5f, 11.02f, 10.25f, false},
      {10.25f, 10.4999f, 0.5f, 10.25f, 9.98f, true},
      {10.25f, 10.4999f, 0.5f, 10.25f, 11.02f, false},
  };
  for (const Case& c : cases) {
    Worker* a = worker(0, c.x, 1, c.z);
    Worker* b = worker(1, c.ox, 1, c.oz);
    a->radius = c.radius;
    EXPECT_EQ(obj_find_collision(a, kTypeWorker) == b, c.hit) << c.x << " " << c.z;
    EXPECT_EQ(obj_find_collision(a, kTypeHuman), nullptr);
    a->handlers.set_state(a, 0);
    b->handlers.set_state(b, 0);
  }
}

TEST_F(CollisionSearchTest, ProjectileSkipsOwnerAndLastHitExceptAMineOnTheGround) {
  Worker* owner = worker(2, 20.5f, 1, 20.5f);
  Projectile* shot = &projectile_pool[0];
  shot->radius = 0.1f;
  place(shot, 20.55f, 1, 20.5f, 1);
  shot->owner = owner;
  EXPECT_EQ(obj_find_collision(shot, kTypeWorker), nullptr);
  shot->kind = 20;
  shot->handlers.set_state(shot, 5);
  obj_relink_cell(shot);
  EXPECT_EQ(obj_find_collision(shot, kTypeWorker), owner);
  shot->struck_object = owner;
  EXPECT_EQ(obj_find_collision(shot, kTypeWorker), nullptr);
}

TEST_F(CollisionSearchTest, SweptHitBehindWithinOneFrame) {
  Worker* target = worker(3, 30.5f, 1, 30.5f);
  Worker* mover = worker(4, 30.5f, 1, 30.9f);  // facing +z, 0.4 past the target
  mover->radius = 0.05f;
  mover->speed = 0.5f;
  game_clock.dt = 1.0f;
  EXPECT_EQ(obj_find_collision(mover, kTypeWorker), target);
  mover->speed = 0.3f;  // it could not have passed through in one frame
  EXPECT_EQ(obj_find_collision(mover, kTypeWorker), nullptr);
  ZtMatrixRotate(mover->frame, 0, 1, 0, 180.0f, kZtCombinePreConcat);  // moving away from it: ahead
  mover->speed = 0.5f;
  EXPECT_EQ(obj_find_collision(mover, kTypeWorker), nullptr);
  (void)target;
}

TEST_F(CollisionSearchTest, BuildingsOfKindZeroAndSeventyLetOthersThroughTheirFirstVolume) {
  Structure* b = box_structure(0, kTypeBuilding, 40.5f, 40.5f, 0.4f, 1.0f);
  for (int32_t kind : {0, 70, 5}) {
    b->model_number = kind;
    b->last_hit_volume = -1;
    Worker* w = worker(5, 40.5f, 0.5f, 40.5f);
    PlayerCraft* craft = craft_at(0, 40.6f, 0.5f, 40.5f);
    EXPECT_EQ(obj_find_collision(w, kTypeStructures), kind == 5 ? b : nullptr) << kind;
    EXPECT_EQ(obj_find_collision(craft, kTypeStructures), b) << kind;
    EXPECT_EQ(b->last_hit_volume, 0);
    w->handlers.set_state(w, 0);
    craft->handlers.set_state(craft, 0);
  }
  // Outside the box grown by the radius: no hit, whatever the volumes.
  Worker* far = worker(6, 41.2f, 0.5f, 40.5f);
  EXPECT_EQ(obj_find_collision(far, kTypeStructures), nullptr);
}

// A worker record whose type word says building (as a forged save could
// make it) is not read as a Structure.
TEST_F(CollisionSearchTest, ARecordOutsideTheStructurePoolIsNoStructure) {
  GameObject* impostor = structure_impostor(44.5f, 0.5f, 44.5f);
  Worker* w = worker(0, 44.55f, 0.5f, 44.5f);
  EXPECT_EQ(obj_find_collision(w, kTypeStructures), nullptr);
  EXPECT_FALSE(obj_touches_structure(w, impostor));
  // A real building in the same cell is still found.
  Structure* b = box_structure(4, kTypeBuilding, 44.5f, 44.5f, 0.4f, 1.0f);
  EXPECT_EQ(obj_find_collision(w, kTypeStructures), b);
  impostor->type = kTypeWorker;
}

TEST_F(CollisionSearchTest, ListGathersEveryHitAndEndsWithNull) {
  Worker* a = worker(0, 50.5f, 1, 50.5f);
  a->radius = 0.3f;
  worker(1, 50.6f, 1, 50.5f);
  worker(2, 50.4f, 1, 50.5f);
  Human* h = &human_pool[0];
  h->radius = 0.1f;
  place(h, 50.5f, 1, 50.6f, 1);
  GameObject* list[kCollisionListMax];
  EXPECT_EQ(obj_find_collisions(a, kTypeWorker | kTypeHuman, list), nullptr);
  EXPECT_EQ(list[3], nullptr);
  EXPECT_NE(list[0], nullptr);
  EXPECT_NE(list[2], nullptr);
  // An object without a cell finds nothing.
  a->handlers.set_state(a, 0);
  list[0] = &worker_pool[9];
  EXPECT_EQ(obj_find_collisions(a, kTypeWorker, list), nullptr);
  EXPECT_EQ(list[0], nullptr);
}

TEST_F(CollisionSearchTest, ListIsCappedAtItsRoom) {
  // More touching objects than the list holds: 255 entries and the null.
  Worker* a = worker(0, 55.5f, 1, 55.5f);
  a->radius = 0.5f;
  int32_t placed = 0;
  for (int32_t i = 0; i < 124; ++i, ++placed) {
    projectile_pool[i].radius = 0.1f;
    place(&projectile_pool[i], 55.5f, 1, 55.5f, 1);
  }
  for (int32_t i = 0; i < 110; ++i, ++placed) {
    structure_pool[i].type = kTypeSplitBuilding;  // sphere-tested
    structure_pool[i].box_min = {55.5f, 1.0f, 55.5f};  // placed there, at height 1, on leaving state 0
    place(&structure_pool[i], 55.5f, 1, 55.5f, 1);
    structure_pool[i].radius = 0.1f;
  }
  for (int32_t i = 0; i < 45; ++i, ++placed) {
    human_pool[i].radius = 0.1f;
    place(&human_pool[i], 55.5f, 1, 55.5f, 1);
  }
  ASSERT_GT(placed, kCollisionListMax);
  GameObject* list[kCollisionListMax + 4];
  for (GameObject*& o : list) o = a;
  obj_find_collisions(a, 0xFFFFFFFF, list);
  EXPECT_NE(list[kCollisionListMax - 2], nullptr);
  EXPECT_EQ(list[kCollisionListMax - 1], nullptr);
  EXPECT_EQ(list[kCollisionListMax], a);  // untouched
}

TEST_F(CollisionSearchTest, MoveCollidePushesOutOfACraft) {
  PlayerCraft* craft = craft_at(0, 60.5f, 1, 60.5f);
  craft->radius = 0.2f;
  Worker* w = worker(0, 60.5f, 1, 60.3f);  // facing +z toward the craft
  w->speed = 0.1f;
  w->radius = 0.1f;
  game_clock.dt = 1.0f;
  EXPECT_EQ(obj_move_collide(w, 1, kTypePlayer), craft);
  // Moved to 60.4, then pushed back to 0.3 from the craft's centre.
  EXPECT_NEAR(w->frame->pos[2], 60.2f, 1e-3f);
  EXPECT_NEAR(w->frame->pos[0], 60.5f, 1e-5f);
  EXPECT_EQ(obj_move_collide(w, 1, 0), nullptr);
  // Moving wraps the position.
  Worker* edge = worker(1, 10.5f, 1, 63.95f);
  edge->speed = 0.1f;
  obj_move_collide(edge, 1, 0);
  EXPECT_NEAR(edge->frame->pos[2], 0.05f, 1e-4f);
}

}  // namespace
