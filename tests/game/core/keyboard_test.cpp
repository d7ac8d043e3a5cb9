/*
 * Feeds scripted scan bytes to the keyboard interrupt handler and checks the two things it keeps,
 * the table of key states and the queue of key events. The fixture hands bytes to the host, lets
 * simulated time pass, and takes events out while the queue is locked. A locked queue records
 * nothing and unlocking empties it, so a test has to count or pop events before it drains.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/core/input.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"

namespace {

constexpr uint64_t kMs = 1000000;

class GameKeyboard : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    keyboard_open();
  }
  // The lock and unlock pair empties the queue, so no event is left for the next test.
  void TearDown() override {
    key_queue_lock();
    key_queue_unlock();
    keyboard_close();
    ZtTest::TearDown();
  }
  void bytes(const std::vector<uint8_t>& b) {
    host_keyboard_script(b.data(), b.size());
    host_headless_advance(50 * kMs);
  }
  // A key of 0 means the queue is empty, so an event for key index 0 would end this loop early.
  // Tests of that index count events instead.
  std::vector<KeyEvent> drain() {
    std::vector<KeyEvent> out;
    key_queue_lock();
    KeyEvent e;
    while ((e.key = key_queue_take(&e.state, &e.modifiers)) != 0) out.push_back(e);
    key_queue_unlock();
    return out;
  }
};

struct IsrCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<KeyEvent> events;
};

TEST_F(GameKeyboard, ScanBytesBecomeKeyEvents) {
  // The prefix 0xE0 adds 128 to the index and the top bit marks a release: 0xE0 0x2A is 42 + 128 =
  // 170 pressed, and 0xE0 0xAA is 170 released.
  const IsrCase cases[] = {
      {"fake shift of an extended key", {0xE0, 0x2A}, {{170, kKeyPressed, 0}}},
      {"its release", {0xE0, 0x2A, 0xE0, 0xAA}, {{170, kKeyPressed, 0}, {170, kKeyReleased, 0}}},
      {"held key repeats once", {0x1E, 0x1E, 0x1E, 0x9E}, {{30, kKeyPressed, 0}, {30, kKeyReleased, 0}}},
      {"shift carries no bit of its own", {0x2A, 0x1E}, {{42, kKeyPressed, 0}, {30, kKeyPressed, kModLeftShift}}},
      {"right ctrl and alt", {0x1D, 0x38, 0x36, 0x10},
       {{29, kKeyPressed, 0}, {56, kKeyPressed, kModCtrl}, {54, kKeyPressed, kModCtrl | kModAlt},
        {16, kKeyPressed, kModCtrl | kModAlt | kModRightShift}}},
  };
  for (const IsrCase& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard_open();  // every key released again
    bytes(c.bytes);
    const std::vector<KeyEvent> got = drain();
    ASSERT_EQ(got.size(), c.events.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.events[i].key) << i;
      EXPECT_EQ(got[i].state, c.events[i].state) << i;
      EXPECT_EQ(got[i].modifiers, c.events[i].modifiers) << i;
    }
  }
}

TEST_F(GameKeyboard, ReleaseOfIndexZeroAndOfIndex128) {
  key_state_set(0, kKeyPressed);
  key_state_set(128, kKeyPressed);
  drain();
  bytes({0x80});
  EXPECT_EQ(key_state(0), kKeyReleased);
  EXPECT_EQ(key_queue_count(), 1);
  bytes({0xE0, 0x80});
  EXPECT_EQ(key_state(128), kKeyReleased);
  EXPECT_EQ(key_queue_count(), 2);
}

TEST_F(GameKeyboard, SeventeenChangesKeepSixteenEventsAndTheRightTable) {
  std::vector<uint8_t> b;
  // The keys run from 0x10 to 0x20. The last one reaches the table but finds the queue full, so
  // the newest event is the one lost.
  for (uint8_t k = 0x10; k < 0x10 + 17; ++k) b.push_back(k);
  bytes(b);
  EXPECT_EQ(key_queue_count(), 16);
  for (int k = 0x10; k < 0x10 + 17; ++k) EXPECT_EQ(key_state(k), kKeyPressed) << k;
  const std::vector<KeyEvent> got = drain();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.back().key, 0x10 + 15);
}

TEST_F(GameKeyboard, LockedQueueRecordsNothingButTheTable) {
  key_queue_lock();
  bytes({0x1E, 0x9E});
  EXPECT_EQ(key_queue_count(), 0);
  EXPECT_EQ(key_state(30), kKeyReleased);
  key_queue_unlock();
  bytes({0x1E});
  key_queue_lock();
  EXPECT_EQ(key_queue_take(nullptr, nullptr), 30);
  EXPECT_EQ(key_queue_take(nullptr, nullptr), 0);
  key_queue_unlock();
  EXPECT_EQ(key_queue_count(), 0) << "unlock empties the queue";
}

TEST_F(GameKeyboard, PopLastTakesTheNewestEvent) {
  bytes({0x1E, 0x30});
  int32_t state = 0;
  EXPECT_EQ(key_queue_pop_last(&state), 0x30);
  EXPECT_EQ(state, kKeyPressed);
  EXPECT_EQ(key_queue_pop_last(nullptr), 0x1E);
  EXPECT_EQ(key_queue_pop_last(nullptr), 0);
}

TEST_F(GameKeyboard, KeyReadAndReadPress) {
  // No language is loaded: presses read as code 0 through the layout.
  bytes({0x9E});  // a release of a key never pressed: no change, no event
  EXPECT_EQ(key_read(), 0);
  // Marking key 30 as pressed makes the next 0x9E a real change, and the lock and unlock discard
  // any event this left.
  key_state_set(30, kKeyPressed);
  key_queue_lock();
  key_queue_unlock();
  bytes({0x9E});
  EXPECT_EQ(key_read(), 30) << "a release gives the key index";
  bytes({0x1E, 0x9E});
  // Both reads give 0, so the final count is what shows that the release was consumed.
  EXPECT_EQ(key_read_press(), 0) << "the press's code (no layout without a language)";
  bytes({0x9E});
  EXPECT_EQ(key_read_press(), 0) << "a release alone is skipped";
  EXPECT_EQ(key_queue_count(), 0);
}

TEST_F(GameKeyboard, HookKeepsTheFirstSavedVectorAndUnhookRestoresIt) {
  // SetUp has already opened the keyboard, so it is closed to read the earlier vector. If the
  // second hook saved the vector again, unhooking would put keyboard_isr back.
  keyboard_close();
  HostIsr bios = host_keyboard_vector_get();
  keyboard_hook();
  keyboard_hook();
  EXPECT_EQ(host_keyboard_vector_get(), &keyboard_isr);
  keyboard_unhook();
  EXPECT_EQ(host_keyboard_vector_get(), bios);
  EXPECT_FALSE(keyboard_hooked());
  keyboard_open();
}

}  // namespace
