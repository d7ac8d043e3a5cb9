#include "tests/support/game_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/core/camera_modes.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "tests/support/fresh_records.h"
#include "tests/support/level_fixture.h"
#include "tools/writers/data_set.h"
#include "video/smk_player.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"

namespace {

void no_timer(intptr_t) {}

// The generated data set of this test binary, written once into a cache
// directory named after the binary's size and time (a rebuilt binary makes a
// new one) and copied into each test's directory. ctest runs every test in a
// process of its own, so the cache lives on disk; it is written under a
// temporary name and renamed, so a test running beside it never sees half a
// set.
std::string data_set_cache() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const auto size = ec ? 0 : fs::file_size(exe, ec);
  const auto stamp = ec ? 0 : static_cast<uint64_t>(fs::last_write_time(exe, ec).time_since_epoch().count());
  const std::string name = "/tmp/thalwick-data-" + std::to_string(std::hash<std::string>{}(exe.string())) + "-" +
                           std::to_string(size) + "-" + std::to_string(stamp);
  if (fs::is_directory(name, ec)) return name;
  // Sets of earlier builds of this binary are no longer read. This build's
  // own set is never one of them: a test beside this one may have renamed
  // it into place since the look above and be copying from it now.
  const std::string stale = name.substr(0, name.rfind('-', name.rfind('-') - 1) + 1);
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    const std::string other = entry.path().string();
    if (other != name && other.rfind(stale, 0) == 0 && other.find('.') == std::string::npos)
      fs::remove_all(other, ec);
  }
  std::string tmpl = name + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  if (!data_set_write(tmpl)) {
    fs::remove_all(tmpl, ec);
    return "";
  }
  fs::rename(tmpl, name, ec);
  if (ec) fs::remove_all(tmpl, ec);  // another test got there first
  return fs::is_directory(name, ec) ? name : "";
}

std::vector<ObjEventEntry>* event_log = nullptr;

void log_object_event(GameObject* object, int32_t event, int32_t value, int32_t argument) {
  if (!event_log) return;
  int32_t type_number = object ? obj_type_number(object->type) : 255;
  event_log->push_back({object, type_number, obj_pool_index(object), event, value, argument});
}

}  // namespace

bool game_test_data_set_write(const std::string& dir, bool videos) {
  namespace fs = std::filesystem;
  const std::string cache = data_set_cache();
  if (cache.empty()) return false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(cache, ec)) {
    if (!videos && entry.path().filename() == "video") continue;
    fs::copy(entry.path(), fs::path(dir) / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return !ec;
}

int32_t game_test_free_timer_slots() {
  int32_t ids[HOST_TIMER_SLOTS];
  int32_t n = 0;
  for (int32_t id; n < HOST_TIMER_SLOTS && (id = host_timer_register(no_timer, 0)) >= 0;) ids[n++] = id;
  for (int32_t i = 0; i < n; ++i) host_timer_release(ids[i]);
  return n;
}

void GameTest::SetUp() {
  // Each test is a fresh program: the video player's sound back-end, which
  // start-up installs once per process, starts uninstalled.
  smk_sound_reset();
  char tmpl[] = "/tmp/thalwick-game-XXXXXX";
  char* d = mkdtemp(tmpl);
  ASSERT_NE(d, nullptr);
  dir_ = d;
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
  setenv("THALWICK_HOST", "headless", 1);
  unsetenv("THALWICK_SCRIPT");
  host_backend_reset();
  host_reset();
  host_set_program_dir(dir_);
  ZtErrorGetAndClear();
  vector_before_ = reinterpret_cast<void*>(host_keyboard_vector_get());
  game_records_fresh();
  events_.clear();
  event_log = &events_;
  obj_event_trace = log_object_event;
}

void GameTest::TearDown() {
  if (started_) {
    shutdown();
    // What the program's shutdown leaves, as a new program would find it:
    // no screen (its size and depth went with the device) and no demo.
    const ScreenInfo none{};
    EXPECT_TRUE(screen_info.width == none.width && screen_info.height == none.height &&
                screen_info.depth == none.depth && screen_info.raster == none.raster &&
                screen_info.camera == none.camera && screen_info.camera_raster == none.camera_raster)
        << "the screen record outlived the display";
    EXPECT_EQ(demo_stream, nullptr) << "a demo stream outlived the program";
  }
  obj_event_trace = nullptr;
  event_log = nullptr;
  EXPECT_EQ(ZtErrorGetAndClear(), 0) << "error status left set";
  EXPECT_FALSE(zt_library_is_open()) << "the library was left open";
  for (const auto& [name, count] : zt_test_pool_counts()) EXPECT_EQ(count, 0) << "pool " << name << " holds items";
  EXPECT_EQ(reinterpret_cast<void*>(host_keyboard_vector_get()), vector_before_) << "INT 9 vector not restored";
  EXPECT_FALSE(keyboard_hooked());
  EXPECT_EQ(game_test_free_timer_slots(), HOST_TIMER_SLOTS) << "a timer was left registered";
  zt_display_driver_register(nullptr);
  smk_sound_reset();
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::vector<ObjEventEntry> GameTest::events_of(int32_t object_class, int32_t event) const {
  std::vector<ObjEventEntry> out;
  for (const ObjEventEntry& e : events_) {
    if ((object_class < 0 || e.object_class == object_class) && (event < 0 || e.event == event)) out.push_back(e);
  }
  return out;
}

void GameTest::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(path(name), std::ios::binary) << bytes;
}

std::string GameTest::read_file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int32_t GameTest::start(const std::vector<std::string>& options) {
  if (write_data_set_) {
    EXPECT_TRUE(game_test_data_set_write(dir_, write_videos_));
  }
  argv_storage_ = {"C:\\THALWIK.EXE"};
  argv_storage_.insert(argv_storage_.end(), options.begin(), options.end());
  argv_.clear();
  for (std::string& s : argv_storage_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  const int32_t status = main_start(static_cast<int32_t>(argv_storage_.size()), argv_.data());
  started_ = status < 0;
  return status;
}

void GameTest::run_passes(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    main_loop_pass();
    host_end_of_pass();
  }
}

void GameTest::key_down(uint16_t code) {
  host_keyboard_key(code, true, host_time_ns());
  host_interrupt_point();
}

void GameTest::key_up(uint16_t code) {
  host_keyboard_key(code, false, host_time_ns());
  host_interrupt_point();
}

void GameTest::press_key(uint16_t code) {
  key_down(code);
  key_up(code);
}

int32_t GameTest::shutdown() {
  started_ = false;
  return main_shutdown();
}

bool GameTest::start_level(int32_t level, int32_t difficulty, const std::vector<std::string>& options) {
  random_reset();
  message_bottom = MessageLine{};
  message_top = MessageLine{};
  if (start(options) >= 0) return false;
  if (game_load_level(level, difficulty) != kStateGame) return false;
  state_init(0, 0, screen_info.width, screen_info.height);
  for (int32_t i = 0; i < 20 && palette_fade_step(100.0f) != 0; ++i) {
  }
  return true;
}

PlayerCraft& GameTest::place_local_craft(float x, float z, float heading, int32_t state, float above) {
  PlayerCraft& c = player_pool[session.local_player & 7];
  ZtMatrixRotate(c.frame, 0.0f, 1.0f, 0.0f, heading, kZtCombineReplace);
  ZtVector p{x, 0.0f, z};
  world_wrap_position(&p);
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  ZtMatrixTranslate(c.frame, x, h + above, z, kZtCombinePostConcat);
  c.speed = 0.0f;
  c.velocity = {0.0f, 0.0f, 0.0f};
  c.angular_velocity = {0.0f, 0.0f, 0.0f};
  c.thrust = 0.0f;
  player_set_state(&c, state);
  if (state != kCraftRemoved) obj_relink_cell(&c);
  chase_camera_reset(&c);
  return c;
}
