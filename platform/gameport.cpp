// The game port at 0x201: four one-shots fired by a write and read back as
// they run, and four buttons, active low.
//
// A one-shot's length is a number of port reads, not a time: the program
// times the axes by counting its own reads with interrupts off, so a count
// of n keeps the axis bit set for exactly n reads after the fire. An absent
// axis (no potentiometer) never drops its bit.

#include <deque>
#include <iterator>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/platform.h"

#ifdef THALWICK_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

namespace {

constexpr uint16_t kGamePort = 0x201;

struct Change {
  uint64_t at;
  HostGameportState state;
};

#ifdef THALWICK_HAVE_SDL2
struct SdlSticks {
  bool tried = false;    // the joystick subsystem was asked for (once per host life)
  bool started = false;  // ... and is running under this model
  int devices = -1;      // SDL_NumJoysticks when the sticks were last opened
  SDL_Joystick* stick[2] = {nullptr, nullptr};
};
#endif

struct Gameport {
  HostGameportState state;
  bool scripted = false;  // given by host_gameport_input: SDL sticks no longer count
  std::deque<Change> queue;
  int32_t remaining[4] = {-1, -1, -1, -1};  // reads left of each running one-shot; -1 never ends (absent axis)
#ifdef THALWICK_HAVE_SDL2
  SdlSticks sdl;
#endif
};

Gameport gp;

#ifdef THALWICK_HAVE_SDL2
void sdl_close_sticks() {
  // After SDL_Quit (the window back-end closing) the handles are gone already.
  if (gp.sdl.started && SDL_WasInit(SDL_INIT_JOYSTICK)) {
    for (SDL_Joystick*& s : gp.sdl.stick)
      if (s) SDL_JoystickClose(s);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  gp.sdl = SdlSticks();
}

void sdl_open_sticks() {
  for (SDL_Joystick*& s : gp.sdl.stick) {
    if (s) SDL_JoystickClose(s);
    s = nullptr;
  }
  int n = SDL_NumJoysticks();
  gp.sdl.devices = n;
  for (int i = 0, used = 0; i < n && used < 2; ++i) {
    SDL_Joystick* s = SDL_JoystickOpen(i);
    if (s) gp.sdl.stick[used++] = s;
  }
}

// The game port as the SDL sticks stand: the first stick's axes 0 and 1 are
// stick A; its axes 2 and 3, or the second stick's 0 and 1, stick B. The
// first stick's buttons 0..3 are A1, A2, B1, B2; the second stick's 0 and 1
// are B1 and B2 too.
void sdl_sample() {
  if (!host_sdl_active()) return;
  if (!gp.sdl.tried) {
    gp.sdl.tried = true;
    gp.sdl.started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  }
  if (!gp.sdl.started || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  SDL_JoystickUpdate();
  if (SDL_NumJoysticks() != gp.sdl.devices) sdl_open_sticks();
  HostGameportState s;
  SDL_Joystick* a = gp.sdl.stick[0];
  SDL_Joystick* b = gp.sdl.stick[1];
  auto axis = [](SDL_Joystick* j, int i) {
    return host_gameport_count_from_axis(SDL_JoystickGetAxis(j, i));
  };
  auto button = [](SDL_Joystick* j, int i) { return i < SDL_JoystickNumButtons(j) && SDL_JoystickGetButton(j, i); };
  if (a && SDL_JoystickNumAxes(a) >= 2) {
    s.count[0] = axis(a, 0);
    s.count[1] = axis(a, 1);
    if (SDL_JoystickNumAxes(a) >= 4) {
      s.count[2] = axis(a, 2);
      s.count[3] = axis(a, 3);
    }
  }
  if (b && s.count[2] < 0 && SDL_JoystickNumAxes(b) >= 2) {
    s.count[2] = axis(b, 0);
    s.count[3] = axis(b, 1);
  }
  if (a)
    for (int i = 0; i < 4; ++i)
      if (button(a, i)) s.buttons |= static_cast<uint8_t>(1 << i);
  if (b)
    for (int i = 0; i < 2; ++i)
      if (button(b, i)) s.buttons |= static_cast<uint8_t>(4 << i);
  gp.state = s;
}
#endif

void fire() {
#ifdef THALWICK_HAVE_SDL2
  if (!gp.scripted) sdl_sample();
#endif
  for (int i = 0; i < 4; ++i) gp.remaining[i] = gp.state.count[i] < 0 ? -1 : gp.state.count[i];
}

uint8_t port_in(uint16_t) {
  uint8_t v = static_cast<uint8_t>(~(gp.state.buttons << 4) & 0xF0);
  for (int i = 0; i < 4; ++i) {
    if (gp.remaining[i] == 0) continue;
    v |= static_cast<uint8_t>(1 << i);
    if (gp.remaining[i] > 0) --gp.remaining[i];
  }
  return v;
}

void port_out(uint16_t, uint8_t) { fire(); }

HostGameportState clean(const HostGameportState& in) {
  HostGameportState s = in;
  for (int32_t& c : s.count) c = c < 0 ? -1 : c > 0xFFFF ? 0xFFFF : c;
  s.buttons &= 0x0F;
  return s;
}

uint64_t source_next_due() { return gp.queue.empty() ? HOST_NEVER : gp.queue.front().at; }

void source_deliver() {
  if (gp.queue.empty()) return;
  gp.state = gp.queue.front().state;
  gp.queue.pop_front();
  gp.scripted = true;
}

void source_reset() {
#ifdef THALWICK_HAVE_SDL2
  sdl_close_sticks();
#endif
  gp = Gameport();
}

const HostEventSource kSource = {"gameport", source_next_due, source_deliver, source_reset};

}  // namespace

void host_gameport_attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  host_event_source_add(&kSource);
  host_port_register(kGamePort, port_in, port_out);
}

void host_gameport_input(const HostGameportState& state, uint64_t at_ns) {
  host_gameport_attach();
  auto it = gp.queue.end();
  while (it != gp.queue.begin() && std::prev(it)->at > at_ns) --it;
  gp.queue.insert(it, Change{at_ns, clean(state)});
}

HostGameportState host_gameport_state() {
  host_gameport_attach();
  host_interrupt_point();
  return gp.state;
}

int32_t host_gameport_count_from_axis(int32_t value) {
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  int32_t scaled = value * 900;
  scaled += scaled >= 0 ? 16384 : -16384;
  return 1000 + scaled / 32768;
}
