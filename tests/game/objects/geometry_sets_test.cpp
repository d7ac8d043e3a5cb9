// The generated model sets of the pickups and the craft, loaded by the set
// walk level row after level row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>


#include "game/core/level_load.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "image/image_writer.h"
#include "tests/support/texture_scratch.h"
#include "tests/support/world_fixture.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/scene.h"
#include "zt/core/builder.h"
#include "zt/core/stream.h"
#include "zt/core/error.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

class GeometrySetsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    file_ = geometry_model_file_bytes(58);
    geometry_loaded[0] = geometry_loaded[1] = 0;
  }
  void TearDown() override {
    geometry_sets_free();
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    WorldTest::TearDown();
  }
  // Loads a level row's sets from the generated file; the work counted.
  int32_t load_row(int32_t level) {
    const uint32_t wanted[2] = {level_table[level].geometry1, level_table[level].geometry2};
    load_work_units = 0;
    geometry_sets_load(wanted, 0);
    int32_t counted = load_work_units;
    write_file("GEOMETRY.ZTB", std::string(file_.begin(), file_.end()));
    geometry_sets_load(wanted, 1);
    return counted;
  }
  std::vector<uint8_t> file_;
};

int32_t polygons_tagged(ZtClump* clump, int32_t tag) {
  static int32_t want, count;
  want = tag;
  count = 0;
  ZtClumpForAllPolygons(clump, [](ZtPolygon* p) {
    if (ZtPolygonGetTag(p) == want) ++count;
    return p;
  });
  return count;
}

TEST_F(GeometrySetsTest, EveryPickupKindAndTheCraftGetTheirModels) {
  load_row(0);
  ASSERT_EQ(geometry_loaded[0] & 0x18004000u, 0x18004000u);
  for (int32_t i = 0; i < kCollectableModelCount; ++i) {
    ASSERT_NE(collectable_models[i].clumps[0], nullptr) << i;
    EXPECT_EQ(collectable_models[i].clumps[2], collectable_models[i].clumps[0]);
    EXPECT_EQ(ZtClumpGetVertexCount(collectable_models[i].clumps[0]), 8);
  }
  ASSERT_NE(player_type.flying.clumps[0], nullptr);
  ASSERT_NE(player_type.transforming.clumps[0], nullptr);
  ASSERT_NE(player_type.tracked.clumps[0], nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(player_type.transforming.clumps[0]), kCraftTransformVertices);
  EXPECT_TRUE(player_type.transform_ready);
  EXPECT_NE(player_type.body, nullptr);
  EXPECT_EQ(polygons_tagged(player_type.flying.clumps[0], 100), 4);
  EXPECT_EQ(polygons_tagged(player_type.flying.clumps[0], 700), 6);
  EXPECT_NE(player_type.groups[0][0], nullptr);  // tags 100..199
  EXPECT_NE(player_type.groups[1][0], nullptr);  // 200..299
  EXPECT_EQ(player_type.groups[3][2], nullptr);  // two fins of tag 400
  // The last animation frame is the unfolded ribbon: its first vertex at x = -0.225.
  EXPECT_FLOAT_EQ(player_type.transform[5 * kCraftTransformVertices].x, -0.225f);
  // The tracked model is moved by (0, -0.03, 0.04).
  ZtVector v{};
  ZtClumpGetVertex(player_type.tracked.clumps[0], 1, &v);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, -0.06f);
}

TEST_F(GeometrySetsTest, OnlyChangedSetsAreMadeOrFreedAndCountingChangesNothingElse) {
  load_row(0);
  ZtClump* kept = collectable_models[3].clumps[0];
  ZtClump* craft = player_type.flying.clumps[0];
  // Counting alone: the work count changes, nothing else.
  const uint32_t none[2] = {0, 0};
  load_work_units = 0;
  geometry_sets_load(none, 0);
  EXPECT_EQ(collectable_models[3].clumps[0], kept);
  EXPECT_EQ(load_work_units, 0);
  // Level 3 keeps the pickups and the craft: neither is read again.
  load_row(3);
  EXPECT_EQ(collectable_models[3].clumps[0], kept);
  EXPECT_EQ(player_type.flying.clumps[0], craft);
  // Without the pickups' set: freed, and counted 0 units for it.
  const uint32_t craft_only[2] = {0x18000000u, 0};
  load_work_units = 0;
  geometry_sets_load(craft_only, 0);
  EXPECT_EQ(load_work_units, 0);
  geometry_sets_load(craft_only, 1);
  EXPECT_EQ(collectable_models[3].clumps[0], nullptr);
  EXPECT_EQ(player_type.flying.clumps[0], craft);
  // Asked for again: five work units, read anew.
  const uint32_t both[2] = {0x18004000u, 0};
  load_work_units = 0;
  geometry_sets_load(both, 0);
  EXPECT_EQ(load_work_units, 5);
}

TEST_F(GeometrySetsTest, CraftAndPickupsCastTheirModelsFootprint) {
  load_row(0);
  ZtClump* tracked = player_type.tracked_shadow;
  ASSERT_NE(tracked, nullptr);
  ASSERT_NE(player_type.flying_shadow, nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(tracked), 4);
  // The tracked model spans x -0.085..0.085 and z -0.11..0.11, moved by 0.04 on z.
  ZtVector corner{};
  ZtClumpGetVertex(tracked, 3, &corner);
  EXPECT_FLOAT_EQ(corner.x, 0.085f);
  EXPECT_FLOAT_EQ(corner.y, 0.0f);
  EXPECT_FLOAT_EQ(corner.z, 0.15f);
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 1);
  EXPECT_EQ(c->shadow_model, tracked);
  player_set_state(c, 4);
  EXPECT_EQ(c->shadow_model, player_type.flying_shadow);
  player_set_state(c, 5);
  EXPECT_EQ(c->shadow_model, nullptr);
  Collectable* item = static_cast<Collectable*>(collectable_alloc());
  item->kind = 0x1000;
  item->spent = 1;
  place(item, 10.5f, 0.0f, 10.5f, kCollectableLying);
  EXPECT_EQ(item->shadow_model, collectable_shadows[4]);
  const uint32_t none[2] = {0, 0};
  geometry_sets_load(none, 1);
  EXPECT_EQ(item->shadow_model, nullptr);
}

// Only the projectile models marked for the scene join the world scene
// (kinds 0, 11, 14, 15, 17..20 and 22); the others (the creatures' shots,
// the basic gun, plasma and sonic shots, kind 16, the turrets' and people's
// shots, the explosions and rocks) stay out of it. Every set's units are
// counted in both phases alike.
TEST_F(GeometrySetsTest, OnlyTheSceneProjectilesJoinTheWorldScene) {
  game_scene = ZtSceneCreate();
  ASSERT_NE(game_scene, nullptr);
  const uint32_t sets = 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x20000000;
  const uint32_t wanted[2] = {sets, 0};
  load_work_units = 0;
  geometry_sets_load(wanted, 0);
  EXPECT_EQ(load_work_units, 3 + 1 + 1 + 1 + 9 + 1 + 3);
  write_file("GEOMETRY.ZTB", std::string(file_.begin(), file_.end()));
  load_work_units = 0;
  geometry_sets_load(wanted, 1);
  EXPECT_EQ(load_work_units, 19);
  ProjectileTypeState& t = projectile_type;
  struct Row {
    const char* what;
    ModelTable* table;
    bool scene;
  };
  std::vector<Row> rows = {{"kind 0", &t.kinds[0], true},      {"kind 1", &t.kinds[1], false},
                           {"kind 3", &t.kinds[3], false},     {"kind 4", &t.kinds[4], false},
                           {"kind 10", &t.shots[0], false},    {"kind 11", &t.shots[1], true},
                           {"kind 12", &t.shots[2], false},    {"kind 13", &t.kind13[2], false},
                           {"kind 14", &t.shots[4], true},     {"kind 15", &t.shots[5], true},
                           {"kind 16", &t.shots[6], false},    {"kind 17", &t.shots[7], true},
                           {"kind 20", &t.shots[10], true},    {"kind 22", &t.shots[12], true},
                           {"kind 30", &t.turret_shots[0], false}, {"kind 33", &t.people_shots[1], false},
                           {"kind 32", &t.people_shots[0], false}, {"explosion 15", &t.explosions[15], false},
                           {"rock 2", &t.rocks[1], false}};
  for (const Row& r : rows) {
    ZtClump* c = r.table->clumps[0];
    ASSERT_NE(c, nullptr) << r.what;
    EXPECT_EQ(ZtClumpGetScene(c), r.scene ? game_scene : ZtSceneGetDefault()) << r.what;
  }
  geometry_sets_free();
  ZtSceneDestroy(game_scene);
  game_scene = nullptr;
}

// The tracked set finds "traks" in the loaded dictionaries or loads it from
// its image file; without either the tracks are untextured and the
// library's error status stays clear.
TEST_F(GeometrySetsTest, TheTrackTextureIsFoundOrLoaded) {
  TextureScratch scratch;
  scratch.enter(4, dir_);
  const uint32_t tracked[2] = {0x10000000u, 0};
  write_file("GEOMETRY.ZTB", std::string(file_.begin(), file_.end()));
  geometry_sets_load(tracked, 1);
  EXPECT_EQ(player_type.tracks, nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  geometry_sets_free();
  // Four frames of 4 x 4 in an image file of that name.
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 16;
  for (int32_t i = 0; i < 256; ++i)
    bmp.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  bmp.pixels.assign(4 * 16, 7);
  const std::vector<uint8_t> image = bmp_file_bytes(bmp);
  write_file("TRAKS.BMP", std::string(image.begin(), image.end()));
  geometry_sets_load(tracked, 1);
  ASSERT_NE(player_type.tracks, nullptr);
  EXPECT_EQ(ZtTextureGetFrameCount(player_type.tracks), 4);
  EXPECT_EQ(ZtTextureFindInTop("traks"), player_type.tracks);
  geometry_sets_free();
  EXPECT_EQ(ZtTextureDictPop(), 1);
  scratch.restore();
}

TEST_F(GeometrySetsTest, AnEmptySectionLeavesNullTables) {
  file_.assign(58 * 8, 0);
  for (int32_t i = 0; i < 58; ++i) {
    uint8_t* h = &file_[i * 8];
    h[0] = h[1] = h[2] = 0x5A;
    h[3] = 0x5A + 32;
  }
  load_row(0);
  EXPECT_EQ(collectable_models[0].clumps[0], nullptr);
  EXPECT_EQ(player_type.flying.clumps[0], nullptr);
  EXPECT_FALSE(player_type.transform_ready);
  EXPECT_EQ(geometry_loaded[0] & 0x4000u, 0x4000u);
}

}  // namespace

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

// The craft's voice sets: a container per language (1..5), each holding the
// set's samples as the chunks of their sound ids, in id order.
TEST(GeometryVoiceSets, EachLanguageContainerHoldsTheSetsSamples) {
  const struct {
    int32_t section;
    std::vector<uint32_t> ids;
  } sets[] = {{kGeometrySectionCraftVoices, {124, 125}},
              {kGeometrySectionCraftVoices + 1, {127, 128}},
              {kGeometrySectionCraftVoices + 2, {126}}};
  for (const auto& set : sets) {
    std::vector<uint8_t> p = geometry_section_payload(set.section);
    size_t at = 0;
    for (uint32_t language = 1; language <= 5; ++language) {
      ASSERT_LE(at + 8, p.size());
      EXPECT_EQ(be32(p, at), kZtChunkGameBase + language);
      const size_t end = at + 8 + be32(p, at + 4);
      at += 8;
      for (uint32_t id : set.ids) {
        ASSERT_LE(at + 20, p.size());
        EXPECT_EQ(be32(p, at), kZtChunkGameBase + 300 + id);
        EXPECT_EQ(be32(p, at + 8), kZtChunkGameBase + 34);
        const SampleBytes sample = sound_data_sample(static_cast<int32_t>(id));
        ASSERT_EQ(be32(p, at + 16), sample.size());
        ASSERT_LE(at + 20 + sample.size(), p.size());
        EXPECT_EQ(0, std::memcmp(p.data() + at + 20, sample.data(), sample.size()));
        at += 8 + be32(p, at + 4);
      }
      EXPECT_EQ(at, end);
    }
    EXPECT_EQ(at, p.size());
  }
}
