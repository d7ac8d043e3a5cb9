// Sounds that several creature model sets load under one id (the monsters'
// death cry 32, roar 41 and scream 42, the insects' buzz 129): freeing one
// of the sets leaves the sample to the others, and its playing events go on.
#include <gtest/gtest.h>

#include "game/core/level_load.h"
#include "game/core/sound.h"
#include "tests/game/creatures/model_sets_fixture.h"

namespace {

class CreatureSoundTest : public ModelSetsTest {
 protected:
  void SetUp() override {
    ModelSetsTest::SetUp();
    sound_start();
  }
  // An event of the id, voiced by the next update; its voice plays.
  static int32_t play(int32_t id) {
    int32_t e = sound_event_play(id, 1, nullptr);
    sound_update();
    return e;
  }
  static bool sounding(int32_t e) {
    const SoundEvent& ev = sound_events[e];
    return ev.in_use && ev.voice >= 0 && SK_sample_status(sound_voices.handles[ev.voice]) == kSkSamplePlaying;
  }
};

// Geometry words of the sets.
constexpr uint32_t kLizard = 0x80000, kSpider = 0x1000000, kWorkerWasp = 0x2, kSoldierWasp = 0x2000000;  // first
constexpr uint32_t kMammoth = 0x400, kYeti = 0x800, kScorpion = 0x1000, kTriceratops = 0x1000000;       // second

struct SharedCase {
  const char* name;
  int32_t id;
  uint32_t both1, both2;  // the sets loaded together
  uint32_t kept1, kept2;  // the one left after the other is freed
};

TEST_F(CreatureSoundTest, ASharedSoundPlaysOnAfterOneOfItsSetsIsFreed) {
  const SharedCase cases[] = {
      {"death cry: lizard freed, mammoth kept", 32, kLizard, kMammoth, 0, kMammoth},
      {"roar: mammoth freed, triceratops kept", 41, 0, kMammoth | kTriceratops, 0, kTriceratops},
      {"roar: lizard freed, yeti kept", 41, kLizard, kYeti, 0, kYeti},
      {"scream: spider freed, scorpion kept", 42, kSpider, kScorpion, 0, kScorpion},
      {"scream: scorpion freed, yeti kept", 42, 0, kScorpion | kYeti, 0, kYeti},
      {"buzz: workers' wasps freed, soldiers' kept", 129, kWorkerWasp | kSoldierWasp, 0, kSoldierWasp, 0},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.both1, c.both2);
    ASSERT_EQ(geometry_loaded[0], c.both1);
    ASSERT_EQ(geometry_loaded[1], c.both2);
    EXPECT_EQ(sound_slots[c.id].references, 2);
    const int32_t before = play(c.id);
    ASSERT_TRUE(sounding(before));
    load(c.kept1, c.kept2);
    EXPECT_EQ(sound_slots[c.id].references, 1);
    EXPECT_EQ(sound_is_loaded(c.id), 1);
    EXPECT_TRUE(sounding(before)) << "the event started before the free plays on";
    sound_update();
    EXPECT_TRUE(sounding(before));
    const int32_t after = play(c.id);
    EXPECT_TRUE(sounding(after)) << "and a new one starts";
    // The last set's free takes the sample and stops its events.
    load(0, 0);
    EXPECT_EQ(sound_slots[c.id].references, 0);
    EXPECT_EQ(sound_is_loaded(c.id), 0);
    EXPECT_EQ(sound_events[before].in_use, 0);
    EXPECT_EQ(sound_events[after].in_use, 0);
  }
}

}  // namespace
