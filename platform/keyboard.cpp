// The keyboard controller, the interrupt controller's keyboard line and the
// BIOS keyboard state: scan bytes wait in a queue in time order; at an
// interrupt point the next due byte is latched in port 0x60, the BIOS shift
// state follows it, and the INT 9 vector runs. IRQ 1 then stays in service
// until an end of interrupt on port 0x20, so a handler sees one byte per call
// and the next only after it acknowledged the last.
//
// Host keys (USB HID usages from a back-end, make codes from scripts and
// tests) become scan code set 1 here, with the 0xE0 prefix for the extended
// keys and the fixed sequences of Print Screen and Pause.

#include <bitset>
#include <deque>
#include <iterator>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/ipx.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kIrq1 = 0x02;  // bit of IRQ 1 in the mask, request and in-service registers

constexpr uint16_t kPrintScreen = 0xE037;
constexpr uint16_t kPause = 0xE11D;

struct Byte {
  uint64_t at;
  uint8_t value;
};

struct Keyboard {
  std::deque<Byte> queue;
  HostIsr vector = nullptr;  // null: the BIOS handler
  bool in_service = false;
  uint8_t data = 0;
  uint8_t mask = 0;
  uint8_t read_register = 0x0A;  // OCW3: 0x0A request register, 0x0B in-service register
  // BIOS state.
  uint8_t shift = 0;       // 0040:0017
  uint8_t held_locks = 0;  // Scroll, Num, Caps held: bits as in the shift byte
  bool left_ctrl = false, right_ctrl = false, left_alt = false, right_alt = false;
  bool prefix_e0 = false;
  int pause_bytes = 0;  // bytes of an E1 sequence still to come
  // Keys held on the host side, by key index (make code, +128 extended).
  std::bitset<256> held;
};

Keyboard k;

void bios_isr() {
  (void)inp(kKeyboardData);
  outp(kPicCommand, 0x20);
}

// The BIOS's view of one scan byte: shift, Ctrl and Alt as held, the lock
// states toggled on each press (not on the repeats of a held lock key). The
// fake shifts (E0 2A, E0 36) that keyboards send around the grey keys and the
// Pause sequence change nothing.
void bios_track(uint8_t b) {
  if (b == 0xE0) {
    k.prefix_e0 = true;
    return;
  }
  if (b == 0xE1) {
    k.prefix_e0 = false;
    k.pause_bytes = 2;
    return;
  }
  bool extended = k.prefix_e0;
  k.prefix_e0 = false;
  if (k.pause_bytes > 0) {
    --k.pause_bytes;
    return;
  }
  bool down = !(b & 0x80);
  uint8_t make = b & 0x7F;
  auto set = [](uint8_t bit, bool on) { k.shift = on ? (k.shift | bit) : (k.shift & ~bit); };
  auto lock = [&](uint8_t bit) {
    if (down && !(k.held_locks & bit)) k.shift ^= bit;
    k.held_locks = down ? (k.held_locks | bit) : (k.held_locks & ~bit);
  };
  switch (make) {
    case 0x2A:
      if (!extended) set(HOST_SHIFT_LEFT, down);
      break;
    case 0x36:
      if (!extended) set(HOST_SHIFT_RIGHT, down);
      break;
    case 0x1D:
      (extended ? k.right_ctrl : k.left_ctrl) = down;
      set(HOST_SHIFT_CTRL, k.left_ctrl || k.right_ctrl);
      break;
    case 0x38:
      (extended ? k.right_alt : k.left_alt) = down;
      set(HOST_SHIFT_ALT, k.left_alt || k.right_alt);
      break;
    case 0x3A:
      if (!extended) lock(HOST_SHIFT_CAPS);
      break;
    case 0x45:
      if (!extended) lock(HOST_SHIFT_NUM);
      break;
    case 0x46:
      if (!extended) lock(HOST_SHIFT_SCROLL);  // E0 46 is Ctrl+Break
      break;
    default:
      break;
  }
}

bool byte_due_possible() { return !k.in_service && !(k.mask & kIrq1) && !k.queue.empty(); }

uint64_t source_next_due() { return byte_due_possible() ? k.queue.front().at : HOST_NEVER; }

void source_deliver() {
  if (!byte_due_possible()) return;
  uint8_t b = k.queue.front().value;
  k.queue.pop_front();
  k.data = b;
  bios_track(b);
  k.in_service = true;
  HostIsr isr = k.vector ? k.vector : bios_isr;
  isr();
}

void source_reset() {
  k = Keyboard();
}

const HostEventSource kSource = {"keyboard", source_next_due, source_deliver, source_reset};

uint8_t port_in(uint16_t port) {
  if (port == kKeyboardData) return k.data;
  if (port == kPicMask) return k.mask;
  // Port 0x20: the register OCW3 selected.
  if (k.read_register == 0x0B) return k.in_service ? kIrq1 : 0;
  return !k.queue.empty() && !k.in_service ? kIrq1 : 0;
}

void port_out(uint16_t port, uint8_t value) {
  if (port == kPicMask) {
    k.mask = value;
    return;
  }
  if (port != kPicCommand) return;
  // A non-specific end of interrupt (0x20) ends the highest level in service,
  // which among the lines modelled here is IRQ 1; 0x61 names it.
  if (value == 0x20 || value == 0x61) {
    k.in_service = false;
  } else if (value == 0x0A || value == 0x0B) {
    k.read_register = value;
  }
}

void queue_bytes(const uint8_t* bytes, size_t count, uint64_t at_ns) {
  if (!bytes) return;
  auto it = k.queue.end();
  while (it != k.queue.begin() && std::prev(it)->at > at_ns) --it;
  for (size_t i = 0; i < count; ++i) {
    it = k.queue.insert(it, Byte{at_ns, bytes[i]});
    ++it;
  }
}

// USB HID usage -> set-1 make code, 0xE0nn for extended keys.
struct UsageKey {
  uint8_t usage;
  uint16_t code;
};
constexpr UsageKey kUsageKeys[] = {
    {4, 0x1E},    {5, 0x30},    {6, 0x2E},    {7, 0x20},    {8, 0x12},    {9, 0x21},    {10, 0x22},
    {11, 0x23},   {12, 0x17},   {13, 0x24},   {14, 0x25},   {15, 0x26},   {16, 0x32},   {17, 0x31},
    {18, 0x18},   {19, 0x19},   {20, 0x10},   {21, 0x13},   {22, 0x1F},   {23, 0x14},   {24, 0x16},
    {25, 0x2F},   {26, 0x11},   {27, 0x2D},   {28, 0x15},   {29, 0x2C},  // A .. Z
    {30, 0x02},   {31, 0x03},   {32, 0x04},   {33, 0x05},   {34, 0x06},   {35, 0x07},   {36, 0x08},
    {37, 0x09},   {38, 0x0A},   {39, 0x0B},  // 1 .. 9, 0
    {40, 0x1C},   {41, 0x01},   {42, 0x0E},   {43, 0x0F},   {44, 0x39},  // Enter, Esc, Backspace, Tab, Space
    {45, 0x0C},   {46, 0x0D},   {47, 0x1A},   {48, 0x1B},   {49, 0x2B},   {50, 0x2B},  // - = [ ] \ (ISO #)
    {51, 0x27},   {52, 0x28},   {53, 0x29},   {54, 0x33},   {55, 0x34},   {56, 0x35},  // ; ' ` , . /
    {57, 0x3A},  // Caps Lock
    {58, 0x3B},   {59, 0x3C},   {60, 0x3D},   {61, 0x3E},   {62, 0x3F},   {63, 0x40},   {64, 0x41},
    {65, 0x42},   {66, 0x43},   {67, 0x44},   {68, 0x57},   {69, 0x58},  // F1 .. F12
    {70, kPrintScreen}, {71, 0x46}, {72, kPause},
    {73, 0xE052}, {74, 0xE047}, {75, 0xE049}, {76, 0xE053}, {77, 0xE04F}, {78, 0xE051},  // Ins Home PgUp Del End PgDn
    {79, 0xE04D}, {80, 0xE04B}, {81, 0xE050}, {82, 0xE048},  // Right Left Down Up
    {83, 0x45},   {84, 0xE035}, {85, 0x37},   {86, 0x4A},   {87, 0x4E},   {88, 0xE01C},  // Num / * - + Enter
    {89, 0x4F},   {90, 0x50},   {91, 0x51},   {92, 0x4B},   {93, 0x4C},   {94, 0x4D},   {95, 0x47},
    {96, 0x48},   {97, 0x49},   {98, 0x52},   {99, 0x53},  // keypad 1 .. 9, 0, .
    {100, 0x56},  {101, 0xE05D},  // ISO \, Menu
    {224, 0x1D},  {225, 0x2A},  {226, 0x38},  {227, 0xE05B},  // left Ctrl Shift Alt GUI
    {228, 0xE01D}, {229, 0x36}, {230, 0xE038}, {231, 0xE05C},  // right Ctrl Shift Alt GUI
};

// Index of a key in the held set: make code, +128 when extended.
int held_index(uint16_t code) { return (code & 0x7F) | ((code >> 8) == 0xE0 ? 0x80 : 0); }

}  // namespace

void host_keyboard_attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  host_event_source_add(&kSource);
  host_port_register(kPicCommand, port_in, port_out);
  host_port_register(kPicMask, port_in, port_out);
  host_port_register(kKeyboardData, port_in, nullptr);
}

void host_input_devices_attach() {
  host_keyboard_attach();
  host_gameport_attach();
  host_timer_chip_attach();
  host_ipx_attach();
}

HostIsr host_keyboard_vector_get() {
  host_keyboard_attach();
  host_interrupt_point();
  return k.vector ? k.vector : bios_isr;
}

void host_keyboard_vector_set(HostIsr handler) {
  host_keyboard_attach();
  host_interrupt_point();
  k.vector = handler == bios_isr ? nullptr : handler;
}

void host_keyboard_input(const uint8_t* bytes, size_t count, uint64_t at_ns) {
  host_keyboard_attach();
  queue_bytes(bytes, count, at_ns);
}

void host_keyboard_script(const uint8_t* bytes, size_t count) {
  host_keyboard_attach();
  queue_bytes(bytes, count, host_time_ns());
}

bool host_keyboard_code_known(uint16_t code) {
  bool plain = code != 0 && code < 0x80;
  bool extended = (code >> 8) == 0xE0 && (code & 0xFF) != 0 && (code & 0x80) == 0;
  return plain || extended || code == kPause;
}

void host_keyboard_key(uint16_t code, bool down, uint64_t at_ns) {
  host_keyboard_attach();
  if (!host_keyboard_code_known(code)) return;
  uint8_t seq[6];
  size_t n = 0;
  if (code == kPrintScreen) {
    const uint8_t make[] = {0xE0, 0x2A, 0xE0, 0x37};
    const uint8_t brk[] = {0xE0, 0xB7, 0xE0, 0xAA};
    for (int i = 0; i < 4; ++i) seq[n++] = down ? make[i] : brk[i];
  } else if (code == kPause) {
    // Pause has no break code; its whole sequence comes with the press.
    if (down) {
      const uint8_t make[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
      for (uint8_t b : make) seq[n++] = b;
    }
  } else if (code >= 0x80) {
    seq[n++] = 0xE0;
    seq[n++] = static_cast<uint8_t>((code & 0x7F) | (down ? 0 : 0x80));
  } else {
    seq[n++] = static_cast<uint8_t>(code | (down ? 0 : 0x80));
  }
  if (code != kPause) k.held.set(static_cast<size_t>(held_index(code)), down);
  queue_bytes(seq, n, at_ns);
}

void host_keyboard_release_all(uint64_t at_ns) {
  host_keyboard_attach();
  for (int i = 0; i < 256; ++i) {
    if (!k.held.test(static_cast<size_t>(i))) continue;
    uint16_t code = static_cast<uint16_t>(i & 0x80 ? 0xE000 | (i & 0x7F) : i);
    host_keyboard_key(code, false, at_ns);
  }
}

uint16_t host_keyboard_code_from_usage(int usage) {
  for (const UsageKey& key : kUsageKeys)
    if (key.usage == usage) return key.code;
  return 0;
}

void host_keyboard_usage_key(int usage, bool down, uint64_t at_ns) {
  uint16_t code = host_keyboard_code_from_usage(usage);
  if (code) host_keyboard_key(code, down, at_ns);
}

uint8_t host_bios_shift_state() {
  host_keyboard_attach();
  host_interrupt_point();
  return k.shift;
}

uint16_t host_bios_shift_state_extended() {
  host_keyboard_attach();
  host_interrupt_point();
  uint8_t high = static_cast<uint8_t>((k.left_ctrl ? 0x01 : 0) | (k.left_alt ? 0x02 : 0) | (k.right_ctrl ? 0x04 : 0) |
                                      (k.right_alt ? 0x08 : 0) | (k.held_locks & 0x70));
  return static_cast<uint16_t>(high << 8 | k.shift);
}
