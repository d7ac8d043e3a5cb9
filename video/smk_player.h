// The video player: an open SMK2 video (SmkHandle), reading its frame data
// from the file (whole in memory or through a read-ahead ring refilled in
// 4096-byte pieces), stepping frames, timing them by the clock or by the
// sound, feeding each track's audio to the sound back-end, decoding into an
// output and handing out the changed rectangles, recolouring and the palette.
//
// Every call accepts a null handle (doing nothing, returning 0) except
// smk_summary; none prints. Every block the player holds comes from the
// allocate and free pair the program hands it (smk_memory_use; the game's
// start-up hands its 16-byte-aligned pair) and is counted in the handle
// (allocation, peak).
#pragma once

#include <cstdint>

#include "video/smk_format.h"
#include "video/smk_output.h"
#include "video/smk_rect.h"
#include "video/smk_trees.h"

// Open flags.
constexpr uint32_t kSmkOpenStereo = 0x20;        // wish for stereo when the back-end picks a driver
constexpr uint32_t kSmkOpenRateOverride = 0x80;  // the rate set by smk_set_frame_rate
constexpr uint32_t kSmkOpenFillRing = 0x100;     // fill the read-ahead ring before smk_open returns
constexpr uint32_t kSmkOpenWholeFile = 0x200;    // keep all frame data in memory
constexpr uint32_t kSmkOpenNoSkip = 0x400;       // never skip a frame to catch up
constexpr uint32_t kSmkOpenSimulate = 0x800;     // slow reads to smk_set_simulated_rate
constexpr uint32_t kSmkOpenHandle = 0x1000;      // the source is an open file handle
constexpr uint32_t kSmkOpenTrack0 = 0x2000;      // track n: kSmkOpenTrack0 << n
constexpr uint32_t kSmkOpenAllTracks = 0xFE000;
constexpr uint32_t kSmkOpenInterlaced = 0x100000;  // bits 20-21: 1 interlaced, 2 doubled, 3 neither
constexpr uint32_t kSmkOpenDoubled = 0x200000;
constexpr uint32_t kSmkOpenShowMask = 0x300000;
constexpr uint32_t kSmkOpenRecord = 0x2000000;  // the source is the caller's SmkHandle

// Bytes of the shared audio work buffer.
constexpr uint32_t kSmkWorkBufferSize = 8192;

struct SkSampleRecord;

// One open audio track. Counters in 1/128 byte and byte totals are 64-bit so
// that long videos and high rates neither wrap nor overflow.
struct SmkTrack {
  uint8_t* ring_start;
  uint8_t* ring_end;
  uint8_t* read;   // where the back-end takes samples next
  uint8_t* write;  // where the player puts samples next
  uint32_t held;   // bytes in the ring not yet taken
  uint32_t bytes_per_second;
  uint32_t ring_size;
  uint64_t bytes_per_frame;  // 1/128 byte
  uint64_t wait_target;      // 1/128 byte: played before the next frame is due
  uint64_t skip_threshold;   // 1/128 byte: played past it, a frame is skipped
  uint64_t bytes_written;    // bytes ever put into the ring, less those thrown away
  uint32_t overflow_count;   // chunks cut short by a full ring
  int64_t refill_target;     // unplayed bytes that sound-on restores
  // Back-end fields.
  SmkTrack* next;
  SkSampleRecord* sample;
  uint32_t half_size;
  uint32_t rate;
  uint32_t no_audio;  // the master track had no audio in the current frame
  uint32_t wide;      // 16-bit samples
  uint32_t stereo;
  uint64_t played_base;  // bytes played before the current run
  uint8_t* half[2];
  uint32_t minimum_buffer;
  uint64_t bytes_queued;  // bytes handed to the kit in the current run
  uint32_t run_start;     // clock time of the run's start, 0 none
};

// The player's way to sound and time. The service hook is called only while
// some track of some video is open.
struct SmkSoundHooks {
  int (*track_open)(SmkTrack* track, uint32_t stored_flags);
  void (*track_close)(SmkTrack* track);
  void (*track_restart)(SmkTrack* track);
  void (*track_stop)(SmkTrack* track);
  int (*track_resume)(SmkTrack* track);
  uint64_t (*play_position)(SmkTrack* track);  // bytes played so far
  void (*service)();
  void (*volume_pan)(SmkTrack* track, uint32_t volume, uint32_t pan);
  void (*clock_start)();
  uint32_t (*clock_read)();  // milliseconds, never decreasing
  void (*clock_stop)();
};
extern SmkSoundHooks smk_sound_hooks;

// Walk states of smk_next_rect.
constexpr uint32_t kSmkWalkNone = 0;
constexpr uint32_t kSmkWalkDecoded = 1;
constexpr uint32_t kSmkWalkRunning = 2;

// A clock time of the frame timing that is not set.
constexpr int64_t kSmkTimeUnset = -1;

struct SmkHandle {
  SmkHeader header;  // frame rate, flags 1-2 and height as the open settled them
  uint32_t palette_changed;
  uint8_t palette[256 * 3];  // 0..63 each
  uint32_t current_frame;    // 0-based
  SmkRect changed_rect;      // in output coordinates
  uint32_t stored_flags;
  int32_t output_left;
  int32_t output_top;
  int32_t file;  // -1 none
  uint32_t frame_buffer_size;
  SmkTreeSet* trees;
  SmkOutput* output;
  uint32_t output_size;
  uint32_t first_frame_offset;
  uint8_t* frame_buffer;
  uint8_t* frame_data;  // the current frame's data
  int32_t palette_frame;
  uint32_t* frame_sizes;
  uint8_t* frame_types;
  SmkFrameChunks chunks;  // the current frame's palette, audio chunks and video data
  uint32_t walk_state;
  SmkRect walk_rect;
  uint32_t frame_released;
  int64_t next_due;       // 10 us units; -1 before the first wait
  uint32_t frame_period;  // 10 us units; 0 none
  SmkTrack* tracks[kSmkTracks];
  int32_t master;  // -1 none
  uint32_t audio_wait_armed;
  uint32_t sound_off;
  // Read-ahead ring of R + 4096 bytes.
  uint8_t* ring_start;
  uint8_t* ring_wrap;
  uint8_t* ring_read;
  uint8_t* ring_write;
  uint32_t ring_held;
  uint32_t ring_size;  // R
  uint32_t ring_file_offset;  // file offset of the read position
  // Read statistics.
  uint32_t read_bytes;
  uint32_t read_ms;
  uint32_t ahead_bytes;
  uint32_t ahead_ms;
  uint32_t ring_peak;
  uint32_t allocation;
  // Frame timing.
  int64_t frame_start_time;
  int64_t blit_start_time;
  int64_t decode_start_time;
  // Playback statistics.
  int64_t first_frame_time;
  uint32_t open_duration;
  uint32_t open_read_ms;
  uint32_t frames_processed;
  uint32_t frames_skipped;
  uint32_t blit_ms;
  uint32_t decode_ms;
  uint32_t slowest_ms;
  uint32_t second_ms;
  uint32_t slowest_frame;
  uint32_t second_frame;
  uint32_t average_frame_size;
  uint32_t peak_allocation;
  uint32_t simulated_rate;
  uint32_t largest_second;
  uint32_t largest_second_start;
  // Bookkeeping of this player: the table block's bytes and the frame data's
  // total, so that close frees what open counted.
  uint32_t table_bytes;
  uint32_t tree_bytes;
  uint64_t frame_total;
};

struct SmkSummary {
  uint32_t total_ms;
  uint32_t frame_period;
  uint32_t open_ms;
  uint32_t frames;
  uint32_t skipped;
  uint32_t blit_ms;
  uint32_t read_ms;
  uint32_t decode_ms;
  uint32_t read_ahead_ms;
  uint32_t read_rate;
  uint32_t slowest_ms;
  uint32_t second_ms;
  uint32_t slowest_frame;
  uint32_t second_frame;
  uint32_t average_frame_size;
  uint32_t largest_second;
  uint32_t largest_second_frame;
  uint32_t peak_allocation;
  uint32_t ring_size;
  uint32_t ring_peak;
};

// --- Open, close and reading.

// Source: a file name, or with kSmkOpenHandle an open handle (pointer-wide,
// positioned at the video's start), or with kSmkOpenRecord the caller's
// record (its first word the handle when kSmkOpenHandle is given too). Ring
// size -1 lets the player choose. Null on failure.
SmkHandle* smk_open(const void* source, uint32_t flags, int32_t ring_size);
void smk_close(SmkHandle* h);
void smk_next_frame(SmkHandle* h);
// Frame number 1-based (0 counts as 1).
void smk_goto(SmkHandle* h, uint32_t frame);
void smk_set_frame_rate(int32_t frames_per_second);
void smk_set_simulated_rate(uint32_t bytes_per_second);
// The pair every block of the player comes from: allocate gives a block of
// n bytes or null, release frees one (null does nothing). An allocation
// before a pair was handed over stops the program with a message.
void smk_memory_use(void* (*allocate)(uint32_t n), void (*release)(void* block));

// Internal steps, for the player's own modules and tests.
void smk_frame_read(SmkHandle* h);
void smk_seek_current(SmkHandle* h);
void smk_reread_frame(SmkHandle* h);
uint32_t smk_read(SmkHandle* h, uint8_t* destination, uint32_t n);
uint32_t smk_read_ahead(SmkHandle* h);
// Null (nothing counted) for sizes outside the allocator's range.
void* smk_alloc(SmkHandle* h, uint64_t n);
void smk_free(SmkHandle* h, void* block, uint64_t n);
// The handed pair itself, for blocks no handle counts.
void* smk_memory_allocate(uint32_t n);
void smk_memory_release(void* block);
// Takes the lowest of bits 13..19 out of *flags and gives its track, or 255.
uint32_t smk_lowest_track(uint32_t* flags);
// What the last smk_close found still counted once it had freed everything
// (the record itself aside): 0 unless a block was lost.
uint32_t smk_closed_allocation();
// Open tracks of all videos.
uint32_t smk_open_track_count();

// --- Timing, audio feeding and statistics.

int32_t smk_wait(SmkHandle* h);
int32_t smk_do_frame(SmkHandle* h);
int32_t smk_sound_on_off(SmkHandle* h, int32_t on);
void smk_volume_pan(SmkHandle* h, uint32_t track_mask, uint32_t volume, uint32_t pan);
int32_t smk_has_audio(SmkHandle* h, uint32_t track_mask);
// The current frame's audio of the lowest track of the mask: the bytes
// written, at most the track's header audio size (whole sample frames of a
// compressed track). A compressed chunk whose unpacked size reads 0 or
// 0xFFFFFFFF gives that value and writes nothing.
uint32_t smk_get_audio(SmkHandle* h, uint8_t* destination, uint32_t track_mask);
void smk_sound_poll();
void smk_summary(SmkHandle* h, SmkSummary* out);

int smk_track_open(SmkHandle* h, uint32_t track);
void smk_audio_chunks(SmkHandle* h);
int smk_skip_test(SmkHandle* h);
void smk_frame_timing(SmkHandle* h);
// The shared work buffer, made (and counted in h) when missing; null when it
// cannot be made. Freed by the close that leaves no track open.
uint8_t* smk_work_buffer(SmkHandle* h);
// A closing video gives up its share: the buffer's bytes leave its count.
void smk_work_buffer_disown(SmkHandle* h);
void smk_work_buffer_release();
// One open track fewer (a track closed by smk_close).
void smk_track_closed();

// --- Output, changed rectangles and colours.

// A memory buffer of pitch bytes per line and `height` lines; a null buffer
// removes the output. No output is set when the placed picture does not fit.
void smk_set_output(SmkHandle* h, int32_t left, int32_t top, int32_t pitch, int32_t height, uint8_t* buffer,
                    int32_t bottom_up);
// A VGA screen: pitch 320 the linear screen at 0xA0000; otherwise `base` is
// the linear screen's address (no routine) or a table of bank numbers (one
// uint16_t per 64 KB window) with the caller's bank switch routine.
void smk_set_screen_output(SmkHandle* h, int32_t left, int32_t top, int32_t pitch, const void* base,
                           SmkBankSwitch routine);
int32_t smk_next_rect(SmkHandle* h, int32_t mode);
void smk_color_remap(SmkHandle* h, const uint8_t* palette, uint32_t count, uint32_t layout);
void smk_color_remap_table(SmkHandle* h, const uint8_t* map);
void smk_vga_palette_upload(const uint8_t* palette);
SmkStrides smk_stride_set(int32_t row_step, uint32_t width, bool doubled);

// --- Sound back-end over the sound kit, and the clocks.

int32_t smk_sound_use_kit(int32_t driver, uint32_t rate);
void smk_sound_kit_startup();
void smk_sound_kit_release();
int smk_sound_track_open(SmkTrack* track, uint32_t stored_flags);
void smk_sound_track_close(SmkTrack* track);
void smk_sound_track_stop(SmkTrack* track);
void smk_sound_sample_setup(SmkTrack* track);
void smk_sound_service();
uint64_t smk_sound_position(SmkTrack* track);
void smk_sound_volume_pan(SmkTrack* track, uint32_t volume, uint32_t pan);
// Without a kit timer (the kit not started, no timer free, or one that gives
// no tick within a second) the clock falls back to the BIOS tick count.
void smk_clock_start();
void smk_clock_tick(intptr_t user);
uint32_t smk_clock_read();
void smk_clock_stop();
// Milliseconds of `ticks` kit ticks and the timer chip's latched count:
// ticks x 1000 / rate + (divisor - count) x 1000 / 1193181, never below 0.
int64_t smk_clock_time(uint32_t ticks, uint32_t count);
// True while a started clock reads the BIOS tick count (tests).
bool smk_clock_on_bios();
void smk_bios_clock_start();
uint32_t smk_bios_clock_read();
void smk_bios_clock_stop();
// Copies n bytes from a track's ring at its read position (wrapping at the
// ring end) and moves the read position on.
void smk_ring_copy(SmkTrack* track, uint8_t* destination, uint32_t n);
// Back to the power-on state (tests): no back-end, default hooks, no kit.
void smk_sound_reset();
// The back-end's clock rate and divisor (tests).
uint32_t smk_clock_rate();
uint32_t smk_clock_divisor();
