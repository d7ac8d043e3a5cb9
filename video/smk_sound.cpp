// The video player's sound back-end over the sound kit (each track a
// double-buffered sample; a millisecond clock on a kit timer and the timer
// chip's count) and the default clock on the BIOS tick count.

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"
#include "video/smk_player.h"

namespace {

constexpr uint32_t kChipHz = 1193181;
constexpr uint32_t kMinRate = 200;
constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kControl = 0x43;

int32_t driver = 0;  // 0 none yet, -1 no sound
uint32_t own_startups = 0;
SmkTrack* track_list = nullptr;
uint32_t clock_users = 0;
uint32_t tick_counter = 0;  // moved only by smk_clock_tick at interrupt points
uint32_t rate = kMinRate;
uint32_t divisor = kChipHz / kMinRate;
SkTimer timer = -1;
uint32_t last_time = 0;
// The kit's timer could not be had (or never ticked): the clock reads the
// BIOS tick count instead, so that a video is still timed.
bool on_bios = false;
// How long smk_clock_start waits for the kit timer's first tick.
constexpr uint64_t kFirstTickWaitNs = 1000000000ull;

// Default clock.
int64_t bios_offset = 0;
uint32_t bios_last = 0;

int32_t sample_format(const SmkTrack* t) { return (t->stereo ? 2 : 0) + (t->wide ? 1 : 0); }

void chip_program(uint32_t count) {
  outp(kControl, 0x34);
  outp(kChannel0, static_cast<uint8_t>(count));
  outp(kChannel0, static_cast<uint8_t>(count >> 8));
}

}  // namespace

int32_t smk_sound_use_kit(int32_t d, uint32_t r) {
  if (smk_sound_hooks.clock_read) return 0;
  driver = d;
  rate = std::max(r, kMinRate);
  divisor = kChipHz / rate;
  smk_sound_hooks.track_open = smk_sound_track_open;
  smk_sound_hooks.track_close = smk_sound_track_close;
  smk_sound_hooks.track_restart = smk_sound_track_stop;
  smk_sound_hooks.track_stop = smk_sound_track_stop;
  smk_sound_hooks.track_resume = nullptr;
  smk_sound_hooks.play_position = smk_sound_position;
  smk_sound_hooks.service = smk_sound_service;
  smk_sound_hooks.volume_pan = smk_sound_volume_pan;
  smk_sound_hooks.clock_start = smk_clock_start;
  smk_sound_hooks.clock_read = smk_clock_read;
  smk_sound_hooks.clock_stop = smk_clock_stop;
  return 1;
}

void smk_sound_kit_startup() {
  if (own_startups++ == 0) SK_startup();
  smk_sound_use_kit(0, 0);
}

void smk_sound_kit_release() {
  if (own_startups == 0) return;
  if (--own_startups == 0) {
    SK_shutdown();
    driver = 0;
  }
}

int smk_sound_track_open(SmkTrack* t, uint32_t stored_flags) {
  if (driver == 0) {
    if (own_startups != 0) {
      SK_set_preference(6, 0);
      SK_set_preference(7, ((stored_flags & kSmkOpenStereo) || t->stereo) ? 1 : 0);
      SK_set_preference(8, t->wide ? 1 : 0);
      for (const char* name : {"SB16.DIG", "SBPRO.DIG", "SBLASTER.DIG"}) {
        driver = SK_install_DIG_driver_file(name, nullptr);
        if (driver != 0) break;
      }
    }
    if (driver == 0) driver = -1;
  }
  if (driver == -1) return 0;
  const int32_t format = sample_format(t);
  t->minimum_buffer = (SK_minimum_sample_buffer_size(driver, static_cast<int32_t>(t->rate), format) + 3) & ~3u;
  t->half_size = std::max((t->bytes_per_second / 4 + 4095) / 4096 * 4096, t->minimum_buffer);
  uint8_t* buffer = static_cast<uint8_t*>(smk_memory_allocate(2 * t->half_size));
  if (!buffer) return 0;
  SK_lock_range(buffer, 2 * size_t{t->half_size});
  t->sample = SK_allocate_sample_handle(driver);
  if (!t->sample) {
    SK_unlock_range(buffer, 2 * size_t{t->half_size});
    smk_memory_release(buffer);
    return 0;
  }
  t->half[0] = buffer;
  t->half[1] = buffer + t->half_size;
  smk_sound_sample_setup(t);
  t->next = track_list;
  track_list = t;
  return 1;
}

void smk_sound_sample_setup(SmkTrack* t) {
  SK_init_sample(t->sample);
  SK_set_sample_type(t->sample, sample_format(t), t->wide ? kSkFlagSigned : 0);
  SK_set_sample_playback_rate(t->sample, static_cast<int32_t>(t->rate));
  SK_set_sample_user_data(t->sample, 0, reinterpret_cast<intptr_t>(t));
  SK_set_sample_volume(t->sample, 127);
}

void smk_sound_track_stop(SmkTrack* t) {
  SK_end_sample(t->sample);
  t->played_base = 0;
  t->bytes_queued = 0;
  t->run_start = 0;
  smk_sound_sample_setup(t);
}

void smk_sound_track_close(SmkTrack* t) {
  if (!track_list) return;
  SK_end_sample(t->sample);
  SK_release_sample_handle(t->sample);
  t->sample = nullptr;
  SK_unlock_range(t->half[0], 2 * size_t{t->half_size});
  smk_memory_release(t->half[0]);
  t->half[0] = t->half[1] = nullptr;
  for (SmkTrack** link = &track_list; *link; link = &(*link)->next) {
    if (*link == t) {
      *link = t->next;
      break;
    }
  }
  t->next = nullptr;
}

void smk_ring_copy(SmkTrack* t, uint8_t* destination, uint32_t n) {
  const uint32_t first = std::min<uint32_t>(n, static_cast<uint32_t>(t->ring_end - t->read));
  std::memcpy(destination, t->read, first);
  std::memcpy(destination + first, t->ring_start, n - first);
  t->read += n;
  if (t->read >= t->ring_end) t->read -= t->ring_size;
}

void smk_sound_service() {
  for (SmkTrack* t = track_list; t; t = t->next) {
    // A sample that is not playing takes what there is: waiting for the
    // minimum would hold the video's first frames (whose audio is less than
    // the minimum) until sound that only those frames can feed arrives.
    const bool idle = t->run_start == 0 || SK_sample_status(t->sample) != kSkSamplePlaying;
    if (!(t->held > t->minimum_buffer || ((t->no_audio || idle) && t->held > 3))) continue;
    const int32_t half = SK_sample_buffer_ready(t->sample);
    if (half != 0 && half != 1) continue;
    const uint32_t n = std::min(t->held & ~3u, t->half_size & ~3u);
    smk_ring_copy(t, t->half[half], n);
    if (t->run_start == 0 || SK_sample_status(t->sample) == kSkSampleDone) {
      t->run_start = smk_clock_read();
      t->played_base += t->bytes_queued;
      t->bytes_queued = 0;
    }
    SK_load_sample_buffer(t->sample, half, t->half[half], n);
    t->bytes_queued += n;
    t->held -= n;
  }
}

uint64_t smk_sound_position(SmkTrack* t) {
  smk_sound_service();
  uint64_t in_run = t->bytes_queued;
  if (t->run_start != 0) {
    in_run = uint64_t{smk_clock_read() - t->run_start} * t->bytes_per_second / 1000;
    if (in_run > t->bytes_queued) {
      in_run = t->bytes_queued;
      t->run_start = 0;
    }
  }
  return t->played_base + in_run;
}

void smk_sound_volume_pan(SmkTrack* t, uint32_t volume, uint32_t pan) {
  const uint32_t v = (std::min(volume, 0x8000u) * 1270 / 32768 + 5) / 10;
  const uint32_t p = (std::min(pan, 0x10000u) * 1270 / 65536 + 5) / 10;
  SK_set_sample_volume(t->sample, static_cast<int32_t>(v));
  SK_set_sample_pan(t->sample, static_cast<int32_t>(p));
}

void smk_clock_tick(intptr_t) { tick_counter = tick_counter + 1; }

namespace {

// The default clock from 0, without touching the hooks.
void bios_clock_begin() {
  bios_last = host_bios_ticks();
  bios_offset = -int64_t{bios_last};
  chip_program(0);
}

// A clock that cannot run on the kit's timer: the timer (when there is one)
// goes back and the BIOS tick count times the video.
void clock_fall_back() {
  if (timer != -1) SK_release_timer_handle(timer);
  timer = -1;
  on_bios = true;
  bios_clock_begin();
}

}  // namespace

void smk_clock_start() {
  if (clock_users++ != 0) return;
  SK_lock_range(reinterpret_cast<const void*>(&tick_counter), sizeof tick_counter);
  timer = SK_register_timer(smk_clock_tick);
  if (timer == -1) {
    // The kit is not started, or it has no timer left.
    clock_fall_back();
    return;
  }
  SK_set_timer_frequency(timer, rate);
  SK_start_timer(timer);
  chip_program(SK_interrupt_divisor());
  // The first tick, for a clock that starts on a tick boundary; a timer that
  // gives none within a second never will.
  const uint32_t first = tick_counter;
  const uint64_t since = host_time_ns();
  for (;;) {
    host_poll();
    if (tick_counter != first) break;
    if (host_time_ns() - since > kFirstTickWaitNs) {
      clock_fall_back();
      return;
    }
  }
}

int64_t smk_clock_time(uint32_t ticks, uint32_t count) {
  // The chip counts from the divisor down within a tick. A count above the
  // divisor (a chip programmed for a slower rate) makes the in-tick part
  // negative; the time is then only held by the last one returned.
  const int64_t ms = int64_t{ticks} * 1000 / rate + (int64_t{divisor} - int64_t{count}) * 1000 / kChipHz;
  return ms < 0 ? 0 : ms;
}

uint32_t smk_clock_read() {
  if (on_bios) return smk_bios_clock_read();
  uint32_t t, count;
  do {
    t = tick_counter;
    outp(kControl, 0);
    count = inp(kChannel0);
    count |= static_cast<uint32_t>(inp(kChannel0)) << 8;
  } while (tick_counter != t);
  const uint32_t now = static_cast<uint32_t>(smk_clock_time(t, count));
  if (now < last_time) return last_time;
  last_time = now;
  return now;
}

void smk_clock_stop() {
  if (clock_users == 0 || --clock_users != 0) return;
  if (timer != -1) SK_release_timer_handle(timer);
  timer = -1;
  on_bios = false;
  SK_unlock_range(reinterpret_cast<const void*>(&tick_counter), sizeof tick_counter);
}

bool smk_clock_on_bios() { return on_bios; }

void smk_bios_clock_start() {
  smk_sound_hooks.clock_read = smk_bios_clock_read;
  smk_sound_hooks.clock_stop = smk_bios_clock_stop;
  bios_clock_begin();
}

uint32_t smk_bios_clock_read() {
  const uint32_t now = host_bios_ticks();
  if (now < bios_last) bios_offset += int64_t{bios_last} - now;
  bios_last = now;
  return static_cast<uint32_t>((int64_t{now} + bios_offset) * 2746 / 50);
}

void smk_bios_clock_stop() {}

uint32_t smk_clock_rate() { return rate; }
uint32_t smk_clock_divisor() { return divisor; }

void smk_sound_reset() {
  while (clock_users) smk_clock_stop();
  while (own_startups) smk_sound_kit_release();
  driver = 0;
  track_list = nullptr;
  tick_counter = 0;
  rate = kMinRate;
  divisor = kChipHz / kMinRate;
  last_time = 0;
  on_bios = false;
  bios_offset = 0;
  bios_last = 0;
  smk_sound_hooks = SmkSoundHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, smk_bios_clock_start, nullptr, nullptr};
}
