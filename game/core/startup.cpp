// The program's start-up, main loop and shutdown.
#include "game/core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/mem_aligned.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/video_state.h"
#include "game/net/ipx.h"
#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"
#include "video/smk_player.h"
#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/shape_path.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/mouse.h"

GameClock game_clock;
ScreenInfo screen_info;
SessionState session;
AppState app_state;
ZtStream* demo_stream = nullptr;
int32_t demo_playing = 0;

namespace {

constexpr size_t kMemoryProbe = 0x500000;
constexpr int32_t kEscape = 27;
// A recorded frame whose target tick lies further ahead than this (10 s)
// would hold the program; playback ends instead.
constexpr int32_t kDemoWaitLimit = 2000;

int32_t g_startup_failure = kStartupOk;

// The pointer sample of the previous pass (kept while keyboard-only).
float g_x = 0, g_y = 0;
int32_t g_buttons = 0, g_previous_buttons = 0;
int32_t g_previous_stick = 0;

// Reads n bytes of the demo stream; a short read ends playback (the
// destination keeps its contents).
bool demo_read(void* out, int32_t n) {
  if (!demo_playing || !demo_stream) return false;
  uint8_t bytes[16];
  if (n > 16 || !ZtStreamRead(demo_stream, bytes, n)) {
    ZtErrorGetAndClear();  // the end of the recording, not a fault
    demo_playback_end();
    return false;
  }
  std::memcpy(out, bytes, n);
  return true;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool demo_i32(int32_t* v) {
  uint8_t b[4];
  if (!demo_read(b, 4)) return false;
  *v = static_cast<int32_t>(le32(b));
  return true;
}

bool demo_f32(float* v) {
  uint8_t b[4];
  if (!demo_read(b, 4)) return false;
  const uint32_t u = le32(b);
  std::memcpy(v, &u, 4);
  return true;
}

bool demo_mouse_event(MouseEvent* e) {
  uint8_t b[16];
  if (!demo_read(b, 16)) return false;
  e->released = le32(b);
  e->pressed = le32(b + 4);
  const uint32_t x = le32(b + 8), y = le32(b + 12);
  std::memcpy(&e->x, &x, 4);
  std::memcpy(&e->y, &y, 4);
  return true;
}

void intro_restart() {
  state_set(video_play("MORDAX.SMK", intro_publisher_done, 200, 1));
}

// Button edges of the keyboard and joystick path, in the fixed order right
// up, left up, right down, left down.
void button_edges(int32_t previous, int32_t now, int32_t shift, int32_t player) {
  const int32_t up = previous & ~now, down = now & ~previous;
  if (up & kButtonRight) state_right_up(player);
  if (up & kButtonLeft) state_left_up(player);
  if (down & kButtonRight) state_right_down(g_x, g_y, shift, player);
  if (down & kButtonLeft) state_left_down(g_x, g_y, shift, player);
}

void mouse_events_dispatch(const MouseEvent* events, int32_t count, int32_t shift, int32_t player) {
  for (int32_t i = 0; i < count; ++i) {
    const MouseEvent& e = events[i];
    if (e.released & kButtonRight) state_right_up(player);
    if (e.released & kButtonLeft) state_left_up(player);
    if (e.pressed & kButtonRight) state_right_down(e.x, e.y, shift, player);
    if (e.pressed & kButtonLeft) state_left_down(e.x, e.y, shift, player);
  }
}

// The shape path: the program's SCRIPTS directory, then its texture
// directory for the display depth, then the current directory.
void search_path_set(const char* program_path, int32_t depth) {
  ZtShapePathSet(".", 1);
  const char* slash = std::strrchr(program_path, '\\');
  if (!slash) return;
  const std::string dir(program_path, slash + 1);
  ZtShapePathSet((dir + (depth == 8 ? "TEXTURES\\TEX8" : "TEXTURES\\TEX24")).c_str(), 2);
  ZtShapePathSet((dir + "SCRIPTS").c_str(), 2);
}

void print_string(int32_t n) { std::fputs(language_string(n), stdout); }

}  // namespace

void demo_playback_end() {
  if (demo_stream) ZtStreamClose(demo_stream, nullptr);
  demo_stream = nullptr;
  demo_playing = 0;
}

int32_t screen_mode_get() { return host_bios_video_mode_get() & 0x7F; }

int32_t screen_mode_set(int32_t mode) {
  const int32_t previous = screen_mode_get();
  host_bios_video_mode_set(static_cast<uint8_t>(mode));
  return screen_mode_get() == mode ? previous : -1;
}

int32_t screen_mode_save(int32_t restore) {
  if (restore) {
    screen_mode_set(app_state.saved_video_mode);
  } else {
    app_state.saved_video_mode = screen_mode_get();
  }
  return 1;
}

void frame_time_update(int32_t reset) {
  // While a demo plays the tick counter holds the recorded value.
  if (!demo_playing) host_poll();
  // A frame is never shorter than one tick: with the timer running, wait
  // at the interrupt point for the next one.
  if (!reset && app_state.timer >= 0)
    while (game_clock.ticks == game_clock.last_tick) host_poll();
  const int32_t now = game_clock.ticks;
  const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(game_clock.last_tick));
  game_clock.last_tick = now;
  if (reset) return;
  game_clock.dt = static_cast<float>(delta) / game_clock.ticks_per_unit;
  if (game_clock.dt > 8.0f) game_clock.dt = 8.0f;
  if (demo_playing) demo_f32(&game_clock.dt);
}

void timer_tick(intptr_t) {
  game_clock.ticks = game_clock.ticks + 1;
  if (demo_playing) return;
  int32_t dx, dy, now;
  ZtMouseMotionRead(&dx, &dy, &now);
  if (now == app_state.last_buttons || app_state.ring_count >= kMouseRingSize || app_state.ring_lock) return;
  if (app_state.last_buttons == -1) {
    app_state.last_buttons = now;
    return;
  }
  int32_t px = 0, py = 0;
  display_pointer_query(&px, &py, nullptr);
  MouseEvent& e = app_state.ring[app_state.ring_count];
  e.released = static_cast<uint32_t>(app_state.last_buttons & ~now);
  e.pressed = static_cast<uint32_t>(now & ~app_state.last_buttons);
  e.x = static_cast<float>(px - screen_info.width / 2) * screen_info.pointer_scale_x;
  e.y = static_cast<float>(py - screen_info.height / 2) * screen_info.pointer_scale_y;
  app_state.ring_count = app_state.ring_count + 1;
  app_state.last_buttons = now;
}

int32_t mouse_ring_take(MouseEvent* out) {
  app_state.ring_lock = 1;
  const int32_t n = app_state.ring_count;
  for (int32_t i = 0; i < n; ++i) out[i] = app_state.ring[i];
  app_state.ring_count = 0;
  app_state.ring_lock = 0;
  return n;
}

void mouse_ring_clear() {
  app_state.ring_lock = 1;
  app_state.ring_count = 0;
  app_state.ring_lock = 0;
}

void main_options_parse(int32_t argc, char** argv) {
  for (int32_t i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strncmp(a, "-session", 7) == 0) {
      if (has_value) ipx_session_select(std::atoi(argv[++i]));
    } else if (std::strncmp(a, "-nosound", 6) == 0) {
      session.sound_on = 0;
    } else if (std::strncmp(a, "-demo", 5) == 0) {
      app_state.demo_option = 1;
    } else if (std::strncmp(a, "-name", 5) == 0) {
      if (has_value) player_name_set(8, argv[++i]);
    }
  }
}

int32_t app_startup_failure() { return g_startup_failure; }

int32_t app_startup(const char* program_path) {
  g_startup_failure = kStartupFailed;
  zt_dos_driver_register();
  ZtLibraryOpen();
  const char* list = ZtDeviceListGet();
  ZtDeviceCaps caps = {};
  caps.depth = 8;
  caps.features = 0x50;
  // The DOS device's open argument is its failure-reason word; no options.
  const int32_t chosen = list ? ZtDeviceChoose(list, &caps, "DOS", nullptr, 0, nullptr) : 0;
  if (!chosen) {
    ZtLibraryClose();
    return 0;
  }
  char name[256] = {};
  ZtDeviceListGetName(list, chosen, name, sizeof name);
  ZtDevice* device = ZtDeviceLoad(name, "");
  if (!device) {
    ZtLibraryClose();
    return 0;
  }
  app_state.device = device;
  // The mouse control and the open are both made, whatever the first
  // answers; start-up goes on only when both succeeded.
  const int32_t mouse = display_mouse_on(1);
  int32_t reason = 0;
  const int32_t opened = ZtDeviceOpen(device, &reason);
  if (!(mouse && opened)) {
    if (opened) ZtDeviceClose(device);
    ZtDeviceRelease(device);
    app_state.device = nullptr;
    ZtLibraryClose();
    g_startup_failure = kStartupDisplayRefused;
    return 0;
  }
  display_depth_buffer(0);
  screen_info.depth = display_depth();
  screen_info.width = display_width();
  screen_info.height = display_height();
  screen_info.window_x = 0;
  screen_info.window_y = 0;
  screen_info.pointer_scale_x = 1.0f / static_cast<float>(screen_info.width / 2);
  screen_info.pointer_scale_y = 1.0f / static_cast<float>(screen_info.height / 2);
  ZtTextureSetSearchMode(1);
  search_path_set(program_path ? program_path : "", screen_info.depth);
  screen_info.camera = screen_create();
  if (!screen_info.camera) {
    ZtDeviceClose(device);
    ZtDeviceRelease(device);
    app_state.device = nullptr;
    ZtLibraryClose();
    return 0;
  }
  joystick_detect();
  int32_t driver = -1;
  if (session.sound_on) {
    driver = sound_init(11025, 8, 1, 136, 8);
    if (!driver) {
      session.sound_on = 0;
      driver = -1;
    }
  }
  // Without sound the kit still serves the timer.
  if (!session.sound_on) SK_startup();
  smk_memory_use(mem_alloc_aligned16, mem_free_aligned16);
  smk_sound_use_kit(driver, 200);
  app_state.timer = SK_register_timer(timer_tick);
  if (app_state.timer < 0) {
    // The game cannot run without its 200 Hz clock.
    if (session.sound_on) {
      sound_shutdown();
    } else {
      SK_shutdown();
    }
    joystick_close();
    screen_destroy();
    ZtDeviceClose(device);
    ZtDeviceRelease(device);
    app_state.device = nullptr;
    ZtLibraryClose();
    return 0;
  }
  SK_set_timer_frequency(app_state.timer, 200);
  SK_start_timer(app_state.timer);
  g_startup_failure = kStartupOk;
  return 1;
}

void app_shutdown() {
  if (app_state.timer >= 0) {
    SK_stop_timer(app_state.timer);
    SK_release_timer_handle(app_state.timer);
    app_state.timer = -1;
  }
  if (session.sound_on) {
    sound_shutdown();
  } else {
    SK_shutdown();
  }
  joystick_close();
  screen_destroy();
  if (app_state.device) {
    ZtDeviceClose(app_state.device);
    ZtDeviceRelease(app_state.device);
    app_state.device = nullptr;
  }
  // The screen went with the device: nothing may take its size or depth
  // for a screen that is open.
  screen_info = ScreenInfo{};
  ZtLibraryClose();
}

int32_t intro_publisher_done() { return video_play("LOGO.SMK", intro_logo_done, 200, 1); }

int32_t intro_logo_done() { return video_play("THALWIK.SMK", intro_title_done, 200, 1); }

int32_t intro_title_done() {
  if (app_state.demo_option) {
    random_seed(static_cast<uint32_t>(std::time(nullptr)));
    const int32_t r = random_next();
    demo_load(-((r & 3) + 1));
    if (demo_stream) {
      app_state.pending_playback = 1;
      return level_start();
    }
  }
  // A host setting: the title video's end opens the front end instead.
  if (const char* entry = host_env("THALWICK_ENTRY"); entry && std::strcmp(entry, "frontend") == 0)
    if (const ScreenStateRow& front_end = screen_state_front_end(); front_end.open) return front_end.open();
  return level_load(level_sequence.levels[0], 12);
}

int32_t main_start(int32_t argc, char** argv) {
  screen_mode_save(0);
  void* probe = std::malloc(kMemoryProbe);
  if (!probe) {
    std::fputs("Sic transit gloria Thalwick.\n", stdout);
    return 255;
  }
  std::free(probe);

  demo_playing = 0;
  demo_stream = nullptr;
  app_state = AppState{};
  game_clock = GameClock{};
  session = SessionState{};
  settings_read();
  print_string(67);

  session.net_available = 1;
  session.ipx_present = ipx_present();
  player_names_reset();
  session.net_game = 0;
  session.host = 0;
  session.transport_open = 0;
  ipx_session_select(0);

  session.sound_on = 1;
  app_state.play_intro = 1;
  main_options_parse(argc, argv);

  game_clock.ticks_per_unit = 16.666666f;
  game_clock.clock = 0.0;
  game_clock.dt = 1.0f;
  session.current_level = -1;
  session.last_save_slot = -1;

  // Data the first level needs and cannot have is named before the
  // display opens.
  data_file_fault_clear();
  if (!data_files_check_start()) {
    language_free();
    return kDataFaultExitStatus;
  }
  if (!app_startup(argc > 0 ? argv[0] : "")) {
    print_string(app_startup_failure());
    if (session.transport_open) ipx_shutdown();
    language_free();
    return 1;
  }
  display_apply_mode();
  for (int32_t i = 0; i < 10; ++i) {
    if (i != 0) display_palette_reserve(i, 0);
    display_palette_reserve(255 - i, 0);
  }
  palette_fade_black();
  if (!keyboard_open()) {
    print_string(69);
    app_shutdown();
    language_free();
    return 1;
  }
  display_pointer_hide();
  display_pointer_move(screen_info.width / 2, screen_info.height / 2);
  intro_restart();
  state_init_screen();
  // An intro that plays nothing loads the first level at once: a data file
  // it could not use has already asked the program to end.
  session.quit = data_file_fault_text() ? 1 : 0;
  return -1;
}

void main_loop_pass() {
  const int32_t player = session.local_player;
  // 1. Pointer sample.
  if (demo_playing) {
    demo_f32(&g_x);
    demo_f32(&g_y);
    demo_i32(&g_buttons);
  } else if (game_settings.input_device == 1) {
    joystick_poll(0);
    int32_t stick = 0;
    joystick_read(0, &g_x, &g_y, &stick);
    const int32_t down = stick & ~g_previous_stick, up = g_previous_stick & ~stick;
    if (down & 4) state_key_down(258, 0, player);
    if (up & 4) state_key_up(258, 0, player);
    if (down & 8) state_key_down(259, 0, player);
    if (up & 8) state_key_up(259, 0, player);
    g_previous_stick = stick;
    g_buttons = static_cast<int32_t>(((stick & 1) ? kButtonLeft : 0u) | ((stick & 2) ? kButtonRight : 0u));
  } else if (game_settings.input_device == 2) {
    int32_t px = 0, py = 0, buttons = 0;
    display_pointer_query(&px, &py, &buttons);
    g_x = static_cast<float>(px - screen_info.width / 2) * screen_info.pointer_scale_x;
    g_y = static_cast<float>(py - screen_info.height / 2) * screen_info.pointer_scale_y;
    g_buttons = buttons;
  }
  // 2. Recorded key events.
  while (demo_playing) {
    int32_t type = 0, key = 0, shift = 0;
    if (!demo_i32(&type) || !demo_i32(&key) || !demo_i32(&shift) || type == 0) break;
    if (key == kEscape) {
      demo_playback_end();
      state_leave();
      intro_restart();
      break;
    }
    // A recorded key outside the bindings table names no key.
    if (key < 0 || key >= kKeyBindingCount) continue;
    if (type == 3) state_key_down(key, shift, player);
    if (type == 1) state_key_up(key, shift, player);
  }
  // 3. The keyboard queue.
  key_queue_lock();
  int32_t state = 0, modifiers = 0;
  for (int32_t index; (index = key_queue_take(&state, &modifiers)) != 0;) {
    const int32_t code = demo_playing ? kEscape : static_cast<int16_t>(language_key_code(index));
    if (state == kKeyPressed) state_key_down(code, modifiers, player);
    if (state == kKeyReleased) state_key_up(code, modifiers, player);
    if (demo_playing) demo_playback_end();
  }
  key_queue_unlock();
  // 4. Shift state.
  int32_t shift = 0;
  if (!(demo_playing && demo_i32(&shift))) shift = host_bios_shift_state();
  // 5. Buttons and pointer.
  if (!app_state.pending_playback) {
    if (demo_playing || game_settings.input_device == 2) {
      MouseEvent events[kMouseRingSize];
      int32_t count = 0;
      if (demo_playing) {
        int32_t n = 0;
        if (demo_i32(&n)) {
          // At most a ring's worth is kept; the rest of the record is skipped.
          for (int32_t i = 0; i < n && demo_playing; ++i) {
            MouseEvent e;
            if (!demo_mouse_event(&e)) break;
            if (count < kMouseRingSize) events[count++] = e;
          }
        }
      } else {
        count = mouse_ring_take(events);
      }
      mouse_events_dispatch(events, count, shift, player);
    } else {
      button_edges(g_previous_buttons, g_buttons, shift, player);
    }
    state_mouse_move(g_x, g_y, player);
  }
  // 6. Frame step.
  if (app_state.pending_playback) {
    app_state.pending_playback = 0;
    demo_playing = 1;
    int32_t start = game_clock.ticks;
    if (demo_i32(&start)) game_clock.ticks = start;
    clock_update(1);
  } else {
    int32_t target = 0;
    if (demo_playing && demo_i32(&target)) {
      const int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(game_clock.ticks));
      if (ahead > kDemoWaitLimit) {
        demo_playback_end();
      } else {
        // A target behind the clock (ahead 0 or less, the most negative
        // difference included) needs no wait; one ahead waits at most those
        // ticks, and only while the timer runs.
        while (ahead > 0 && app_state.timer >= 0 &&
               static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(game_clock.ticks)) > 0)
          host_poll();
        game_clock.ticks = target;
      }
    }
    state_frame();
  }
  // 7.
  g_previous_buttons = g_buttons;
}

void main_loop_run() {
  const bool headless = host_backend() == HOST_HEADLESS;
  int32_t frames = 300;
  if (const char* f = std::getenv("THALWICK_FRAMES")) frames = std::atoi(f);
  for (int32_t pass = 0; !session.quit; ++pass) {
    main_loop_pass();
    host_end_of_pass();
    if (host_quit_requested()) session.quit = 1;
    if (headless && pass + 1 >= frames) {
      host_dump_ppm("thalwick.ppm");
      session.quit = 1;
    }
  }
}

int32_t main_shutdown() {
  state_leave();
  // A level stays loaded behind the level start, stage and video screens
  // (and the front end): it is released here from any state, and a demo
  // still playing is closed.
  level_release();
  demo_playback_end();
  keyboard_close();
  app_shutdown();
  if (session.transport_open) ipx_shutdown();
  settings_write();
  language_free();
  return 0;
}

int32_t thalwick_main(int32_t argc, char** argv) {
  const int32_t status = main_start(argc, argv);
  if (status >= 0) return status;
  main_loop_run();
  const int32_t shutdown_status = main_shutdown();
  // A data file the game could not use ended the run.
  return data_file_fault_text() ? kDataFaultExitStatus : shutdown_status;
}
