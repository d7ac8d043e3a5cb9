// The game fixture: a fresh temporary directory that is both the working
// directory and the program's directory (C:), the files a test needs written
// there with our own writers (the data set by default), and the game
// started on the real "DOS" device over the headless host without exiting.
//
// Teardown shuts the game down as the program does (when it was started)
// and checks that the library error status is clear, that no library pool
// holds anything, that the INT 9 vector is the one from before the start and
// that no timer is left registered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct GameObject;
struct PlayerCraft;

// One entry of the object-event log: the record, its class number and pool
// index at the time, the event (kObjEventSetMode, kObjEventSetState,
// kObjEventKilled), the new mode or state and its argument.
struct ObjEventEntry {
  GameObject* object;
  int32_t object_class;
  int32_t index;
  int32_t event;
  int32_t value;
  int32_t argument;
  bool operator==(const ObjEventEntry&) const = default;
};

// Writes the generated data set into dir: copied from a cache that the
// first test of this binary fills, so each test does not generate it anew.
// Without its videos the intro falls through to the first level at once.
bool game_test_data_set_write(const std::string& dir, bool videos = false);

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write_file(const std::string& name, const std::string& bytes) const;
  std::string read_file(const std::string& name) const;

  // Runs the start-up with the given options (argv[0] is "C:\THALWIK.EXE").
  // Returns main_start's answer: -1 when the game runs, else the exit status.
  int32_t start(const std::vector<std::string>& options = {"-nosound"});
  // n passes of the main loop, each followed by the host's end of pass.
  void run_passes(int32_t n);
  // A key given by its set-1 make code (0xE0nn for extended keys), pressed
  // and released through the keyboard controller; the handler has it on return.
  void press_key(uint16_t code);
  void key_down(uint16_t code);
  void key_up(uint16_t code);
  // Shuts the game down now (teardown then only checks); the exit status.
  int32_t shutdown();

  // Starts the game (options as start()) and loads a level at a difficulty
  // into play, the palette faded in, from the random generator's first
  // state and without message lines, as a fresh process does, so frames of
  // a level are reproducible. False when start-up or the load fails.
  bool start_level(int32_t level, int32_t difficulty = 1,
                   const std::vector<std::string>& options = {"-nosound"});
  // Places the local craft at (x, z), `above` world units over the terrain
  // there, heading along +z turned by `heading` degrees about the vertical
  // (positive turns +z towards +x), at rest, in the cell under it, and
  // enters `state` through its set_state (the models and handling follow
  // the state; the change is logged as an object event). The chase camera
  // starts behind it. Returns the craft.
  PlayerCraft& place_local_craft(float x, float z, float heading, int32_t state, float above = 0.0f);

  // The object events since SetUp (or the last clear), in order: every
  // type's set_mode, set_state and killed paths report here.
  const std::vector<ObjEventEntry>& events() const { return events_; }
  void clear_events() { events_.clear(); }
  // The events of one class (-1 any) and event kind (-1 any).
  std::vector<ObjEventEntry> events_of(int32_t object_class, int32_t event = -1) const;

  // Set before start() to skip writing the data set, or to write the game's
  // videos with it (without them the intro falls through to the level).
  bool write_data_set_ = true;
  bool write_videos_ = false;
  bool started_ = false;
  std::string dir_;

 private:
  std::string old_cwd_;
  void* vector_before_ = nullptr;
  std::vector<std::string> argv_storage_;
  std::vector<char*> argv_;
  std::vector<ObjEventEntry> events_;
};

// Free host timer slots (all 16 when nothing is registered).
int32_t game_test_free_timer_slots();
