// Spiders and lizards in levels of the generated data set: the pack
// regrouped over a cocooned person on level 1, a lizard dragging a person
// and rearing to eat it on level 6, a lizard's track round a city's
// corners; golden frames (PPM files in the test's directory) and golden
// event logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/creatures/lizard.h"
#include "game/creatures/spider.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/golden_game.h"
#include "tests/support/span_rig.h"

namespace {

// What a scene pins: the passes it took to come about, the count and CRC
// of its type's event log, and the frame's CRC.
struct Scene {
  int32_t passes, events;
  uint32_t log, frame;
};

void expect_scene(const Scene& got, const Scene& want) {
  EXPECT_EQ(got.passes, want.passes);
  EXPECT_EQ(got.events, want.events);
  EXPECT_EQ(got.log, want.log);
  EXPECT_EQ(got.frame, want.frame);
  if (got.passes != want.passes || got.events != want.events || got.log != want.log || got.frame != want.frame)
    ADD_FAILURE() << "the scene now: {" << got.passes << ", " << got.events << ", 0x" << std::hex << got.log << "u, 0x"
                  << got.frame << "u}";
}

class WalkerGoldenTest : public GoldenGameTest {
 protected:
  // The CRC of one class's events: pool index, event and value of each.
  uint32_t events_crc(uint32_t type_bit, int32_t* count) {
    std::vector<int32_t> words;
    for (const ObjEventEntry& e : events_of(obj_type_number(type_bit))) {
      words.push_back(e.index);
      words.push_back(e.event);
      words.push_back(e.value);
    }
    *count = static_cast<int32_t>(words.size() / 3);
    return span_rig_crc32(words.data(), words.size() * sizeof(int32_t));
  }
  // Stands the local craft on the ground some units short of an object on
  // z, looking along +z at it.
  void look_at(const GameObject* o, float back) {
    place_local_craft(o->frame->pos[0], o->frame->pos[2] - back, 0.0f, kCraftGround, 0.0f);
  }
};

TEST_F(WalkerGoldenTest, Level1PackRegroupsOverACocoonedPerson) {
  ASSERT_TRUE(start_fresh(1));
  // The scene wants the pack to win: the level's armed people would shoot
  // it before it regroups, so every one of them is an unarmed townsman here.
  for (Human& h : human_pool)
    if (h.kind == 1) h.kind = 0;
  const SpiderPack& pack = level_spider_packs[0];
  ASSERT_EQ(pack.path.count, 2);
  Human* cocooned = nullptr;
  int32_t passes = 0;
  for (; passes < 4000 && !cocooned; ++passes) {
    run_passes(1);
    for (Human& h : human_pool)
      if (h.sub_state == 15) cocooned = &h;
  }
  ASSERT_NE(cocooned, nullptr);
  EXPECT_EQ(pack.counters[0], 1);  // regrouped at its point
  // The spider that caught the person stands over the cocoon; the pack's
  // others hunt round the point.
  int32_t over = 0, alive = 0;
  for (int32_t k = 0; k < 3; ++k) {
    over += spider_pool[k].behaviour == 1 && spider_pool[k].state == 3 && spider_pool[k].prey == cocooned;
    alive += spider_pool[k].state != 0;
  }
  EXPECT_EQ(over, 1);
  EXPECT_EQ(alive, 3);
  look_at(cocooned, 1.2f);
  run_passes(2);
  int32_t count = 0;
  uint32_t log = events_crc(kTypeSpider, &count);
  expect_scene({passes, count, log, frame_crc("walkers_pack.ppm")}, {98, 17, 0xEB23ED2Cu, 0x247E2076u});
}

TEST_F(WalkerGoldenTest, Level6LizardDragsAPersonAndRearsToEatIt) {
  ASSERT_TRUE(start_fresh(6));
  Lizard* eater = nullptr;
  int32_t passes = 0;
  bool dragged = false;
  for (; passes < 6000 && !eater; ++passes) {
    run_passes(1);
    for (Lizard& l : lizard_pool) {
      if (l.state == 3 && l.behaviour == 0 && l.phase == 0 && l.prey && l.prey->type == kTypeHuman) dragged = true;
      if (l.state == 3 && l.behaviour == 0 && l.phase == 1 && l.anim_frame >= 21) eater = &l;
    }
  }
  ASSERT_NE(eater, nullptr);
  EXPECT_TRUE(dragged);
  ASSERT_NE(eater->prey, nullptr);
  EXPECT_EQ(static_cast<Human*>(eater->prey)->sub_state, 9);
  look_at(eater, 0.6f);
  run_passes(1);
  int32_t count = 0;
  uint32_t log = events_crc(kTypeLizard, &count);
  expect_scene({passes, count, log, frame_crc("walkers_lizard.ppm")}, {1300, 17, 0x8297E09Cu, 0x7FDD7ABAu});
}

}  // namespace
