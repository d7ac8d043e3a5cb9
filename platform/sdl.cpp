// The SDL2 back-end: a window showing the visible page through the DAC,
// scaled into the largest 4:3 box of the window; the window's events as host
// input (keys as set-1 scan bytes, mouse motion as mickeys, buttons, quit on
// close); joysticks as the game port's sticks; an audio device whose callback
// runs the sound kit's mixer. Every SDL call but the audio callback is made on
// the main thread, from the layer's interrupt points, polls and passes.
//
// The only file that includes SDL: a build without SDL2 (CMake defines
// THALWICK_HAVE_SDL2 when it finds it) has no SDL back-end at all.

#include "platform/host_internal.h"

#ifdef THALWICK_HAVE_SDL2

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_input.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kPresentInterval = 1000000000ull / 70;
constexpr uint64_t kPumpInterval = 1000000ull;  // 1 ms

// The keyboard model maps USB HID usages, which SDL's scancodes are.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_0 == 39 && SDL_SCANCODE_F1 == 58 && SDL_SCANCODE_PAUSE == 72 &&
                  SDL_SCANCODE_UP == 82 && SDL_SCANCODE_KP_ENTER == 88 && SDL_SCANCODE_NONUSBACKSLASH == 100 &&
                  SDL_SCANCODE_LCTRL == 224 && SDL_SCANCODE_RGUI == 231,
              "SDL scancodes are USB HID usages");

struct Sticks {
  bool tried = false;    // the joystick subsystem was asked for (once per window)
  bool started = false;  // ... and runs
  int devices = -1;      // SDL_NumJoysticks when the sticks were last opened
  SDL_Joystick* stick[2] = {nullptr, nullptr};
};

struct Sdl {
  bool open = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t texture_w = 0;
  int32_t texture_h = 0;
  bool quit = false;
  bool pumped = false;
  uint64_t last_pump = 0;
  bool presented = false;
  bool expose = false;  // the window needs drawing again (exposed, resized)
  uint64_t last_present = 0;
  uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
  bool relative = false;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> shown;  // the video model's picture last presented
  Sticks sticks;
};

Sdl s;
HostAudioCallback g_audio = nullptr;  // the one callback of the open audio device

uint8_t button_bit(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

void sticks_close() {
  Sticks& j = s.sticks;
  if (j.started) {
    for (SDL_Joystick*& stick : j.stick)
      if (stick) SDL_JoystickClose(stick);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  j = Sticks();
}

void sticks_open() {
  Sticks& j = s.sticks;
  for (SDL_Joystick*& stick : j.stick) {
    if (stick) SDL_JoystickClose(stick);
    stick = nullptr;
  }
  int n = SDL_NumJoysticks();
  j.devices = n;
  for (int i = 0, used = 0; i < n && used < 2; ++i) {
    SDL_Joystick* stick = SDL_JoystickOpen(i);
    if (stick) j.stick[used++] = stick;
  }
}

void destroy() {
  sticks_close();
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s = Sdl();
}

bool sdl_open() {
  if (s.open) return true;
  SDL_SetMainReady();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  s.window = SDL_CreateWindow("Thalwick", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 960, 720,
                              SDL_WINDOW_RESIZABLE);
  if (s.window) {
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!s.renderer) {
    destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return false;
  }
  s.open = true;
  return true;
}

void sdl_close() {
  if (!s.open) return;
  if (s.relative) SDL_SetRelativeMouseMode(SDL_FALSE);
  destroy();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void sdl_pump(uint64_t now_ns) {
  if (!s.open) return;
  if (s.pumped && now_ns - s.last_pump < kPumpInterval) return;
  s.pumped = true;
  s.last_pump = now_ns;
  // The pointer is captured while the program has a mouse handler and the
  // window has the focus, so that motion arrives as relative mickeys.
  bool want_relative = host_mouse_handler_installed() && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS);
  if (want_relative != s.relative) {
    SDL_SetRelativeMouseMode(want_relative ? SDL_TRUE : SDL_FALSE);
    s.relative = want_relative;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        s.quit = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          s.quit = true;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          s.expose = true;
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // Releases the window will not report.
          host_keyboard_release_all(now_ns);
          if (s.buttons) {
            s.buttons = 0;
            host_mouse_input(0, 0, 0, now_ns);
          }
        }
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.xrel || e.motion.yrel) host_mouse_input(e.motion.xrel, e.motion.yrel, s.buttons, now_ns);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        uint8_t bit = button_bit(e.button.button);
        if (!bit) break;
        uint8_t b = e.type == SDL_MOUSEBUTTONDOWN ? (s.buttons | bit) : (s.buttons & ~bit);
        if (b != s.buttons) {
          s.buttons = b;
          host_mouse_input(0, 0, b, now_ns);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Set-1 scan codes through the keyboard controller model.
        host_keyboard_usage_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, now_ns);
        break;
      default:
        break;
    }
  }
}

bool sdl_present(uint64_t now_ns, bool force, uint32_t* crc) {
  if (!s.open) return false;
  if (!force && !s.expose && s.presented && now_ns - s.last_present < kPresentInterval) return false;
  // A picture already on the window is not drawn again: a still screen (a
  // pause, a prompt) costs no scaling and no swap.
  if (!host_video_picture_changed(&s.shown) && s.presented && !s.expose) return false;
  int32_t w = 0, h = 0;
  bool graphics = host_video_rgb(&s.rgb, &w, &h);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  *crc = 0;
  if (graphics) {
    if (!s.texture || w != s.texture_w || h != s.texture_h) {
      if (s.texture) SDL_DestroyTexture(s.texture);
      s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
      s.texture_w = s.texture ? w : 0;
      s.texture_h = s.texture ? h : 0;
    }
    if (s.texture) {
      SDL_UpdateTexture(s.texture, nullptr, s.rgb.data(), w * 3);
      int ow = 0, oh = 0;
      SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
      int bw = ow, bh = ow * 3 / 4;
      if (bh > oh) {
        bh = oh;
        bw = oh * 4 / 3;
      }
      SDL_Rect dst = {(ow - bw) / 2, (oh - bh) / 2, bw, bh};
      SDL_RenderCopy(s.renderer, s.texture, nullptr, &dst);
      *crc = host_crc32(s.rgb.data(), s.rgb.size());
    }
  }
  SDL_RenderPresent(s.renderer);
  s.presented = true;
  s.expose = false;
  s.last_present = now_ns;
  return true;
}

// Sleeps up to ns, waking early when the window has an event for the
// program (a key, the pointer, a close); the next pump takes it at once.
void sdl_wait(uint64_t ns) {
  const int ms = static_cast<int>(std::min<uint64_t>(ns / 1000000ull, 1000));
  if (!s.open || ms == 0) {
    host_sleep_ns(ns);
    return;
  }
  if (SDL_WaitEventTimeout(nullptr, ms)) {
    s.pumped = false;
    return;
  }
  // SDL waits in whole milliseconds; the rest of the wait is slept.
  host_sleep_ns(ns % 1000000ull);
}

bool sdl_quit_requested() { return s.quit; }

// The game port as the joysticks stand: the first one's axes 0 and 1 are
// stick A; its axes 2 and 3, or the second one's 0 and 1, stick B. The first
// one's buttons 0..3 are A1, A2, B1, B2; the second one's 0 and 1 are B1 and
// B2 too.
bool sdl_sticks(HostGameportState* out) {
  if (!s.open) return false;
  Sticks& j = s.sticks;
  if (!j.tried) {
    j.tried = true;
    j.started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  }
  if (!j.started) return false;
  SDL_JoystickUpdate();
  if (SDL_NumJoysticks() != j.devices) sticks_open();
  HostGameportState g;
  SDL_Joystick* a = j.stick[0];
  SDL_Joystick* b = j.stick[1];
  auto axis = [](SDL_Joystick* stick, int i) { return host_gameport_count_from_axis(SDL_JoystickGetAxis(stick, i)); };
  auto button = [](SDL_Joystick* stick, int i) {
    return i < SDL_JoystickNumButtons(stick) && SDL_JoystickGetButton(stick, i);
  };
  if (a && SDL_JoystickNumAxes(a) >= 2) {
    g.count[0] = axis(a, 0);
    g.count[1] = axis(a, 1);
    if (SDL_JoystickNumAxes(a) >= 4) {
      g.count[2] = axis(a, 2);
      g.count[3] = axis(a, 3);
    }
  }
  if (b && g.count[2] < 0 && SDL_JoystickNumAxes(b) >= 2) {
    g.count[2] = axis(b, 0);
    g.count[3] = axis(b, 1);
  }
  if (a)
    for (int i = 0; i < 4; ++i)
      if (button(a, i)) g.buttons |= static_cast<uint8_t>(1 << i);
  if (b)
    for (int i = 0; i < 2; ++i)
      if (button(b, i)) g.buttons |= static_cast<uint8_t>(4 << i);
  *out = g;
  return true;
}

void audio_trampoline(void*, Uint8* stream, int len) {
  size_t bytes = len > 0 ? static_cast<size_t>(len) : 0;
  if (g_audio) {
    g_audio(stream, bytes);
  } else {
    std::memset(stream, 0, bytes);
  }
}

uint32_t sdl_audio_open(int32_t rate, int32_t channels, int32_t latency_ms, HostAudioCallback callback) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "thalwick: no audio (%s); sound plays silently\n", SDL_GetError());
    return 0;
  }
  int32_t ms = latency_ms > 0 ? std::min(latency_ms, 500) : 20;
  uint32_t want_frames = 256;
  while (want_frames < static_cast<uint32_t>(rate) * static_cast<uint32_t>(ms) / 1000u && want_frames < 16384)
    want_frames *= 2;
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  std::memset(&want, 0, sizeof want);
  std::memset(&have, 0, sizeof have);
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(want_frames);
  want.callback = audio_trampoline;
  g_audio = callback;
  // No allowed changes: SDL converts to whatever the device plays.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) {
    std::fprintf(stderr, "thalwick: no audio device (%s); sound plays silently\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return dev;
}

void sdl_audio_start(uint32_t dev) { SDL_PauseAudioDevice(dev, 0); }

void sdl_audio_close(uint32_t dev) {
  // After SDL_Quit (the window going down) the device is gone already.
  if (!dev || !SDL_WasInit(SDL_INIT_AUDIO)) return;
  SDL_CloseAudioDevice(dev);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A display to open a window on.
bool sdl_available() { return host_env("DISPLAY") || host_env("WAYLAND_DISPLAY"); }

const HostBackendTable kSdl = {
    .kind = HOST_SDL,
    .name = "sdl",
    .available = sdl_available,
    .open = sdl_open,
    .close = sdl_close,
    .pump = sdl_pump,
    .present = sdl_present,
    .wait = sdl_wait,
    .quit_requested = sdl_quit_requested,
    .sticks = sdl_sticks,
    .audio_open = sdl_audio_open,
    .audio_start = sdl_audio_start,
    .audio_close = sdl_audio_close,
};

}  // namespace

const HostBackendTable* host_sdl_table() { return &kSdl; }

#else

const HostBackendTable* host_sdl_table() { return nullptr; }

#endif  // THALWICK_HAVE_SDL2
