// Stage screen and hi-score table: count steps, bonuses, insertion, name
// entry, the next level and retry, input adding all at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/core/game_frame.h"
#include "game/core/hiscore.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/savegame.h"
#include "game/core/settings.h"
#include "game/core/screen_state.h"
#include "game/core/stage.h"
#include "game/core/startup.h"
#include "game/objects/player.h"
#include "tests/support/fixture.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/language_writer.h"
#include "platform/platform.h"

namespace {

// A plain count-up from the rule: 100 at 500 or more, 10 at 10 or more, else 1.
int32_t reference_steps(int32_t bonus) {
  // Counts down independently of the game's code, so the step numbers in the cases below are
  // checked twice.
  int32_t steps = 0;
  while (bonus > 0) {
    // The size is chosen from what is left, not from the starting bonus. 1000 loses 100 six times,
    // down to 400, and then 10 forty times: 46 steps, as many as 523 needs.
    bonus -= bonus >= 500 ? 100 : (bonus >= 10 ? 10 : 1);
    ++steps;
  }
  return steps;
}

TEST(StageCount, StepsOfHundredTenAndOne) {
  // The session is a global and this plain TEST has no fixture to reset it, so the whole struct is
  // copied here and put back at the end.
  const SessionState saved = session;
  session.sound_on = 0;
  struct Case {
    int32_t bonus, steps;
  };
  // 523: one 100 (423 left), 42 tens (3 left), three ones.
  for (const Case& c : {Case{523, 46}, Case{500, 41}, Case{499, 58}, Case{9, 9}, Case{1000, 46}, Case{0, 0}}) {
    SCOPED_TRACE(c.bonus);
    EXPECT_EQ(reference_steps(c.bonus), c.steps);
    // The score starts at 7 to tell adding from assigning: a bonus of 523 must end at 530.
    int32_t bonus = c.bonus, shown = 0, score = 7, steps = 0;
    // A step that took more than was left would also end this loop, with a negative bonus; the
    // check for 0 below catches that. For the case 0 the loop body does not run.
    while (bonus > 0) {
      stage_count_bonus(&bonus, &shown, &score);
      ++steps;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(bonus, 0);
    EXPECT_EQ(shown, c.bonus);
    EXPECT_EQ(score, 7 + c.bonus);
  }
  session = saved;
}

// Gives every row a different score in falling order and a name that tells its original row, so
// that a shifted or dropped entry can be recognised afterwards.
void fill_table() {
  for (int32_t r = 0; r < kHiScoreEntries; ++r) {
    std::snprintf(hiscore_table[r].name, kHiScoreNameBytes, "P%d", r);
    hiscore_table[r].score = 1000 - 100 * r;  // 1000, 900, .. 100
  }
}

TEST(HiScore, AnEqualScoreGoesBelowAndALowOneNowhere) {
  fill_table();
  EXPECT_EQ(hiscore_rank(600), 5) << "equal to entry 4: inserted as entry 5";
  EXPECT_EQ(hiscore_rank(601), 4);
  EXPECT_EQ(hiscore_rank(5000), 0);
  // 100 ties with the last entry and would go below it, which is past the end. A rank equal to
  // kHiScoreEntries therefore means no place in the table.
  EXPECT_EQ(hiscore_rank(100), kHiScoreEntries);
  EXPECT_EQ(hiscore_rank(50), kHiScoreEntries);
  // Inserting at 5 opens a blank-named row there and moves the old rows 5 to 8 down by one; the
  // old row 9 falls off the end.
  hiscore_insert(5, 600);
  EXPECT_STREQ(hiscore_table[5].name, "");
  EXPECT_EQ(hiscore_table[5].score, 600);
  EXPECT_STREQ(hiscore_table[6].name, "P5");
  EXPECT_STREQ(hiscore_table[9].name, "P8") << "entry 9 dropped";
  EXPECT_STREQ(hiscore_table[4].name, "P4");
}

TEST(HiScore, BytesRoundTripAndNamesAreForcedToEnd) {
  fill_table();
  const std::string bytes = hiscore_bytes();
  // Ten entries of 21 bytes each: 17 for the name with its ending zero, then 4 for the score.
  ASSERT_EQ(bytes.size(), 210u);
  // Entry 1's score, little-endian at 21 + 17.
  EXPECT_EQ(static_cast<uint8_t>(bytes[38]), 900 & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[39]), 900 >> 8);
  std::string damaged = bytes;
  // Overwrites all 17 name bytes of entry 0, the ending zero included. The parse has to put a zero
  // in the last one, which leaves 16 characters.
  for (int32_t i = 0; i < 17; ++i) damaged[i] = 'X';
  // Emptied first, so that the values checked below can only come from the parse.
  std::memset(hiscore_table, 0, sizeof hiscore_table);
  EXPECT_EQ(hiscore_parse(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size()), 10);
  EXPECT_EQ(std::strlen(hiscore_table[0].name), 16u);
  EXPECT_STREQ(hiscore_table[3].name, "P3");
  EXPECT_EQ(hiscore_table[9].score, 100);
  // A short file leaves the entries it does not hold.
  hiscore_table[5].score = 12345;
  // 73 bytes are three whole entries and 10 bytes of a fourth. The partial entry is not counted,
  // and the marker score in row 5 has to survive.
  EXPECT_EQ(hiscore_parse(reinterpret_cast<const uint8_t*>(bytes.data()), 21 * 3 + 10), 3);
  EXPECT_EQ(hiscore_table[5].score, 12345);
}

using HiScoreFile = ZtTest;

TEST_F(HiScoreFile, AFailedWriteKeepsTheOldFile) {
  fill_table();
  ASSERT_EQ(hiscore_write("hiscore.tbl"), 1);
  const std::string old = hiscore_bytes();
  hiscore_table[0].score = 1;
  // Makes the write fail at each of four steps in turn. Whichever step fails, the call must answer
  // 0, the old file must still read back whole and no temporary file may be left.
  for (int32_t step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    file_write_fail_step = step;
    EXPECT_EQ(hiscore_write("hiscore.tbl"), 0);
    // The failure step is a global, so it is cleared before the file is used again and before the
    // test ends.
    file_write_fail_step = 0;
    std::memset(hiscore_table, 0, sizeof hiscore_table);
    ASSERT_EQ(hiscore_read("hiscore.tbl"), 1);
    EXPECT_EQ(hiscore_bytes(), old);
    EXPECT_FALSE(host_file_exists("hiscore.tbl.tmp"));
  }
  EXPECT_EQ(hiscore_read("none.tbl"), 0);
}

// The stage screen on the started game with level 1 loaded.
class StageTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // A negative answer means the game is running. The craft can be looked up only after that, as
    // the index comes from the started session.
    ASSERT_LT(start(), 0);
    craft = &player_pool[session.local_player];
  }
  // Runs frames of one whole time unit each until the phase is reached.
  int32_t frames_to_phase(int32_t phase, int32_t limit = 2000) {
    // Calls stage_frame directly and moves the clock itself, without the main loop. Returns the
    // number of frames run, 0 if the phase is already reached; the limit keeps a phase that is not
    // reached from hanging the test.
    int32_t n = 0;
    while (stage.phase != phase && n < limit) {
      game_clock.clock += 1.0;
      game_clock.dt = 1.0f;
      stage_frame();
      ++n;
    }
    return n;
  }
  // Loads our own language file, string 160 (the continue question's
  // answer) set to the text given.
  void language_with_yes(const char* yes) {
    // Starts from the full set of English texts, so that only string 160 differs from what the
    // screen normally shows.
    LanguageTexts texts = language_texts_english();
    texts[160] = yes;
    write_file("english.rez", language_text(texts));
    ASSERT_EQ(language_load(1), 1);
  }
  // Runs the palette fade the open started to its end.
  void open(int32_t level) {
    // The new state that stage_open returns is dropped here, so session.screen_state stays as it
    // was. A test that needs the stage state sets it by itself.
    stage_open(level);
    while (palette_fade.remaining > 0.0f) palette_fade_step(1.0f);
  }
  // A craft still in the game with these results.
  void alive(int32_t level_score, int32_t banked, float health, int32_t min_save, float bonus_time) {
    craft->state = 1;
    craft->level_score = level_score;
    craft->banked_score = banked;
    craft->health = health;
    level_params.min_save = min_save;
    level_params.bonus_time = bonus_time;
  }
  PlayerCraft* craft = nullptr;
};

TEST(StageBonus, TimeBonusAtHalfTheBonusTimeAndAfterIt) {
  struct Case {
    float elapsed, bonus_time;
    int32_t bonus;
  };
  // Before the bonus time is up the result is 1000 plus 1000 times the share of time left: 300 of
  // 1200 leaves three quarters, so 1750. At the limit it drops straight to 0 instead of 1000, and
  // a bonus time of 0 gives 0 as well.
  for (const Case& c : {Case{600.0f, 1200.0f, 1500}, Case{1200.0f, 1200.0f, 0}, Case{1800.0f, 1200.0f, 0},
                        Case{300.0f, 1200.0f, 1750}, Case{0.0f, 1200.0f, 2000}, Case{5.0f, 0.0f, 0}}) {
    EXPECT_EQ(stage_time_bonus(c.elapsed, c.bonus_time), c.bonus) << c.elapsed << " of " << c.bonus_time;
  }
}

TEST_F(StageTest, OpeningAfterLevelOneCountsTheTimeBonusAndLeadsToLevelThree) {
  craft->state = 1;
  level_params.bonus_time = 1200.0f;
  // Puts the level's start 600 units back, half of the bonus time, which is worth 1500 at that
  // moment.
  level_start_time = static_cast<float>(game_clock.clock) - 600.0f;
  open(1);
  // The fade to black before the count runs the clock for about 3 units.
  EXPECT_LE(stage.time_bonus, 1500);
  // Each unit of the fade costs 1000 / 1200 of a point, so about 3 units take 2 or 3 points. The
  // bound of 1490 leaves room for 12 units.
  EXPECT_GE(stage.time_bonus, 1490);
  EXPECT_EQ(stage.next_level, 3) << "sequence {1, 3}";
  stage_state_leave();
}

TEST_F(StageTest, RescueHealthAndTheNextLevel) {
  craft->state = 1;
  craft->health = 57.6f;
  level_params.min_save = 4;
  // Exactly the minimum is enough for the 1000 points; one fewer, as set further down, gives
  // nothing.
  mission.humans_saved = 4;
  mission.surplus_humans = 3;
  open(3);
  EXPECT_EQ(stage.next_level, kLevelSequenceEnd);
  EXPECT_EQ(stage.rescue_bonus, 1000);
  // The health is cut to whole points before it is multiplied by ten: 57.6 gives 570, not 576.
  EXPECT_EQ(stage.health_bonus, 570);
  EXPECT_EQ(stage.surplus_humans, 3);
  stage_state_leave();
  mission.humans_saved = 3;
  open(1);
  EXPECT_EQ(stage.rescue_bonus, 0);
  stage_state_leave();
  // Out of the game: no bonuses, health and humans saved cleared.
  craft->state = 0;
  open(1);
  EXPECT_EQ(stage.time_bonus + stage.rescue_bonus + stage.health_bonus + stage.surplus_humans, 0);
  EXPECT_EQ(mission.humans_saved, 0);
  EXPECT_EQ(craft->health, 0.0f);
  stage_state_leave();
}

TEST_F(StageTest, InputDuringTheCountAddsEverythingAtOnce) {
  alive(523, 1000, 50.0f, 0, 1200.0f);
  level_start_time = static_cast<float>(game_clock.clock);
  // The surplus humans are shown on the panel but add nothing to the score, so the sum below
  // leaves them out.
  mission.surplus_humans = 2;
  open(1);
  const int32_t all = 523 + stage.time_bonus + stage.rescue_bonus + stage.health_bonus;
  // Puts the clock on a whole unit, so that each later advance of 1.0 is one full count step.
  game_clock.clock = std::floor(game_clock.clock);
  frames_to_phase(1);
  game_clock.clock += 1.0;
  stage_frame();
  EXPECT_EQ(stage.shown_level_score, 100) << "one count step";
  stage_key_down(' ', 0, 0);
  // The key only moves the phase on; the adding itself is done by the next frame.
  EXPECT_EQ(stage.phase, 6);
  stage_frame();
  EXPECT_EQ(stage.phase, 7);
  // One step of 100 was banked before the key, so only the rest may be added here. Adding the full
  // amounts again would end 100 too high.
  EXPECT_EQ(craft->banked_score, 1000 + all);
  EXPECT_EQ(stage.shown_level_score, 523);
  EXPECT_EQ(stage.shown_humans, 2);
  stage_state_leave();
}

TEST_F(StageTest, TheCountRunsStepByStepToTheEnd) {
  // Leaves the level score as the only thing to count: no health, a rescue minimum out of reach
  // and a bonus time of 1 that is long over at clock 500.
  alive(523, 0, 0.0f, 100, 1.0f);
  mission.humans_saved = 0;
  level_start_time = 0.0f;
  mission.surplus_humans = 0;
  game_clock.clock = 500.0;
  open(1);
  EXPECT_EQ(stage.time_bonus, 0);
  frames_to_phase(1);
  const int32_t frames = frames_to_phase(2);
  // One step per frame of one time unit, so 523 takes the same 46 steps as in the StageCount test.
  EXPECT_EQ(frames, 46);
  EXPECT_EQ(craft->banked_score, 523);
  frames_to_phase(7);
  EXPECT_EQ(stage.phase, 7);
  stage_state_leave();
}

TEST_F(StageTest, HiScoreNameEntryAfterALostGame) {
  fill_table();
  // The table is the same in memory and on disk, so the ranks below hold whichever of the two the
  // screen takes it from.
  ASSERT_EQ(hiscore_write("hiscore.tbl"), 1);
  craft->state = 0;
  craft->level_score = 0;
  // Ties with row 4 of the table, so the new entry belongs in row 5.
  craft->banked_score = 600;
  open(1);
  stage.phase = 7;
  stage_button_down(0.0f, 0.0f, 0, 0);
  ASSERT_EQ(stage.phase, 8);
  stage_frame();
  ASSERT_EQ(stage.phase, 9);
  EXPECT_EQ(stage.edited_row, 5);
  // Enter on an empty name stores string 81; letters, digits, space only;
  // at most 16 characters; buttons are ignored.
  stage_button_down(0.0f, 0.0f, 0, 0);
  EXPECT_EQ(stage.phase, 9);
  // The question mark and the small z are both refused: letters are accepted by their capital
  // codes only.
  const char* keys = "AB1 ?z";
  for (const char* k = keys; *k; ++k) stage_key_down(*k, 0, 0);
  EXPECT_STREQ(hiscore_table[5].name, "AB1 ");
  stage_key_down(8, 0, 0);
  EXPECT_STREQ(hiscore_table[5].name, "AB1");
  // Three characters are already there, so 13 of the 20 fit and the others are dropped.
  for (int32_t i = 0; i < 20; ++i) stage_key_down('Q', 0, 0);
  EXPECT_EQ(std::strlen(hiscore_table[5].name), 16u);
  stage_key_down(13, 0, 0);
  EXPECT_EQ(stage.phase, 10);
  // The continue question: the first letter of string 160 retries.
  stage_key_down(' ', 0, 0);
  EXPECT_EQ(stage.phase, 11);
  language_with_yes("yes");
  stage_key_down('Y', 0, 0);
  EXPECT_EQ(stage.phase, 12);
  EXPECT_EQ(stage.retry, 1);
  stage_state_leave();
  // The table was written on leaving.
  std::memset(hiscore_table, 0, sizeof hiscore_table);
  ASSERT_EQ(hiscore_read("hiscore.tbl"), 1);
  EXPECT_EQ(hiscore_table[5].score, 600);
  EXPECT_EQ(std::strlen(hiscore_table[5].name), 16u);
  EXPECT_STREQ(hiscore_table[6].name, "P5");
}

// The continue question retries when the key's lower case is the first
// character of string 160; the text itself is not lower-cased. Key codes of
// letters are capitals.
TEST_F(StageTest, TheContinueKeyIsLowerCasedNotTheAnswer) {
  // Small and capital J both match "ja", as the key is lower-cased first. Neither matches "Ja", an
  // empty answer matches no key, and a digit is unchanged by lower-casing.
  const struct {
    const char* yes;
    int32_t key;
    int32_t retry;
  } cases[] = {
      {"ja", 'J', 1}, {"ja", 'j', 1}, {"ja", 'N', 0}, {"Ja", 'J', 0}, {"Ja", 'j', 0}, {"", 'J', 0}, {"1up", '1', 1},
  };
  craft->state = 0;
  open(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yes << " " << c.key);
    language_with_yes(c.yes);
    stage.phase = 11;
    // Neither of the two valid answers, so the check shows that the key handler really stored one.
    stage.retry = -1;
    stage_key_down(c.key, 0, 0);
    EXPECT_EQ(stage.phase, 12);
    EXPECT_EQ(stage.retry, c.retry);
  }
  stage_state_leave();
}

TEST_F(StageTest, AnEmptyNameBecomesStringEightyOne) {
  fill_table();
  ASSERT_EQ(hiscore_write("hiscore.tbl"), 1);
  craft->state = 0;
  craft->banked_score = 5000;
  open(1);
  // Jumps over the count to the phase whose next frame looks up the score's rank.
  stage.phase = 8;
  stage_frame();
  ASSERT_EQ(stage.edited_row, 0);
  stage_key_down(13, 0, 0);
  EXPECT_STREQ(hiscore_table[0].name, language_string(81));
  stage_state_leave();
}

TEST_F(StageTest, ALowScoreSkipsNameEntry) {
  fill_table();
  ASSERT_EQ(hiscore_write("hiscore.tbl"), 1);
  craft->state = 0;
  // Below the last entry's 100, so there is no row to edit and the frame goes past name entry to
  // phase 10.
  craft->banked_score = 10;
  open(1);
  stage.phase = 8;
  stage_frame();
  EXPECT_EQ(stage.phase, 10);
  EXPECT_EQ(stage.edited_row, -1);
  // A button answers the continue question with no.
  stage.phase = 11;
  stage_button_down(0.0f, 0.0f, 0, 0);
  EXPECT_EQ(stage.retry, 0);
  EXPECT_EQ(stage.phase, 12);
  stage_state_leave();
}

TEST_F(StageTest, LeavingAfterLevelOneLoadsLevelThreeCarryingThePlayer) {
  craft->state = 1;
  open(1);
  // The open helper leaves the screen state alone, so it is set here; otherwise the last check
  // could not show that the screen was left.
  state_set(kStateStage);
  stage.phase = 12;
  stage_frame();
  EXPECT_EQ(session.current_level, 3);
  EXPECT_NE(session.screen_state, kStateStage);
}

TEST_F(StageTest, RetryAfterLosingLevelThreeLoadsItAgain) {
  craft->state = 0;
  open(3);
  state_set(kStateStage);
  mission.surplus_humans = 5;
  stage.retry = 1;
  stage.phase = 12;
  stage_frame();
  // Level 3 ends the sequence, but a retry replaces the end mark with the level just lost and
  // clears the surplus humans.
  EXPECT_EQ(stage.next_level, 3);
  EXPECT_EQ(session.current_level, 3);
  EXPECT_EQ(mission.surplus_humans, 0);
}

}  // namespace
