// Glue between the platform layer's own files; nothing outside platform/
// includes it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// Core (interrupts.cpp).
// Brings the host up when it is not yet (no interrupt point).
void host_core_ensure();
// True while the headless back-end is in force.
bool host_core_headless();
// Injected failures in force.
uint32_t host_core_injected();

// Video model (video.cpp).
void host_video_open();                      // power-on state of the current profile
void host_video_close();                     // frees video memory and windows
// The visible picture as RGB, through the DAC for 8-bit modes. False in text
// mode (width and height 0).
bool host_video_rgb(std::vector<uint8_t>* rgb, int32_t* width, int32_t* height);
void host_video_dos_memory_reset();          // frees every DOS block

// Mouse driver (mouse.cpp).
const HostEventSource* host_mouse_source();
// True when the program installed an event handler (the SDL window then
// captures the pointer).
bool host_mouse_handler_installed();

// SDL back-end (sdl.cpp, built only with THALWICK_HAVE_SDL2).
bool host_sdl_open();
void host_sdl_close();
void host_sdl_pump(uint64_t now_ns);
// Shows the visible page through the DAC when forced or when 1/70 s has
// passed since the last present. The frame buffer is written behind the
// host's back, so every present converts the whole page: a change of the DAC
// alone shows at the next present.
void host_sdl_present(uint64_t now_ns, bool force);
