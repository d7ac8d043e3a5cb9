// The host's core: lifetime, the clock, interrupt points and the delivery of
// interrupt-time events, the timer service, the interrupt flag, I/O ports and
// the BIOS clock.
//
// Everything runs on the main thread. Interrupt-time code is called only from
// deliver_due() and advance_to(), with the interrupt flag clear and the
// in-handler mark set, so it never nests and never runs while the program has
// interrupts off; a handler that calls back into the layer meets interrupt
// points that deliver nothing.

#include <time.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint64_t kMillisecond = 1000000ull;
constexpr uint64_t kDefaultFrameCost = 16666667ull;  // 1/60 s
constexpr uint32_t kPitHz = 1193182;                 // the timer chip's input clock
constexpr int64_t kDay = 86400;

struct Timer {
  bool used = false;
  bool running = false;
  HostTimerCallback callback = nullptr;
  intptr_t user = 0;
  // Period = num / den nanoseconds; call k (from 1) falls due at anchor + k x period.
  uint64_t num = 0;
  uint64_t den = 1;
  uint64_t anchor = 0;
  uint64_t calls = 0;  // calls made since the anchor
};

struct Port {
  uint16_t port;
  HostPortIn in;
  HostPortOut out;
};

// DOS's own critical-error handler: nobody to ask, so the operation fails.
uint8_t dos_critical_error(uint16_t, uint16_t) { return 3; }

struct Core {
  bool open = false;
  const HostBackendTable* backend = nullptr;  // the back-end in force while open
  bool real_time = false;                     // the machine's clocks, not virtual time
  bool if_flag = true;
  bool in_handler = false;
  bool last_was_poll = false;
  uint64_t mono_base = 0;
  uint64_t vnow = 0;
  uint64_t frame_cost = kDefaultFrameCost;
  int64_t epoch = 0;
  uint32_t injected = 0;
  uint64_t presents = 0;
  uint32_t present_crc = 0;
  HostCriticalErrorHandler critical_error = nullptr;  // null: DOS's own
  Timer timers[HOST_TIMER_SLOTS];
  std::vector<const HostEventSource*> sources;
  std::vector<Port> ports;
};

Core g;

uint64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kSecond + static_cast<uint64_t>(ts.tv_nsec);
}

// --- timers as an event source ---------------------------------------------

uint64_t timer_due(const Timer& t) {
  unsigned __int128 off = static_cast<unsigned __int128>(t.calls + 1) * t.num / t.den;
  return t.anchor + static_cast<uint64_t>(off);
}

int timer_earliest(uint64_t* due) {
  int best = -1;
  uint64_t bd = HOST_NEVER;
  for (int i = 0; i < HOST_TIMER_SLOTS; ++i) {
    const Timer& t = g.timers[i];
    if (!t.used || !t.running) continue;
    uint64_t d = timer_due(t);
    if (d < bd) {
      bd = d;
      best = i;
    }
  }
  *due = bd;
  return best;
}

uint64_t timers_next_due() {
  uint64_t d;
  timer_earliest(&d);
  return d;
}

void timers_deliver() {
  uint64_t due;
  int i = timer_earliest(&due);
  if (i < 0) return;
  Timer& t = g.timers[i];
  uint64_t now = host_time_ns();
  if (now > due && now - due > kSecond) {
    // More than a second behind (a stall with interrupts off, a debugger):
    // drop the older calls and re-anchor so that one second's worth remains.
    t.anchor = now - kSecond;
    t.calls = 0;
    return;
  }
  ++t.calls;
  if (t.callback) t.callback(t.user);
}

void timers_reset() {
  for (Timer& t : g.timers) t = Timer();
}

const HostEventSource kTimerSource = {"timers", timers_next_due, timers_deliver, timers_reset};

// --- delivery ----------------------------------------------------------------

const HostEventSource* earliest(uint64_t* due) {
  const HostEventSource* best = nullptr;
  uint64_t bd = HOST_NEVER;
  for (const HostEventSource* s : g.sources) {
    uint64_t d = s->next_due();
    if (d < bd) {
      bd = d;
      best = s;
    }
  }
  *due = bd;
  return best;
}

bool can_deliver() { return g.if_flag && !g.in_handler; }

void run_source(const HostEventSource* s) {
  g.in_handler = true;
  g.if_flag = false;
  s->deliver();
  // The return from the interrupt restores the flags, whatever the handler did.
  g.if_flag = true;
  g.in_handler = false;
}

void deliver_due(uint64_t now) {
  if (!can_deliver()) return;
  for (;;) {
    uint64_t due;
    const HostEventSource* s = earliest(&due);
    if (!s || due > now) break;
    run_source(s);
  }
}

bool deliverable_now(uint64_t now) {
  if (!can_deliver()) return false;
  uint64_t due;
  return earliest(&due) && due <= now;
}

// Headless: moves virtual time to `target`, delivering each event at its time.
void advance_to(uint64_t target) {
  while (can_deliver()) {
    uint64_t due;
    const HostEventSource* s = earliest(&due);
    if (!s || due > target) break;
    if (due > g.vnow) g.vnow = due;
    run_source(s);
  }
  if (target > g.vnow) g.vnow = target;
}

// --- lifetime ------------------------------------------------------------------

void add_source(const HostEventSource* s) {
  for (const HostEventSource* x : g.sources)
    if (x == s) return;
  g.sources.push_back(s);
}

void start() {
  g.open = true;
  g.if_flag = true;
  g.in_handler = false;
  g.last_was_poll = false;
  g.vnow = 0;
  g.frame_cost = kDefaultFrameCost;
  g.epoch = 0;
  g.injected = 0;
  add_source(&kTimerSource);
  add_source(host_mouse_source());
  host_input_devices_attach();  // keyboard controller, game port, timer chip, IPX
  for (const HostEventSource* s : g.sources)
    if (s->reset) s->reset();
  host_video_open();
  g.presents = 0;
  g.present_crc = 0;
  g.critical_error = nullptr;
  g.backend = host_backend_table();
  if (g.backend->open && !g.backend->open()) {
    std::fprintf(stderr, "thalwick: the %s back-end could not open; running headless\n", g.backend->name);
    g.backend = host_headless_table();
  }
  g.real_time = g.backend->kind != HOST_HEADLESS || host_realtime();
  g.mono_base = mono_ns();
  if (g.backend->kind == HOST_HEADLESS) {
    // A test or a recorded run that names a script depends on it: without
    // its input the run would mean nothing.
    if (const char* script = host_env("THALWICK_SCRIPT")) {
      std::string error;
      if (!host_script_load_file(script, &error)) {
        std::fprintf(stderr, "thalwick: THALWICK_SCRIPT=\"%s\": %s\n", script, error.c_str());
        std::exit(2);
      }
    }
  }
}

void stop() {
  if (g.backend->close) g.backend->close();
  host_video_dos_memory_reset();
  host_video_close();
  timers_reset();
  g.backend = nullptr;
  g.real_time = false;
  g.open = false;
}

// Presents through the back-end and keeps its count and picture CRC.
void present(uint64_t now, bool force) {
  uint32_t crc = 0;
  if (g.backend->present && g.backend->present(now, force, &crc)) {
    ++g.presents;
    g.present_crc = crc;
  }
}

void pump(uint64_t now) {
  if (g.backend->pump) g.backend->pump(now);
}

// A spinning poll on the real clock: sleeps until the next event of a source
// falls due, so a program waiting on the tick counter, a frame or a key
// takes no processor while it waits. With nothing due (no timer runs), or
// something due that cannot be delivered yet (interrupts off), it wakes
// after a millisecond to look again. Window input (SDL) and datagrams on
// open IPX sockets come unannounced: the back-end's wait and the IPX wait
// return as soon as they arrive. Under a window with sockets open, neither
// can wait for both, so the wait is cut to a millisecond.
void real_time_wait(uint64_t now, uint64_t due) {
  uint64_t ns = due != HOST_NEVER && due > now ? due - now : kMillisecond;
  const bool window = g.backend->wait != nullptr;
  if (host_ipx_wait(window && ns > kMillisecond ? kMillisecond : ns)) return;
  if (window) {
    g.backend->wait(ns);
  } else {
    host_sleep_ns(ns);
  }
}

Timer* timer_at(int h) {
  if (h < 0 || h >= HOST_TIMER_SLOTS || !g.timers[h].used) return nullptr;
  return &g.timers[h];
}

bool timer_period(int h, uint64_t num, uint64_t den) {
  Timer* t = timer_at(h);
  if (!t) return false;
  t->num = num;
  t->den = den;
  if (t->running) {
    t->anchor = host_time_ns();
    t->calls = 0;
  }
  return true;
}

}  // namespace

// --- internal ---------------------------------------------------------------------

void host_sleep_ns(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / kSecond);
  ts.tv_nsec = static_cast<long>(ns % kSecond);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void host_core_ensure() {
  if (!g.open) start();
}

const HostBackendTable* host_core_backend() { return g.backend ? g.backend : host_headless_table(); }
bool host_core_real_time() { return g.real_time; }
uint32_t host_core_injected() { return g.injected; }

// --- lifetime ---------------------------------------------------------------------

void host_open() { host_core_ensure(); }

void host_reset() {
  if (g.open) stop();
  host_backend_reset();
  start();
}

void host_shutdown() {
  if (g.open) stop();
}

// --- time and interrupt points ------------------------------------------------------

uint64_t host_time_ns() {
  host_core_ensure();
  if (!g.real_time) return g.vnow;
  return mono_ns() - g.mono_base;
}

void host_interrupt_point() {
  host_core_ensure();
  deliver_due(host_time_ns());
}

void host_poll() {
  host_core_ensure();
  // A handler that waits would wait forever on DOS too; time does not move for it.
  if (g.in_handler) return;
  bool spin = g.last_was_poll;
  g.last_was_poll = true;
  uint64_t now = host_time_ns();
  pump(now);
  if (spin && !deliverable_now(now)) {
    uint64_t due;
    earliest(&due);
    if (g.real_time) {
      real_time_wait(now, due);
    } else {
      advance_to(due != HOST_NEVER && due > now ? due : now + kMillisecond);
    }
  }
  deliver_due(host_time_ns());
  present(host_time_ns(), false);
}

void host_end_of_pass() {
  host_core_ensure();
  g.last_was_poll = false;
  pump(host_time_ns());
  if (g.real_time) {
    deliver_due(host_time_ns());
  } else {
    advance_to(g.vnow + g.frame_cost);
  }
  present(host_time_ns(), true);
}

void host_event_source_add(const HostEventSource* source) {
  host_core_ensure();
  if (source && source->next_due && source->deliver) add_source(source);
}

// --- timers -------------------------------------------------------------------------

int host_timer_register(HostTimerCallback callback, intptr_t user) {
  host_interrupt_point();
  for (int i = 0; i < HOST_TIMER_SLOTS; ++i) {
    Timer& t = g.timers[i];
    if (t.used) continue;
    t = Timer();
    t.used = true;
    t.callback = callback;
    t.user = user;
    return i;
  }
  return -1;
}

bool host_timer_set_rate(int timer, uint32_t hz) {
  host_interrupt_point();
  if (hz < 1 || hz > kPitHz) return false;
  return timer_period(timer, kSecond, hz);
}

bool host_timer_set_period_us(int timer, uint32_t microseconds) {
  host_interrupt_point();
  if (microseconds < 1) return false;
  return timer_period(timer, static_cast<uint64_t>(microseconds) * 1000u, 1);
}

bool host_timer_start(int timer) {
  host_interrupt_point();
  Timer* t = timer_at(timer);
  if (!t || t->num == 0) return false;
  t->running = true;
  t->anchor = host_time_ns();
  t->calls = 0;
  return true;
}

bool host_timer_stop(int timer) {
  host_interrupt_point();
  Timer* t = timer_at(timer);
  if (!t) return false;
  t->running = false;
  return true;
}

bool host_timer_release(int timer) {
  host_interrupt_point();
  Timer* t = timer_at(timer);
  if (!t) return false;
  *t = Timer();
  return true;
}

// --- headless control ------------------------------------------------------------------

void host_headless_advance(uint64_t ns) {
  host_core_ensure();
  if (g.real_time) return;
  uint64_t target = g.vnow + ns < g.vnow ? HOST_NEVER - 1 : g.vnow + ns;
  advance_to(target);
}

void host_headless_frame_cost(uint64_t ns) {
  host_core_ensure();
  g.frame_cost = ns;
}

void host_headless_epoch(int64_t seconds) {
  host_core_ensure();
  g.epoch = seconds;
}

void host_inject(uint32_t flags) {
  host_core_ensure();
  g.injected = flags;
}

// --- the interrupt flag ------------------------------------------------------------------

void host_cli() {
  host_interrupt_point();
  g.if_flag = false;
}

void host_sti() {
  host_core_ensure();
  g.if_flag = true;
  // What waited is delivered as soon as the flag is set again.
  deliver_due(host_time_ns());
}

uint32_t host_save_flags() {
  host_interrupt_point();
  return g.if_flag ? 0x0202u : 0x0002u;
}

void host_restore_flags(uint32_t flags) {
  host_core_ensure();
  g.if_flag = (flags & 0x200u) != 0;
  deliver_due(host_time_ns());
}

bool host_interrupts_enabled() {
  host_core_ensure();
  return g.if_flag;
}

// --- I/O ports ------------------------------------------------------------------------------

void host_port_register(uint16_t port, HostPortIn in, HostPortOut out) {
  host_core_ensure();
  for (Port& p : g.ports) {
    if (p.port == port) {
      p.in = in;
      p.out = out;
      return;
    }
  }
  g.ports.push_back(Port{port, in, out});
}

uint8_t inp(uint16_t port) {
  host_interrupt_point();
  for (const Port& p : g.ports)
    if (p.port == port) return p.in ? p.in(port) : 0xFF;
  return 0xFF;
}

void outp(uint16_t port, uint8_t value) {
  host_interrupt_point();
  for (const Port& p : g.ports) {
    if (p.port == port) {
      if (p.out) p.out(port, value);
      return;
    }
  }
}

// --- BIOS clock and calendar time --------------------------------------------------------------

uint32_t host_bios_ticks() {
  host_poll();
  uint64_t tod_ns;
  if (!g.real_time) {
    int64_t day_s = ((g.epoch % kDay) + kDay) % kDay;
    tod_ns = (static_cast<uint64_t>(day_s) * kSecond + g.vnow) % (static_cast<uint64_t>(kDay) * kSecond);
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    uint64_t s = static_cast<uint64_t>(local.tm_hour) * 3600u + static_cast<uint64_t>(local.tm_min) * 60u +
                 static_cast<uint64_t>(local.tm_sec);
    tod_ns = s * kSecond + static_cast<uint64_t>(ts.tv_nsec);
  }
  // One BIOS tick is 65536 cycles of the timer chip's input clock.
  unsigned __int128 ticks = static_cast<unsigned __int128>(tod_ns) * kPitHz / (65536ull * kSecond);
  return ticks > 0x1800AF ? 0x1800AFu : static_cast<uint32_t>(ticks);
}

int64_t host_calendar_time() {
  host_poll();
  if (!g.real_time) return g.epoch + static_cast<int64_t>(g.vnow / kSecond);
  return static_cast<int64_t>(::time(nullptr));
}

// --- the back-end's window -----------------------------------------------------------------------

bool host_quit_requested() { return g.open && g.backend->quit_requested && g.backend->quit_requested(); }
bool host_sdl_active() { return g.open && g.backend->kind == HOST_SDL; }
uint64_t host_present_count() { return g.presents; }
uint32_t host_present_crc() { return g.present_crc; }

// --- the critical-error vector --------------------------------------------------------------------

HostCriticalErrorHandler host_critical_error_vector_get() {
  host_interrupt_point();
  return g.critical_error ? g.critical_error : dos_critical_error;
}

void host_critical_error_vector_set(HostCriticalErrorHandler handler) {
  host_interrupt_point();
  g.critical_error = handler == dos_critical_error ? nullptr : handler;
}
