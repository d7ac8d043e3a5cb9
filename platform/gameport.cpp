// The game port at 0x201: four one-shots fired by a write and read back as
// they run, and four buttons, active low.
//
// A one-shot's length is a number of port reads, not a time: the program
// times the axes by counting its own reads with interrupts off, so a count
// of n keeps the axis bit set for exactly n reads after the fire. An absent
// axis (no potentiometer) never drops its bit.

#include <deque>
#include <iterator>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kGamePort = 0x201;

struct Change {
  uint64_t at;
  HostGameportState state;
};

struct Gameport {
  HostGameportState state;
  bool scripted = false;  // given by host_gameport_input: the back-end's sticks no longer count
  std::deque<Change> queue;
  int32_t remaining[4] = {-1, -1, -1, -1};  // reads left of each running one-shot; -1 never ends (absent axis)
};

Gameport gp;

HostGameportState clean(const HostGameportState& in) {
  HostGameportState s = in;
  for (int32_t& c : s.count) c = c < 0 ? -1 : c > 0xFFFF ? 0xFFFF : c;
  s.buttons &= 0x0F;
  return s;
}

void fire() {
  const HostBackendTable* host = host_core_backend();
  HostGameportState sampled;
  if (!gp.scripted && host->sticks && host->sticks(&sampled)) gp.state = clean(sampled);
  for (int i = 0; i < 4; ++i) gp.remaining[i] = gp.state.count[i] < 0 ? -1 : gp.state.count[i];
}

uint8_t port_in(uint16_t) {
  uint8_t v = static_cast<uint8_t>(~(gp.state.buttons << 4) & 0xF0);
  for (int i = 0; i < 4; ++i) {
    if (gp.remaining[i] == 0) continue;
    v |= static_cast<uint8_t>(1 << i);
    if (gp.remaining[i] > 0) --gp.remaining[i];
  }
  return v;
}

void port_out(uint16_t, uint8_t) { fire(); }

uint64_t source_next_due() { return gp.queue.empty() ? HOST_NEVER : gp.queue.front().at; }

void source_deliver() {
  if (gp.queue.empty()) return;
  gp.state = gp.queue.front().state;
  gp.queue.pop_front();
  gp.scripted = true;
}

void source_reset() { gp = Gameport(); }

const HostEventSource kSource = {"gameport", source_next_due, source_deliver, source_reset};

}  // namespace

void host_gameport_attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  host_event_source_add(&kSource);
  host_port_register(kGamePort, port_in, port_out);
}

void host_gameport_input(const HostGameportState& state, uint64_t at_ns) {
  host_gameport_attach();
  auto it = gp.queue.end();
  while (it != gp.queue.begin() && std::prev(it)->at > at_ns) --it;
  gp.queue.insert(it, Change{at_ns, clean(state)});
}

HostGameportState host_gameport_state() {
  host_gameport_attach();
  host_interrupt_point();
  return gp.state;
}

int32_t host_gameport_count_from_axis(int32_t value) {
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  int32_t scaled = value * 900;
  scaled += scaled >= 0 ? 16384 : -16384;
  return 1000 + scaled / 32768;
}
