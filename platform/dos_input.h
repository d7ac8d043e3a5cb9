// The DOS machine's input and clock devices, at the level the program uses
// them: the keyboard controller behind INT 9 (data port 0x60, end of interrupt
// on port 0x20) with the BIOS shift state of INT 16h, the game port at 0x201,
// the timer chip's channels at 0x40..0x43, and the BIOS clock's midnight flag
// and calendar date.
//
// Ports are reached through inp/outp (platform/dos.h). Interrupt-time work
// (the INT 9 handler, game-port input changes) runs at interrupt points like
// every other event of the layer (platform/platform.h): one call at a time,
// in time order, never nested, and never while the interrupt flag is clear.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers this file's device models with the host core: the keyboard
// controller, game port and IPX driver as event sources, and the ports 0x20,
// 0x21, 0x40..0x43, 0x60 and 0x201. Idempotent; every call below does it on
// first use, and the core does it when it comes up.
void host_input_devices_attach();
// Each device model's own part of it.
void host_keyboard_attach();
void host_gameport_attach();
void host_timer_chip_attach();

// ---------------------------------------------------------------------------
// Keyboard controller and INT 9.
//
// Each scan byte (scan code set 1, prefixes 0xE0 and 0xE1 included) raises
// IRQ 1 on its own: at an interrupt point the controller latches the byte in
// port 0x60 and calls the INT 9 vector. While IRQ 1 is in service, that is
// until the handler writes an end of interrupt to port 0x20 (0x20, or the
// specific 0x61), no further byte is delivered; nor while bit 1 of the
// interrupt mask (port 0x21) is set. The BIOS's own handler, which the vector
// holds at start, acknowledges by itself. Reading port 0x60 gives the latched
// byte and may be repeated.
//
// The BIOS shift state (0040:0017) is kept from every scan byte before the
// vector is called, whichever handler is installed, so INT 16h reports the
// keys as they are even under a program handler that does not chain.

using HostIsr = void (*)();

// INT 21h AH=35h / AH=25h for vector 9. The vector holds the BIOS handler
// until a program sets its own; setting null puts the BIOS handler back.
HostIsr host_keyboard_vector_get();
void host_keyboard_vector_set(HostIsr handler);

// Scan bytes arriving from the keyboard at time at_ns (host_time_ns scale),
// in order after everything queued before them.
void host_keyboard_input(const uint8_t* bytes, size_t count, uint64_t at_ns);
// Scripted bytes arriving now.
void host_keyboard_script(const uint8_t* bytes, size_t count);

// A key given by its set-1 make code, 0xE0nn for the extended keys (right
// Ctrl 0xE01D, Up 0xE048, keypad Enter 0xE01C ...), pressed or released at
// at_ns. Print Screen is 0xE037 (E0 2A E0 37 / E0 B7 E0 AA) and Pause 0xE11D
// (E1 1D 45 E1 9D C5 on the press, nothing on the release). Unknown codes do
// nothing. The held keys are remembered for host_keyboard_release_all.
void host_keyboard_key(uint16_t code, bool down, uint64_t at_ns);
// True for the codes host_keyboard_key knows: 0x01..0x7F, 0xE001..0xE07F and
// Pause's 0xE11D.
bool host_keyboard_code_known(uint16_t code);
// Break codes for every key still held through host_keyboard_key or
// host_keyboard_usage_key (focus loss: the window will not report them).
void host_keyboard_release_all(uint64_t at_ns);

// The key code (as host_keyboard_key takes it) for a USB HID keyboard usage
// (what SDL calls a scancode), 0 for keys the PC keyboard does not have.
uint16_t host_keyboard_code_from_usage(int usage);
// A back-end's key event by usage; repeats of a held key are passed on as
// make codes, as a typematic keyboard sends them.
void host_keyboard_usage_key(int usage, bool down, uint64_t at_ns);

// BIOS shift state bits (0040:0017).
enum : uint8_t {
  HOST_SHIFT_RIGHT = 0x01,
  HOST_SHIFT_LEFT = 0x02,
  HOST_SHIFT_CTRL = 0x04,    // either Ctrl
  HOST_SHIFT_ALT = 0x08,     // either Alt
  HOST_SHIFT_SCROLL = 0x10,  // lock states, toggled by each press
  HOST_SHIFT_NUM = 0x20,
  HOST_SHIFT_CAPS = 0x40,
};
// INT 16h AH=02h: the shift state byte (AL).
uint8_t host_bios_shift_state();
// INT 16h AH=12h: AL the shift state, AH bit 0 left Ctrl, 1 left Alt,
// 2 right Ctrl, 3 right Alt, 4 Scroll Lock held, 5 Num Lock held, 6 Caps Lock
// held.
uint16_t host_bios_shift_state_extended();

// ---------------------------------------------------------------------------
// Game port, port 0x201.
//
// A write (any value) fires the four one-shots. Each read then answers bits
// 0..3 (A x, A y, B x, B y) set while that one-shot runs and bits 4..7 the
// buttons A1, A2, B1, B2, clear while held. A present axis's one-shot runs
// for as many reads as its count: the reader counts reads, as the program
// does with interrupts off. An absent axis's bit never drops. Each fire takes
// the state from the back-end's sticks (the SDL back-end: first joystick's
// axes 0/1 as A, axes 2/3 or a second joystick as B, buttons 0..3) where it
// has them, and from host_gameport_input otherwise.

struct HostGameportState {
  int32_t count[4] = {-1, -1, -1, -1};  // A x, A y, B x, B y: reads, 0..65535; -1 absent
  uint8_t buttons = 0;                   // bit 0 A1, 1 A2, 2 B1, 3 B2: held
};
// The state from time at_ns on (scripts, tests). Once given, it takes the
// place of the back-end's sticks.
void host_gameport_input(const HostGameportState& state, uint64_t at_ns);
// The state in force.
HostGameportState host_gameport_state();
// A joystick axis value (-32768..32767, as SDL gives it) as a count:
// 100 .. 1900, 1000 at the centre.
int32_t host_gameport_count_from_axis(int32_t value);

// ---------------------------------------------------------------------------
// Timer chip (8253/8254), ports 0x40..0x43, input clock 1193182 Hz.
//
// 0x43 takes the control word: channel (bits 7-6), access (bits 5-4: 0 latch
// the count, 1 low byte, 2 high byte, 3 low then high), mode (bits 3-1; 2 rate
// generator, 3 square wave). A channel's count register is written through
// its data port (0x40 + channel); the full count restarts the channel there
// (0 means 65536). Reads give the latched count when a latch is pending (low
// then high with access 3, the latch ends after its last byte), else the live
// count. The count runs from the divisor down to 1 (down by 2, twice per
// period, in mode 3) and reloads.
//
// Channel 0 drives the sound kit's base interrupt. While its divisor is the
// one the kit declared, a period lasts exactly one tick of the kit's rate, so
// counts and kit ticks stay in phase; any other divisor runs at the chip's own
// clock. At power-on channel 0 is in mode 3 with divisor 65536 (18.2 Hz).

// The kit's base interrupt runs at hz from now with divisor (as the kit
// programmes channel 0): channel 0 gets that divisor in mode 2, phased now.
// (0, 0): no kit timer runs; the BIOS divisor 65536 in mode 3.
void host_timer_chip_base(uint32_t divisor, uint32_t hz);
// Called (outside interrupt time) when the program writes a full count to
// channel 0, with the new divisor (1..65536); the kit re-phases its ticks.
using HostTimerChipReload = void (*)(uint32_t divisor);
void host_timer_chip_reload_hook(HostTimerChipReload hook);
// Channel 0's divisor, 1..65536.
uint32_t host_timer_chip_divisor();

// ---------------------------------------------------------------------------
// BIOS clock and calendar, on the same clock as host_bios_ticks and
// host_calendar_time (platform/dos.h): virtual under headless, from the epoch
// set with host_headless_epoch (taken as UTC); the local wall clock under
// SDL and with THALWICK_REALTIME=1. Each call is one poll, as those are.

// INT 1Ah AH=00h: the tick count (CX:DX) and in *midnight (AL, may be null)
// 1 when midnight passed since the previous call, else 0; the call clears the
// flag.
uint32_t host_bios_tick_read(uint8_t* midnight);
// The midnight flag (0040:0070) without clearing it.
uint8_t host_bios_midnight_flag();

// INT 21h AH=2Ah / AH=2Ch: the date and the time of day.
struct HostDateTime {
  int32_t year;        // four digits
  int32_t month;       // 1..12
  int32_t day;         // 1..31
  int32_t weekday;     // 0 Sunday .. 6
  int32_t hour;        // 0..23
  int32_t minute;      // 0..59
  int32_t second;      // 0..59
  int32_t hundredths;  // 0..99
};
HostDateTime host_calendar_now();
