// The game fixture's local craft placement over level 1 of the generated
// data set: where behaviour tests and golden frames of every type start.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/game_fixture.h"
#include "zt/core/matrix.h"

namespace {

class CraftPlaceTest : public GameTest {};

TEST_F(CraftPlaceTest, PlacesTheLocalCraftOnTheTerrainFacingTheHeading) {
  ASSERT_TRUE(start_level(1));
  clear_events();
  PlayerCraft& c = place_local_craft(20.5f, 21.5f, 90.0f, kCraftGround, 0.25f);
  EXPECT_EQ(&c, &player_pool[session.local_player]);
  ZtVector p{20.5f, 0.0f, 21.5f};
  float ground = 0.0f;
  terrain_height_at(&p, &ground, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(c.frame->pos[0], 20.5f);
  EXPECT_FLOAT_EQ(c.frame->pos[1], ground + 0.25f);
  EXPECT_FLOAT_EQ(c.frame->pos[2], 21.5f);
  // Heading 90 turns the forward row from +z to +x; up stays vertical.
  EXPECT_NEAR(c.frame->at[0], 1.0f, 1e-5f);
  EXPECT_NEAR(c.frame->at[2], 0.0f, 1e-5f);
  EXPECT_NEAR(c.frame->up[1], 1.0f, 1e-5f);
  EXPECT_EQ(c.state, kCraftGround);
  EXPECT_EQ(c.models, &player_type.tracked);
  EXPECT_NE(c.cell, nullptr);
  EXPECT_EQ(c.speed, 0.0f);
  const auto states = events_of(obj_type_number(kTypePlayer), kObjEventSetState);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].value, kCraftGround);
  EXPECT_EQ(states[0].index, session.local_player);
}

TEST_F(CraftPlaceTest, FlyingStateTakesTheFlyingModel) {
  ASSERT_TRUE(start_level(1));
  PlayerCraft& c = place_local_craft(30.0f, 30.0f, 0.0f, kCraftFlying, 1.0f);
  EXPECT_EQ(c.models, &player_type.flying);
  EXPECT_NEAR(c.frame->at[2], 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(c.top_speed, 0.3f);
}

}  // namespace
