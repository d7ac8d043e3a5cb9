/*
 * Checks which name is shown for a craft and how a kill changes the scores. Both parts work on the
 * global player pool, which the fixture first brings to one common state, with an English language
 * file loaded before the names are reset. The kill tests build on each other: scores and the
 * handler count run on from call to call, so the order of the kills matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/objects/player.h"
#include "tests/support/fixture.h"
#include "tools/writers/language_writer.h"

namespace {

// The handler gets only the object, so the count lives outside the fixture and SetUp zeroes it.
int32_t g_killed = 0;
void killed(GameObject*) { ++g_killed; }

class Names : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    write_file("english.rez", language_text(language_texts_english()));
    ASSERT_EQ(language_load(1), 1);
    player_names_reset();
    player_name_set(8, "Local");
    saved_ = session;
    for (PlayerCraft& p : player_pool) {
      // Team 8 and colour -1 add no team or colour to a name. Health 0 with state 1 is what
      // kill_message accepts in a victim.
      p.team = 8;
      p.colour = -1;
      p.frags = p.team_frags = 0;
      p.health = 0;
      p.state = 1;
      p.type = kTypePlayer;
      p.handlers.killed = killed;
    }
    g_killed = 0;
  }
  void TearDown() override {
    // The session and the pool are global, so changes would otherwise reach later tests.
    session = saved_;
    for (PlayerCraft& p : player_pool) p.handlers.killed = nullptr;
    language_free();
    ZtTest::TearDown();
  }
  SessionState saved_;
  char b[64];
};

TEST_F(Names, DisplayAndFullNames) {
  PlayerCraft& p = player_pool[2];
  EXPECT_STREQ(player_name_display(&p, b), "Pilot");
  p.colour = 3;
  EXPECT_STREQ(player_name_display(&p, b), "Blue");
  EXPECT_STREQ(player_name_display(nullptr, b), "Local");
  player_name_set(2, "Ace");
  EXPECT_STREQ(player_name_display(&p, b), "Ace");
  p.team = 1;
  EXPECT_STREQ(player_name_full(&p, b), "Ace (Owls)");
  p.team = 8;
  EXPECT_STREQ(player_name_full(&p, b), "Ace");
  player_name_set(2, "Pilot");
  session.player_count = 4;
  p.team = 1;
  // A default name shows its colour, and its team when a player whose index
  // is not this player's colour number has that team: with colour 3 the
  // player itself counts.
  EXPECT_STREQ(player_name_full(&p, b), "Blue (Owls)");
  // With colour 2, craft 2 is itself left out of the search, and the others still have team 8, so
  // no team appears.
  p.colour = 2;
  EXPECT_STREQ(player_name_full(&p, b), "Green");
  player_pool[3].team = 1;
  EXPECT_STREQ(player_name_full(&p, b), "Green (Owls)");
  p.colour = 12;
  EXPECT_STREQ(player_name_display(&p, b), "Pilot") << "a colour out of range names nothing";
  p.team = 200;
  EXPECT_STREQ(player_name_full(&p, b), "Pilot") << "a team out of range names nothing";
  EXPECT_STREQ(player_name_raw(&p, b), "Pilot");
}

TEST_F(Names, KillMessages) {
  session.player_count = 3;
  session.host = 1;
  PlayerCraft& a = player_pool[0];
  PlayerCraft& v = player_pool[1];
  PlayerCraft& t = player_pool[2];
  a.team = 0;
  v.team = 1;
  t.team = 1;
  kill_message(&v, &a);
  EXPECT_EQ(a.frags, 1);
  EXPECT_EQ(a.team_frags, 1);
  EXPECT_EQ(v.team_frags, 0);
  EXPECT_EQ(g_killed, 1);
  // The killer drops from 0 to -1, and both craft of team 1 carry the team's new score.
  kill_message(&v, &t);  // a team kill
  EXPECT_EQ(t.frags, -1);
  EXPECT_EQ(v.team_frags, -1);
  EXPECT_EQ(t.team_frags, -1);
  kill_message(&v, &v);  // a kill of oneself
  EXPECT_EQ(v.frags, -1);
  EXPECT_EQ(v.team_frags, -2);
  GameObject rock;
  rock.type = 0x80;
  // A killer that is no player costs the victim a frag: v goes from -1 to -2, its team from -2 to
  // -3.
  kill_message(&v, &rock);
  EXPECT_EQ(v.frags, -2);
  EXPECT_EQ(t.team_frags, -3);
  EXPECT_EQ(g_killed, 4);
  v.health = 5;
  kill_message(&v, &a);
  v.health = 0;
  v.state = 5;
  kill_message(&v, &a);
  EXPECT_EQ(g_killed, 4) << "alive, or already destroyed: nothing";
  EXPECT_EQ(a.frags, 1);
}

TEST_F(Names, SetCopiesSixteenCharacters) {
  player_name_set(8, "ABCDEFGHIJKLMNOPQRSTU");
  // Of 21 letters the first 16 remain, A to P, followed by the terminator.
  EXPECT_EQ(std::string(player_names[8]), "ABCDEFGHIJKLMNOP");
  // No expectation follows: these two calls only have to return.
  player_name_set(9, "x");
  player_name_set(-1, "x");
}

}  // namespace
