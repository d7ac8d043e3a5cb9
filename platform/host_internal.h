// Glue between the platform layer's own files; nothing outside platform/
// includes it but the layer's own tests (which look at the back-end tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Host back-ends. Each back-end is one file that fills one table; the core
// chooses one table when the host comes up (host.cpp lists them) and the
// device models reach the host system only through it. An entry may be null
// where the back-end has nothing to offer (headless: no sticks, no audio).

struct HostGameportState;

// Mixes `bytes` bytes of 16-bit output into stream (called on the audio
// thread; the sound kit takes its own lock inside).
using HostAudioCallback = void (*)(uint8_t* stream, size_t bytes);

struct HostBackendTable {
  HostBackend kind;
  const char* name;  // as THALWICK_HOST names it
  // True when the back-end can serve this machine (a display to open).
  bool (*available)();
  // Brings the back-end up (the window); false when it cannot.
  bool (*open)();
  void (*close)();
  // Host events up to now_ns: keys become set-1 scan bytes through
  // host_keyboard_key, pointer motion and buttons become mickeys through
  // host_mouse_input; a closed window asks the program to quit.
  void (*pump)(uint64_t now_ns);
  // Shows the visible page through the DAC (forced, or when the back-end's
  // own interval has passed). True when it presented; *crc is then the
  // CRC-32 of the RGB picture shown (0 in text mode).
  bool (*present)(uint64_t now_ns, bool force, uint32_t* crc);
  // Sleeps up to ns nanoseconds of the real clock, returning early when the
  // host has input for the program; null: a plain sleep (nothing but the
  // event sources' due times can wake the program).
  void (*wait)(uint64_t ns);
  bool (*quit_requested)();
  // The game port's sticks and buttons as the host's joysticks stand; false
  // when the host has none to offer (the port keeps its state).
  bool (*sticks)(HostGameportState* out);
  // An audio device at rate Hz with 1 or 2 channels of 16-bit samples,
  // buffering about latency_ms (0: the back-end's default); its id, 0 when
  // none opens. Start begins the callbacks; close waits for a running
  // callback to end, so it must not be called under the kit's lock.
  uint32_t (*audio_open)(int32_t rate, int32_t channels, int32_t latency_ms, HostAudioCallback callback);
  void (*audio_start)(uint32_t device);
  void (*audio_close)(uint32_t device);
};

const HostBackendTable* host_headless_table();  // headless.cpp
const HostBackendTable* host_sdl_table();       // sdl.cpp: null when built without SDL2
// The table THALWICK_HOST chooses (host.cpp).
const HostBackendTable* host_backend_table();

// Core (interrupts.cpp).
// Brings the host up when it is not yet (no interrupt point).
void host_core_ensure();
// The back-end in force (the headless table before the host is up).
const HostBackendTable* host_core_backend();
// True while the clock is real (the SDL back-end, or headless with
// THALWICK_REALTIME=1): time, the BIOS clock and the calendar follow the
// machine's clocks instead of virtual time.
bool host_core_real_time();
// Injected failures in force.
uint32_t host_core_injected();
// Sleeps ns nanoseconds of the real clock (whole, across signals).
void host_sleep_ns(uint64_t ns);

// Video model (video.cpp).
void host_video_open();                      // power-on state of the current profile
void host_video_close();                     // frees video memory and windows
// The visible picture as RGB, through the DAC for 8-bit modes. False in text
// mode (width and height 0).
bool host_video_rgb(std::vector<uint8_t>* rgb, int32_t* width, int32_t* height);
void host_video_dos_memory_reset();          // frees every DOS block
// True when the visible picture differs from the one `kept` was last filled
// with (mode, display start, DAC, the page's rows), and `kept` then holds the
// new one; an empty `kept` always differs. A back-end that presents only
// changed pictures keeps one.
bool host_video_picture_changed(std::vector<uint8_t>* kept);

// IPX driver (ipx.cpp). With sockets open, sleeps up to ns nanoseconds of the
// real clock or until a datagram arrives on one of them, and answers true;
// false at once when no socket is open.
bool host_ipx_wait(uint64_t ns);

// Mouse driver (mouse.cpp).
const HostEventSource* host_mouse_source();
// True when the program installed an event handler (the SDL window then
// captures the pointer).
bool host_mouse_handler_installed();
