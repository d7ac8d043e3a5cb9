// The headless back-end's input scripts: key and stick lines beside the
// mouse lines, whole-script refusal, script files and THALWICK_SCRIPT.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_input.h"
#include "tests/platform/host_test.h"
#include "tools/writers/host_script_writer.h"

namespace {

struct Byte {
  uint8_t value;
  uint64_t at;
};
std::vector<Byte> g_bytes;

// The INT 9 handler of a program: takes the byte, acknowledges the IRQ.
void isr() {
  g_bytes.push_back(Byte{inp(0x60), host_time_ns()});
  outp(0x20, 0x20);
}

int g_mouse_events = 0;
void mouse(const HostMouseRegs&) { ++g_mouse_events; }

struct Script : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    g_bytes.clear();
    g_mouse_events = 0;
    host_keyboard_vector_set(isr);
    host_mouse_handler_set(0x7F, mouse);
  }
  bool load(const std::string& text, std::string* error = nullptr) {
    std::string e;
    bool ok = host_script_load(text.data(), text.size(), &e);
    if (error) *error = e;
    return ok;
  }
  std::vector<uint8_t> values() const {
    std::vector<uint8_t> v;
    for (const Byte& b : g_bytes) v.push_back(b.value);
    return v;
  }
};

// Each key line is a press or release at its time, as set-1 bytes: the
// extended keys with their E0 prefix, Print Screen and Pause with their fixed
// sequences (Pause has no release), in line order at equal times.
TEST_F(Script, KeyLinesArriveAsScanBytesAtTheirTimes) {
  ASSERT_TRUE(load("10 key 0x1E 1\n"
                   "20 key 30 0\n"      // decimal 30 is 0x1E
                   "30 key 0xe048 1\n"  // Up
                   "30 key 0xE048 0\n"
                   "40 key 0xE11D 1\n"  // Pause
                   "45 key 0xE11D 0\n"
                   "50 key 0xE037 1\n"));  // Print Screen
  host_headless_advance(9 * kMs);
  EXPECT_TRUE(g_bytes.empty());
  host_headless_advance(kSec);
  const std::vector<uint8_t> expected = {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8, 0xE1, 0x1D,
                                         0x45, 0xE1, 0x9D, 0xC5, 0xE0, 0x2A, 0xE0, 0x37};
  EXPECT_EQ(values(), expected);
  const uint64_t at[] = {10, 20, 30, 30, 30, 30, 40, 40, 40, 40, 40, 40, 50, 50, 50, 50};
  ASSERT_EQ(g_bytes.size(), std::size(at));
  for (size_t i = 0; i < g_bytes.size(); ++i) EXPECT_EQ(g_bytes[i].at, at[i] * kMs) << i;
  // The BIOS shift state follows scripted keys too.
  ASSERT_TRUE(load("1100 key 0x2A 1\n"));
  host_headless_advance(kSec);
  EXPECT_EQ(host_bios_shift_state() & HOST_SHIFT_LEFT, HOST_SHIFT_LEFT);
}

// A stick line sets the game port from its time on: counts as port reads,
// -1 an absent axis, buttons active low in bits 4..7.
TEST_F(Script, StickLinesSetTheGamePortFromTheirTimes) {
  ASSERT_TRUE(load("0 stick 500 800 -1 -1 1\n100 stick 0 65535 7 8 15\n"));
  host_headless_advance(0);
  HostGameportState s = host_gameport_state();
  EXPECT_EQ(s.count[0], 500);
  EXPECT_EQ(s.count[1], 800);
  EXPECT_EQ(s.count[2], -1);
  EXPECT_EQ(s.count[3], -1);
  EXPECT_EQ(s.buttons, 1);
  // The reads a program counts after firing the one-shots.
  host_cli();
  outp(0x201, 0);
  int reads[4] = {};
  uint8_t first = 0;
  for (int n = 0; n < 1000; ++n) {
    uint8_t v = inp(0x201);
    if (n == 0) first = v;
    for (int i = 0; i < 4; ++i)
      if (v & (1 << i)) ++reads[i];
  }
  host_sti();
  EXPECT_EQ(reads[0], 500);
  EXPECT_EQ(reads[1], 800);
  EXPECT_EQ(reads[2], 1000);  // absent: never drops
  EXPECT_EQ(reads[3], 1000);
  EXPECT_EQ(first & 0xF0, 0xE0);  // A1 held: bit 4 low

  host_headless_advance(99 * kMs);
  EXPECT_EQ(host_gameport_state().count[0], 500);
  host_headless_advance(kMs);
  s = host_gameport_state();
  const int32_t later[4] = {0, 65535, 7, 8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.count[i], later[i]) << i;
  EXPECT_EQ(s.buttons, 15);
}

// All three devices in one script, each in its own time order.
TEST_F(Script, MouseKeyAndStickLinesMix) {
  ASSERT_TRUE(load("# a mixed script\n"
                   "30 stick 1 2 3 4 0\n"
                   "10 key 0x01 1\n"
                   "20 mouse 5 5 0\n"
                   "5 key 0x01 0\n"));
  host_headless_advance(kSec);
  EXPECT_EQ(values(), (std::vector<uint8_t>{0x81, 0x01}));
  EXPECT_EQ(g_bytes[0].at, 5 * kMs);
  EXPECT_EQ(g_mouse_events, 1);
  EXPECT_EQ(host_gameport_state().count[3], 4);
}

// One bad line refuses the whole script: nothing of it is scheduled, and the
// error names the line.
TEST_F(Script, BadKeyOrStickLineRefusesTheWholeScript) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"10 key 0x1E\n", 1},
      {"10 key 0x1E 1 0\n", 1},
      {"10 key 0x1E 2\n", 1},
      {"10 key 0x1E -1\n", 1},
      {"10 key 0x1E down\n", 1},
      {"10 key 0x80 1\n", 1},    // a break code
      {"10 key 0 1\n", 1},
      {"10 key 0xE080 1\n", 1},  // an extended break code
      {"10 key 0xE000 1\n", 1},
      {"10 key 0xE11E 1\n", 1},
      {"10 key 0xE200 1\n", 1},
      {"10 key 0x 1\n", 1},
      {"10 key 0x1G 1\n", 1},
      {"10 key 0x0001E 1\n", 1},  // more than four digits
      {"10 key 1E 1\n", 1},       // hexadecimal needs its 0x
      {"10 key 65566 1\n", 1},
      {"10 key -30 1\n", 1},
      {"10 stick 1 2 3 4\n", 1},
      {"10 stick 1 2 3 4 0 0\n", 1},
      {"10 stick 65536 0 0 0 0\n", 1},
      {"10 stick -2 0 0 0 0\n", 1},
      {"10 stick 0 0 0 0 16\n", 1},
      {"10 stick 0 0 0 0 -1\n", 1},
      {"10 stick a 0 0 0 0\n", 1},
      {"-1 stick 0 0 0 0 0\n", 1},
      {"1 key 0x1E 1\n2 stick 0 0 0 0 0\n\n# fine so far\n5 gun 1\n", 5},
      {"1 key 0x1E 1\n2 mouse 1 1 0\n3 key 0x1E\n", 3},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(load(c.text, &error)) << c.text;
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.text << " -> " << error;
  }
  host_headless_advance(kSec);
  EXPECT_TRUE(g_bytes.empty());
  EXPECT_EQ(g_mouse_events, 0);
  EXPECT_EQ(host_gameport_state().count[0], -1);
}

// The writer the fuzz seeds and fixtures use speaks the same syntax.
TEST_F(Script, WrittenScriptsLoad) {
  std::string text = host_script_text({host_script_key(3, 0xE01C, true), host_script_mouse(4, -1, 2, 5),
                                       host_script_stick(6, 1, -1, 65535, 0, 9), host_script_key(7, 0xE01C, false)},
                                      "written");
  std::string error;
  ASSERT_TRUE(load(text, &error)) << error << "\n" << text;
  host_headless_advance(kSec);
  EXPECT_EQ(values(), (std::vector<uint8_t>{0xE0, 0x1C, 0xE0, 0x9C}));
  EXPECT_EQ(g_mouse_events, 2) << "motion, then the buttons";
  HostGameportState s = host_gameport_state();
  EXPECT_EQ(s.count[2], 65535);
  EXPECT_EQ(s.buttons, 9);
}

// --- script files ----------------------------------------------------------------------------------------

TEST_F(Script, ScriptFilesThatCannotBeUsedAreRefused) {
  write_file("GOOD.TXT", "5 key 0x1C 1\n");
  write_file("BAD.TXT", "5 key 0x1C 1\n6 key\n");
  std::filesystem::create_directory(path("dir"));
  {
    FILE* f = std::fopen(path("big.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::filesystem::resize_file(path("big.txt"), HOST_SCRIPT_MAX + 1);
  }
  struct Case {
    const char* name;
    bool ok;
    std::string error;
  } cases[] = {
      {"good.txt", true, ""},
      {"missing.txt", false, "cannot open"},
      {"dir", false, "cannot be read"},
      {"big.txt", false, "larger than 16777216 bytes"},
      {"bad.txt", false, "line 2: key wants <code> <down>"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(host_script_load_file(c.name, &error), c.ok) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  host_headless_advance(kSec);
  EXPECT_EQ(values(), std::vector<uint8_t>{0x1C});
}

// THALWICK_SCRIPT is loaded when the headless host comes up; a script that
// cannot be used ends the program with status 2 and one line.
TEST_F(Script, ThalwickScriptLoadsAtStart) {
  write_file("START.TXT", "7 key 0x39 1\n8 stick 10 10 -1 -1 0\n");
  ScopedEnv env;
  env.set("THALWICK_HOST", "headless").set("THALWICK_SCRIPT", path("START.TXT"));
  host_reset();
  host_keyboard_vector_set(isr);
  host_headless_advance(kSec);
  EXPECT_EQ(values(), std::vector<uint8_t>{0x39});
  EXPECT_EQ(host_gameport_state().count[0], 10);
}

TEST_F(Script, UnusableThalwickScriptEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_file("BAD.TXT", "1 mouse 0 0 0\n2 stick 1\n");
  std::filesystem::create_directory(path("dir"));
  struct Case {
    std::string script;
    std::string message;
  } cases[] = {
      {path("missing.txt"), "cannot open"},
      {path("dir"), "cannot be read"},
      {path("BAD.TXT"), "line 2: stick wants <ax> <ay> <bx> <by> <buttons>"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_HOST", "headless").set("THALWICK_SCRIPT", c.script);
    std::string expected = "thalwick: THALWICK_SCRIPT=\"" + c.script + "\": " + c.message;
    EXPECT_EXIT(host_reset(), testing::ExitedWithCode(2), testing::HasSubstr(expected)) << c.script;
  }
}

}  // namespace
