// People walking: facing, steps, water, the city graph and the searches.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/random.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/game/objects/human_fixture.h"

namespace {

class HumanWalkTest : public HumanTest {
 protected:
  // Two homecomers of one tribe touching at 10.5 and 10.52 on x, the beacon
  // (their shared goal) east of them at 20: the second is nearer to it.
  static void touching_homecomers(Human** a, Human** b) {
    Tribe* t = tribe(0, 20.0f, 10.5f, 3);
    *a = person(0, 10.5f, 10.5f, kHumanHomeward, 2);
    *b = person(1, 10.52f, 10.5f, kHumanHomeward, 2);
    for (Human* h : {*a, *b}) {
      h->tribe = t;
      h->target = t->beacon;
      h->destination = {20.0f, 0.0f, 10.5f};
      h->turn_rate = 0.0f;
    }
  }
  // A walker at (10.5, 10.5) facing +z with a destination straight ahead.
  Human* walker() {
    Human* h = person(0, 10.5f, 10.5f, kHumanWanderer, 2);
    h->speed = 0.01f;
    h->destination = {10.5f, 0.0f, 20.5f};
    return h;
  }
  // City 0 (number 1): a chain of three nodes along x at z = 10.5, linked
  // 0 - 1 - 2 (slot 1 east, slot 3 west), the cells from x 4 to 17 marked.
  static City* chain() {
    City* c = &level_cities[0];
    c->node_count = 3;
    for (int32_t i = 0; i < 3; ++i) {
      CityNode& n = c->nodes[i];
      n = CityNode{};
      n.x = 5.5f + 5.0f * static_cast<float>(i);
      n.z = 10.5f;
      n.radius = 0.3f;
    }
    c->nodes[0].neighbour[1] = &c->nodes[1];
    c->nodes[1].neighbour[3] = &c->nodes[0];
    c->nodes[1].neighbour[1] = &c->nodes[2];
    c->nodes[2].neighbour[3] = &c->nodes[1];
    city_routes_build(c);
    for (int32_t col = 4; col < 18; ++col)
      for (int32_t row = 9; row < 12; ++row) world_cell(row, col)->flags |= 1;
    return c;
  }
};

TEST_F(HumanWalkTest, MovesWithin45DegreesAndTurnsOnTheSpotBeyond) {
  struct Row {
    float degrees;
    bool moves;
  } rows[] = {{44.0f, true}, {46.0f, false}, {-44.0f, true}, {-46.0f, false}};
  for (const Row& r : rows) {
    Human* h = walker();
    h->turn_rate = 0.0f;  // keep the heading for the test
    face(h, r.degrees);
    human_walk(h, 0.05f);
    float dx = h->frame->pos[0] - 10.5f, dz = h->frame->pos[2] - 10.5f;
    EXPECT_EQ(dx * dx + dz * dz > 1e-6f, r.moves) << r.degrees;
  }
}

TEST_F(HumanWalkTest, SmallStepsAreClimbedSlowlyLargerOnesAtOnceAndHugeOnesUndone) {
  struct Row {
    float ground;
    float expected;
  } rows[] = {{0.3f, 0.01f}, {-0.3f, -0.01f}, {0.6f, 0.6f}, {0.05f, 0.05f}, {1.5f, 0.0f}};
  for (const Row& r : rows) {
    flat(r.ground);
    Human* h = walker();
    ZtMatrixTranslate(h->frame, 10.5f, 0.0f, 10.5f, kZtCombineReplace);
    human_walk(h, 0.05f);
    EXPECT_NEAR(h->frame->pos[1], r.expected, 1e-4f) << r.ground;
  }
}

TEST_F(HumanWalkTest, WaterSendsTheWalkerBackToWaitAtTheShore) {
  Human* h = walker();
  ZtMatrixTranslate(h->frame, 10.5f, 0.0f, 10.995f, kZtCombineReplace);
  terrain(11, 10, 1);
  human_walk(h, 0.05f);
  EXPECT_EQ(h->sub_state, 17);
  EXPECT_NEAR(h->frame->pos[2], 10.995f, 1e-5f);
  // Type 3 is walked on.
  terrain(11, 10, 3);
  Human* g = person(1, 10.5f, 10.995f, kHumanWanderer, 2);
  g->destination = {10.5f, 0.0f, 20.5f};
  human_walk(g, 0.05f);
  EXPECT_EQ(g->sub_state, 2);
  EXPECT_GT(g->frame->pos[2], 11.0f);
}

TEST_F(HumanWalkTest, RoutesAlongTheChainWhileTheStraightPathIsBlocked) {
  City* c = chain();
  // A wall of structures between the walker and its goal.
  Structure* wall = box_structure(0, kTypeBuilding, 8.0f, 10.5f, 0.3f, 1.0f);
  Human* h = person(0, 6.5f, 10.5f, kHumanWanderer, 2);
  Collectable* goal = pickup(0x1, 15.5f, 10.5f);
  h->target = goal;
  h->city = c;
  human_walk(h, 0.05f);
  // Without a current node it starts at the node nearest to it.
  EXPECT_EQ(h->destination_node, 2);
  ASSERT_EQ(h->current_node, &c->nodes[0]);
  // Reaching node 0 chooses the next hop toward node 2.
  human_node_reached(h);
  EXPECT_EQ(h->previous_node, &c->nodes[0]);
  EXPECT_EQ(h->current_node, &c->nodes[1]);
  EXPECT_NEAR(h->destination.x, 10.5f, 0.16f);
  human_node_reached(h);
  EXPECT_EQ(h->current_node, &c->nodes[2]);
  // At the destination node the next hop is itself: the walker heads for
  // the target and the graph is left.
  human_node_reached(h);
  EXPECT_EQ(h->current_node, nullptr);
  EXPECT_EQ(h->destination_node, 255);
  EXPECT_FLOAT_EQ(h->destination.x, 15.5f);
  (void)wall;
}

TEST_F(HumanWalkTest, LeavesTheGraphWhenTheStraightPathIsFree) {
  City* c = chain();
  Human* h = person(0, 6.5f, 10.5f, kHumanWanderer, 2);
  Collectable* goal = pickup(0x1, 9.5f, 10.5f);
  h->target = goal;
  h->city = c;
  h->previous_node = &c->nodes[0];
  h->current_node = &c->nodes[1];
  human_walk(h, 0.05f);
  EXPECT_EQ(h->current_node, nullptr);
  EXPECT_EQ(h->previous_node, nullptr);
  EXPECT_FLOAT_EQ(h->destination.x, 9.5f);
  EXPECT_FLOAT_EQ(h->destination.z, 10.5f);
}

TEST_F(HumanWalkTest, WanderingOverANodeWithoutLinksStaysOnIt) {
  City* c = &level_cities[1];
  c->node_count = 1;
  c->nodes[0] = CityNode{};
  c->nodes[0].x = 20.5f;
  c->nodes[0].z = 20.5f;
  city_routes_build(c);
  Human* h = person(0, 20.5f, 20.5f, kHumanWanderer, 2);
  h->city = c;
  h->current_node = &c->nodes[0];
  human_node_reached(h);
  EXPECT_EQ(h->current_node, &c->nodes[0]);
  EXPECT_EQ(h->sub_state, 2);
}

TEST_F(HumanWalkTest, PlacementInACityWithoutNodesGivesNoNode) {
  level_cities[2].node_count = 0;
  Tribe* t = tribe(0, 30.0f, 30.0f, 3);
  t->home = &level_cities[2];
  Human* h = &human_pool[0];
  h->tribe = t;
  human_behaviour_set(h, kHumanGatherer, 2);
  EXPECT_EQ(h->sub_state, 2);
  EXPECT_EQ(h->city, &level_cities[2]);
  EXPECT_EQ(h->current_node, nullptr);
  EXPECT_EQ(h->strength, 2);
}

TEST_F(HumanWalkTest, SearchesKeepToTheirBoundsAndTheHomeCircle) {
  Tribe* t = tribe(0, 20.0f, 20.0f, 3);
  Human* h = person(0, 20.0f, 20.0f, kHumanGatherer, 2);
  h->tribe = t;
  Collectable* serum_near = pickup(kCollectableSerum, 20.9f, 20.0f);
  Collectable* serum_far = pickup(kCollectableSerum, 21.1f, 20.0f);
  (void)serum_far;
  EXPECT_EQ(human_find_serum(h, 0), serum_near);
  serum_near->spent = 1;
  EXPECT_EQ(human_find_serum(h, 0), nullptr);  // the other lies beyond 1 unit
  // A pickup outside the circle is found only without the circle flag.
  Collectable* outside = pickup(0x2, 26.0f, 20.0f);
  h->target = nullptr;
  EXPECT_EQ(human_find_pickup(h, 1), nullptr);
  EXPECT_EQ(human_find_pickup(h, 0), outside);
  EXPECT_EQ(h->target, outside);
  // Ride search: gliders within 4 units only.
  Collectable* glider = pickup(0x400000, 24.5f, 20.0f);
  EXPECT_EQ(human_find_ride(h, 0), nullptr);
  ZtMatrixTranslate(glider->frame, 23.5f, 0.0f, 20.0f, kZtCombineReplace);
  EXPECT_EQ(human_find_ride(h, 0), glider);
  // Pickups on water or rough ground are not gathered.
  ZtMatrixTranslate(outside->frame, 30.5f, 0.0f, 30.5f, kZtCombineReplace);
  terrain(30, 30, 2);
  h->target = nullptr;
  EXPECT_EQ(human_find_pickup(h, 0), nullptr);
}

TEST_F(HumanWalkTest, HumanSearchExaminesEveryThirdRecordFromARandomStart) {
  // Every other human qualifies, nearer by pool index.
  for (int32_t i = 1; i < kHumanPoolSize; ++i) person(i, 40.0f - 0.5f * static_cast<float>(i), 10.0f, kHumanGatherer, 2);
  Human* h = person(0, 10.0f, 10.0f, kHumanInfected, 2, 2);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    random_seed(seed);
    int32_t r = random_next() % kHumanPoolSize;
    // Of the 15 records r, r + 3, ... the nearest is the highest index.
    int32_t expected = -1;
    for (int32_t k = r; k < r + kHumanPoolSize; k += 3)
      if (k % kHumanPoolSize != 0) expected = std::max(expected, k % kHumanPoolSize);
    random_seed(seed);
    h->target = nullptr;
    GameObject* found = human_find_human(h, 0, 0, 0, 0);
    EXPECT_EQ(found, &human_pool[expected]) << seed;
  }
}

TEST_F(HumanWalkTest, EnemySearchTakesTheAttackerFirstAndForgetsIt) {
  Structure* near = box_structure(0, kTypeTurret, 11.0f, 10.0f, 0.2f, 0.5f);
  near->model_number = 0;
  Structure* far = box_structure(1, kTypeTurret, 18.0f, 10.0f, 0.2f, 0.5f);
  far->model_number = 0;
  Human* h = person(0, 10.0f, 10.0f, kHumanFighter, 2, 1);
  h->attacker = far;
  EXPECT_EQ(human_find_enemy(h, 0), far);
  EXPECT_EQ(h->attacker, nullptr);
  EXPECT_EQ(h->target, far);
  h->target = nullptr;
  EXPECT_EQ(human_find_enemy(h, 0), near);
}

TEST_F(HumanWalkTest, EnteringAnotherTribesLiveCircleAdoptsIt) {
  Tribe* home = tribe(0, 50.0f, 50.0f, 3);
  Tribe* other = tribe(1, 10.5f, 12.0f, 3);
  Human* h = walker();
  h->tribe = home;
  h->behaviour = kHumanHomeward;
  h->handlers.update = human_update_homeward;
  EXPECT_EQ(human_walk(h, 0.05f), 1);
  EXPECT_EQ(h->tribe, other);
  EXPECT_EQ(h->target, other->beacon);
}

TEST_F(HumanWalkTest, OfTwoTouchingHomecomersTheFartherOneWaits) {
  Human *a, *b;
  touching_homecomers(&a, &b);
  human_walk(a, 0.05f);
  EXPECT_EQ(a->sub_state, 1);
  EXPECT_FLOAT_EQ(a->timer, static_cast<float>(game_clock.clock + 60.0));
  human_walk(b, 0.05f);
  EXPECT_EQ(b->sub_state, 2);
}

// The crowding wait follows whatever the step made of the sub-state: a
// homecomer sent back to the shore this frame still waits for the nearer one.
TEST_F(HumanWalkTest, ATouchingHomecomerWaitsEvenAfterMeetingWater) {
  Human *a, *b;
  touching_homecomers(&a, &b);
  terrain(10, 10, 1);
  human_walk(a, 0.05f);
  EXPECT_EQ(a->sub_state, 1);
  EXPECT_FLOAT_EQ(a->timer, static_cast<float>(game_clock.clock + 60.0));
}

}  // namespace
