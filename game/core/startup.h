// The program's start-up, main loop and shutdown, and the records they own:
// the clock (`GameClock`), the display (`ScreenInfo`), the session
// (`SessionState`) and the start-up record (`AppState`) with the mouse-event
// ring that the 200 Hz timer fills at interrupt time.
//
// The program's `main` (tools/thalwick) is thalwick_main: it runs the start-up
// steps (main_start), the main loop (main_loop_pass until the quit flag) and
// the shutdown (main_shutdown), then exits with the status they give. Tests
// run the same steps without the exit.
#pragma once

#include <cstdint>

struct ZtCamera;
struct ZtDevice;
struct ZtRaster;
struct ZtStream;

// The game's time. One game time unit is 1/12 s; the timer ticks at 200 Hz.
struct GameClock {
  volatile int32_t ticks = 0;   // raised by timer_tick; overwritten while a demo plays
  int32_t last_tick = 0;        // ticks at the previous frame_time_update
  float ticks_per_unit = 16.666666f;
  float dt = 1.0f;              // the current frame in time units, never above 8.0
  double clock = 0.0;           // game time in time units
};
extern GameClock game_clock;

// The display, as start-up and every mode switch leave it.
struct ScreenInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;            // bits per pixel, 8 or 16
  int32_t window_x = 0;         // every copy of the screen raster lands here
  int32_t window_y = 0;
  ZtRaster* raster = nullptr;   // the full-screen raster everything is drawn into
  ZtRaster* camera_raster = nullptr;  // over raster's own pixels; the main camera draws here
  ZtCamera* camera = nullptr;   // the main camera
  float pointer_scale_x = 0;    // 1 / (width / 2): centre-relative pixels to -1..1
  float pointer_scale_y = 0;
};
extern ScreenInfo screen_info;

// Screen states (SessionState::screen_state).
enum : int32_t {
  kStateFrontEnd = 0,
  kStateLevelStart = 1,
  kStateGame = 2,
  kStateStage = 3,
  kStateVideo = 4,
};

// The session: which screen, level and player, and how the game is played.
struct SessionState {
  int32_t current_level = -1;
  int32_t quit = 0;             // the main loop ends when non-zero
  int32_t screen_state = 0;
  int32_t net_game = 0;         // a network game runs
  int32_t host = 0;             // this machine hosts it
  int32_t transport_open = 0;   // the IPX transport is open
  int32_t net_available = 1;
  int32_t ipx_present = 0;      // the IPX driver answered
  int32_t local_player = 0;     // every input event is dispatched for this player
  int32_t player_count = 1;
  uint8_t sound_on = 0;         // sound started and not turned off
  int32_t pause = 0;
  int32_t view_mode = 0;
  int8_t last_save_slot = -1;   // -1: none
};
extern SessionState session;

// One recorded mouse-button change (also the layout of a demo's events).
struct MouseEvent {
  uint32_t released = 0;        // buttons that went up
  uint32_t pressed = 0;         // buttons that went down
  float x = 0;                  // pointer at the change, -1..1 from the centre
  float y = 0;                  // positive downwards
};

// Mouse and pointer button bits.
enum : uint32_t { kButtonLeft = 2, kButtonRight = 8, kButtonMiddle = 32 };

constexpr int32_t kMouseRingSize = 20;

struct AppState {
  MouseEvent ring[kMouseRingSize] = {};
  int32_t ring_count = 0;       // 0..20
  volatile int32_t ring_lock = 0;
  int32_t last_buttons = -1;    // -1 before the first sample
  int32_t pending_playback = 0; // a demo is loaded; playback begins with the next pass
  int32_t demo_option = 0;
  uint8_t play_intro = 1;
  int32_t timer = -1;           // the sound kit's timer handle
  ZtDevice* device = nullptr;   // the loaded display device
  int32_t saved_video_mode = 3;
};
extern AppState app_state;

// Demo playback (the stream of recorded per-frame input after the saved game).
extern ZtStream* demo_stream;
extern int32_t demo_playing;

// Why app_startup failed (the language string main prints).
enum : int32_t { kStartupOk = 0, kStartupFailed = 68, kStartupDisplayRefused = 221 };

// Start-up steps 1..15 (memory probe, settings, banner, options, library and
// display, palette reservation, keyboard, pointer, first video). Returns -1
// when the main loop is to run, else the exit status (the failure text has
// been printed and everything opened so far closed again).
int32_t main_start(int32_t argc, char** argv);
// One pass of the main loop.
void main_loop_pass();
// Passes until the quit flag is set. A closed window, or under the headless
// host the end of THALWICK_FRAMES passes (default 300, the last frame then
// written as thalwick.ppm), sets the quit flag.
void main_loop_run();
// Shutdown after the loop; returns the exit status (0).
int32_t main_shutdown();
// All three; the program exits with the answer.
int32_t thalwick_main(int32_t argc, char** argv);

// The options of the command line (walked from argv[1]).
void main_options_parse(int32_t argc, char** argv);

int32_t app_startup(const char* program_path);
// The failure of the last app_startup (kStartupFailed or kStartupDisplayRefused).
int32_t app_startup_failure();
void app_shutdown();

void frame_time_update(int32_t reset);
// The sound kit's 200 Hz timer callback (interrupt time).
void timer_tick(intptr_t user);

// Copies and empties the mouse ring under its lock into `out` (20 entries);
// returns the number copied.
int32_t mouse_ring_take(MouseEvent* out);
// Empties the mouse ring under its lock.
void mouse_ring_clear();

int32_t screen_mode_save(int32_t restore);
int32_t screen_mode_get();
int32_t screen_mode_set(int32_t mode);

int32_t intro_publisher_done();
int32_t intro_logo_done();
int32_t intro_title_done();

// Ends demo playback: closes the stream, playing := 0.
void demo_playback_end();
