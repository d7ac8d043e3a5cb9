/*
 * Runs the game through start-up, main loop passes and shutdown on the headless host, and checks
 * what reaches the screens, the display, the clock and the files. The tests inject input or
 * failures into the host, start the game, run passes and then read the game's globals or one of
 * two logs: screen events in g_seen and display controls in g_sent. Both logs are filled by hooks
 * held in globals, so a hook must be set before the action it watches. In the demo tests the first
 * pass takes only the start tick, and later passes play one recorded frame each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/stage.h"
#include "game/core/startup.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/data_set.h"
#include "tools/writers/demo_writer.h"
#include "tools/writers/language_writer.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/shape_path.h"
#include "zt/core/stream.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/pointer.h"

namespace {

struct Seen {
  ScreenEvent event;
  int32_t state;
  int32_t key;
};
std::vector<Seen> g_seen;
// The answer record gives to the dispatcher. Tests set it to false when they only want the list of
// events and the injected input must not change the screen.
bool g_run_handlers = true;

bool record(ScreenEvent event, int32_t state, bool, int32_t key) {
  // Moves and frames are left out because they come with the passes themselves and would bury the
  // events a test compares.
  if (event != kEventMove && event != kEventFrame) g_seen.push_back({event, state, key});
  return g_run_handlers;
}

class Startup : public GameTest {
 protected:
  // Does not start the game: several tests must first inject a fault, write a file or set a hook
  // that start-up has to meet.
  void SetUp() override {
    GameTest::SetUp();
  }
  int32_t begin(const std::vector<std::string>& options = {"-nosound"}) { return start(options); }
  void TearDown() override {
    // The hook and its answer are globals and outlive a test, so both are reset before the base
    // class cleans up.
    screen_state_trace = nullptr;
    g_run_handlers = true;
    GameTest::TearDown();
  }
  // Empties the log as well, so events from start-up or earlier passes do not count. The answer in
  // g_run_handlers is left as the test set it.
  void trace() {
    g_seen.clear();
    screen_state_trace = record;
  }
  std::vector<ScreenEvent> events() const {
    std::vector<ScreenEvent> out;
    for (const Seen& s : g_seen) out.push_back(s.event);
    return out;
  }
  // Opens a demo stream as a demo load leaves it, with playback pending.
  void demo(const std::vector<uint8_t>& bytes) {
    write_file("demo.bin", std::string(bytes.begin(), bytes.end()));
    demo_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, "demo.bin");
    ASSERT_NE(demo_stream, nullptr);
    // Makes the next pass the start pass of the playback. The game owns the stream from here on
    // and clears demo_stream when playback ends.
    app_state.pending_playback = 1;
  }
};

TEST_F(Startup, OptionsByTheirFirstCharacters) {
  struct Case {
    std::vector<std::string> args;
    uint8_t sound;
    int32_t demo;
    const char* name;
  };
  // Only the first characters count: "-nosou" is enough and anything may follow, while "-dem" and
  // "-nam" are too short. "-session" takes the next argument as its value, so a "-nosound" behind
  // it is swallowed. A name is cut to 16 characters, "-name" without a value changes nothing, and
  // capitals do not match.
  const Case cases[] = {
      {{"-nosoundfoo"}, 0, 0, "Pilot"},
      {{"-nosou"}, 0, 0, "Pilot"},
      {{"-nosoun", "-dem"}, 0, 0, "Pilot"},
      {{"-demonstrate", "-name", "Ace"}, 1, 1, "Ace"},
      {{"-name"}, 1, 0, "Pilot"},
      {{"-nam", "x"}, 1, 0, "Pilot"},
      {{"-session", "-nosound"}, 1, 0, "Pilot"},
      {{"-sessio", "2", "-nosound"}, 0, 0, "Pilot"},
      {{"-sessionXYZ", "3", "-name", "ABCDEFGHIJKLMNOPQRST"}, 1, 0, "ABCDEFGHIJKLMNOP"},
      {{"junk", "-NOSOUND"}, 1, 0, "Pilot"},
  };
  // The options are parsed here without starting the game, so there is no shutdown and the texts
  // are freed by hand at the end.
  settings_read();
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"C:\\THALWIK.EXE"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers are taken only after the last insert, as a growing vector would move its
    // strings and leave them dangling.
    for (std::string& s : storage) argv.push_back(s.data());
    // The parser changes only what its options name, so each case starts from the values expected
    // when nothing is recognised.
    session.sound_on = 1;
    app_state.demo_option = 0;
    player_name_set(8, "Pilot");
    main_options_parse(static_cast<int32_t>(argv.size()), argv.data());
    EXPECT_EQ(session.sound_on, c.sound) << storage[1];
    EXPECT_EQ(app_state.demo_option, c.demo) << storage[1];
    EXPECT_STREQ(player_names[8], c.name) << storage[1];
  }
  language_free();
}

TEST_F(Startup, StartsOnTheDosDeviceAndShutsDownInReverse) {
  ASSERT_EQ(begin({"-nosound", "-name", "Pilot"}), -1);
  // No video can play: the intro chain falls through its three end
  // callbacks to the first level of the sequence, behind its prompt.
  EXPECT_EQ(session.screen_state, kStateLevelStart);
  EXPECT_EQ(session.current_level, 1);
  EXPECT_TRUE(zt_dos_device_is_open());
  EXPECT_EQ(zt_dos_mode_request_get()->mouseOn, 1);
  EXPECT_EQ(zt_dos_mode_request_get()->depthBufferOn, 0);
  EXPECT_EQ(screen_info.width, 320);
  EXPECT_EQ(screen_info.height, 200);
  EXPECT_EQ(screen_info.depth, 8);
  // The scales turn a distance from the centre into -1 to 1: 160 pixels across or 100 down make 1.
  EXPECT_FLOAT_EQ(screen_info.pointer_scale_x, 1.0f / 160);
  EXPECT_FLOAT_EQ(screen_info.pointer_scale_y, 1.0f / 100);
  char shape[1100];
  EXPECT_STREQ(ZtShapePathGet(shape), "C:\\SCRIPTS;C:\\TEXTURES\\TEX8;.");
  EXPECT_EQ(host_keyboard_vector_get(), &keyboard_isr);
  // Control 1053 hides the device's pointer; the mouse sits at the centre.
  EXPECT_EQ(zt_pointer.drawn, 0);
  int32_t px = 0, py = 0;
  display_pointer_query(&px, &py, nullptr);
  EXPECT_EQ(px, 160);
  EXPECT_EQ(py, 100);
  // Exactly one slot is taken. A second timer, or one left over from an earlier start, would show
  // here.
  EXPECT_EQ(game_test_free_timer_slots(), HOST_TIMER_SLOTS - 1) << "the 200 Hz timer";
  EXPECT_EQ(session.sound_on, 0);
  // Entries 1..9 and 246..255 are out of colour matching; 0 and 10..245 in.
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t index = palette_nearest_index(i * 0.25f, 1.0f - i * 0.25f, 0.5f);
    EXPECT_TRUE(index == 0 || (index >= 10 && index <= 245)) << index;
  }
  const int32_t before = game_clock.ticks;
  run_passes(6);
  EXPECT_GT(game_clock.ticks, before);
  EXPECT_GT(game_clock.dt, 0.0f);
  EXPECT_EQ(shutdown(), 0);
  // The name given as an option is saved by the shutdown.
  EXPECT_NE(read_file("thalwik.ini").find("name= Pilot\n"), std::string::npos);
  EXPECT_STREQ(language_string(67), "") << "the texts are freed";
}

struct Sent {
  int32_t code, value, word;
  // Whether the device was open when the control was sent, which is how the order around the open
  // is checked.
  bool open;
};
std::vector<Sent> g_sent;

void sent(int32_t code, int32_t value, const void* buffer, int32_t size) {
  int32_t word = -1;
  // Copied at once, because the buffer belongs to the caller. The word stays -1 when there is no
  // buffer or it holds fewer than 4 bytes.
  if (buffer && size >= 4) std::memcpy(&word, buffer, 4);
  g_sent.push_back({code, value, word, zt_dos_device_is_open() != 0});
}

TEST_F(Startup, TheControlsOfStartUpInTheirOrder) {
  g_sent.clear();
  display_control_trace = sent;
  ASSERT_EQ(begin(), -1);
  display_control_trace = nullptr;
  // The mouse on before the device opens, the depth buffer off after.
  ASSERT_GE(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].code, kDisplayMouseOn);
  EXPECT_EQ(g_sent[0].value, 1);
  EXPECT_FALSE(g_sent[0].open);
  EXPECT_EQ(g_sent[1].code, kDisplayDepthBuffer);
  EXPECT_EQ(g_sent[1].value, 0);
  EXPECT_TRUE(g_sent[1].open);
  // Then, after the level's own controls, the 19 reservations, each with a
  // word 0, in the loop's order, and the pointer hidden and centred.
  std::vector<int32_t> reserved, want;
  // Builds the order 255, 1, 254, 2, 253 and so on to 9, 246. Index 0 is skipped, which makes 19
  // entries instead of 20.
  for (int32_t i = 0; i < 10; ++i) {
    if (i != 0) want.push_back(i);
    want.push_back(255 - i);
  }
  size_t k = 0;
  while (k < g_sent.size() && g_sent[k].code != kDisplayPaletteReserve) ++k;
  // Stops at the first other control, so the reservations must come as one unbroken run to match
  // the list.
  for (; k < g_sent.size() && g_sent[k].code == kDisplayPaletteReserve; ++k) {
    EXPECT_EQ(g_sent[k].word, 0);
    reserved.push_back(g_sent[k].value);
  }
  EXPECT_EQ(reserved, want);
  std::vector<int32_t> rest;
  for (; k < g_sent.size(); ++k) rest.push_back(g_sent[k].code);
  ASSERT_GE(rest.size(), 2u);
  const size_t hide = std::find(rest.begin(), rest.end(), kDisplayPointerHide) - rest.begin();
  // If the control is not found, hide equals the size and this check fails before the index below
  // is used.
  ASSERT_LT(hide + 1, rest.size());
  EXPECT_EQ(rest[hide + 1], kDisplayMouseMove);
}

TEST_F(Startup, PaletteEntriesOneToNineAndTheTopTenLeaveColourMatching) {
  ASSERT_EQ(begin(), -1);
  // Each entry in turn alone holds a colour no other entry has; matching
  // finds it only when the entry takes part. (Entry 0, which start-up
  // leaves alone, is the device's transparent colour and never matched.)
  const uint8_t grey[4] = {128, 128, 128, 0}, odd[4] = {250, 3, 251, 0};
  // With every entry the same grey, the single odd colour set below is the only possible exact
  // match.
  for (int32_t i = 0; i < 256; ++i) palette_set_entry(i, grey);
  for (int32_t i = 1; i < 256; ++i) {
    palette_set_entry(i, odd);
    // The matching is rebuilt after each change, so that the search below works on the palette
    // just set.
    display_palette_rebuild();
    const bool reserved = (i >= 1 && i <= 9) || i >= 246;
    const int32_t found = palette_nearest_index(250 / 255.0f, 3 / 255.0f, 251 / 255.0f);
    if (reserved) {
      EXPECT_NE(found, i) << i;
    } else {
      EXPECT_EQ(found, i) << i;
    }
    // Back to grey before the next turn; otherwise two entries would hold the odd colour and the
    // found index would prove nothing.
    palette_set_entry(i, grey);
  }
  display_palette_rebuild();
}

TEST_F(Startup, NoFreeTimerFailsWithString68AndStatus1) {
  int32_t ids[HOST_TIMER_SLOTS];
  int32_t n = 0;
  // Takes timer slots until the host refuses one, so that start-up finds none left. The ids are
  // kept and released at the end.
  for (int32_t id; (id = host_timer_register([](intptr_t) {}, 0)) >= 0;) ids[n++] = id;
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot start"), std::string::npos) << out;
  for (int32_t i = 0; i < n; ++i) host_timer_release(ids[i]);
}

TEST_F(Startup, NoMouseDriverFailsWithString221) {
  host_inject(HOST_INJECT_NO_MOUSE);
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot open the display"), std::string::npos) << out;
  // Reading the error also clears it, so the refused open does not show up in later checks.
  EXPECT_NE(ZtErrorGetAndClear(), 0) << "the refused open";
  host_inject(0);
}

// Control 1046 and the device's open are both made whatever the first
// answers: with the mouse control refused the device still opens (mode 13h
// is set), and start-up then closes it, releases it and fails with string
// 221 (exit status 1: a failure is not reported as success).
TEST_F(Startup, TheMouseControlAndTheOpenAreMadeEachOnItsOwn) {
  display_control_refused = kDisplayMouseOn;
  host_video_log_enable(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(start(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  display_control_refused = 0;
  EXPECT_NE(out.find("cannot open the display"), std::string::npos) << out;
  bool opened = false;
  // The device is closed again by the time start returns, so the host's log is where a successful
  // switch to mode 13h can still be seen.
  for (const HostVideoLogEntry& e : host_video_log()) opened = opened || (e.call == HOST_LOG_MODE && e.a == 0x13 && e.ok);
  host_video_log_enable(false);
  EXPECT_TRUE(opened) << "the open was made";
  EXPECT_FALSE(zt_dos_device_is_open()) << "and closed again";
}

// Shutdown releases a loaded level from any screen state: behind the level
// start screen, and behind the stage screen that counts a won level from
// the live world.
TEST_F(Startup, ShutdownReleasesALoadedLevelFromAnyState) {
  for (int32_t state : {kStateLevelStart, kStateStage}) {
    SCOPED_TRACE(state);
    // The game is started anew in each turn, so the first shutdown must also leave a state from
    // which start-up works again.
    ASSERT_EQ(begin(), -1);
    ASSERT_EQ(loaded_level, 1);
    if (state == kStateStage) {
      // Opens the stage screen over the level still loaded, which is the case where the world is
      // in use behind another screen.
      state_set(stage_open(session.current_level));
      state_init_screen();
    }
    ASSERT_EQ(session.screen_state, state);
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(loaded_level, -1);
    EXPECT_EQ(geometry_loaded[0], 0u);
    EXPECT_EQ(geometry_loaded[1], 0u);
    EXPECT_EQ(game_scene, nullptr);
  }
}

TEST_F(Startup, TheBannerIsNotAFormat) {
  ASSERT_TRUE(game_test_data_set_write(dir_));
  // The data set is already written above. Letting start write it again would replace the language
  // file made in the next line.
  write_data_set_ = false;
  // If the text were used as a format, %s, %d and %n would read arguments that do not exist and %n
  // would write through one. Printed as plain text they come out unchanged.
  write_file("english.rez", "67 \"Banner %s %d %n\\n\" 184 \"Pilot\"");
  testing::internal::CaptureStdout();
  ASSERT_EQ(begin(), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Banner %s %d %n\n"), std::string::npos);
}

TEST_F(Startup, ButtonEdgesOfTheStickPath) {
  HostGameportState stick;
  stick.count[0] = stick.count[1] = 500;
  // Given before start-up, so the stick is already there when the game first looks for it.
  host_gameport_input(stick, 0);
  ASSERT_EQ(begin(), -1);
  game_settings.input_device = 1;
  // Stick buttons 1 and 2 are the left and right buttons.
  const uint8_t none = 0, l = 1, r = 2, lr = 3;
  struct Case {
    uint8_t before, now;
    std::vector<ScreenEvent> events;
  };
  // The expected order is fixed: releases come before presses, and within each kind the right
  // button comes before the left. Going from left to right is therefore LeftUp, RightDown, and a
  // held button gives no event.
  const Case cases[] = {
      {none, l, {kEventLeftDown}},
      {none, r, {kEventRightDown}},
      {none, lr, {kEventRightDown, kEventLeftDown}},
      {l, none, {kEventLeftUp}},
      {l, r, {kEventLeftUp, kEventRightDown}},
      {l, lr, {kEventRightDown}},
      {r, none, {kEventRightUp}},
      {r, l, {kEventRightUp, kEventLeftDown}},
      {r, lr, {kEventLeftDown}},
      {lr, none, {kEventRightUp, kEventLeftUp}},
      {lr, l, {kEventRightUp}},
      {lr, r, {kEventLeftUp}},
      {l, l, {}},
      {none, none, {}},
      {r, r, {}},
      {lr, lr, {}},
  };
  g_run_handlers = false;
  for (const Case& c : cases) {
    // A first pass with the old buttons makes them the remembered state. Its events are thrown
    // away below, so only the change itself is compared.
    stick.buttons = c.before;
    host_gameport_input(stick, host_time_ns());
    trace();
    run_passes(1);
    stick.buttons = c.now;
    host_gameport_input(stick, host_time_ns());
    g_seen.clear();
    run_passes(1);
    EXPECT_EQ(events(), c.events) << int(c.before) << " -> " << int(c.now);
  }
  // Buttons 3 and 4 of the port are keys 258 and 259.
  stick.buttons = 0;
  host_gameport_input(stick, host_time_ns());
  run_passes(1);
  stick.buttons = 0x4;
  host_gameport_input(stick, host_time_ns());
  g_seen.clear();
  run_passes(1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].event, kEventKeyDown);
  EXPECT_EQ(g_seen[0].key, 258);
  stick.buttons = 0x8;
  host_gameport_input(stick, host_time_ns());
  g_seen.clear();
  run_passes(1);
  // Button 3 was still held from the pass before, so changing to button 4 gives the release of key
  // 258 and then the press of 259.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].key, 258);
  EXPECT_EQ(g_seen[0].event, kEventKeyUp);
  EXPECT_EQ(g_seen[1].key, 259);
}

TEST_F(Startup, KeyboardOnlyDispatchesNoButtonsButMovesEveryPass) {
  ASSERT_EQ(begin(), -1);
  game_settings.input_device = 0;
  g_run_handlers = false;
  g_seen.clear();
  // A hook of its own, because record drops the moves and frames that this test has to see.
  screen_state_trace = [](ScreenEvent e, int32_t s, bool, int32_t k) {
    g_seen.push_back({e, s, k});
    return false;
  };
  run_passes(3);
  int32_t moves = 0;
  for (const Seen& s : g_seen) {
    EXPECT_TRUE(s.event == kEventMove || s.event == kEventFrame) << s.event;
    moves += s.event == kEventMove;
  }
  EXPECT_EQ(moves, 3);
}

TEST_F(Startup, MouseRingOfTheTimer) {
  ASSERT_EQ(begin(), -1);
  // The test calls the timer itself: stop the running one.
  app_state.last_buttons = -1;
  const auto buttons = [](uint8_t b) {
    host_mouse_input(0, 0, b, host_time_ns());
    host_interrupt_point();
  };
  mouse_ring_clear();
  buttons(1);
  timer_tick(0);
  EXPECT_EQ(app_state.ring_count, 0) << "the first tick only records the state";
  // The ring uses its own bits: the host's left button 1 becomes 2 and its right button 2 becomes
  // 8.
  EXPECT_EQ(app_state.last_buttons, 2);
  // The left button starts pressed, so even turns release it and odd turns press it. Each tick
  // sees one change, and 20 of them fill the ring.
  for (int32_t i = 0; i < 20; ++i) {
    buttons(i % 2 ? 1 : 0);
    timer_tick(0);
  }
  EXPECT_EQ(app_state.ring_count, 20);
  EXPECT_EQ(app_state.ring[0].released, 2u);
  EXPECT_EQ(app_state.ring[0].pressed, 0u);
  EXPECT_EQ(app_state.ring[1].pressed, 2u);
  buttons(3);
  timer_tick(0);
  EXPECT_EQ(app_state.ring_count, 20) << "a full ring records nothing";
  MouseEvent copy[kMouseRingSize];
  // Taking the events also empties the ring; otherwise the tick with the lock set would not find a
  // count of 0.
  EXPECT_EQ(mouse_ring_take(copy), 20);
  app_state.ring_lock = 1;
  timer_tick(0);
  EXPECT_EQ(app_state.ring_count, 0) << "a locked ring records nothing";
  app_state.ring_lock = 0;
  buttons(2);
  timer_tick(0);
  ASSERT_EQ(app_state.ring_count, 1);
  // Neither the full nor the locked tick updated the remembered buttons, so one event holds both
  // the press of right and the release of left.
  EXPECT_EQ(app_state.ring[0].pressed, 8u) << "from the last recorded state (left) to right";
  EXPECT_EQ(app_state.ring[0].released, 2u);
  key_flush();
  EXPECT_EQ(app_state.ring_count, 0);
}

TEST_F(Startup, FrameTime) {
  ASSERT_EQ(begin(), -1);
  game_clock.last_tick = game_clock.ticks;
  game_clock.ticks += 400;
  frame_time_update(0);
  // 400 ticks would be 24 units at 16.67 ticks a unit; a single frame is limited to 8.
  EXPECT_FLOAT_EQ(game_clock.dt, 8.0f);
  game_clock.ticks += 10;
  // Without the reset these 10 ticks would go into the next frame. It moves last_tick up to now
  // and leaves dt alone.
  frame_time_update(1);
  EXPECT_FLOAT_EQ(game_clock.dt, 8.0f) << "a reset only re-bases";
  EXPECT_EQ(game_clock.last_tick, game_clock.ticks);
  // No tick since the last frame: the frame waits for one.
  frame_time_update(0);
  EXPECT_FLOAT_EQ(game_clock.dt, 1.0f / 16.666666f);
}

TEST_F(Startup, DemoOfTwoFrames) {
  ASSERT_EQ(begin(), -1);
  const int32_t t0 = game_clock.ticks + 5;
  DemoFrame f1;
  f1.x = 0.5f;
  f1.y = -0.25f;
  // A 3 is a press and a 1 a release. Key code 300 is read from the stream but gives no event, as
  // the list below shows.
  f1.keys = {{3, 65, 2}, {1, 65, 0}, {3, 300, 0}};
  // The first number holds the released buttons and the second the pressed ones, so the second
  // record is left up and right down in one.
  f1.mouse = {{0, 2, 0.1f, 0.2f}, {2, 8, 0.3f, 0.4f}};
  f1.target_tick = t0 + 7;
  f1.dt = 0.42f;
  DemoFrame f2;
  f2.target_tick = t0 + 9;
  f2.dt = 0.12f;
  demo(demo_stream_bytes(t0, {f1, f2}));
  g_run_handlers = false;
  trace();
  run_passes(1);
  EXPECT_TRUE(g_seen.empty()) << "the start pass dispatches no buttons";
  EXPECT_EQ(game_clock.last_tick, t0) << "the start tick, re-based";
  EXPECT_EQ(demo_playing, 1);
  run_passes(1);
  const std::vector<ScreenEvent> want = {kEventKeyDown, kEventKeyUp, kEventLeftDown, kEventLeftUp,
                                         kEventRightDown};
  EXPECT_EQ(events(), want);
  EXPECT_EQ(g_seen[0].key, 65);
  EXPECT_EQ(game_clock.last_tick, t0 + 7) << "the frame ran at its target tick";
  // The step comes from the record; it equals the 7 ticks since the start divided by 16.67.
  EXPECT_FLOAT_EQ(game_clock.dt, 0.42f);
  run_passes(1);
  EXPECT_EQ(game_clock.last_tick, t0 + 9);
  EXPECT_FLOAT_EQ(game_clock.dt, 0.12f);
  // The stream has no third frame, so this pass meets its end, stops the playback and closes the
  // stream.
  run_passes(1);
  EXPECT_EQ(demo_playing, 0) << "the end of the stream ends playback";
  EXPECT_EQ(demo_stream, nullptr);
}

TEST_F(Startup, EscapeInARecordRestartsTheIntro) {
  ASSERT_EQ(begin(), -1);
  DemoFrame f;
  // Escape comes first, so the key behind it shows whether the rest of the record is dropped too.
  f.keys = {{3, 27, 0}, {3, 65, 0}};
  f.target_tick = game_clock.ticks + 10;
  demo(demo_stream_bytes(game_clock.ticks, {f}));
  run_passes(1);
  // The start pass is already over, so the log begins with the frame that holds Escape. The
  // handlers stay on, because the restart itself is what is tested.
  trace();
  run_passes(1);
  EXPECT_EQ(demo_playing, 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].event, kEventLeave);
  for (const Seen& s : g_seen) EXPECT_NE(s.event, kEventKeyDown) << "neither Escape nor the rest is dispatched";
}

TEST_F(Startup, ARealKeyDuringPlaybackArrivesAsEscape) {
  ASSERT_EQ(begin(), -1);
  DemoFrame f;
  f.target_tick = game_clock.ticks + 3;
  // Three frames, so the playback cannot have ended merely because the stream ran out.
  demo(demo_stream_bytes(game_clock.ticks, {f, f, f}));
  run_passes(1);
  g_run_handlers = false;
  trace();
  // Scan code 1E is the A key. Its press stops the playback and is turned into 27; its release
  // comes after that and keeps its own code, 65.
  press_key(0x1E);
  run_passes(1);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].event, kEventKeyDown);
  EXPECT_EQ(g_seen[0].key, 27);
  EXPECT_EQ(g_seen[1].event, kEventKeyUp);
  EXPECT_EQ(g_seen[1].key, 65) << "after the first event playback is over";
  EXPECT_EQ(demo_playing, 0);
}

TEST_F(Startup, AShortReadEndsPlaybackAndKeepsThePointer) {
  ASSERT_EQ(begin(), -1);
  DemoFrame f;
  f.x = 0.75f;
  f.target_tick = game_clock.ticks + 3;
  std::vector<uint8_t> bytes = demo_stream_bytes(game_clock.ticks, {f});
  bytes.resize(4 + 6);  // the start tick and part of the first x
  demo(bytes);
  // The first pass still gets its whole start tick; the second runs out of bytes inside the frame
  // and has to end the playback.
  run_passes(2);
  EXPECT_EQ(demo_playing, 0);
  EXPECT_EQ(demo_stream, nullptr);
}

TEST_F(Startup, DemoBoundsMouseCountsKeysAndWaits) {
  ASSERT_EQ(begin(), -1);
  DemoFrame f;
  // Even entries press the left button and odd ones carry no bits at all, so the first 20 entries
  // give 10 events.
  for (int32_t i = 0; i < 25; ++i) f.mouse.push_back({0, i % 2 ? 0u : 2u, 0, 0});
  f.target_tick = game_clock.ticks + 4;
  f.dt = 0.5f;
  DemoFrame far = f;
  far.mouse.clear();
  far.target_tick = game_clock.ticks + 3000;
  demo(demo_stream_bytes(game_clock.ticks, {f, far}));
  run_passes(1);
  g_run_handlers = false;
  trace();
  run_passes(1);
  EXPECT_EQ(g_seen.size(), 10u) << "20 of the 25 events: 10 presses";
  // All 25 entries must be read although only 20 are kept. Skipping the reading of the last five
  // would take the step from the wrong bytes.
  EXPECT_FLOAT_EQ(game_clock.dt, 0.5f) << "the stream stayed aligned";
  run_passes(1);
  EXPECT_EQ(demo_playing, 0) << "a target tick over 10 s ahead ends playback";
}

// A target tick half the counter's range from the clock is behind it, not
// 2^31 ticks ahead: the frame runs at once and takes the recorded tick.
// Passes cost no virtual time here, so the clock stands at the recorded
// start tick when the frame reads its target.
TEST_F(Startup, ATargetHalfTheTickRangeAwayIsNoWait) {
  ASSERT_EQ(begin(), -1);
  host_headless_frame_cost(0);
  const int32_t start = game_clock.ticks;
  DemoFrame f;
  // Added as unsigned, because the sum can pass the largest signed value, which would be undefined
  // for int32_t.
  f.target_tick = static_cast<int32_t>(static_cast<uint32_t>(start) + 0x80000000u);
  demo(demo_stream_bytes(start, {f, f}));
  run_passes(1);
  ASSERT_EQ(game_clock.ticks, start);
  // Virtual time is measured around the pass, so a wait for the target would show as a jump of the
  // host's clock.
  const uint64_t before = host_time_ns();
  run_passes(1);
  EXPECT_LT(host_time_ns() - before, uint64_t{100'000'000}) << "no wait for the target";
  EXPECT_EQ(game_clock.last_tick, f.target_tick);
}

TEST_F(Startup, ALevelStartScreenKeyStartsTheLevel) {
  ASSERT_EQ(begin(), -1);
  state_set(kStateLevelStart);
  // Scan code 1 is Escape. No demo is playing here, so it is an ordinary key and starts the level.
  press_key(0x01);
  trace();
  run_passes(1);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].event, kEventKeyDown);
  EXPECT_EQ(g_seen[0].state, kStateLevelStart);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].event, kEventInit);
  EXPECT_EQ(g_seen[1].state, kStateGame) << "level_start's answer, then its init";
}

}  // namespace
