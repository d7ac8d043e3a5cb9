// The timer chip's three channels behind ports 0x40..0x43, and the BIOS
// clock's midnight flag and calendar date on the layer's clock.
//
// A channel's count is not stepped: it is computed from the layer clock at
// each read, as the place of "now" inside the channel's current period, so
// reads are exact under virtual time and cost nothing between them.

#include <time.h>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kSecond = 1000000000ull;
constexpr uint64_t kChipHz = 1193182;  // the chip's input clock
constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kControl = 0x43;

struct Channel {
  uint32_t divisor = 65536;  // 1..65536
  uint8_t mode = 3;
  uint8_t access = 3;        // 1 low byte, 2 high byte, 3 low then high
  bool write_high = false;   // access 3: the next data write is the high byte
  uint8_t write_low = 0;
  bool read_high = false;    // access 3: the next live read is the high byte
  bool latched = false;
  bool latch_high = false;
  uint16_t latch = 0;
  uint64_t anchor = 0;       // start of the period in force (host_time_ns)
};

struct Chip {
  Channel channel[3];
  uint32_t base_divisor = 0;  // the kit's base interrupt, 0 when none is declared
  uint32_t base_hz = 0;
  HostTimerChipReload hook = nullptr;
  // Midnight flag: the calendar day seen at the last look, -1 before the first.
  int64_t day = -1;
  uint8_t midnight = 0;
};

Chip c;

// The count at `now`: the divisor at the start of a period down to 1 at its
// end (mode 3 runs down by 2 twice per period). Read as 16 bits, 65536 is 0.
uint16_t count_at(int index, uint64_t now) {
  const Channel& ch = c.channel[index];
  uint64_t n = ch.divisor;
  // Period = num / den nanoseconds.
  uint64_t num = n * kSecond, den = kChipHz;
  if (index == 0 && c.base_hz != 0 && ch.divisor == c.base_divisor) {
    num = kSecond;
    den = c.base_hz;
  }
  uint64_t elapsed = now > ch.anchor ? now - ch.anchor : 0;
  unsigned __int128 phase = static_cast<unsigned __int128>(elapsed) * den % num;
  uint64_t cycle = static_cast<uint64_t>(phase * n / num);  // 0 .. n - 1
  uint64_t value;
  if (ch.mode == 3) {
    uint64_t half = (n + 1) / 2;
    value = n - 2 * (cycle % half);
  } else {
    value = n - cycle;
  }
  return static_cast<uint16_t>(value & 0xFFFF);
}

void restart(int index, uint32_t divisor) {
  Channel& ch = c.channel[index];
  ch.divisor = divisor == 0 ? 65536 : divisor;
  ch.anchor = host_time_ns();
  if (index == 0 && c.hook) c.hook(ch.divisor);
}

void latch(int index) {
  Channel& ch = c.channel[index];
  if (ch.latched) return;  // a second latch before the first was read is ignored
  ch.latch = count_at(index, host_time_ns());
  ch.latched = true;
  ch.latch_high = false;
}

void control(uint8_t v) {
  int index = v >> 6;
  if (index == 3) {
    // Read-back: bit 5 clear latches the counts of the channels in bits 1..3.
    if (!(v & 0x20))
      for (int i = 0; i < 3; ++i)
        if (v & (2 << i)) latch(i);
    return;
  }
  Channel& ch = c.channel[index];
  uint8_t access = (v >> 4) & 3;
  if (access == 0) {
    latch(index);
    return;
  }
  uint8_t mode = (v >> 1) & 7;
  ch.mode = mode >= 6 ? mode - 4 : mode;
  ch.access = access;
  ch.write_high = false;
  ch.read_high = false;
  ch.latched = false;
}

void data_out(int index, uint8_t v) {
  Channel& ch = c.channel[index];
  switch (ch.access) {
    case 1:
      restart(index, v);
      break;
    case 2:
      restart(index, static_cast<uint32_t>(v) << 8);
      break;
    default:
      if (!ch.write_high) {
        ch.write_low = v;
        ch.write_high = true;
      } else {
        ch.write_high = false;
        restart(index, ch.write_low | static_cast<uint32_t>(v) << 8);
      }
      break;
  }
}

uint8_t data_in(int index) {
  Channel& ch = c.channel[index];
  if (ch.latched) {
    uint16_t value = ch.latch;
    if (ch.access == 1 || (ch.access == 3 && !ch.latch_high)) {
      if (ch.access == 3) {
        ch.latch_high = true;
      } else {
        ch.latched = false;
      }
      return static_cast<uint8_t>(value);
    }
    ch.latched = false;
    ch.latch_high = false;
    return static_cast<uint8_t>(value >> 8);
  }
  uint16_t value = count_at(index, host_time_ns());
  if (ch.access == 1) return static_cast<uint8_t>(value);
  if (ch.access == 2) return static_cast<uint8_t>(value >> 8);
  ch.read_high = !ch.read_high;
  return ch.read_high ? static_cast<uint8_t>(value) : static_cast<uint8_t>(value >> 8);
}

uint8_t port_in(uint16_t port) {
  if (port == kControl) return 0xFF;  // the control register cannot be read
  return data_in(port - kChannel0);
}

void port_out(uint16_t port, uint8_t value) {
  if (port == kControl) {
    control(value);
  } else {
    data_out(port - kChannel0, value);
  }
}

uint64_t never_due() { return HOST_NEVER; }
void nothing() {}
void source_reset() { c = Chip(); }

// No events of its own: the record brings the chip back to power-on in
// host_reset.
const HostEventSource kSource = {"timer chip", never_due, nothing, source_reset};

// The calendar as the host keeps it: the local wall clock while the clock is
// real (SDL, THALWICK_REALTIME), else the epoch plus virtual time (as UTC).
// One look is one poll, as every clock read of the layer is.
struct Calendar {
  tm date;
  uint64_t day_ns;  // time of day
  int32_t hundredths;
};

bool calendar_now(Calendar* out) {
  int64_t seconds = host_calendar_time();
  uint64_t ns;
  time_t t;
  if (host_core_real_time()) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    t = ts.tv_sec;
    ns = static_cast<uint64_t>(ts.tv_nsec);
    if (!localtime_r(&t, &out->date)) return false;
  } else {
    t = static_cast<time_t>(seconds);
    ns = host_time_ns() % kSecond;
    if (!gmtime_r(&t, &out->date)) return false;
  }
  const tm& d = out->date;
  out->day_ns = static_cast<uint64_t>(d.tm_hour * 3600 + d.tm_min * 60 + d.tm_sec) * kSecond + ns;
  out->hundredths = static_cast<int32_t>(ns / 10000000);
  return true;
}

// The BIOS tick count of a time of day: one tick per 65536 cycles of the
// chip's clock, back to 0 at 0x1800B0 (the BIOS's midnight, which comes a
// fraction of a second before the clock's).
uint32_t bios_ticks_of(uint64_t day_ns) {
  unsigned __int128 ticks = static_cast<unsigned __int128>(day_ns) * kChipHz / (65536ull * kSecond);
  return ticks > 0x1800AF ? 0x1800AFu : static_cast<uint32_t>(ticks);
}

// Days since 1 January 1970 of a calendar date (proleptic Gregorian).
int64_t day_number(const tm& t) {
  int64_t y = static_cast<int64_t>(t.tm_year) + 1900;
  int64_t m = t.tm_mon + 1;
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void midnight_update(const Calendar& now) {
  int64_t d = day_number(now.date);
  if (c.day >= 0 && d != c.day) c.midnight = 1;
  c.day = d;
}

}  // namespace

void host_timer_chip_attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  host_event_source_add(&kSource);
  for (uint16_t port = kChannel0; port <= kControl; ++port) host_port_register(port, port_in, port_out);
}

void host_timer_chip_base(uint32_t divisor, uint32_t hz) {
  host_timer_chip_attach();
  Channel& ch = c.channel[0];
  if (hz == 0) {
    c.base_divisor = 0;
    c.base_hz = 0;
    ch = Channel();
  } else {
    c.base_divisor = divisor == 0 || divisor > 65536 ? 65536 : divisor;
    c.base_hz = hz;
    ch = Channel();
    ch.mode = 2;
    ch.divisor = c.base_divisor;
  }
  ch.anchor = host_time_ns();
}

void host_timer_chip_reload_hook(HostTimerChipReload hook) {
  host_timer_chip_attach();
  c.hook = hook;
}

uint32_t host_timer_chip_divisor() {
  host_timer_chip_attach();
  host_interrupt_point();
  return c.channel[0].divisor;
}

uint32_t host_bios_tick_read(uint8_t* midnight) {
  host_timer_chip_attach();
  Calendar now;
  if (!calendar_now(&now)) {
    if (midnight) *midnight = 0;
    return 0;
  }
  midnight_update(now);
  if (midnight) *midnight = c.midnight;
  c.midnight = 0;
  return bios_ticks_of(now.day_ns);
}

uint8_t host_bios_midnight_flag() {
  host_timer_chip_attach();
  Calendar now;
  if (calendar_now(&now)) midnight_update(now);
  return c.midnight;
}

HostDateTime host_calendar_now() {
  host_timer_chip_attach();
  HostDateTime d = {};
  Calendar now;
  if (!calendar_now(&now)) return d;
  const tm& t = now.date;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.weekday = t.tm_wday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.hundredths = now.hundredths;
  return d;
}
