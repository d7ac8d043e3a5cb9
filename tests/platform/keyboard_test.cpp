/*
 * Feeds keys to the emulated keyboard and checks what an INT 9 handler reads from port 0x60 and
 * how the BIOS shift state follows. Input enters as key codes through press and release, or as raw
 * bytes with host_keyboard_script or host_keyboard_input; an interrupt point, a clock advance or
 * setting the interrupt flag then lets the handler run. reference_isr records into the global ref,
 * which the fixture rebuilds before each of its tests. The last test uses no fixture and checks
 * only the mapping from USB usages to key codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dos_input.h"
#include "tests/platform/host_test.h"

namespace {

// A program's INT 9 handler as the game writes it: read port 0x60, keep the
// key table (3 pressed, 1 released) by key index (low seven bits, +128 after
// an E0 prefix), acknowledge on port 0x20, never chain.
struct Reference {
  int table[256];
  bool extended = false;
  // Cleared by a test to leave the interrupt pending, which holds back the next byte.
  bool acknowledge = true;
  std::vector<uint8_t> bytes;
  struct Change {
    int index;
    int state;
  };
  // Logs transitions only: a byte that leaves the table entry as it was adds nothing here, though
  // it still lands in bytes.
  std::vector<Change> changes;
};
// Global because the handler is a plain function without arguments and has no other way to reach
// its state.
Reference ref;

void reference_isr() {
  uint8_t b = inp(0x60);
  ref.bytes.push_back(b);
  if (b == 0xE0) {
    ref.extended = true;
  } else {
    // Right Ctrl sends E0 1D, so its index is 29 + 128 = 157, while left Ctrl sends 1D alone and
    // gets 29.
    int index = (b & 0x7F) + (ref.extended ? 128 : 0);
    // The prefix covers one byte only; left set, it would shift the next plain key into the upper
    // half.
    ref.extended = false;
    int state = (b & 0x80) ? 1 : 3;
    if (ref.table[index] != state) ref.changes.push_back({index, state});
    ref.table[index] = state;
  }
  if (ref.acknowledge) outp(0x20, 0x20);
}

// Installs reference_isr for the length of a test and puts the earlier vector back before the base
// class tears down.
struct Keyboard : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    ref = Reference();
    // Start as released, so a first press counts as a change and a stray break code does not.
    for (int& s : ref.table) s = 1;
    saved_ = host_keyboard_vector_get();
    host_keyboard_vector_set(reference_isr);
  }
  void TearDown() override {
    host_keyboard_vector_set(saved_);
    HostTest::TearDown();
  }
  // Stamped with the current time, so the bytes are already due at the next interrupt point.
  static void press(uint16_t code) { host_keyboard_key(code, true, host_time_ns()); }
  static void release(uint16_t code) { host_keyboard_key(code, false, host_time_ns()); }
  HostIsr saved_ = nullptr;
};

// Runs a press and a release per key. One interrupt point must deliver both bytes of an extended
// key, since the handler acknowledges the prefix too.
TEST_F(Keyboard, KeysArriveAsSet1BytesOneInterruptEach) {
  struct Case {
    const char* key;
    uint16_t code;
    std::vector<uint8_t> make;
    std::vector<uint8_t> brk;
    int index;  // the key index the handler records
  } cases[] = {
      {"A", 0x1E, {0x1E}, {0x9E}, 30},
      {"Z", 0x2C, {0x2C}, {0xAC}, 44},
      {"Escape", 0x01, {0x01}, {0x81}, 1},
      {"left Ctrl", 0x1D, {0x1D}, {0x9D}, 29},
      {"right Ctrl", 0xE01D, {0xE0, 0x1D}, {0xE0, 0x9D}, 157},
      {"right Alt", 0xE038, {0xE0, 0x38}, {0xE0, 0xB8}, 184},
      {"Up", 0xE048, {0xE0, 0x48}, {0xE0, 0xC8}, 200},
      {"Left", 0xE04B, {0xE0, 0x4B}, {0xE0, 0xCB}, 203},
      {"keypad Enter", 0xE01C, {0xE0, 0x1C}, {0xE0, 0x9C}, 156},
      {"keypad 8", 0x48, {0x48}, {0xC8}, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The table needs no reset here, because the previous key ended released.
    ref.bytes.clear();
    ref.changes.clear();
    press(c.code);
    host_interrupt_point();
    EXPECT_EQ(ref.bytes, c.make);
    EXPECT_EQ(ref.table[c.index], 3);
    release(c.code);
    host_interrupt_point();
    std::vector<uint8_t> all = c.make;
    all.insert(all.end(), c.brk.begin(), c.brk.end());
    EXPECT_EQ(ref.bytes, all);
    EXPECT_EQ(ref.table[c.index], 1);
    // Two even for extended keys: the E0 byte sets the flag and touches no table entry.
    ASSERT_EQ(ref.changes.size(), 2u);
    EXPECT_EQ(ref.changes[0].index, c.index);
    EXPECT_EQ(ref.changes[0].state, 3);
    EXPECT_EQ(ref.changes[1].index, c.index);
    EXPECT_EQ(ref.changes[1].state, 1);
  }
}

// Print Screen wraps its own code in a fake shift, giving eight bytes in four prefixed pairs.
// Pause sends all six of its bytes on the press, so its release adds none.
TEST_F(Keyboard, PrintScreenAndPauseSendTheirFixedSequences) {
  press(0xE037);
  release(0xE037);
  host_interrupt_point();
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}));
  // The fake shift E0 2A lands on index 170 and its release on the same.
  ASSERT_EQ(ref.changes.size(), 4u);
  EXPECT_EQ(ref.changes[0].index, 170);
  // 0x37 is 55, and 55 + 128 = 183; the fake shift goes down before it and comes up after it.
  EXPECT_EQ(ref.changes[1].index, 183);
  EXPECT_EQ(ref.changes[3].index, 170);
  EXPECT_EQ(ref.changes[3].state, 1);

  ref.bytes.clear();
  press(0xE11D);
  release(0xE11D);  // Pause has no break code
  host_interrupt_point();
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  // The Pause bytes contain 1D and 45, the codes of Ctrl and Num Lock, so the BIOS state has to
  // treat the E1 sequence as a unit.
  EXPECT_EQ(host_bios_shift_state() & (HOST_SHIFT_CTRL | HOST_SHIFT_NUM), 0) << "Pause is neither Ctrl nor Num Lock";
}

// Three bytes are queued but only the first arrives, however long the clock runs. Each later byte
// needs an acknowledge of the one before it.
TEST_F(Keyboard, NoFurtherByteUntilTheHandlerAcknowledges) {
  ref.acknowledge = false;
  const uint8_t bytes[] = {0x1E, 0x9E, 0x30};
  host_keyboard_script(bytes, 3);
  host_headless_advance(50 * kMs);
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0x1E}));
  EXPECT_EQ(inp(0x60), 0x1E) << "the data port keeps the byte";
  outp(0x20, 0x20);
  host_interrupt_point();
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0x1E, 0x9E}));
  // Set before the second byte is acknowledged by hand, so the handler acknowledges the third one
  // itself.
  ref.acknowledge = true;
  outp(0x20, 0x20);
  host_interrupt_point();
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0x1E, 0x9E, 0x30}));
}

TEST_F(Keyboard, MaskedLineAndClearedInterruptFlagDeferBytes) {
  const uint8_t a = 0x1E;
  // Bit 1 of the interrupt mask at port 0x21 covers IRQ 1, the keyboard line.
  outp(0x21, 0x02);
  host_keyboard_script(&a, 1);
  host_headless_advance(10 * kMs);
  EXPECT_TRUE(ref.bytes.empty());
  // The flag is cleared before unmasking so that the two barriers can be told apart: opening the
  // mask must not deliver the byte, and host_sti must do so at once, without an interrupt point.
  host_cli();
  outp(0x21, 0x00);
  EXPECT_TRUE(ref.bytes.empty());
  host_sti();
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0x1E}));
}

TEST_F(Keyboard, BytesInterleaveWithTimerTicksInTimeOrder) {
  // Static so that the lambdas can use it without a capture, which lets them convert to plain
  // function pointers.
  static std::vector<char>* order;
  std::vector<char> seen;
  order = &seen;
  int t = host_timer_register([](intptr_t) { order->push_back('t'); }, 0);
  ASSERT_GE(t, 0);
  // At 200 ticks a second the period is 5 ms: ticks fall at 5 and 10 ms, the key at 7 ms, and the
  // advance stops at 12 ms, before a third tick.
  host_timer_set_rate(t, 200);
  host_timer_start(t);
  host_keyboard_vector_set([] {
    (void)inp(0x60);
    order->push_back('k');
    outp(0x20, 0x20);
  });
  const uint8_t a = 0x1E;
  host_keyboard_input(&a, 1, 7 * kMs);
  host_headless_advance(12 * kMs);
  EXPECT_EQ(seen, (std::vector<char>{'t', 'k', 't'}));
  host_timer_release(t);
}

TEST_F(Keyboard, ShiftStateFollowsEveryScanCodeUnderAProgramHandler) {
  // The steps build on each other: shift is the whole state after all bytes so far, so their order
  // matters. Caps Lock shows it: the first 3A turns it on, two repeats do nothing, BA ends the
  // hold, and the next 3A turns it off.
  struct Step {
    std::vector<uint8_t> bytes;
    uint8_t shift;
  } steps[] = {
      {{0x2A}, HOST_SHIFT_LEFT},
      {{0x36}, HOST_SHIFT_LEFT | HOST_SHIFT_RIGHT},
      {{0xAA}, HOST_SHIFT_RIGHT},
      {{0xB6}, 0},
      {{0xE0, 0x2A}, 0},  // fake shift around a grey key
      {{0xE0, 0x1D}, HOST_SHIFT_CTRL},
      {{0x1D}, HOST_SHIFT_CTRL},
      {{0xE0, 0x9D}, HOST_SHIFT_CTRL},  // left Ctrl still held
      {{0x9D}, 0},
      {{0x38, 0xE0, 0x38}, HOST_SHIFT_ALT},
      {{0xB8, 0xE0, 0xB8}, 0},
      {{0x3A, 0x3A, 0x3A}, HOST_SHIFT_CAPS},  // repeats of a held lock toggle once
      {{0xBA}, HOST_SHIFT_CAPS},
      {{0x3A, 0xBA}, 0},
      {{0x45, 0xC5, 0x46, 0xC6}, HOST_SHIFT_NUM | HOST_SHIFT_SCROLL},
      {{0xE0, 0x46, 0xE0, 0xC6}, HOST_SHIFT_NUM | HOST_SHIFT_SCROLL},  // Ctrl+Break
  };
  for (const Step& s : steps) {
    host_keyboard_script(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(host_bios_shift_state(), s.shift) << "after byte " << int(s.bytes[0]);
  }
  // The extended state names the sides.
  const uint8_t hold[] = {0xE0, 0x1D, 0x38};
  host_keyboard_script(hold, 3);
  uint16_t ext = host_bios_shift_state_extended();
  // Compared with the plain state, not a constant, because Num Lock and Scroll Lock are still on
  // from the steps above.
  EXPECT_EQ(ext & 0xFF, host_bios_shift_state());
  // The high byte holds 0x04 for right Ctrl (E0 1D) and 0x02 for left Alt (38).
  EXPECT_EQ(ext >> 8, 0x04 | 0x02);
}

TEST_F(Keyboard, BiosHandlerAcknowledgesByItselfAndVectorRestores) {
  // SetUp saved this vector before installing reference_isr, so it is the handler the host starts
  // with.
  HostIsr bios = saved_;
  ASSERT_NE(bios, nullptr);
  EXPECT_EQ(host_keyboard_vector_get(), reference_isr);
  host_keyboard_vector_set(bios);
  EXPECT_EQ(host_keyboard_vector_get(), bios);
  const uint8_t bytes[] = {0x2A, 0x1E, 0x9E};
  host_keyboard_script(bytes, 3);
  host_interrupt_point();
  // The port shows the last byte delivered. Nothing in the test writes to port 0x20, so reaching
  // 9E means the handler acknowledged the earlier two.
  EXPECT_EQ(inp(0x60), 0x9E) << "all three bytes went through the BIOS handler";
  EXPECT_EQ(host_bios_shift_state(), HOST_SHIFT_LEFT);
  EXPECT_TRUE(ref.bytes.empty());
  // A null vector selects the BIOS handler again instead of leaving none.
  host_keyboard_vector_set(nullptr);
  EXPECT_EQ(host_keyboard_vector_get(), bios);
}

TEST_F(Keyboard, FocusLossReleasesOnlyTheKeysStillHeld) {
  press(0x1E);
  press(0xE01D);
  press(0x2A);
  release(0x1E);
  host_interrupt_point();
  ref.bytes.clear();
  host_keyboard_release_all(host_time_ns());
  host_interrupt_point();
  // A was already released and gets no second break code. Left Shift comes up before right Ctrl,
  // although Ctrl was pressed first.
  EXPECT_EQ(ref.bytes, (std::vector<uint8_t>{0xAA, 0xE0, 0x9D}));
  EXPECT_EQ(host_bios_shift_state(), 0);
  ref.bytes.clear();
  // The first call left no key held, so a repeat sends nothing.
  host_keyboard_release_all(host_time_ns());
  host_interrupt_point();
  EXPECT_TRUE(ref.bytes.empty());
}

// Every key of the game's default bindings, by USB HID usage (an SDL scancode).
TEST(KeyboardUsageMap, CoversEveryKeyOfTheDefaultBindings) {
  struct Key {
    int usage;
    uint16_t code;
  } keys[] = {
      {224, 0x1D},   {228, 0xE01D}, {226, 0x38},   {230, 0xE038},  // Ctrl, right Ctrl, Alt, right Alt
      {82, 0xE048},  {81, 0xE050},  {80, 0xE04B},  {79, 0xE04D},   // Up, Down, Left, Right
      {225, 0x2A},   {229, 0x36},   {49, 0x2B},    {43, 0x0F},     // Shift, right Shift, \, Tab
      {40, 0x1C},    {41, 0x01},    {44, 0x39},    {77, 0xE04F},   // Enter, Escape, Space, End
      {74, 0xE047},  {39, 0x0B},    {30, 0x02},    {38, 0x0A},     // Home, 0, 1, 9
      {5, 0x30},     {6, 0x2E},     {7, 0x20},     {8, 0x12},      // B C D E
      {9, 0x21},     {11, 0x23},    {14, 0x25},    {15, 0x26},     // F H K L
      {16, 0x32},    {17, 0x31},    {19, 0x19},    {20, 0x10},     // M N P Q
      {21, 0x13},    {22, 0x1F},    {23, 0x14},    {26, 0x11},     // R S T W
      {27, 0x2D},    {28, 0x15},    {58, 0x3B},    {67, 0x44},     // X Y F1 F10
      {46, 0x0D},    {54, 0x33},    {45, 0x0C},    {55, 0x34},     // = , - .
      {56, 0x35},    {47, 0x1A},    {48, 0x1B},    {88, 0xE01C},   // / [ ] keypad Enter
      {70, 0xE037},  {72, 0xE11D},  {68, 0x57},    {69, 0x58},     // PrtSc Pause F11 F12
  };
  for (const Key& k : keys) EXPECT_EQ(host_keyboard_code_from_usage(k.usage), k.code) << "usage " << k.usage;
  // Digits 2 to 8 run in step: usage 31 gives code 3 and usage 37 gives 9. The table above holds
  // 1, 9 and 0.
  for (int d = 31; d <= 37; ++d) EXPECT_EQ(host_keyboard_code_from_usage(d), d - 28) << "digit usage " << d;
  // F2 to F9: usage 59 gives 60, which is 0x3C.
  for (int f = 59; f <= 66; ++f) EXPECT_EQ(host_keyboard_code_from_usage(f), f + 1) << "F-key usage " << f;
  // Zero means no key, and it also answers usages out of range such as -1.
  for (int none : {0, 1, 3, 102, 200, 232, 255, -1}) EXPECT_EQ(host_keyboard_code_from_usage(none), 0) << none;
}

}  // namespace
