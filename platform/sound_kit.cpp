// The sound kit: start-up and preferences, the built-in digital drivers and
// "DIG.INI", sample handles and streams over the mixer (mixer.cpp), the
// clock-run and audio-device ways of running the mixer, timers on the layer's
// timer service, and locked memory.
//
// Locking. g_mutex guards the driver and the sample records, which the
// back-end's audio callback shares. It is never held across a call that may run an
// interrupt point (the layer's timer, lock and file calls, the back-end's
// audio open and close), so a timer callback that calls back into the kit cannot find
// it taken. Timers, preferences, the error text and the locked-block table
// belong to the main thread alone.

#include "platform/sound_kit.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/mixer.h"
#include "platform/platform.h"

// Turns the kit's calls into changes on a fixed table of sample records, whose voices the mixer
// reads to make output frames. Frames come about in one of two ways: an open audio device pulls
// them through audio_callback, or, with no device, catch_up_locked works out how many the clock
// owes and runs the voices that far. Calls that change a voice therefore catch up first, so that
// the change applies from the present moment. A program starts the kit, installs a driver,
// allocates handles from it and then starts or streams samples; uninstalling frees the handles.
// The record keeps the program's settings, its voice what is being played.
struct SkSampleRecord {
  bool allocated = false;
  int32_t format = kSkFormat8Mono;
  uint32_t flags = 0;
  const uint8_t* data = nullptr;  // what SK_start_sample plays
  uint32_t bytes = 0;
  int32_t rate = 11025;
  int32_t volume = 127;
  int32_t pan = 64;
  int32_t loop_count = 1;
  int32_t next_fill = 0;  // the stream half SK_sample_buffer_ready names
  intptr_t user[kSkUserDataSlots] = {};
  // The mixer's side of the record: position, gains, step and stream halves. The setters write the
  // fields above and then derive these, so a setting changed without apply_gains or apply_rate
  // would not be heard.
  MixVoice voice;
};

namespace {

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint32_t kPitClock = 1193181;  // the timer chip's input clock, as the kit divides it
// One above kPitClock, so the highest rate accepted divides to 0; base_update lifts that to a
// count of 1.
constexpr uint32_t kMaxTimerHz = 1193182;
constexpr int32_t kMaxRate = 1 << 20;
constexpr size_t kDigIniMaxBytes = 4096;
constexpr size_t kDigIniMaxLine = 255;
constexpr size_t kDriverNameMax = 63;
// Size of the two mixing buffers in frames. Callers of render_locked must split longer runs into
// pieces of at most this many.
constexpr uint32_t kChunkFrames = 1024;
// 67,108,864 values of 16 bits, 128 MiB. Stereo at 22050 Hz fills it in about 25 minutes.
constexpr size_t kCaptureMax = size_t(1) << 26;  // samples kept by a capture

enum DriverKind { DRIVER_HOST, DRIVER_SILENT };

struct DriverFile {
  const char* name;
  DriverKind kind;
};

// The names a program or DIG.INI may ask for. No file of that name is opened; only the kind
// matters, so the four host names behave alike.
const DriverFile kDriverFiles[] = {
    {"HOST.DIG", DRIVER_HOST},     {"SB16.DIG", DRIVER_HOST},     {"SBPRO.DIG", DRIVER_HOST},
    {"SBLASTER.DIG", DRIVER_HOST}, {"SILENT.DIG", DRIVER_SILENT},
};

struct KitTimer {
  bool used = false;
  // The layer has its own numbering; the kit's timer number is the index into Kit::timers, and the
  // two need not agree.
  int host = -1;  // the layer's timer
  SkTimerCallback callback = nullptr;
  intptr_t user = 0;
  uint32_t hz = 0;
  bool running = false;
};

struct Kit {
  // Main thread only.
  int32_t startups = 0;
  int32_t prefs[kSkPreferences] = {};
  char last_error[256] = "";
  KitTimer timers[kSkTimerSlots];
  HostSoundDevice policy = HOST_SOUND_DEVICE_AUTO;
  uint32_t base_hz = 0;  // the base interrupt declared to the timer chip, 0 none
  bool source_added = false;
  // Identifies an installation, not a driver file: a handle kept from an earlier installation no
  // longer equals g.driver and is refused.
  SkDriver next_id = 1;
  std::map<void*, size_t> locked_blocks;
  const HostBackendTable* device_host = nullptr;  // the back-end that opened the audio device

  // Guarded by g_mutex.
  SkDriver driver = 0;
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t handles = 0;
  int32_t master = 127;
  uint64_t t0 = 0;      // clock-run mixer: the time of installation ...
  // A running total since t0. Counting from a fixed start, not from the last call, keeps fractions
  // of a frame from being lost between calls.
  uint64_t frames = 0;  // ... and the output frames made since
  // Also selects who drives the mixer: while it is not 0, catch_up_locked does nothing and the
  // audio callback makes the frames.
  uint32_t device = 0;  // the back-end's audio device, 0 none
  // Grows with each stream half loaded, over all samples, so the later of two halves has the
  // larger number.
  uint64_t load_order = 0;
  bool capture = false;
  std::vector<int16_t> captured;
};

// Never destroyed: an audio device left open at exit keeps calling back
// until the process ends, and must not meet destroyed state.
Kit& g = *new Kit();
SkSampleRecord g_samples[kSkMaxSampleHandles];
std::mutex& g_mutex = *new std::mutex();
// Room for two interleaved channels. The sum is kept in 32 bits so that voices can add up past the
// 16-bit range before mixer_clip brings them back into g_out.
int32_t g_accum[kChunkFrames * 2];  // guarded by g_mutex
int16_t g_out[kChunkFrames * 2];

// Entries not named here become 0, which gives mono output and leaves the latency to the back-end.
void default_prefs() {
  std::fill(std::begin(g.prefs), std::end(g.prefs), 0);
  g.prefs[kSkPrefOutputRate] = 22050;
  g.prefs[kSkPrefSampleHandles] = 16;
}

void set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g.last_error, sizeof g.last_error, format, args);
  va_end(args);
}

// --- the mixer's clock ----------------------------------------------------------

// Mixes `frames` (at most kChunkFrames) output frames of every playing voice
// into g_out.
void render_locked(uint32_t frames) {
  // Any channel count but 2 is mixed as mono, the same rule audio_callback uses to size a frame;
  // the two must agree or the copy would be cut wrongly.
  const int32_t ch = g.channels == 2 ? 2 : 1;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(ch);
  std::fill(g_accum, g_accum + count, 0);
  for (SkSampleRecord& r : g_samples)
    if (r.allocated && r.voice.playing) mixer_run(&r.voice, g_accum, frames, ch);
  mixer_clip(g_accum, g_out, count);
  // A chunk that would pass the limit is left out whole, so the capture stops growing but playing
  // goes on.
  if (g.capture && g.captured.size() + count <= kCaptureMax) g.captured.insert(g.captured.end(), g_out, g_out + count);
}

// Brings the clock-run mixer up to the current time: exactly the output
// frames that the clock has reached since installation.
void catch_up_locked() {
  // With a device open the callback advances the voices. Moving them here as well would play them
  // too fast.
  if (!g.driver || g.device) return;
  uint64_t now = host_time_ns();
  if (now <= g.t0) return;
  // At 22050 Hz, 10 ms after installation gives 10,000,000 * 22050 / 1,000,000,000 = 220 frames,
  // the half frame waiting for a later call. The product needs 128 bits: at this rate 64 bits
  // would overflow after about 9.7 days.
  uint64_t target =
      static_cast<uint64_t>(static_cast<unsigned __int128>(now - g.t0) * static_cast<uint32_t>(g.rate) / kSecond);
  if (target <= g.frames) return;
  uint64_t n = target - g.frames;
  g.frames = target;
  // A capture needs the samples themselves, so the frames are really mixed, in chunks that fit the
  // buffers.
  if (g.capture) {
    while (n > 0) {
      uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(n, kChunkFrames));
      render_locked(c);
      n -= c;
    }
    return;
  }
  // Nobody listens: the voices only move on.
  for (SkSampleRecord& r : g_samples) {
    uint64_t left = n;
    while (r.allocated && r.voice.playing && left > 0) {
      // Without an output buffer the chunk size does not matter; the cap only makes the count fit
      // the mixer's 32-bit argument, and the loop ends early once the voice stops.
      uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(left, 0xFFFFFFFFu));
      mixer_run(&r.voice, nullptr, c, g.channels);
      left -= c;
    }
  }
}

// --- the audio device --------------------------------------------------------------

// Runs on the back-end's audio thread.
void audio_callback(uint8_t* stream, size_t bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The device can call between its opening and the moment install_driver records it, or after
  // uninstall has cleared it. Both get silence.
  if (!g.driver || !g.device) {
    std::memset(stream, 0, bytes);
    return;
  }
  const size_t frame_bytes = sizeof(int16_t) * static_cast<size_t>(g.channels == 2 ? 2 : 1);
  size_t frames = bytes / frame_bytes;
  uint8_t* out = stream;
  while (frames > 0) {
    uint32_t c = static_cast<uint32_t>(std::min<size_t>(frames, kChunkFrames));
    render_locked(c);
    // The copy is made under the lock because g_out is shared with the clock-run path.
    std::memcpy(out, g_out, c * frame_bytes);
    out += c * frame_bytes;
    frames -= c;
  }
  // Silences a tail shorter than one frame. With stereo frames of 4 bytes, a request of 4098 bytes
  // gets 1024 frames and 2 zero bytes.
  std::memset(out, 0, bytes - static_cast<size_t>(out - stream));
}

// Must not be called with g_mutex held: closing waits for the callback.
void close_device(uint32_t dev) {
  // The device goes back to the back-end that opened it, whichever one is current now. The pointer
  // is cleared first, so a second close finds nothing to do.
  const HostBackendTable* host = g.device_host;
  g.device_host = nullptr;
  if (dev && host && host->audio_close) host->audio_close(dev);
}

// --- sample records ------------------------------------------------------------------

SkSampleRecord* record_of(SkSample s) {
  uintptr_t base = reinterpret_cast<uintptr_t>(&g_samples[0]);
  uintptr_t p = reinterpret_cast<uintptr_t>(s);
  if (p < base) return nullptr;
  uintptr_t off = p - base;
  if (off % sizeof(SkSampleRecord) != 0 || off / sizeof(SkSampleRecord) >= kSkMaxSampleHandles) return nullptr;
  SkSampleRecord* r = &g_samples[off / sizeof(SkSampleRecord)];
  return r->allocated ? r : nullptr;
}

// Must run after any change to the record's volume or pan or to the master volume, since the voice
// holds only the finished gains.
void apply_gains(SkSampleRecord* r) {
  // Mono output has no balance: both gains carry the plain level.
  int32_t pan = g.channels == 2 ? r->pan : 64;
  mixer_gains(r->volume, pan, g.master, &r->voice.gain_left, &r->voice.gain_right);
}

// The fallback to 1 keeps a zero output rate, as kit_reset leaves it, from reaching mixer_step.
void apply_rate(SkSampleRecord* r) { r->voice.step = mixer_step(r->rate, g.rate > 0 ? g.rate : 1); }

// Stops playing and drops queued stream halves, but keeps format, rate, gains and the data
// pointer, so the sample can be started again with the same settings.
void end_voice(SkSampleRecord* r) {
  MixVoice& v = r->voice;
  v.playing = false;
  v.buffered = false;
  v.half[0] = MixHalf();
  v.half[1] = MixHalf();
  v.end_mark = false;
  v.pos = 0;
  r->next_fill = 0;
}

// Sets the defaults without touching the allocated flag, so it serves both a new handle and
// SK_init_sample on one in use. The rate and gains are applied last because they are derived from
// the fields set above.
void init_record(SkSampleRecord* r) {
  end_voice(r);
  r->format = kSkFormat8Mono;
  r->flags = 0;
  r->data = nullptr;
  r->bytes = 0;
  r->rate = 11025;
  r->volume = 127;
  r->pan = 64;
  r->loop_count = 1;
  std::fill(std::begin(r->user), std::end(r->user), 0);
  r->voice.format = r->format;
  r->voice.is_signed = false;
  r->voice.data = nullptr;
  r->voice.bytes = 0;
  r->voice.loops_left = 1;
  apply_rate(r);
  apply_gains(r);
}

// Half-open ranges: data at 100 to 200 does not overlap a range from 200 to 300, as 200 < 200
// fails. A range that would wrap past the top of the address space is cut at the top.
bool overlaps(const void* data, size_t bytes, uintptr_t lo, uintptr_t hi) {
  if (!data || bytes == 0) return false;
  uintptr_t a = reinterpret_cast<uintptr_t>(data);
  uintptr_t b = a + bytes < a ? UINTPTR_MAX : a + bytes;
  return a < hi && lo < b;
}

// Ends every sample that reads [address, address + bytes) and forgets data
// that lies there.
void release_memory_locked(const void* address, size_t bytes) {
  if (!address || bytes == 0) return;
  uintptr_t lo = reinterpret_cast<uintptr_t>(address);
  uintptr_t hi = lo + bytes < lo ? UINTPTR_MAX : lo + bytes;
  for (SkSampleRecord& r : g_samples) {
    if (!r.allocated) continue;
    MixVoice& v = r.voice;
    bool reads = overlaps(r.data, r.bytes, lo, hi);
    // A streaming voice reads its halves, not v.data, so v.data counts only when the voice is not
    // buffered. Halves count only while full.
    if (!v.buffered) reads = reads || overlaps(v.data, v.bytes, lo, hi);
    for (const MixHalf& h : v.half) reads = reads || (h.full && overlaps(h.data, h.bytes, lo, hi));
    if (!reads) continue;
    // The voice is ended before the pointers are cleared, so the mixer is never left with a
    // playing voice and no data. If only a stream half lay in the range, the sample's own data is
    // kept.
    end_voice(&r);
    if (overlaps(r.data, r.bytes, lo, hi)) {
      r.data = nullptr;
      r.bytes = 0;
    }
    v.data = r.data;
    v.bytes = r.bytes;
  }
}

// --- drivers ------------------------------------------------------------------------------

const char* base_name(const char* name) {
  const char* b = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') b = p + 1;
  return b;
}

const DriverFile* find_driver(const char* file_name) {
  if (!file_name) return nullptr;
  const char* b = base_name(file_name);
  if (std::strlen(b) > kDriverNameMax) return nullptr;
  for (const DriverFile& f : kDriverFiles)
    if (::strcasecmp(f.name, b) == 0) return &f;
  return nullptr;
}

// After kit_enter; g_mutex not held.
SkDriver install_driver(const char* file_name) {
  if (g.startups <= 0) {
    set_error("The sound kit has not been started");
    return 0;
  }
  const DriverFile* file = find_driver(file_name);
  if (!file) {
    set_error("Digital driver file \"%.64s\" not found", file_name ? base_name(file_name) : "");
    return 0;
  }
  const int32_t rate = std::clamp(g.prefs[kSkPrefOutputRate], 4000, 96000);
  const int32_t channels = g.prefs[kSkPrefStereo] ? 2 : 1;
  const SkDriver id = g.next_id;
  // Wraps from INT32_MAX to 1, because 0 means no driver.
  g.next_id = g.next_id == INT32_MAX ? 1 : g.next_id + 1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g.driver) {
      set_error("A digital driver is already installed");
      return 0;
    }
    g.driver = id;
    g.rate = rate;
    g.channels = channels;
    g.handles = std::clamp(g.prefs[kSkPrefSampleHandles], 1, kSkMaxSampleHandles);
    g.master = 127;
    // The frame clock starts here, before any device is asked for, so a failed or refused open
    // leaves a working clock-run driver.
    g.t0 = host_time_ns();
    g.frames = 0;
    g.device = 0;
  }
  // The host driver plays through the back-end's audio device where it has
  // one; without, the clock-run mixer keeps time silently.
  const HostBackendTable* host = host_core_backend();
  if (file->kind == DRIVER_HOST && g.policy == HOST_SOUND_DEVICE_AUTO && host->audio_open) {
    uint32_t dev = host->audio_open(rate, channels, g.prefs[kSkPrefLatency], audio_callback);
    if (dev) {
      g.device_host = host;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Must come before g.device is set, since afterwards catch_up_locked returns at once and
        // the time spent opening the device would be lost to samples already playing.
        catch_up_locked();
        g.device = dev;
      }
      // Started last, once g.device is set, so that the first buffers asked for are mixed and not
      // silence.
      host->audio_start(dev);
    }
  }
  return id;
}

// --- timers ---------------------------------------------------------------------------------

void timer_trampoline(intptr_t slot) {
  if (slot < 0 || slot >= kSkTimerSlots) return;
  const KitTimer& t = g.timers[slot];
  if (t.used && t.callback) t.callback(t.user);
}

KitTimer* timer_of(SkTimer t) {
  if (t < 0 || t >= kSkTimerSlots || !g.timers[t].used) return nullptr;
  return &g.timers[t];
}

// Returns 0 when no timer runs. Timers with a rate but not started do not count.
uint32_t fastest_running() {
  uint32_t hz = 0;
  for (const KitTimer& t : g.timers)
    if (t.used && t.running) hz = std::max(hz, t.hz);
  return hz;
}

// Starts every running timer's period again from now, in phase with the
// timer chip's count.
void rephase_timers() {
  for (const KitTimer& t : g.timers)
    if (t.used && t.running) host_timer_start(t.host);
}

// The program wrote a new count to channel 0 (the video clock does, to phase
// its reads): the ticks follow the chip, as they did when the kit's interrupt
// was the chip's.
void chip_reloaded(uint32_t) { rephase_timers(); }

// The base interrupt runs at the fastest running timer's rate. When that
// changes the timer chip is told, and the timers take its phase.
void base_update() {
  // Set before the early return below, so the hook is in place even when the rate has not changed.
  host_timer_chip_reload_hook(chip_reloaded);
  uint32_t hz = fastest_running();
  if (hz == g.base_hz) return;
  g.base_hz = hz;
  if (hz == 0) {
    // No timer runs, so the kit withdraws its claim on the timer chip.
    host_timer_chip_base(0, 0);
    return;
  }
  // For a fastest timer of 120 Hz the count is 1193181 / 120 = 9943. The floor of 1 matters at
  // 1193182 Hz, where the division gives 0.
  host_timer_chip_base(std::max<uint32_t>(1, kPitClock / hz), hz);
  rephase_timers();
}

// --- lifetime -----------------------------------------------------------------------------------

void uninstall(SkDriver driver) {
  uint32_t dev = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!driver || driver != g.driver) return;
    catch_up_locked();
    for (SkSampleRecord& r : g_samples) {
      if (!r.allocated) continue;
      end_voice(&r);
      r.allocated = false;
    }
    g.driver = 0;
    dev = g.device;
    g.device = 0;
  }
  close_device(dev);
}

// Back to the power-on state (host_reset). The layer's timers are already
// gone; locked blocks stay with their owners.
void kit_reset() {
  uint32_t dev = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (SkSampleRecord& r : g_samples) {
      end_voice(&r);
      r.allocated = false;
    }
    g.driver = 0;
    g.rate = g.channels = g.handles = 0;
    g.master = 127;
    dev = g.device;
    g.device = 0;
    g.capture = false;
    g.captured.clear();
  }
  close_device(dev);
  for (KitTimer& t : g.timers) t = KitTimer();
  g.base_hz = 0;
  g.startups = 0;
  default_prefs();
  g.last_error[0] = 0;
  g.policy = HOST_SOUND_DEVICE_AUTO;
}

// The kit has no events of its own to deliver. It is registered as an event source so that
// host_reset reaches kit_reset.
uint64_t kit_next_due() { return HOST_NEVER; }
void kit_deliver() {}

const HostEventSource kKitSource = {"sound kit", kit_next_due, kit_deliver, kit_reset};

// The entry of every kit call: an interrupt point (timer callbacks due now
// run before the call does its work).
void kit_enter() {
  host_interrupt_point();
  // Done once, on the first call. The flag is set before the registration so that a nested call
  // does not register twice.
  if (!g.source_added) {
    g.source_added = true;
    default_prefs();
    host_event_source_add(&kKitSource);
  }
}

// --- DIG.INI --------------------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const char* p, size_t n) {
  size_t a = 0;
  while (a < n && is_blank(p[a])) ++a;
  while (n > a && is_blank(p[n - 1])) --n;
  return std::string(p + a, n - a);
}

// Runs `f` on the record of `sample` under the kit's lock, after the mixer
// has caught up to now; does nothing for a handle that names no record.
template <typename F>
void with_sample(SkSample sample, F&& f) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  if (SkSampleRecord* r = record_of(sample)) f(r);
}

}  // namespace

// --- start, preferences, drivers ----------------------------------------------------------------------

void SK_startup() {
  kit_enter();
  if (g.startups == INT32_MAX) return;
  // Only the first start resets the preferences, which also drops any set before it. A nested
  // start keeps them and only raises the count.
  if (g.startups++ == 0) default_prefs();
}

void SK_shutdown() {
  kit_enter();
  if (g.startups <= 0) return;
  // Calls nest: after two starts, the first shutdown only lowers the count, and the second tears
  // everything down.
  if (--g.startups > 0) return;
  SkDriver d;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the id is read under the lock, since uninstall takes the lock itself.
    d = g.driver;
  }
  uninstall(d);
  for (KitTimer& t : g.timers) {
    if (t.used) host_timer_release(t.host);
    t = KitTimer();
  }
  // With the timers gone the fastest rate is 0, so this gives up the base interrupt.
  base_update();
}

// Values are stored unchecked and read when a driver is installed, where rate and handle count are
// clamped. A change later does not affect the installed driver. A number out of range returns -1
// and stores nothing.
int32_t SK_set_preference(int32_t number, int32_t value) {
  kit_enter();
  if (number < 0 || number >= kSkPreferences) return -1;
  int32_t old = g.prefs[number];
  g.prefs[number] = value;
  return old;
}

int32_t SK_install_DIG_INI(SkDriver* driver) {
  kit_enter();
  if (driver) *driver = 0;
  if (g.startups <= 0) {
    set_error("The sound kit has not been started");
    return kSkDriverFailed;
  }
  FILE* f = host_fopen("DIG.INI", "r");
  if (!f) {
    set_error("DIG.INI not found");
    return kSkNoDigIni;
  }
  // Reading stops once the text is over the 4096-byte limit, at 5120 bytes at most. The excess is
  // kept on purpose, so that the parser sees the file is too large and reports it.
  std::string text;
  char chunk[1024];
  size_t n;
  while (text.size() <= kDigIniMaxBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed) {
    set_error("DIG.INI cannot be read");
    return kSkDriverFailed;
  }
  std::string name;
  std::string error;
  if (!sk_dig_ini_parse(text.data(), text.size(), &name, &error)) {
    set_error("%s", error.c_str());
    return kSkDriverFailed;
  }
  // The parser checks only the form of the name; whether it is a known driver is decided here, and
  // install_driver leaves the error text.
  SkDriver d = install_driver(name.c_str());
  if (!d) return kSkDriverFailed;
  if (driver) *driver = d;
  return kSkInstalled;
}

SkDriver SK_install_DIG_driver_file(const char* file_name, const void* io_parameters) {
  (void)io_parameters;
  kit_enter();
  return install_driver(file_name);
}

void SK_uninstall_DIG_driver(SkDriver driver) {
  kit_enter();
  uninstall(driver);
}

const char* SK_last_error() {
  kit_enter();
  return g.last_error;
}

void SK_set_digital_master_volume(SkDriver driver, int32_t volume) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!driver || driver != g.driver) return;
  catch_up_locked();
  // The gains in each voice include the master volume, so those of every allocated sample are
  // worked out again.
  g.master = std::clamp(volume, 0, 127);
  for (SkSampleRecord& r : g_samples)
    if (r.allocated) apply_gains(&r);
}

// --- samples ----------------------------------------------------------------------------------------------

SkSample SK_allocate_sample_handle(SkDriver driver) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!driver || driver != g.driver) return nullptr;
  catch_up_locked();
  int32_t in_use = 0;
  for (const SkSampleRecord& r : g_samples) in_use += r.allocated;
  // The limit is the preference read at installation, which may be below the size of the table.
  // Running out gives null and sets no error text.
  if (in_use >= g.handles) return nullptr;
  for (SkSampleRecord& r : g_samples) {
    if (r.allocated) continue;
    r.allocated = true;
    init_record(&r);
    return &r;
  }
  return nullptr;
}

void SK_release_sample_handle(SkSample sample) {
  with_sample(sample, [&](SkSampleRecord* r) {
    end_voice(r);
    r->allocated = false;
  });
}

void SK_init_sample(SkSample sample) {
  with_sample(sample, init_record);
}

void SK_set_sample_type(SkSample sample, int32_t format, uint32_t flags) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  SkSampleRecord* r = record_of(sample);
  // A bad format leaves the old one in place. A valid one also reaches a sample that is playing.
  if (!r || format < kSkFormat8Mono || format > kSkFormat16Stereo) return;
  r->format = format;
  r->flags = flags;
  r->voice.format = format;
  r->voice.is_signed = (flags & kSkFlagSigned) != 0;
}

void SK_set_sample_address(SkSample sample, const void* data, uint32_t bytes) {
  with_sample(sample, [&](SkSampleRecord* r) {
    r->data = static_cast<const uint8_t*>(data);
    r->bytes = data ? std::min(bytes, kMixMaxBytes) : 0;
    MixVoice& v = r->voice;
    // A streaming voice keeps its halves, and the new data waits for the next SK_start_sample.
    // Otherwise the voice goes to the start of the new data at once, even while playing.
    if (!v.buffered) {
      v.data = r->data;
      v.bytes = r->bytes;
      v.pos = 0;
    }
  });
}

void SK_set_sample_playback_rate(SkSample sample, int32_t rate) {
  with_sample(sample, [&](SkSampleRecord* r) {
    r->rate = std::clamp(rate, 1, kMaxRate);
    apply_rate(r);
  });
}

void SK_set_sample_volume(SkSample sample, int32_t volume) {
  with_sample(sample, [&](SkSampleRecord* r) {
    r->volume = std::clamp(volume, 0, 127);
    apply_gains(r);
  });
}

void SK_set_sample_pan(SkSample sample, int32_t pan) {
  with_sample(sample, [&](SkSampleRecord* r) {
    r->pan = std::clamp(pan, 0, 127);
    apply_gains(r);
  });
}

void SK_set_sample_loop_count(SkSample sample, int32_t count) {
  with_sample(sample, [&](SkSampleRecord* r) {
    // A negative count becomes 1; zero is passed to the mixer as given. A sample already playing
    // gets the full new count, not what was left of the old one.
    r->loop_count = count < 0 ? 1 : count;
    if (r->voice.playing && !r->voice.buffered) r->voice.loops_left = r->loop_count;
  });
}

void SK_set_sample_user_data(SkSample sample, uint32_t slot, intptr_t value) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  // No catching up is needed here, as user data has no part in mixing.
  SkSampleRecord* r = record_of(sample);
  if (r && slot < kSkUserDataSlots) r->user[slot] = value;
}

intptr_t SK_sample_user_data(SkSample sample, uint32_t slot) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  SkSampleRecord* r = record_of(sample);
  return r && slot < kSkUserDataSlots ? r->user[slot] : 0;
}

void SK_start_sample(SkSample sample) {
  with_sample(sample, [&](SkSampleRecord* r) {
    // Starting again always begins at the first byte, and ends a stream the sample was playing.
    end_voice(r);
    MixVoice& v = r->voice;
    v.data = r->data;
    v.bytes = r->bytes;
    v.loops_left = r->loop_count;
    // Data shorter than one frame cannot be played, so such a sample is left done.
    v.playing = r->data && r->bytes >= mixer_frame_bytes(r->format);
  });
}

void SK_end_sample(SkSample sample) {
  with_sample(sample, end_voice);
}

int32_t SK_sample_status(SkSample sample) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Without this, a clock-run sample that has ended since the last call would still be reported as
  // playing.
  catch_up_locked();
  SkSampleRecord* r = record_of(sample);
  if (!r) return kSkSampleFree;
  return r->voice.playing ? kSkSamplePlaying : kSkSampleDone;
}

int32_t SK_sample_buffer_ready(SkSample sample) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  SkSampleRecord* r = record_of(sample);
  if (!r) return -1;
  const MixVoice& v = r->voice;
  if (v.end_mark) return -1;
  // After a stop the answer is 0. Loading half 0 makes it 1, loading half 1 makes it 0 again, and
  // then -1 as long as half 0 is still full.
  int32_t h = r->next_fill;
  return v.buffered && v.half[h].full ? -1 : h;
}

void SK_load_sample_buffer(SkSample sample, int32_t half, const void* data, uint32_t bytes) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  SkSampleRecord* r = record_of(sample);
  if (!r || (half != 0 && half != 1)) return;
  MixVoice& v = r->voice;
  if (bytes == 0) {
    // The end of the stream: what is queued plays out, then the sample is done.
    if (v.playing && v.buffered) v.end_mark = true;
    return;
  }
  if (!data || v.end_mark) return;
  // A half still waiting or playing is never overwritten; the load is dropped, so a caller should
  // ask SK_sample_buffer_ready first.
  if (v.buffered && v.playing && v.half[half].full) return;
  if (!v.buffered || !v.playing) {
    // A new run: whatever the sample played before is over.
    v.half[0] = MixHalf();
    v.half[1] = MixHalf();
    v.buffered = true;
    v.pos = 0;
  }
  v.half[half].data = static_cast<const uint8_t*>(data);
  // Only the pointer is kept, so the data must stay in place until the mixer is done with the
  // half.
  v.half[half].bytes = std::min(bytes, kMixMaxBytes);
  v.half[half].full = true;
  v.half[half].order = ++g.load_order;
  r->next_fill = half ^ 1;
  // The first load starts the stream by itself; SK_start_sample is not used for streams and would
  // discard the halves.
  v.playing = true;
}

uint32_t SK_minimum_sample_buffer_size(SkDriver driver, int32_t rate, int32_t format) {
  kit_enter();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!driver || driver != g.driver) return 0;
  }
  // An eighth of a second of data, rounded up to a multiple of 4. At 11025 bytes a second, (11025
  // + 7) / 8 is 1379, which becomes 1380. 64 bits keep the highest rate from overflowing.
  uint64_t bytes_per_second = static_cast<uint64_t>(std::clamp(rate, 1, kMaxRate)) * mixer_frame_bytes(format);
  uint64_t eighth = (bytes_per_second + 7) / 8;
  return static_cast<uint32_t>((eighth + 3) / 4 * 4);
}

// --- timers ----------------------------------------------------------------------------------------------------

SkTimer SK_register_timer(SkTimerCallback callback) {
  kit_enter();
  if (g.startups <= 0) {
    set_error("The sound kit has not been started");
    return -1;
  }
  for (int32_t i = 0; i < kSkTimerSlots; ++i) {
    if (g.timers[i].used) continue;
    // A new timer has no rate and does not run: the program sets a frequency and starts it. If the
    // layer has none to give, the slot stays free.
    int host = host_timer_register(timer_trampoline, i);
    if (host < 0) {
      set_error("No timer is free");
      return -1;
    }
    KitTimer& t = g.timers[i];
    t = KitTimer();
    t.used = true;
    t.host = host;
    t.callback = callback;
    return i;
  }
  set_error("All %d timers are in use", kSkTimerSlots);
  return -1;
}

void SK_set_timer_user(SkTimer timer, intptr_t user) {
  kit_enter();
  if (KitTimer* t = timer_of(timer)) t->user = user;
}

void SK_set_timer_frequency(SkTimer timer, uint32_t hz) {
  kit_enter();
  KitTimer* t = timer_of(timer);
  if (!t || hz < 1 || hz > kMaxTimerHz) return;
  // The rate is noted only if the layer took it, so the base interrupt never follows a rate that
  // is not in use.
  if (host_timer_set_rate(t->host, hz)) t->hz = hz;
  base_update();
}

void SK_start_timer(SkTimer timer) {
  kit_enter();
  KitTimer* t = timer_of(timer);
  if (t && host_timer_start(t->host)) t->running = true;
  base_update();
}

void SK_stop_timer(SkTimer timer) {
  kit_enter();
  KitTimer* t = timer_of(timer);
  if (!t) return;
  host_timer_stop(t->host);
  t->running = false;
  base_update();
}

void SK_release_timer_handle(SkTimer timer) {
  kit_enter();
  KitTimer* t = timer_of(timer);
  if (!t) return;
  host_timer_release(t->host);
  *t = KitTimer();
  // If this was the fastest timer, the base interrupt falls to the next fastest and the remaining
  // timers are put in phase again.
  base_update();
}

uint32_t SK_interrupt_divisor() {
  kit_enter();
  return host_timer_chip_divisor();
}

// --- locked memory ------------------------------------------------------------------------------------------------

int32_t SK_lock_range(const void* address, size_t bytes) {
  kit_enter();
  host_dpmi_lock(address, bytes);
  return 1;
}

int32_t SK_unlock_range(const void* address, size_t bytes) {
  kit_enter();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    catch_up_locked();
    // Samples reading the range are ended before it is unlocked, because the program may free or
    // reuse it afterwards.
    release_memory_locked(address, bytes);
  }
  host_dpmi_unlock(address, bytes);
  return 1;
}

void* SK_alloc_locked(size_t bytes) {
  kit_enter();
  // A request for nothing still gets a block of its own, which SK_free_locked can find again.
  if (bytes == 0) bytes = 1;
  void* p = std::calloc(1, bytes);
  if (!p) return nullptr;
  host_dpmi_lock(p, bytes);
  g.locked_blocks[p] = bytes;
  return p;
}

void SK_free_locked(void* block) {
  kit_enter();
  auto it = g.locked_blocks.find(block);
  // Null, a block from elsewhere or one already freed is not in the table and is ignored.
  if (it == g.locked_blocks.end()) return;
  size_t bytes = it->second;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    catch_up_locked();
    // Must come before the free, or the audio thread could read memory that is gone.
    release_memory_locked(block, bytes);
  }
  host_dpmi_unlock(block, bytes);
  g.locked_blocks.erase(it);
  std::free(block);
}

// --- helpers of the layer ------------------------------------------------------------------------------------------

bool sk_dig_ini_parse(const char* text, size_t size, std::string* driver, std::string* error) {
  auto fail = [error](int line, const std::string& why) {
    if (error) *error = line > 0 ? "DIG.INI line " + std::to_string(line) + ": " + why : "DIG.INI " + why;
    return false;
  };
  if (!text && size) return fail(0, "has no text");
  if (size > kDigIniMaxBytes) return fail(0, "is larger than 4096 bytes");
  std::string found;
  bool have = false;
  size_t pos = 0;
  int line = 0;
  while (pos < size) {
    ++line;
    const void* nl = std::memchr(text + pos, '\n', size - pos);
    size_t eol = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    const char* p = text + pos;
    size_t n = eol - pos;
    // The position moves on before the checks. A last line without a newline ends at size.
    pos = nl ? eol + 1 : size;
    if (n > kDigIniMaxLine) return fail(line, "is longer than 255 characters");
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      // Bytes of 0x80 and above pass. A zero byte is refused, so the name cannot be cut short when
      // used as a C string.
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) return fail(line, "holds a control character");
    }
    std::string l = trimmed(p, n);
    if (l.empty() || l[0] == ';' || l[0] == '#') continue;
    size_t eq = l.find('=');
    if (eq == std::string::npos) return fail(line, "is not NAME=VALUE");
    std::string name = trimmed(l.data(), eq);
    std::string value = trimmed(l.data() + eq + 1, l.size() - eq - 1);
    if (::strcasecmp(name.c_str(), "DRIVER") != 0) return fail(line, "has an unknown name \"" + name.substr(0, 32) + "\"");
    if (have) return fail(line, "names a second DRIVER");
    if (value.empty()) return fail(line, "names no driver file");
    if (value.size() > kDriverNameMax) return fail(line, "names a driver file longer than 63 characters");
    found = value;
    have = true;
  }
  if (!have) return fail(0, "names no DRIVER");
  if (driver) *driver = found;
  return true;
}

bool sk_driver_file_known(const char* file_name) { return find_driver(file_name) != nullptr; }

HostSoundFormat host_sound_format() {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  HostSoundFormat f;
  if (!g.driver) return f;
  f.rate = g.rate;
  f.channels = g.channels;
  f.device = g.device != 0;
  return f;
}

void host_sound_capture(bool on) {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Time already due is run under the old setting, so a new capture begins exactly now. Switching
  // off discards what was kept; take it first.
  catch_up_locked();
  g.capture = on;
  g.captured.clear();
}

std::vector<int16_t> host_sound_take() {
  kit_enter();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  std::vector<int16_t> out;
  // The swap empties the store without copying and leaves the capture on, so repeated calls give
  // consecutive pieces.
  out.swap(g.captured);
  return out;
}

void host_sound_device_policy(HostSoundDevice policy) {
  kit_enter();
  // Read when a driver is installed; one already installed keeps its device or its clock.
  g.policy = policy;
}

// For memory the program gives up outside the kit's own calls. Unlike those calls it does not go
// through kit_enter.
void host_sound_memory_released(const void* address, size_t bytes) {
  host_core_ensure();
  std::lock_guard<std::mutex> lock(g_mutex);
  catch_up_locked();
  release_memory_locked(address, bytes);
}
