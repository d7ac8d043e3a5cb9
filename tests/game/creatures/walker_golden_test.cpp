// Spiders and lizards in levels of the generated data set: the pack
// regrouped over a cocooned person on level 1, a fast spider's red stripes,
// a lizard dragging a person and rearing to eat it on level 6, a lizard's
// track round a city's corners; golden frames (PPM files in the test's
// directory) and golden event logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/creatures/lizard.h"
#include "game/creatures/spider.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/platform.h"
#include "tests/support/golden_game.h"
#include "tests/support/span_rig.h"
#include "zt/core/matrix.h"
#include "zt/core/texture.h"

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
  expect_scene({passes, count, log, frame_crc("walkers_pack.ppm")}, {189, 25, 0xE585A177u, 0xC4733ECDu});
}

// Pixels of a kept PPM picture whose red outweighs green and blue
// together: the red bands of a fast spider's stripes.
int32_t red_pixels(const std::string& ppm) {
  size_t at = 0;
  for (int32_t fields = 0; fields < 3 && at < ppm.size(); ++at)
    if (ppm[at] == '\n') ++fields;
  int32_t n = 0;
  for (size_t i = at; i + 2 < ppm.size(); i += 3) {
    const int32_t r = static_cast<uint8_t>(ppm[i]), g = static_cast<uint8_t>(ppm[i + 1]),
                  b = static_cast<uint8_t>(ppm[i + 2]);
    n += r > 100 && r > 2 * (g + b);
  }
  return n;
}

// The abdomen of the generated spider wears "REDSTRIP": an ordinary spider
// shows its first frame (dark and light bands), a fast one, twice the size,
// its second (dark and red bands), and the texture is back on its first
// frame for what is drawn after it. The same fast spider drawn without the
// frame switch gives another picture, so the switch is what shows.
TEST_F(WalkerGoldenTest, AFastSpiderWearsTheRedStripes) {
  ASSERT_TRUE(start_fresh(1));
  Spider* s = &spider_pool[0];
  ASSERT_NE(s->state, 0);
  ZtTexture* stripes = spider_type.stripes;
  ASSERT_NE(stripes, nullptr);
  ASSERT_EQ(ZtTextureGetFrameCount(stripes), 2);
  // The spider on a road node of the first city, side on to the craft that
  // looks along +z at it from a little above the ground.
  const CityNode& node = level_cities[0].nodes[0];
  ZtMatrixRotate(s->frame, 0.0f, 1.0f, 0.0f, 90.0f, kZtCombineReplace);
  ZtMatrixTranslate(s->frame, node.x, node.y, node.z, kZtCombinePostConcat);
  spider_settle(s);
  s->anim_frame = 0;
  s->handlers.update = obj_handler_none;
  place_local_craft(node.x, node.z - 0.9f, 0.0f, kCraftGround, 0.25f);
  run_passes(1);
  // The pictures below are drawn from one still scene.
  auto picture = [&](int32_t fast, const char* name, int32_t* red) {
    s->fast = fast;
    view_camera_update();
    view_render();
    const uint32_t crc = frame_crc(name);
    *red = red_pixels(read_file(name));
    return crc;
  };
  int32_t red_ordinary = 0, red_fast = 0, red_unswitched = 0;
  const uint32_t ordinary = picture(0, "spider_ordinary.ppm", &red_ordinary);
  const uint32_t fast = picture(1, "spider_fast.ppm", &red_fast);
  EXPECT_EQ(ZtTextureGetFrame(stripes), 0);
  spider_type.stripes = nullptr;
  const uint32_t unswitched = picture(1, "spider_fast_unswitched.ppm", &red_unswitched);
  spider_type.stripes = stripes;
  EXPECT_NE(fast, unswitched);
  EXPECT_GT(red_fast, red_unswitched + 50);
  EXPECT_EQ(red_unswitched, red_ordinary) << "only the HUD's red without the second frame";
  EXPECT_EQ(ordinary, 0xC91A5638u);
  EXPECT_EQ(fast, 0x5802F8C7u);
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
  expect_scene({passes, count, log, frame_crc("walkers_lizard.ppm")}, {388, 6, 0x2A20F8DDu, 0x69D973B8u});
}

}  // namespace
