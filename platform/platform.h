// The platform layer: the only folder that touches the host system.
//
// Everything the DOS program asked of its machine (files, video BIOS, the
// keyboard controller, the mouse driver, the timer chip, the sound kit, IPX)
// is one function here. The rest of the tree includes this header and never
// the host's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Back-end selection.
//
// A back-end is one file (headless.cpp, sdl.cpp) that fills one table of host
// functions: present a page, pump events (keyboard bytes, mouse motion), the
// sticks, an audio device. The table is chosen once, when the host comes up;
// the device models of this layer call through it.

enum HostBackend { HOST_HEADLESS = 0, HOST_SDL = 1 };

// THALWICK_HOST=headless|sdl; without it, sdl when the build has SDL and a
// display exists, headless otherwise. An unknown name, or sdl in a build
// without SDL, gives one line on standard error and the default. Read once,
// on first use.
HostBackend host_backend();
// The name of the back-end in force ("headless", "sdl"): the chosen one, or
// headless when the chosen one could not open.
const char* host_backend_name();
// THALWICK_REALTIME=1: under the headless back-end the clock follows the
// machine's clocks as under SDL (waits sleep, the calendar is the wall
// clock), for tests that run several programs against each other. 0 or
// unset: virtual time. Another value gives one line on standard error and 0.
// Read with the back-end choice.
bool host_realtime();
// Forget the cached choice (tests change THALWICK_HOST between cases).
void host_backend_reset();

// ---------------------------------------------------------------------------
// Environment inputs.

// The value of the environment variable, null when it is unset or empty.
const char* host_env(const char* name);
// The one line on standard error for a value the program cannot use:
//   thalwick: NAME="value" <why>; using <used>
void host_env_refused(const char* name, const char* value, const char* why, const char* used);
// A whole decimal number: an optional '-' then digits only, in [lo, hi].
// False (out untouched) for anything else.
bool host_parse_integer(const char* text, int64_t lo, int64_t hi, int64_t* out);

// ---------------------------------------------------------------------------
// Program start.

// Records the program's directory (from /proc/self/exe, else from argv[0])
// and forms the DOS-style argv[0]: "C:\NAME.EXE", C: naming that directory.
void host_program_start(const char* argv0, const char* dos_name);
const char* host_dos_argv0();
const std::string& host_program_dir();
// Tests point C: somewhere else.
void host_set_program_dir(const std::string& dir);
// The working directory as a host path, where files named without a
// directory are found ("." when the host cannot tell).
std::string host_working_dir();

// ---------------------------------------------------------------------------
// Files.
//
// Paths are given in DOS form or host form: '\' and '/' both separate; a drive
// prefix ("C:") names the program's directory; a leading separator makes the
// path absolute; anything else is relative to the working directory. Each
// component is matched case-insensitively when the exact name is absent
// (data names are upper case, files on disk may be lower case).

// The host path for a DOS path. A component that matches nothing is kept as
// written, so a file about to be created gets the caller's spelling.
std::string host_resolve_path(const char* path);
bool host_file_exists(const char* path);

// fopen through the path mapping. As under DOS, a mode without 'b' that only
// reads is text mode: a CR just before an LF is dropped and a ^Z (0x1A) ends
// the file. Everything written is written as given (LF line ends). A text
// mode read takes the whole file at the open: a file larger than
// HOST_TEXT_FILE_MAX bytes is refused (null, errno EFBIG, one line on
// standard error), and so is one that cannot be read (a directory: null,
// errno from the read).
constexpr size_t HOST_TEXT_FILE_MAX = size_t(16) << 20;
FILE* host_fopen(const char* path, const char* mode);
// Reads the rest of an open file into out, refusing (false) one larger than
// limit bytes (errno EFBIG) or one whose read fails (ferror; errno from the
// read). *error (may be null) then says which: "larger than N bytes" or
// "cannot be read"; out is left empty.
bool host_read_all(FILE* f, size_t limit, std::string* out, std::string* error);
int host_remove(const char* path);

// ---------------------------------------------------------------------------
// Host lifetime.
//
// The host comes up on first use: any call of this header's sections below or
// of platform/dos.h does it. At start the back-end is chosen (host_backend()),
// the video model is in text mode 3 with the profile THALWICK_VIDEO names
// (vga, vesa12 or vesa20; default vesa20), the mouse driver is present and no
// timer runs. Under headless, THALWICK_SCRIPT names an input script that is
// loaded at start (host_script_load_file); a script that is missing,
// unreadable, too large or malformed ends the program there with one line on
// standard error and exit status 2.

void host_open();
// Back to the power-on state: virtual time 0, no timers, empty input queues,
// the video profile THALWICK_VIDEO names, no failure injection, every DOS
// block freed, the interrupt flag set. The back-end choice is read again
// (tests switch THALWICK_HOST between cases). Event sources stay registered;
// each one's reset runs.
void host_reset();
// Closes the window and ends the host; the next call brings it up again.
void host_shutdown();

// ---------------------------------------------------------------------------
// Time and interrupt points.
//
// Interrupt-time code (timer callbacks, the mouse event handler, later the
// keyboard handler) runs on the main thread, one call at a time, never nested,
// in time order, and only at interrupt points: the entry of every call of
// platform/dos.h and of the timer calls below, host_poll() and
// host_end_of_pass(). While the interrupt flag is clear (host_cli) events wait;
// they are delivered, not lost, once it is set again.
//
// Time: monotonic under SDL and with THALWICK_REALTIME=1 (the real clock);
// otherwise, under headless, a virtual clock that moves only in
// host_end_of_pass() (by the frame cost), in a spinning host_poll() (to the
// next due event) and in host_headless_advance(), so tick counts and frame
// times in tests are exact.

constexpr uint64_t HOST_NEVER = UINT64_MAX;

// Nanoseconds since the host came up (virtual unless the clock is real).
uint64_t host_time_ns();
// Delivers every event that is due now (nothing while the flag is clear or
// inside a handler).
void host_interrupt_point();
// To be called wherever the program waits on memory or time (tick-counter
// waits, frame waits, send waits). A poll that follows another poll with no
// host_end_of_pass() between them is a spin: on the real clock it sleeps until
// the next due event (at most 1 ms); on virtual time it moves the clock to the
// next due event (by 1 ms when none is due). Also pumps the back-end's events
// and refreshes its window (SDL).
void host_poll();
// Once per main-loop pass: virtual time moves by the frame cost, delivering
// everything that falls due on the way; the back-end pumps its events and
// presents (SDL).
void host_end_of_pass();

// A source of interrupt-time events, for the device models of this layer
// (mouse driver, keyboard controller, sound kit). next_due answers the time of
// its earliest pending event (HOST_NEVER when none); deliver runs that one
// event's handler. The core calls deliver with the interrupt flag clear and
// virtual time at the due time; reset (may be null) runs in host_reset().
// Sources registered earlier win ties.
struct HostEventSource {
  const char* name;
  uint64_t (*next_due)();
  void (*deliver)();
  void (*reset)();
};
// Registers a source once (a second call with the same record does nothing).
void host_event_source_add(const HostEventSource* source);

// ---------------------------------------------------------------------------
// Timers: the periodic interrupt service that the sound kit's timer calls
// stand on. A timer at rate r calls its callback once per 1/r s of the clock at
// the exact mean rate (200 Hz: one call per 5 ms), first one period after its
// start. Calls missed during a stall are made at the next interrupt point, up
// to one second's worth; older ones are dropped and the timer re-anchored.
// Timers due at the same time are called in handle order.

constexpr int HOST_TIMER_SLOTS = 16;
using HostTimerCallback = void (*)(intptr_t user);

// A stopped timer with rate 0, or -1 when all slots are taken.
int host_timer_register(HostTimerCallback callback, intptr_t user);
// Rate in Hz (1 .. 1193182) or period in microseconds (at least 1). A running
// timer is re-anchored at the change. False for a bad handle or value.
bool host_timer_set_rate(int timer, uint32_t hz);
bool host_timer_set_period_us(int timer, uint32_t microseconds);
// Start anchors the timer at the current time (a timer without a rate cannot
// start). Stop keeps the rate; release frees the slot.
bool host_timer_start(int timer);
bool host_timer_stop(int timer);
bool host_timer_release(int timer);

// ---------------------------------------------------------------------------
// Headless control (virtual time; advance and the frame cost do nothing while
// the clock is real).

// Moves virtual time forward, delivering every event that falls due on the way
// at its own time.
void host_headless_advance(uint64_t ns);
// Virtual time that host_end_of_pass() adds (default 1/60 s).
void host_headless_frame_cost(uint64_t ns);
// Calendar seconds at virtual time 0 (default 0: midnight, 1 January 1970).
void host_headless_epoch(int64_t seconds);

// Scripted input. One event per line, fields separated by blanks, blank lines
// and lines starting with '#' ignored; <ms> is the time of the event in
// milliseconds of the host clock (0 .. 10^12):
//   <ms> mouse <dx> <dy> <buttons>
//     mouse motion of dx, dy mickeys (-32768..32767) with the buttons then
//     held (0..7: bit 0 left, bit 1 right, bit 2 middle);
//   <ms> key <code> <down>
//     a key pressed (down 1) or released (down 0), by its set-1 make code in
//     decimal or in hexadecimal after "0x" (as host_keyboard_key takes it,
//     platform/dos_input.h): 0x01..0x7F, 0xE001..0xE07F for the extended keys
//     (0xE048 Up, 0xE037 Print Screen), 0xE11D Pause;
//   <ms> stick <ax> <ay> <bx> <by> <buttons>
//     the game port from then on: the four axis counts (0..65535 port reads,
//     -1 for an absent axis: A x, A y, B x, B y) and the buttons held (0..15:
//     bit 0 A1, bit 1 A2, bit 2 B1, bit 3 B2).
// Each device takes its events in time order, and events of one device at
// the same time in line order. A bad line rejects the whole script: nothing
// is scheduled and *error (may be null) names the line. A script file larger
// than HOST_SCRIPT_MAX bytes, or one that cannot be read, is refused.
constexpr size_t HOST_SCRIPT_MAX = size_t(16) << 20;
bool host_script_load(const char* text, size_t size, std::string* error);
bool host_script_load_file(const char* path, std::string* error);

// ---------------------------------------------------------------------------
// Pictures: the visible page through the DAC, as the screen shows it.

struct HostPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x {red, green, blue}, rows top down
};
// False (and an empty picture) in text mode.
bool host_capture(HostPicture* out);
// CRC-32 (the zip/PNG polynomial); pass the previous result to continue.
uint32_t host_crc32(const void* data, size_t size, uint32_t crc = 0);
// CRC-32 of the captured picture's RGB bytes; 0 in text mode.
uint32_t host_capture_crc();
// Writes the captured picture as a binary PPM (P6, no comments). False in text
// mode or when the file cannot be written.
bool host_dump_ppm(const char* path);

// The visible page in video memory: pixels is null in text mode; bits is 8,
// 15 or 16; pitch in bytes.
struct HostPage {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  int32_t bits = 0;
};
HostPage host_visible_page();
// The whole video memory (size in bytes).
uint8_t* host_video_memory(size_t* size);
// The DAC as it stands, in DAC units (6 or 8 bits, see host_dac_width()).
void host_dac_read(uint8_t out[256][3]);
int host_dac_width();

// A log of the video calls that change what the screen shows, for tests
// (off by default; host_reset turns it off and empties it).
enum HostVideoCall {
  HOST_LOG_MODE = 1,       // a = BIOS mode (AL) or VBE mode (BX), b = 0 BIOS / 1 VBE; ok = it took
  HOST_LOG_WINDOW,         // a = window (0 A, 1 B), b = position in granularity units
  HOST_LOG_DISPLAY_START,  // a = BL, b = byte offset into video memory
  HOST_LOG_DAC_WIDTH,      // a = bits asked for, b = bits in force
  HOST_LOG_DAC_ENTRY,      // a = index, b = red << 16 | green << 8 | blue (DAC units),
                           // c = 0 through the ports, 1 through 4F09h, 2 through the PM routine
};
struct HostVideoLogEntry {
  HostVideoCall call;
  uint32_t a;
  uint32_t b;
  uint32_t c;
  bool ok;
};
void host_video_log_enable(bool on);
const std::vector<HostVideoLogEntry>& host_video_log();
void host_video_log_clear();

// ---------------------------------------------------------------------------
// Video profiles and failure injection.

// One VESA mode of a profile.
struct HostVesaMode {
  uint16_t number;
  uint16_t width;
  uint16_t height;
  uint8_t bits;            // 8 (packed pixel), 15 (5:5:5) or 16 (5:6:5)
  bool linear;             // a linear frame buffer (with VBE 2.0 or later)
  bool windowed;           // bank windows (mode attribute bit 6 clear)
  uint16_t bytes_per_line; // 0: width x bytes per pixel
};

// What the video BIOS reports and offers.
struct HostVideoProfile {
  bool vesa = false;             // VBE answers at all
  uint16_t version = 0;          // BCD: 0x0102, 0x0200
  bool dac_switchable = false;   // capability bit 0: the DAC can go to 8 bits
  bool pm_interface = false;     // 4F0Ah answers (VBE 2.0)
  uint16_t total_memory = 4;     // video memory in 64 KB units
  uint32_t lfb_physical = 0;     // physical address of the linear frame buffer
  uint8_t win_a_attributes = 0;  // bit 0 exists, bit 1 readable, bit 2 writable
  uint8_t win_b_attributes = 0;
  uint16_t win_granularity_kb = 64;  // a multiple of 4
  uint16_t win_size_kb = 64;         // a multiple of 4, at most 64
  uint16_t win_a_segment = 0xA000;   // the model requires 0xA000
  uint16_t win_b_segment = 0xB000;   // must differ from window A's
  int32_t mode_count = 0;
  HostVesaMode modes[16] = {};
};

enum HostVideoKind {
  HOST_VIDEO_VGA = 0,          // no VBE: mode 13h only
  HOST_VIDEO_VESA12_BANKED,    // VBE 1.2, 1 MB, window A (read/write) with 4 KB granularity
  HOST_VIDEO_VESA20_LINEAR,    // VBE 2.0, 4 MB, linear frame buffer and window A with 64 KB
                               // granularity, protected-mode interface
};
// Both VESA presets have a switchable DAC and list 0x100 640x400x8, 0x101
// 640x480x8, 0x110 640x480x15 and 0x111 640x480x16.
HostVideoProfile host_video_profile_preset(HostVideoKind kind);
// Select a profile: the video model restarts in text mode 3 with cleared
// video memory. False (nothing changed) for a profile the model cannot serve
// (window sizes, too many modes, a mode larger than video memory).
bool host_video_profile(HostVideoKind kind);
bool host_video_profile_set(const HostVideoProfile& profile);
HostVideoProfile host_video_profile_current();

enum : uint32_t {
  HOST_INJECT_NO_MOUSE = 1u << 0,           // INT 33h reset is not answered
  HOST_INJECT_NO_VESA = 1u << 1,            // 4F00h is not answered
  HOST_INJECT_NO_DAC8 = 1u << 2,            // capability bit 0 clear, 4F08h refuses 8 bits
  HOST_INJECT_SHORT_DOS_MEMORY = 1u << 3,   // 640 bytes of DOS memory in all
  HOST_INJECT_MODE_SET_FAILS = 1u << 4,     // 4F02h fails, INT 10h AH=00h is ignored
};
// Replaces the injected failures (0 clears them).
void host_inject(uint32_t flags);

// ---------------------------------------------------------------------------
// Input from the back-ends and from tests.

// Mouse hardware at time at_ns: motion of dx, dy mickeys, then the buttons held
// (bit 0 left, bit 1 right, bit 2 middle). The driver turns each input into a
// motion event (when dx or dy is non-zero) followed by a button event (when a
// button changed). Dropped when no mouse is present.
void host_mouse_input(int32_t dx, int32_t dy, uint8_t buttons, uint64_t at_ns);
// Keyboard input arrives here later, with the keyboard controller model.

// ---------------------------------------------------------------------------
// SDL back-end.

// True once the window was closed; the program should end.
bool host_quit_requested();
// True when the SDL back-end is in force (a window exists).
bool host_sdl_active();
// Presents since the host came up, and the CRC-32 of the RGB picture
// presented last (0 for text mode); the headless back-end presents nothing.
uint64_t host_present_count();
uint32_t host_present_crc();
