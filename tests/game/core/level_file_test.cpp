// The level description: the scrambled line reader, the name tables, city
// routing and area marking, paths, waterfall groups, the reader's limits and
// the network substitutions, over files our writers make.

#include <gtest/gtest.h>

#include "zt/core/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/level_place.h"
#include "game/core/level_text.h"
#include "game/core/objects.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/lizard.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/waterfall.h"
#include "game/creatures/yeti.h"
#include "game/objects/human.h"
#include "game/objects/type_frame.h"
#include "game/objects/collectable.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

// A stream over bytes, kept alive by the test.
struct MemoryStream {
  // The block points into these bytes and the stream reads through the block, so the vector must
  // not be resized while the stream is open. The object should stay in one place too, because a
  // copy would hold the same stream and close it a second time.
  std::vector<uint8_t> bytes;
  ZtMemoryBlock block{};
  ZtStream* stream = nullptr;
  explicit MemoryStream(std::vector<uint8_t> b) : bytes(std::move(b)) {
    block = {bytes.data(), static_cast<int32_t>(bytes.size())};
    stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  }
  ~MemoryStream() { ZtStreamClose(stream, nullptr); }
};

TEST(LevelLineReader, RoundTripCutAndUnterminatedEnd) {
  std::string longest(200, 'a');
  std::vector<uint8_t> bytes = level_lines_scramble({"cities=0", "", "x y z", longest, "next"});
  // An unterminated last line: the file ends in the middle of it.
  std::vector<uint8_t> tail = level_line_scramble("abc");
  // Removes the last byte, the scrambled terminator, so that the data stops right after the c.
  tail.pop_back();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  MemoryStream m(bytes);
  char line[kLevelLineBuffer];
  // The flag is global, and reading past the end sets it. It is cleared before and after the test,
  // because other tests take a set flag to mean that their own data ran out.
  level_file_ended = false;
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 8);
  EXPECT_STREQ(line, "cities=0");
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 5);
  EXPECT_STREQ(line, "x y z");
  // 127 characters are kept, the rest up to the NUL dropped.
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 127);
  EXPECT_EQ(std::string(line), std::string(127, 'a'));
  // Getting the next line whole shows that the 73 surplus characters of the long line were read
  // and thrown away, not left to appear as a line of their own.
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 4);
  EXPECT_STREQ(line, "next");
  EXPECT_FALSE(level_file_ended);
  // A line cut off by the end of the data still returns what was read, three characters here, and
  // sets the flag as well.
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 3);
  EXPECT_STREQ(line, "abc");
  EXPECT_TRUE(level_file_ended);
  // The result is 0 both for an empty line and at the end of the data, so a caller needs
  // level_file_ended to tell them apart.
  EXPECT_EQ(level_file_read_line_from(m.stream, line), 0);
  level_file_ended = false;
}

TEST(LevelNames, TablesMatchOnTheirPrefixesAndCases) {
  // Boss numbers count from 1 in the file and from 0 in the result, so Boss3 gives 2. The word
  // none gives -1, which differs from the kLevelKindNone of an unknown word.
  EXPECT_EQ(level_boss_kind("Boss3"), 2);
  EXPECT_EQ(level_boss_kind("none"), -1);
  EXPECT_EQ(level_boss_kind("boss7"), kLevelKindNone);
  EXPECT_EQ(level_creature_kind("dragon"), 5);
  // A creature name must match to its end, so the extra s makes this word unknown, while the case
  // of the letters does not matter.
  EXPECT_EQ(level_creature_kind("dragons"), kLevelKindNone);
  EXPECT_EQ(level_creature_kind("WASPS"), 1);
  EXPECT_EQ(level_building_setup("volcanic", 1).type_bit, 256);
  // A field holding kKeep is one that the table entry does not set. For this word the entry gives
  // a type bit and a height but leaves model and strength alone.
  BuildingSetup plain = level_building_setup("Volcano", 1);
  EXPECT_EQ(plain.type_bit, 128);
  EXPECT_EQ(plain.model, kKeep);
  EXPECT_EQ(plain.strength, kKeep);
  EXPECT_FLOAT_EQ(plain.height, -4.0f);
  // Some words begin with another whole word, as ropeend does with rope and M4PYRA2 with m4pyra,
  // and the longer one has to win. The second argument can change the result too: rope gives model
  // 55 for 5 and keeps the model for 1.
  EXPECT_EQ(level_building_setup("ropeend", 2).model, 28);
  EXPECT_EQ(level_building_setup("rope", 5).model, 55);
  EXPECT_EQ(level_building_setup("rope", 1).model, kKeep);
  EXPECT_EQ(level_building_setup("M4PYRA2", 1).model, 43);
  EXPECT_EQ(level_building_setup("m4pyra", 1).model, 42);
  struct Pickup {
    const char* word;
    uint32_t bit;
  };
  // The pairs with a shared beginning, such as nukedet and nuke or fueltank and fuel, go wrong if
  // the shorter word is tried first. An unknown or empty word gives no bit.
  const Pickup pickups[] = {{"nukedet", 0x1000000}, {"nuke", 0x100}, {"NUKEPOWER", 0x2000000},
                            {"fueltank", 0x40000000}, {"fuel", 0x1000}, {"glider", 0x400000},
                            {"zzz", 0}, {"", 0}};
  for (const Pickup& p : pickups) EXPECT_EQ(pickup_kind_bit(p.word), p.bit) << p.word;
}

TEST(LevelScan, KeptRegistersAndWords) {
  // The same record is passed to each call, so values from an earlier line stay in it until a
  // later conversion overwrites them.
  LevelScan s{};
  EXPECT_EQ(level_scan(&s, "wavesize=3 4\n", "wavesize=%d %d\n"), 2);
  EXPECT_EQ(s.ints[0], 3);
  EXPECT_EQ(s.ints[1], 4);
  // A line that does not match its key sets nothing.
  EXPECT_EQ(level_scan(&s, "wavesize 9 9", "wavesize=%d %d\n"), 0);
  EXPECT_EQ(s.ints[0], 3);
  // Out of range, non-finite: failed conversions.
  EXPECT_EQ(level_scan(&s, "n=99999999999", "n=%d"), 0);
  EXPECT_EQ(level_scan(&s, "r=inf", "r=%lf"), 0);
  EXPECT_EQ(level_scan(&s, "r=1e999", "r=%lf"), 0);
  // The word is cut to 11 characters, but the rest of it is still consumed, so the number after it
  // converts and the count is 2.
  EXPECT_EQ(level_scan(&s, "type=averyveryverylongword 2.5", "type=%s %lf"), 2);
  EXPECT_STREQ(s.word, "averyveryve");
  EXPECT_DOUBLE_EQ(s.reals[0], 2.5);
  EXPECT_STREQ(level_file_skip_word("gencollects= 2 a b"), "2 a b");
}

TEST(CityRoutes, ChainGivesHopsAndNextSlots) {
  City city{};
  // Each end of a link lists the other in a slot of its own, so the two slot numbers need not
  // agree.
  city.node_count = 4;
  // 0 - 1 - 2, node 0 names node 1 in its slot 2; node 3 stands alone.
  city.nodes[0].neighbour[2] = &city.nodes[1];
  city.nodes[1].neighbour[0] = &city.nodes[0];
  city.nodes[1].neighbour[1] = &city.nodes[2];
  city.nodes[2].neighbour[3] = &city.nodes[1];
  city_routes_build(&city);
  const CityNode& n0 = city.nodes[0];
  EXPECT_EQ(n0.next_hop[0], kCityHopSelf);
  EXPECT_EQ(static_cast<uint8_t>(n0.next_hop[0]), 254);
  EXPECT_EQ(n0.hop_count[0], 0);
  // next_hop holds a slot number of the starting node, not a node number. To reach node 2, node 0
  // leaves by slot 2 to node 1, which goes on by its slot 1: two hops, stored as slot 2 with count
  // 2.
  EXPECT_EQ(n0.next_hop[1], 2);
  EXPECT_EQ(n0.hop_count[1], 1);
  EXPECT_EQ(n0.next_hop[2], 2);
  EXPECT_EQ(n0.hop_count[2], 2);
  // A node that cannot be reached is marked by 255 in the slot and 127 in the count. It must stay
  // distinct from 254, which marks the node itself.
  EXPECT_EQ(static_cast<uint8_t>(n0.next_hop[3]), 255);
  EXPECT_EQ(n0.hop_count[3], 127);
  EXPECT_EQ(city.nodes[2].next_hop[0], 3);
  EXPECT_EQ(city.nodes[2].hop_count[0], 2);
  EXPECT_EQ(city.nodes[3].hop_count[0], 127);
  EXPECT_EQ(city.nodes[3].next_hop[3], kCityHopSelf);
}

// Human set-mode calls: pool index, mode, argument.
struct ModeSet {
  // The defaulted comparison lets a whole vector of calls be checked against the expected one in a
  // single step.
  int32_t index, mode, argument;
  bool operator==(const ModeSet&) const = default;
};
std::vector<ModeSet> set_modes;

// The minimal description, one line per key in order.
std::vector<std::string> minimal() {
  // The order of the lines is part of the format. Some keys occur more than once, shootrate three
  // times, and their position tells them apart. The start position line belongs to the count
  // before it, and end has to be taken off before a test appends waterfall groups.
  return {"cities=0",     "tribes=0",        "bonustime=60",   "initialwavetime=60", "wavetime=60",
          "wavesize=0 0", "pickup=0",        "idleshoot=0",    "shootrate=1",        "workertype=pter",
          "shoot=0",      "shootrate=1",     "soldiertype=pter", "bosstype=none",    "gencollects= 0",
          "turnrate=1 1", "shootrate=1 1",   "minsave=0",      "gateexhausted=-1",   "humanshoot=-1",
          "shootgate=no", "lightning=0",     "rafts=0",        "factoryships=0",     "buildings=0",
          "spiderpacks=0", "lizards=0",      "mammoths=0",     "yetis=0",            "scorpions=0",
          "newts=0",      "triceratops=0",   "vehicles=0",     "collectables=0",     "secretareas=0",
          "startpositions=1", "32 32 0",     "end"};
}

// Replaces the line of a key (its first occurrence after `after` lines) by
// several lines.
void replace(std::vector<std::string>& lines, const std::string& key, const std::vector<std::string>& with,
             size_t after = 0) {
  // Only the beginning of a line is compared, so a key matches whatever value follows it. For a
  // repeated key, after has to point past the earlier occurrences.
  for (size_t i = after; i < lines.size(); ++i)
    if (lines[i].rfind(key, 0) == 0) {
      lines.erase(lines.begin() + static_cast<long>(i));
      // The new lines go in where the old one stood, so a count and the entries it announces can
      // replace a single count line without disturbing the order of keys.
      lines.insert(lines.begin() + static_cast<long>(i), with.begin(), with.end());
      return;
    }
  // Records a failure but does not stop the test, which goes on with the lines unchanged.
  ADD_FAILURE() << "no line " << key;
}

class LevelFileTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    // These settings are global and tests below change them. The difficulty must be 1 because
    // parse() writes its description for difficulty 1.
    game_settings.difficulty = 1;
    game_settings.net_game_kind = 0;
    game_settings.net_no_enemies = 0;
  }
  void TearDown() override {
    // The secret areas and the network flag are global, so they are cleared while the world of the
    // fixture still exists.
    level_secret_areas_free();
    session.net_game = 0;
    WorldTest::TearDown();
  }
  void parse(const std::vector<std::string>& lines, int32_t level = 0) {
    std::vector<uint8_t> bytes = level_file_bytes({{level, 1, lines}});
    write_file("LEVEL.ZTB", std::string(bytes.begin(), bytes.end()));
    // A failed assertion here leaves only this helper, so the calling test still runs its own
    // checks.
    ASSERT_EQ(level_file_parse(level), 1);
  }
};

TEST_F(LevelFileTest, MinimalDescriptionSetsTheValues) {
  std::vector<std::string> l = minimal();
  replace(l, "bosstype=", {"bosstype=Boss3"});
  replace(l, "workertype=", {"workertype=dragons"});
  replace(l, "gateexhausted=", {"gateexhausted=5"});
  replace(l, "shootgate=", {"shootgate=YESPLEASE"});
  // The value is set beforehand to show that an unknown worker type, dragons with its extra s,
  // leaves the old kind in place instead of writing a marker for none.
  level_params.worker_kind = 3;
  parse(l);
  // Times in the file are multiplied by 12: 60 becomes 720 and the gate's 5 becomes 60. A time of
  // -1 is not scaled and stays -1.
  EXPECT_FLOAT_EQ(level_params.bonus_time, 720.0f);
  EXPECT_EQ(level_params.boss_kind, 2);
  EXPECT_EQ(level_params.worker_kind, 3);  // unchanged
  EXPECT_FLOAT_EQ(level_params.gate_exhausted_time, 60.0f);
  EXPECT_FLOAT_EQ(level_params.human_shoot_time, -1.0f);
  // A word that merely begins with yes, in capitals, is enough to switch this on.
  EXPECT_EQ(level_params.shoot_gate, 1);
  EXPECT_EQ(level_params.turret_shoot_interval1, 12);
  EXPECT_FLOAT_EQ(level_params.hoop_x, 8.0f);
  EXPECT_EQ(level_start_position_count, 1);
  EXPECT_FLOAT_EQ(level_start_positions[0].x, 32.0f);
  EXPECT_FALSE(level_file_ended);
}

TEST_F(LevelFileTest, GencollectsWordsAndTheNetworkMask) {
  std::vector<std::string> l = minimal();
  // The count of 4 includes the unknown word, which is read like the others but adds no bit, so
  // fuel after it still counts.
  replace(l, "gencollects=", {"gencollects= 4 nukedet nuke bogus fuel"});
  parse(l);
  EXPECT_EQ(level_params.gen_collects, 0x1000000u | 0x100u | 0x1000u);
  session.net_game = 1;
  session.host = 1;
  game_settings.net_game_kind = 1;
  parse(l);
  // In this kind of network game the fuel bit 0x1000 is removed and the group 0x8FF is added. The
  // bit 0x100 is not part of 0x8FF, so it comes from the file.
  EXPECT_EQ(level_params.gen_collects, (0x1000000u | 0x100u | 0x8FFu));
}

TEST_F(LevelFileTest, CityAreaAndRoutesFromTheFile) {
  std::vector<std::string> l = minimal();
  // A node line gives x, z and radius, then four neighbour numbers, with -1 for an empty slot.
  replace(l, "cities=", {"cities=1", "nodes=3", "node=10.5 10.5 1.5 1 -1 -1 -1", "node=13.5 10.5 1 0 2 -1 -1",
                         "node=13.5 12.5 1 1 7 -1 -1"});
  parse(l);
  City& c = level_cities[0];
  ASSERT_EQ(c.node_count, 3);
  EXPECT_FLOAT_EQ(c.nodes[0].radius, 1.5f);
  EXPECT_EQ(c.nodes[2].neighbour[1], nullptr);  // 7 is no node of this city
  EXPECT_EQ(c.nodes[0].hop_count[2], 2);
  // Cells are indexed by z times the stride plus x. The link from (10.5, 10.5) to (13.5, 10.5)
  // marks columns 10 to 13 of row 10, and the link on to (13.5, 12.5) marks row 11 in column 13.
  // The mark is the city's number counted from 1, so 0 means no city.
  for (int32_t col = 10; col <= 13; ++col)
    EXPECT_EQ(world_grid[10 * kGridStride + col].flags & kCellCityMask, 1) << col;
  EXPECT_EQ(world_grid[11 * kGridStride + 13].flags & kCellCityMask, 1);
  EXPECT_EQ(world_grid[10 * kGridStride + 9].flags & kCellCityMask, 0);
  EXPECT_EQ(world_grid[11 * kGridStride + 11].flags & kCellCityMask, 0);
}

TEST_F(LevelFileTest, PathLengthsAndHeights) {
  std::vector<std::string> l = minimal();
  // A point line holds x, z, height and a value.
  replace(l, "rafts=", {"rafts=1", "path=3", "loop=yes", "0 0 -2 7", "3 4 1.5 8", "3 0 0 9"});
  parse(l);
  LevelPath* p = level_place_raft_path(0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 3);
  EXPECT_EQ(p->loop, 1);
  // Lengths are measured on the ground plane: from (0, 0) to (3, 4) is 5 although the height
  // changes, then 4 back to (3, 0). Because the path is a loop, the last length is the closing
  // side of 3. The height of -2 comes out as 0.
  EXPECT_FLOAT_EQ(p->lengths[0], 5.0f);
  EXPECT_FLOAT_EQ(p->lengths[1], 4.0f);
  EXPECT_FLOAT_EQ(p->lengths[2], 3.0f);
  EXPECT_FLOAT_EQ(p->heights[0], 0.0f);
  EXPECT_FLOAT_EQ(p->heights[1], 1.5f);
  EXPECT_EQ(p->values[2], 9);
  EXPECT_FLOAT_EQ(p->points[1][2], 4.0f);
}

TEST_F(LevelFileTest, WaterfallGroupsUseRecordsInOrder) {
  std::vector<std::string> l = minimal();
  l.pop_back();
  for (const char* s : {"waterfall=2", "1 2 3 4", "waterfall=3", "5 6 7 8 9 10", "waterfall=1", "11 12", "end"})
    l.push_back(s);
  parse(l);
  // Each group takes the next free records, so groups of 2, 3 and 1 fill records 0 to 1, 2 to 4
  // and 5. The segment index starts again at 0 in each group, while the count repeats the size of
  // the group.
  const int32_t place[6] = {0, 1, 0, 1, 2, 0}, size[6] = {2, 2, 3, 3, 3, 1}, cx[6] = {1, 3, 5, 7, 9, 11};
  for (int32_t i = 0; i < 6; ++i) {
    Waterfall* w = static_cast<Waterfall*>(obj_from_index(kTypeWaterfall, i));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->segment_index, place[i]) << i;
    EXPECT_EQ(w->segment_count, size[i]) << i;
    EXPECT_EQ(w->cell_x, cx[i]) << i;
    EXPECT_EQ(w->cell_z, cx[i] + 1) << i;
  }
  EXPECT_EQ(obj_state(obj_from_index(kTypeWaterfall, 6)), 0);
}

TEST_F(LevelFileTest, LimitsReadEveryLineAndPlaceWithinTheRecords) {
  std::vector<std::string> l = minimal();
  std::vector<std::string> b = {"buildings=111"};
  for (int32_t k = 0; k < 111; ++k) {
    // Every tenth building is a hoop, which makes twelve lines from 0 to 110. The last of these
    // has no record, so eleven hoops are counted below.
    b.push_back(k == 108 ? "type=basgun" : (k % 10 == 0 ? "type=hoop" : "type=m1hut"));
    b.push_back("position=" + std::to_string(k % 64) + " 5 " + std::to_string(k));
  }
  replace(l, "buildings=", b);
  std::vector<std::string> starts = {"startpositions=17"};
  for (int32_t k = 0; k < 17; ++k) starts.push_back(std::to_string(k + 1) + " 3 90");
  replace(l, "startpositions=", starts);
  // Replacing the count line leaves the position line that followed it. It has to go, or it would
  // stand as one line too many after the 17 new positions.
  l.erase(l.begin() + static_cast<long>(std::find(l.begin(), l.end(), "32 32 0") - l.begin()));
  replace(l, "tribes=", {"tribes=2", "homecity=1", "beacon=1 1", "ratio=30 10", "homecity=3", "beacon=2 2",
                         "ratio=5 5"});
  l.pop_back();
  l.push_back("waterfall=1");
  l.push_back("4 5");
  l.push_back("end");
  parse(l);
  Structure* last = static_cast<Structure*>(obj_from_index(kTypeBuilding, 109));
  EXPECT_EQ(last->model_number, 12);
  // Its line "position=45 5 109": at (45, 5), heading 109 degrees.
  EXPECT_FLOAT_EQ(last->frame->pos[0], 45.0f);
  EXPECT_FLOAT_EQ(last->frame->pos[2], 5.0f);
  EXPECT_EQ(level_hoops.count, 11);
  // Hoops are numbered from 1, so the one at array place 10 has index 11.
  EXPECT_EQ(static_cast<Structure*>(level_hoops.hoops[10])->hoop_index, 11);
  // The base gun at 108 sits on record 109.
  Structure* gun = static_cast<Structure*>(obj_from_index(kTypeBuilding, 108));
  EXPECT_EQ(gun->linked, obj_from_index(kTypeBuilding, 109));
  EXPECT_EQ(gun->linked_count, 4);
  EXPECT_EQ(level_start_position_count, 16);
  EXPECT_FLOAT_EQ(level_start_positions[15].x, 16.0f);
  EXPECT_FLOAT_EQ(level_start_positions[15].heading, 90.0f);
  // The first tribe takes 30 + 10 = 40 of the 45 places. The second asks for 5 and 5, gets the
  // remaining 5 for its first kind and none for its second.
  EXPECT_EQ(level_params.total_humans, 45);
  EXPECT_EQ(level_tribes[0].humans[0], 30);
  EXPECT_EQ(level_tribes[0].humans[1], 10);
  EXPECT_EQ(level_tribes[1].humans[0], 5);
  EXPECT_EQ(level_tribes[1].humans[1], 0);
  EXPECT_EQ(level_tribes[1].home, nullptr);  // city 3 does not exist
  // The waterfall after all of them was still read.
  EXPECT_EQ(static_cast<Waterfall*>(obj_from_index(kTypeWaterfall, 0))->cell_x, 4);
}

TEST_F(LevelFileTest, BaseGunOnTheLastBuildingMountsNothing) {
  std::vector<std::string> l = minimal();
  // A base gun is mounted on the building that follows it in the list. Here none follows, so the
  // link must stay null.
  replace(l, "buildings=", {"buildings=1", "type=basgun", "position=3 3 0"});
  parse(l);
  Structure* gun = static_cast<Structure*>(obj_from_index(kTypeBuilding, 0));
  EXPECT_EQ(gun->linked, nullptr);
  EXPECT_EQ(gun->model_number, 1);
}

TEST_F(LevelFileTest, NetworkGameDropsSavesAndKeepsOthers) {
  std::vector<std::string> l = minimal();
  replace(l, "collectables=", {"collectables=2", "type=save 10", "position=5 5", "type=atron 10", "position=6 6"});
  session.net_game = 1;
  session.host = 1;
  parse(l);
  int32_t placed = 0;
  uint32_t kinds = 0;
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) {
    GameObject* o = obj_from_index(kTypeCollectable, i);
    if (obj_state(o) == 0) continue;
    ++placed;
    kinds |= static_cast<Collectable*>(o)->kind;
  }
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(kinds, 0x10000u);
  // The network lifetime; the save's record was handed back free.
  EXPECT_FLOAT_EQ(static_cast<Collectable*>(obj_from_index(kTypeCollectable, 0))->time_out, 720.0f);
}

TEST_F(LevelFileTest, BeaconsByTheNetworkRules) {
  std::vector<std::string> l = minimal();
  replace(l, "cities=", {"cities=1", "nodes=1", "node=5 5 1 -1 -1 -1 -1"});
  replace(l, "tribes=", {"tribes=1", "homecity=1", "beacon=6.5 7.5", "ratio=2 1"});
  parse(l);
  GameObject* b = level_tribes[0].beacon;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(obj_state(b), 4);
  EXPECT_EQ(static_cast<Collectable*>(b)->kind, kPickupBeacon);
  // The radius is stored squared, so 25 stands for a distance of 5.
  EXPECT_FLOAT_EQ(static_cast<Collectable*>(b)->reveal_radius_sq, 25.0f);
  EXPECT_EQ(level_tribes[0].home, &level_cities[0]);
  EXPECT_EQ(level_params.total_humans, 3);
  // No enemies in a network game: the beacon waits in state 3.
  obj_pools_reset_all();
  session.net_game = 1;
  session.host = 1;
  game_settings.net_no_enemies = 1;
  parse(l);
  ASSERT_NE(level_tribes[0].beacon, nullptr);
  EXPECT_EQ(obj_state(level_tribes[0].beacon), 3);
  // Network game kind 1 places no beacons.
  obj_pools_reset_all();
  game_settings.net_game_kind = 1;
  parse(l);
  EXPECT_EQ(level_tribes[0].beacon, nullptr);
}

TEST_F(LevelFileTest, HugeCountsEndWithTheData) {
  std::vector<std::string> l = minimal();
  while (l.back() != "secretareas=0") l.pop_back();
  // The count is far larger than the data, and even the end line is gone. The reader must stop
  // when the data stops and report the two areas it really read, not the announced number.
  l.back() = "secretareas=2000000000";
  l.push_back("1 2 3 4");
  l.push_back("70 2 71 4");
  parse(l);
  EXPECT_TRUE(level_file_ended);
  ASSERT_EQ(level_secret_area_count, 2);
  EXPECT_FLOAT_EQ(level_secret_areas[0].x1, 3.0f);
  EXPECT_FLOAT_EQ(level_secret_areas[1].height, 0.0f);  // corner outside the grid
  // The start positions come after the secret areas in the format, so the reader never reaches
  // them and the count must not remain from an earlier level.
  EXPECT_EQ(level_start_position_count, 0);
  // Reading the error also clears it, so it does not show up in a later test.
  EXPECT_EQ(ZtErrorGetAndClear(), 88);  // the data ran out
}

// A creature's position line "position=a b c" places it at x = a, y = c,
// z = b, and its goal likewise. In a network game without enemies the
// creatures stay inactive where they were put.
TEST_F(LevelFileTest, ACreaturesPositionLineIsXThenZThenY) {
  std::vector<std::string> l = minimal();
  replace(l, "lizards=", {"lizards=1", "type=lizard", "position=10 3 20"});
  replace(l, "mammoths=", {"mammoths=1", "type=mammoth", "position=11 4 21"});
  replace(l, "yetis=", {"yetis=1", "type=yeti", "position=12 5 22"});
  replace(l, "scorpions=", {"scorpions=1", "type=scorpion", "position=13 6 23"});
  replace(l, "triceratops=", {"triceratops=1", "type=trike", "position=14 7 24"});
  session.net_game = 1;
  session.host = 1;
  game_settings.net_no_enemies = 1;
  parse(l);
  // The three coordinates of each creature differ from one another, so any exchange of axes
  // changes a checked value.
  struct Case {
    GameObject* record;
    const ZtVector* goal;
    float x, y, z;
  } cases[] = {
      {&lizard_pool[0], &lizard_pool[0].goal, 10.0f, 20.0f, 3.0f},
      {&mammoth_pool[0], &mammoth_pool[0].goal, 11.0f, 21.0f, 4.0f},
      {&yeti_pool[0], &yeti_pool[0].goal, 12.0f, 22.0f, 5.0f},
      {&scorpion_pool[0], &scorpion_pool[0].goal, 13.0f, 23.0f, 6.0f},
      {&triceratops_pool[0], &triceratops_pool[0].goal, 14.0f, 24.0f, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_FLOAT_EQ(c.record->frame->pos[0], c.x);
    EXPECT_FLOAT_EQ(c.record->frame->pos[1], c.y);
    EXPECT_FLOAT_EQ(c.record->frame->pos[2], c.z);
    EXPECT_FLOAT_EQ(c.goal->x, c.x);
    EXPECT_FLOAT_EQ(c.goal->y, c.y);
    EXPECT_FLOAT_EQ(c.goal->z, c.z);
    EXPECT_EQ(obj_state(c.record), 0) << "inactive";
  }
}

void log_set_mode(GameObject* o, int32_t event, int32_t value, int32_t argument) {
  // The trace sees events of many objects, so it keeps only the mode changes of humans. Others
  // would add entries to a list that is compared as a whole.
  if (event == kObjEventSetMode && o->type == kTypeHuman) set_modes.push_back({obj_pool_index(o), value, argument});
}

// The people handed out after the level description: the tribes' humans
// from the start of the pool (behaviour kind and mode 0 or 1, argument 2),
// then the laboratory's person (kind 1, no tribe, the laboratory as home,
// set to mode 8 with argument 10), then a concealed person put at the base
// area's centre scattered by a quarter of its width and concealed (state
// 10).
TEST_F(LevelFileTest, CitiesPopulateTribesTheLaboratoryAndTheConcealed) {
  std::vector<std::string> l = minimal();
  replace(l, "cities=", {"cities=1", "nodes=1", "node=5 5 1 -1 -1 -1 -1"});
  replace(l, "tribes=", {"tribes=1", "homecity=1", "beacon=6.5 7.5", "ratio=2 1"});
  // The line after the base building gives two corners, (10, 40) and (14, 44), and a factor. With
  // a width of 4, the factor 0.25 gives the base_value of 1 checked below.
  replace(l, "buildings=", {"buildings=2", "type=m6lab", "position=20 20 0", "type=bascent", "position=30 30 0",
                            "10 40 14 44 0.25", "concealedhumans= 1", "concealedcollectables=0"});
  parse(l, 15);
  Structure* lab = &structure_pool[0];
  ASSERT_EQ(level_params.laboratory, lab);
  EXPECT_EQ(lab->model_number, 62);
  EXPECT_EQ(level_params.concealed_humans, 1);
  EXPECT_EQ(level_params.base_x1, 14);
  EXPECT_FLOAT_EQ(level_params.base_value, 1.0f);
  surplus_humans = 0;
  // Cleared after parsing and just before the trace is switched on, so the list holds only the
  // calls made while the cities are populated.
  set_modes.clear();
  obj_event_trace = log_set_mode;
  cities_populate();
  // The hook is global and must be removed before other code moves humans.
  obj_event_trace = nullptr;
  // The ratio 2 to 1 gives two humans of mode 0 and then one of mode 1. Concealing a person adds
  // no entry, so it does not go through a traced mode change.
  const std::vector<ModeSet> want = {{0, 0, 2}, {1, 0, 2}, {2, 1, 2}, {3, 8, 10}};
  EXPECT_EQ(set_modes, want);
  const Human& person = human_pool[3];
  EXPECT_EQ(person.kind, 1);
  EXPECT_EQ(person.tribe, nullptr);
  EXPECT_EQ(person.home, lab);
  EXPECT_EQ(human_pool[2].tribe, &level_tribes[0]);
  // One of the three tribe people, drawn at random, is concealed in the
  // base area: centre (12, 42), offsets within [-0.5, 0.5).
  int32_t concealed = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (obj_state(&human_pool[i]) != 10) continue;
    ++concealed;
    EXPECT_GE(human_pool[i].frame->pos[0], 11.5f);
    EXPECT_LT(human_pool[i].frame->pos[0], 12.5f);
    EXPECT_GE(human_pool[i].frame->pos[2], 41.5f);
    EXPECT_LT(human_pool[i].frame->pos[2], 42.5f);
  }
  EXPECT_EQ(concealed, 1);
}

// The generated data set reaches every placing path of the description on
// some level whose model sets hold what it places: the base area with its
// concealed people and pickups and the base gun on the next building, the
// laboratory, the last world's splitting blocks and right wing, newts and
// more than one waterfall group.
TEST_F(LevelFileTest, TheGeneratedLevelsPlaceEveryKindOfBuildingPath) {
  struct Seen {
    // The value -1 means not found yet. A later level that has the same thing overwrites the
    // number, which does no harm because only -1 is tested at the end.
    int32_t level = -1;
  } base, gun, lab, split, wing, newts, falls;
  for (int32_t level = 0; level < 19; ++level) {
    // SetUp runs once for the whole loop, so without this reset buildings of the previous level
    // would be counted for the present one.
    obj_pools_reset_all();
    game_settings.difficulty = 1;
    const std::vector<std::string> lines = level_data_description(level, 1);
    std::vector<uint8_t> bytes = level_file_bytes({{level, 1, lines}});
    write_file("LEVEL.ZTB", std::string(bytes.begin(), bytes.end()));
    level_file_parse(level);
    ASSERT_FALSE(level_file_ended) << level;
    const uint32_t w1 = level_table[level].geometry1, w2 = level_table[level].geometry2;
    for (int32_t k = 0; k < kStructurePoolSize; ++k) {
      const Structure& st = structure_pool[k];
      if (st.state == 0) continue;
      if (st.type == kTypeBuilding && st.model_number == 82 && (w2 & 0x200)) base.level = level;
      if (st.type == kTypeTurret && st.model_number == 1 && st.linked && (w2 & 0x200)) gun.level = level;
      if (st.type == kTypeSplitBuilding && (w2 & 0x80000)) split.level = level;
      if (st.type == kTypeBuilding && st.model_number == 74 && (w2 & 0x80000)) wing.level = level;
    }
    if (level_params.laboratory && (w2 & 0x100)) lab.level = level;
    // True only if the base was found on this very level, so its people and pickups are checked
    // against the level that is loaded now.
    if (base.level == level) {
      EXPECT_GE(level_params.concealed_humans, 1);
      EXPECT_LE(level_params.concealed_humans, level_params.total_humans);
      int32_t hidden = 0;
      for (const Collectable& c : collectable_pool)
        if (c.state != 0 && c.owner && c.owner->type == kTypeBuilding &&
            static_cast<const Structure*>(c.owner)->model_number == 82)
          ++hidden;
      EXPECT_GE(hidden, 1) << "pickups concealed under the base";
    }
    // Newts are looked for in the text of the description, not in a pool, and a count of 0 does
    // not qualify.
    for (const std::string& line : lines)
      if (line.rfind("newts=", 0) == 0 && line != "newts=0") newts.level = level;
    // A group has exactly one segment with index 0, so counting those counts the groups.
    int32_t groups = 0;
    for (int32_t i = 0; i < kWaterfallPoolSize; ++i)
      if (obj_state(obj_from_index(kTypeWaterfall, i)) != 0 &&
          static_cast<Waterfall*>(obj_from_index(kTypeWaterfall, i))->segment_index == 0)
        ++groups;
    if (groups > 1 && (w1 & 0x80000000u)) falls.level = level;
  }
  EXPECT_NE(base.level, -1) << "bascent";
  EXPECT_NE(gun.level, -1) << "basgun";
  EXPECT_NE(lab.level, -1) << "m6lab";
  EXPECT_NE(split.level, -1) << "m7met";
  EXPECT_NE(wing.level, -1) << "m7wingr";
  EXPECT_NE(newts.level, -1) << "newts";
  EXPECT_NE(falls.level, -1) << "waterfall groups";
}

TEST_F(LevelFileTest, EveryGeneratedLevelParsesWithinTheLimits) {
  for (int32_t level = 0; level < 19; ++level)
    for (int32_t d = 0; d < 3; ++d) {
      obj_pools_reset_all();
      // The setting has to agree with the difficulty written into the file, since the reader looks
      // for the description made for it.
      game_settings.difficulty = d;
      std::vector<uint8_t> bytes = level_file_bytes({{level, d, level_data_description(level, d)}});
      write_file("LEVEL.ZTB", std::string(bytes.begin(), bytes.end()));
      level_file_parse(level);
      EXPECT_FALSE(level_file_ended) << level << "/" << d;
      EXPECT_LE(level_params.total_humans, 45);
      EXPECT_GE(level_hoops.count, 5) << level << "/" << d;
      EXPECT_GE(level_start_position_count, 1);
      EXPECT_LE(level_start_position_count, 16);
      // Every third level has a boss: level 2 gives 0, level 5 gives 5 / 3 = 1, and level 17 gives
      // 5. Level 18 is outside that pattern and uses kind 5 again. The rest have -1.
      EXPECT_EQ(level_params.boss_kind, level % 3 == 2 || level == 18 ? (level == 18 ? 5 : level / 3) : -1)
          << level;
    }
}

}  // namespace
