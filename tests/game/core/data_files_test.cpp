// Data files a level load needs that the game cannot use: one line naming
// the file and what is wrong, the program ending with a failing status, and
// nothing drawn from what is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/data_files.h"
#include "game/core/level_load.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "zt/core/error.h"
#include "zt/core/library.h"

namespace {

// What is done to a file of the generated data set.
enum class Damage { kMissing, kCutShort, kFirstChunks };

// The game frames the screen-state machine ran (state 2).
int32_t g_game_frames = 0;
bool count_game_frames(ScreenEvent event, int32_t state, bool, int32_t) {
  if (event == kEventFrame && state == 2) ++g_game_frames;
  return true;
}

uint32_t be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The first n whole chunks of a chunk file: a file whose chunks are whole
// and which lacks every section after them.
std::string first_chunks(const std::string& bytes, int32_t n) {
  size_t at = 0;
  for (int32_t i = 0; i < n && at + 8 <= bytes.size(); ++i) at += 8 + be32(bytes, at + 4);
  return bytes.substr(0, at);
}

// The lines of a text, each without its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

class DataFiles : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g_game_frames = 0;
    screen_state_trace = count_game_frames;
  }
  void TearDown() override {
    screen_state_trace = nullptr;
    // A missing chunk leaves the library's status set, as any failed read.
    ZtErrorGetAndClear();
    GameTest::TearDown();
  }
  // The generated data set with one file damaged; start() then uses it.
  // Written over the directory, it also puts back what an earlier case
  // damaged or the program wrote (its settings).
  void data_set_with(const std::string& name, Damage damage, int32_t keep = 0) {
    ASSERT_TRUE(game_test_data_set_write(dir_));
    write_data_set_ = false;
    const std::string bytes = read_file(name);
    ASSERT_FALSE(bytes.empty()) << name;
    switch (damage) {
      case Damage::kMissing:
        ASSERT_EQ(std::remove(path(name).c_str()), 0);
        break;
      case Damage::kCutShort:
        write_file(name, bytes.substr(0, bytes.size() * 2 / 3));
        break;
      case Damage::kFirstChunks:
        write_file(name, first_chunks(bytes, keep));
        break;
    }
  }
  // The one line the run wrote on standard error, after "thalwick: NAME: ".
  static std::string problem_of(const std::string& err, const std::string& dos_name) {
    const std::vector<std::string> lines = lines_of(err);
    EXPECT_EQ(lines.size(), 1u) << err;
    const std::string head = "thalwick: " + dos_name + ": ";
    if (lines.size() != 1 || lines[0].rfind(head, 0) != 0) {
      ADD_FAILURE() << "not a line naming " << dos_name << ": " << err;
      return "";
    }
    return lines[0].substr(head.size());
  }
  // Main-loop passes until the program asks to end (at most n).
  int32_t passes_until_quit(int32_t n) {
    int32_t i = 0;
    for (; i < n && !session.quit; ++i) {
      main_loop_pass();
      host_end_of_pass();
    }
    return i;
  }
};

std::string dos(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Every file the first level load reads at the start's 8 bits per pixel is
// checked before the display opens: a missing one, and one cut short inside
// a chunk, are named, start-up fails with the data fault's status, and the
// screen never left text mode.
TEST_F(DataFiles, AFileTheFirstLoadNeedsIsNamedBeforeTheDisplayOpens) {
  const char* const files[] = {"PALETTE.ZTB", "TEXTURE8.ZTB", "OVERLAY8.ZTB", "GEOMETRY.ZTB",
                               "TERRAIN8.ZTB", "LEVEL.ZTB",    "STATIC8.ZTB",  "english/BRIEF.ZTB"};
  for (const char* file : files) {
    for (Damage damage : {Damage::kMissing, Damage::kCutShort}) {
      SCOPED_TRACE(std::string(file) + (damage == Damage::kMissing ? " missing" : " cut short"));
      data_set_with(file, damage);
      testing::internal::CaptureStderr();
      EXPECT_EQ(start(), kDataFaultExitStatus);
      const std::string problem = problem_of(testing::internal::GetCapturedStderr(), dos(file));
      if (damage == Damage::kMissing) {
        EXPECT_EQ(problem, "missing from " + host_working_dir());
      } else {
        const size_t size = read_file(file).size();
        EXPECT_EQ(problem.rfind("is cut short or damaged: its " + std::to_string(size) + " bytes end inside a chunk", 0),
                  0u)
            << problem;
      }
      EXPECT_FALSE(started_);
      EXPECT_FALSE(zt_library_is_open()) << "the display was opened";
      EXPECT_EQ(host_visible_page().pixels, nullptr) << "the screen left text mode";
      data_file_fault_clear();
    }
  }
}

// A file cut short exactly at its chunk header's end, or holding a few
// bytes after its last chunk, is no whole chunk file either.
TEST_F(DataFiles, BytesThatAreNoWholeChunkAreRefused) {
  struct Case {
    size_t keep;       // bytes of the file kept
    std::string tail;  // bytes added after them
    const char* problem;
  };
  ASSERT_TRUE(game_test_data_set_write(dir_));
  const std::string palette = read_file("PALETTE.ZTB");
  const size_t first = 8 + be32(palette, 4);
  const Case cases[] = {
      {first + 8, "", "is cut short or damaged"},    // the second chunk's header alone
      {first, "\x5A\x5A", "is cut short: its"},      // two bytes of a header
      {first, std::string(8, '\xFF'), "is cut short or damaged"},  // a header claiming 4 GB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    data_set_with("PALETTE.ZTB", Damage::kMissing);
    write_file("PALETTE.ZTB", palette.substr(0, c.keep) + c.tail);
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(), kDataFaultExitStatus);
    const std::string problem = problem_of(testing::internal::GetCapturedStderr(), "PALETTE.ZTB");
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    data_file_fault_clear();
  }
}

// With no data set at all the user is told where it belongs and how to
// write it, in one line.
TEST_F(DataFiles, NoDataAtAllSaysToRunDatagen) {
  write_data_set_ = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(start(), kDataFaultExitStatus);
  const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  const std::string dir = host_working_dir();
  EXPECT_EQ(lines[0], "thalwick: no game data in " + dir + ": write it there with \"datagen " + dir +
                          "\" (make run writes it and starts the game in build/release/game)");
  EXPECT_EQ(host_visible_page().pixels, nullptr);
}

// The sound banks are read once sound has started: a missing or cut effects
// bank is named by the first level load, which leaves the level unstarted;
// the program ends at the end of that pass without a game frame. (The
// voices' bank, read by the same open, is run below in a program of its own:
// a process loads voices once.)
TEST_F(DataFiles, ASoundBankTheLoadCannotUseEndsTheProgramBeforeAGameFrame) {
  for (const char* file : {"SOUND.ZTB"}) {
    for (Damage damage : {Damage::kMissing, Damage::kCutShort}) {
      SCOPED_TRACE(std::string(file) + (damage == Damage::kMissing ? " missing" : " cut short"));
      data_set_with(file, damage);
      testing::internal::CaptureStderr();
      ASSERT_EQ(start({}), -1);
      ASSERT_TRUE(session.sound_on) << "the headless mixer plays";
      const int32_t passes = passes_until_quit(400);
      const std::string problem = problem_of(testing::internal::GetCapturedStderr(), dos(file));
      EXPECT_EQ(problem.rfind(damage == Damage::kMissing ? "missing from " : "is cut short or damaged: ", 0), 0u)
          << problem;
      EXPECT_TRUE(session.quit);
      EXPECT_LT(passes, 400);
      EXPECT_EQ(session.screen_state, 1) << "the level was started";
      EXPECT_EQ(g_game_frames, 0) << "a game frame ran on the broken data";
      shutdown();
      data_file_fault_clear();
      g_game_frames = 0;
    }
  }
}

// A whole chunk file that lacks the level's section: the load names the
// file and the section, and the level is not started.
TEST_F(DataFiles, AFileWithoutTheLevelsSectionIsNamedByTheLoad) {
  struct Case {
    const char* file;
    int32_t keep;  // whole chunks kept from its start
    int32_t level;
    std::string problem;
  };
  const Case cases[] = {
      {"LEVEL.ZTB", 3, 1, "holds no description of level 1 at difficulty 1"},
      {"TERRAIN8.ZTB", 1, 1, "holds no terrain for level 1"},
      {"PALETTE.ZTB", 1, 3, "holds no palette for world 2"},
      {"TEXTURE8.ZTB", 1, 3, "holds no textures for world 2"},
      {"english/BRIEF.ZTB", 1, 1, "holds no briefing for level 1"},
      {"OVERLAY8.ZTB", 0, 1, "holds no HUD images for screens of under 400 lines"},
      {"STATIC8.ZTB", 0, 1, "holds no palette for the loading screen"},
      {"STATIC8.ZTB", 1, 1, "holds no loading picture for screens of under 400 lines"},
      {"GEOMETRY.ZTB", 5, 1, "holds fewer model sets than the game's object types have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + std::to_string(c.keep) + " chunks");
    data_set_with(c.file, Damage::kFirstChunks, c.keep);
    testing::internal::CaptureStderr();
    // Level 1 is the first of the sequence, which the start loads at once
    // (the data set has no intro videos); a later level is loaded here.
    ASSERT_EQ(start(), -1);
    if (c.level != 1) {
      EXPECT_FALSE(session.quit);
      EXPECT_EQ(game_load_level(c.level, 1), 1) << "the level was started";
    }
    EXPECT_EQ(session.screen_state, 1) << "the level was started";
    EXPECT_EQ(problem_of(testing::internal::GetCapturedStderr(), dos(c.file)), c.problem);
    EXPECT_TRUE(session.quit);
    EXPECT_EQ(data_file_fault_text(), dos(c.file) + ": " + c.problem);
    EXPECT_EQ(g_game_frames, 0);
    shutdown();
    data_file_fault_clear();
  }
}

// The generated data set holds everything each level's load asks for: no
// level of the game meets a fault.
TEST_F(DataFiles, EveryLevelOfTheGeneratedSetLoadsWithoutAFault) {
  ASSERT_EQ(start({}), -1);
  ASSERT_TRUE(session.sound_on);
  for (int32_t level = 0; level < kLevelCount; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(game_load_level(level, level % 3), 2);
    EXPECT_EQ(data_file_fault_text(), nullptr) << data_file_fault_text();
    EXPECT_FALSE(session.quit);
  }
}

// The program as a user runs it: a fault ends it with the data fault's
// status, a healthy set with 0.
TEST_F(DataFiles, TheProgramExitsWithTheFaultsStatus) {
  struct Case {
    const char* damaged;  // null: the whole set; "" no data at all
    const char* line;     // the start of its one line on standard error
    int status;
  };
  const Case cases[] = {
      {nullptr, "", 0},
      {"", "thalwick: no game data in ", kDataFaultExitStatus},
      {"TERRAIN8.ZTB", "thalwick: TERRAIN8.ZTB: is cut short or damaged: ", kDataFaultExitStatus},
      {"SOUND.ZTB", "thalwick: SOUND.ZTB: is cut short or damaged: ", kDataFaultExitStatus},
      {"english/SOUND.ZTB", "thalwick: english\\SOUND.ZTB: is cut short or damaged: ", kDataFaultExitStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged ? c.damaged : "(whole set)");
    const std::string run = dir_ + "/run";
    std::filesystem::create_directories(run);
    if (!c.damaged || *c.damaged) {
      ASSERT_TRUE(game_test_data_set_write(run));
      if (c.damaged) {
        const std::string name = run + "/" + c.damaged;
        const auto size = std::filesystem::file_size(name);
        std::filesystem::resize_file(name, size * 2 / 3);
      }
    }
    // What the program leaves allocated at its exit is not this test's
    // business (the sanitizer build would report it with status 1).
    const std::string command = "cd '" + run +
                                "' && ASAN_OPTIONS=detect_leaks=0 THALWICK_HOST=headless THALWICK_FRAMES=120 '" THALWICK_PROGRAM
                                "' 2>&1 >/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) err += buffer;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
    const std::vector<std::string> lines = lines_of(err);
    if (*c.line) {
      ASSERT_EQ(lines.size(), 1u) << err;
      EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << err;
    }
    std::filesystem::remove_all(run);
  }
}

}  // namespace
