// The SDL2 back-end: a window showing the visible page through the DAC,
// scaled into the largest 4:3 box of the window, and the window's events as
// host input (mouse motion as mickeys, buttons, quit on close). Every SDL call
// is made on the main thread, from host_poll() and host_end_of_pass().

#ifdef THALWICK_HAVE_SDL2

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <vector>

#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kPresentInterval = 1000000000ull / 70;
constexpr uint64_t kPumpInterval = 1000000ull;  // 1 ms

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
  uint64_t presents = 0;
  uint32_t crc = 0;
  uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
  bool relative = false;
  std::vector<uint8_t> rgb;
};

Sdl s;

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

void destroy() {
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s = Sdl();
}

}  // namespace

bool host_sdl_open() {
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

void host_sdl_close() {
  if (!s.open) return;
  if (s.relative) SDL_SetRelativeMouseMode(SDL_FALSE);
  destroy();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void host_sdl_pump(uint64_t now_ns) {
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
        host_keyboard_sdl_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, now_ns);
        break;
      default:
        break;
    }
  }
}

void host_sdl_present(uint64_t now_ns, bool force) {
  if (!s.open) return;
  if (!force && !s.expose && s.presented && now_ns - s.last_present < kPresentInterval) return;
  int32_t w = 0, h = 0;
  bool graphics = host_video_rgb(&s.rgb, &w, &h);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  s.crc = 0;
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
      s.crc = host_crc32(s.rgb.data(), s.rgb.size());
    }
  }
  SDL_RenderPresent(s.renderer);
  ++s.presents;
  s.presented = true;
  s.expose = false;
  s.last_present = now_ns;
}

bool host_quit_requested() { return s.quit; }
bool host_sdl_active() { return s.open; }
uint64_t host_present_count() { return s.presents; }
uint32_t host_present_crc() { return s.crc; }

#endif  // THALWICK_HAVE_SDL2
