// The sound kit: digital drivers, sample handles, double-buffered streams,
// timers and locked memory, as the game and the video player call them
// (`SK_*`), with the mixer that plays the voices.
//
// Threads and interrupt time. Every SK_* call starts with an interrupt point
// (platform.h) and then takes the kit's one mutex for the kit state it
// touches. Under the SDL back-end the host driver mixes in SDL's audio
// callback, which holds the same mutex, so status changes (4 to 2) and the
// hand-back of stream halves happen on their own, as they did under the DOS
// kit's interrupt, and are seen only through SK_* calls. Otherwise (headless,
// the silent driver, or no audio device) the same mixer runs by the layer's
// clock: before each SK_* call does its work the mixer is brought up to the
// current time, exactly the output frames that time has reached, so status
// changes and stream positions under headless virtual time are exact numbers.
// Timer callbacks run at interrupt points, never inside the mixer, and the
// mixer calls no program code.
//
// Memory handed to the kit (sample data, stream halves) must stay valid until
// the sample is ended (SK_end_sample, SK_init_sample, SK_release_sample_handle,
// SK_start_sample with other data) or, for a stream half, until
// SK_sample_buffer_ready names that half again. SK_unlock_range and
// SK_free_locked first end every sample reading the memory they give up.
//
// Starting: SK_startup (counted: the last SK_shutdown ends the kit), the
// preferences, then one digital driver, from "DIG.INI" or by driver file
// name. At most one driver is installed at a time.
//
// "DIG.INI" (read from the working directory through host_fopen in text
// mode, so CR LF line ends and a ^Z end work) is a text file of our own:
//
//   ; Digital audio driver of the sound kit
//   DRIVER=HOST.DIG
//
// - At most 4096 bytes; lines of at most 255 characters.
// - Blank lines and lines whose first non-blank character is ';' or '#' are
//   skipped. Blanks are spaces, tabs and stray carriage returns.
// - Every other line is NAME=VALUE, blanks around both ignored, the name
//   case-insensitive. The one name is DRIVER, given exactly once: the driver
//   file, 1 to 63 characters; a directory part (up to the last '\', '/' or
//   ':') is ignored and the file name is matched case-insensitively.
// - Control characters other than tab and carriage return, unknown names, a
//   missing '=' and an empty or second DRIVER make the file bad.
//
// Driver files (built in; nothing is read from disk):
//   "HOST.DIG"      the host's audio output: an SDL audio device under the
//                   SDL back-end; the clock-run mixer (captured for tests or
//                   discarded) under headless or when no device opens, so the
//                   program keeps its sound timing either way.
//   "SB16.DIG", "SBPRO.DIG", "SBLASTER.DIG"
//                   the host driver under the Sound Blaster names that
//                   programs probe for.
//   "SILENT.DIG"    the clock-run mixer only, never a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A digital driver: 0 is none. Ids are positive and never reused within a
// run, so a stale id (or -1, "no sound") matches nothing.
using SkDriver = int32_t;

// A sample handle: null is none. A handle stays a valid argument after its
// release (or its driver's removal): the calls then do nothing and its
// status is 1.
struct SkSampleRecord;
using SkSample = SkSampleRecord*;

// A timer: 0..15, -1 none.
using SkTimer = int32_t;
using SkTimerCallback = void (*)(intptr_t user);

constexpr int32_t kSkTimerSlots = 16;
constexpr int32_t kSkMaxSampleHandles = 32;
constexpr uint32_t kSkUserDataSlots = 8;

// SK_sample_status.
constexpr int32_t kSkSampleFree = 1;     // not an allocated handle
constexpr int32_t kSkSampleDone = 2;     // initialised, ended, or played to its end
constexpr int32_t kSkSamplePlaying = 4;

// SK_set_sample_type formats; flags bit 0 marks signed data.
constexpr int32_t kSkFormat8Mono = 0;
constexpr int32_t kSkFormat16Mono = 1;
constexpr int32_t kSkFormat8Stereo = 2;
constexpr int32_t kSkFormat16Stereo = 3;
constexpr uint32_t kSkFlagSigned = 1;

// SK_install_DIG_INI results.
constexpr int32_t kSkInstalled = 0;
constexpr int32_t kSkNoDigIni = 1;
constexpr int32_t kSkDriverFailed = 2;

// Preference numbers (0..15 are kept; those below are used). They take
// effect when a driver is installed.
constexpr int32_t kSkPrefOutputRate = 1;     // Hz, 4000..96000 (default 22050)
constexpr int32_t kSkPrefSampleHandles = 4;  // handles the driver offers, 1..32 (default 16)
constexpr int32_t kSkPrefLatency = 6;        // audio device buffer in ms, 0 = 20 ms (default 0)
constexpr int32_t kSkPrefStereo = 7;         // non-zero: stereo output (default 0)
constexpr int32_t kSkPref16Bit = 8;          // non-zero: 16-bit output (default 0; the host always mixes 16-bit)
constexpr int32_t kSkPreferences = 16;

// ---------------------------------------------------------------------------
// Start, preferences, drivers.

// The first call starts the kit with default preferences; later calls count.
void SK_startup();
// Undoes one SK_startup; the last ends every sample, removes the driver and
// releases every timer.
void SK_shutdown();
// The previous value; -1 (and nothing kept) for a number outside 0..15.
int32_t SK_set_preference(int32_t number, int32_t value);

// Installs the driver that "DIG.INI" names into *driver (0 on failure; the
// pointer may be null). kSkInstalled, kSkNoDigIni when there is no "DIG.INI",
// kSkDriverFailed when the file is bad or its driver cannot be installed
// (SK_last_error then says why).
int32_t SK_install_DIG_INI(SkDriver* driver);
// Installs a driver file by name (io_parameters is not used). 0, with
// SK_last_error set, when the kit is not started, a driver is already
// installed or the name is not a driver file.
SkDriver SK_install_DIG_driver_file(const char* file_name, const void* io_parameters);
// Releases the driver's sample handles (ending them) and closes its output.
void SK_uninstall_DIG_driver(SkDriver driver);
// The last failure as one line of text with no line end ("" before any).
const char* SK_last_error();
// Master volume of the driver's output, 0..127 (127 at installation).
void SK_set_digital_master_volume(SkDriver driver, int32_t volume);

// ---------------------------------------------------------------------------
// Samples. Every call accepts a null or released handle and does nothing.

// A handle initialised as by SK_init_sample; null when the driver is not the
// installed one or all of the handles it offers are in use.
SkSample SK_allocate_sample_handle(SkDriver driver);
// Ends the sample and frees the handle.
void SK_release_sample_handle(SkSample sample);
// Ends the sample and sets the defaults: 8-bit mono unsigned, no data,
// 11025 Hz, volume 127, pan 64, loop count 1, user data 0, status 2.
void SK_init_sample(SkSample sample);
// Format 0..3 (others are ignored); flags bit 0: signed data (8-bit data is
// otherwise offset by 128, 16-bit by 32768). 16-bit data is little-endian;
// stereo frames are left, right.
void SK_set_sample_type(SkSample sample, int32_t format, uint32_t flags);
// The data SK_start_sample plays (partial frames at the end are not played).
// A sample that plays its data starts it again from the beginning.
void SK_set_sample_address(SkSample sample, const void* data, uint32_t bytes);
// Hz, held to 1..1048576; takes effect at once, also while playing.
void SK_set_sample_playback_rate(SkSample sample, int32_t rate);
// 0..127 (held to the range); at once.
void SK_set_sample_volume(SkSample sample, int32_t volume);
// 0 left, 64 centre, 127 right (held to the range); at once. Mono output
// ignores it.
void SK_set_sample_pan(SkSample sample, int32_t pan);
// 1 plays once, n plays n times, 0 loops until ended; negative counts as 1.
// While playing: the passes still to play, the current one included.
void SK_set_sample_loop_count(SkSample sample, int32_t count);
// Slots 0..7 of pointer-wide user data (others are ignored; read as 0).
void SK_set_sample_user_data(SkSample sample, uint32_t slot, intptr_t value);
intptr_t SK_sample_user_data(SkSample sample, uint32_t slot);
// Plays the data from its start (status 4); with no data, or less than one
// frame, the sample is done at once (status 2).
void SK_start_sample(SkSample sample);
// Status 2; a stream's halves are all handed back.
void SK_end_sample(SkSample sample);
// kSkSamplePlaying, kSkSampleDone, or kSkSampleFree for anything that is
// not an allocated handle.
int32_t SK_sample_status(SkSample sample);

// Streams. A sample plays two halves (0 and 1) in the order they were
// loaded. SK_sample_buffer_ready names the half to fill next: 0 after
// initialisation, then the other half after each load, -1 while that half is
// still queued or playing (or while an ending stream plays out). A load into
// a sample that is not playing starts it at once (status 4); a load of length
// 0 ends the stream once the queued halves have played; a stream that runs
// dry is done (status 2) and the next load starts it again. A load into a
// half that is still queued, into an ending stream, of a half other than 0
// or 1, or with null data and a non-zero length, is ignored.
int32_t SK_sample_buffer_ready(SkSample sample);
void SK_load_sample_buffer(SkSample sample, int32_t half, const void* data, uint32_t bytes);
// Bytes of an eighth of a second of data at `rate` Hz (held to 1..1048576)
// in `format`, rounded up to a multiple of 4 (11025 Hz 8-bit mono: 1380); 0
// when the driver is not the installed one.
uint32_t SK_minimum_sample_buffer_size(SkDriver driver, int32_t rate, int32_t format);

// ---------------------------------------------------------------------------
// Timers, on the layer's timer service (platform.h): a running timer at r Hz
// calls its callback at interrupt points once per 1/r s at the exact mean
// rate (200 Hz: one call per 5 ms), first one period after its start; calls
// missed in a stall are made at the next interrupt point, up to one second's
// worth. They work after SK_startup with or without a driver.
//
// The kit's base interrupt is the fastest running timer: the timer chip's
// channel 0 is told its divisor (1193181 / rate) whenever that rate changes,
// and every running timer then starts its period again, in phase with the
// chip's count. A count the program writes to channel 0 itself re-phases the
// running timers the same way (the video clock relies on it).

// A stopped timer without a rate, user word 0; -1 when the kit is not
// started or all 16 are taken.
SkTimer SK_register_timer(SkTimerCallback callback);
void SK_set_timer_user(SkTimer timer, intptr_t user);
// 1..1193182 Hz (others are ignored); a running timer starts its period
// again from now.
void SK_set_timer_frequency(SkTimer timer, uint32_t hz);
// A timer without a frequency does not start.
void SK_start_timer(SkTimer timer);
void SK_stop_timer(SkTimer timer);
void SK_release_timer_handle(SkTimer timer);
// The timer chip's channel 0 reload count: 1193181 / the fastest running
// timer's frequency (200 Hz: 5965), 65536 when none runs (unless the program
// wrote another count to the chip).
uint32_t SK_interrupt_divisor();

// ---------------------------------------------------------------------------
// Locked memory (nothing pages on the host; locking only records intent).

// 1 (success).
int32_t SK_lock_range(const void* address, size_t bytes);
// Ends every sample whose data or queued stream half overlaps the range and
// forgets such data, so no later start can read it; 1.
int32_t SK_unlock_range(const void* address, size_t bytes);
// A zeroed block of `bytes` bytes (at least 1), locked; null when the heap
// is exhausted.
void* SK_alloc_locked(size_t bytes);
// Frees a block from SK_alloc_locked, first ending the samples that read it
// as SK_unlock_range does. Null and pointers it did not hand out are ignored.
void SK_free_locked(void* block);

// ---------------------------------------------------------------------------
// Helpers of this layer (not kit calls).

// Reads the text of a "DIG.INI" (after text-mode translation). True with the
// driver file named in *driver, else false with the reason in *error
// ("DIG.INI line 3: ...").
bool sk_dig_ini_parse(const char* text, size_t size, std::string* driver, std::string* error);
// True when `file_name` (directory part ignored, any case) is a driver file.
bool sk_driver_file_known(const char* file_name);

// The installed driver's output as the mixer makes it.
struct HostSoundFormat {
  int32_t rate = 0;      // Hz; 0 without a driver
  int32_t channels = 0;  // 1 or 2
  bool device = false;   // an audio device plays it (else the clock runs the mixer)
};
HostSoundFormat host_sound_format();

// Capture of the mixer's output for tests: on starts an empty capture, off
// stops and drops it. host_sound_take brings the mixer up to now and hands
// over what was mixed since the last take: 16-bit samples, channels
// interleaved (left first), at the driver's rate.
void host_sound_capture(bool on);
std::vector<int16_t> host_sound_take();

// Whether the host driver opens the back-end's audio device: automatically
// when the back-end has one (SDL), or never. Read at driver installation;
// back to automatic at host_reset.
enum HostSoundDevice { HOST_SOUND_DEVICE_AUTO = 0, HOST_SOUND_DEVICE_NEVER };
void host_sound_device_policy(HostSoundDevice policy);

// Memory given up through the layer's own unlock (DPMI 0601h): ends the
// samples reading it, as SK_unlock_range does.
void host_sound_memory_released(const void* address, size_t bytes);
