// Spiders: the pack's regroup and deadline, the prey search, the cocoon,
// the clinging damage, the settling on a slope, message 14 and the saved
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/spider.h"
#include "game/net/net.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/game/creatures/walker_cities.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

// One object event as the trace hook received it; the hook's fourth argument is not kept. For
// kObjEventSetMode the value is the new mode, which lets a test count mode changes that leave no
// mark on the final state.
struct Event {
  GameObject* object;
  int32_t event, value;
};
std::vector<Event> trace;
void record(GameObject* o, int32_t event, int32_t value, int32_t) { trace.push_back({o, event, value}); }

std::vector<std::vector<uint8_t>> sent;
// The bytes are copied, so a test can read a message after the send call has returned.
void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// The fixture gives each test flat ground, a fixed random seed, empty packs and a clock that
// starts at 0. Hooks collect object events in trace and outgoing messages in sent. Spiders and
// people are placed by hand in chosen pool records, and frame() then runs the whole pool.
class SpiderTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    // Walks are not touched by the reset: none is left from another test.
    for (auto& record : spider_pool) record.walk = CityWalk{};
    random_seed(7);
    game_clock.clock = 0.0;
    // With a step of 1 the clock holds whole numbers and frame k runs at time k, which the
    // deadline, cocoon and damage tests count on.
    game_clock.dt = 1.0f;
    trace.clear();
    sent.clear();
    obj_event_trace = record;
    obj_message_sink = sink;
    for (SpiderPack& p : level_spider_packs) p = SpiderPack{};
  }
  void TearDown() override {
    // The hooks, the session flags, the packs and the cities are globals, so they are put back
    // here; otherwise a later test would start with them set.
    obj_event_trace = nullptr;
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    for (SpiderPack& p : level_spider_packs) p = SpiderPack{};
    for (City& c : level_cities) c = City{};
    WorldTest::TearDown();
  }
  static Spider* spider_at(int32_t k, float x, float z, SpiderPack* pack, int32_t mode) {
    Spider* s = &spider_pool[k];
    s->pack = pack;
    ZtMatrixTranslate(s->frame, x, 0.0f, z, kZtCombineReplace);
    obj_relink_cell(s);
    // Pack and position come first, because entering a mode already chooses the goal or the prey
    // from them. The cell link is renewed after the move, before anything searches by position.
    spider_set_mode(s, mode, 1);
    return s;
  }
  static Human* human_at(int32_t k, float x, float z, int32_t sub_state) {
    Human* h = &human_pool[k];
    ZtMatrixTranslate(h->frame, x, 0.0f, z, kZtCombineReplace);
    h->sub_state = sub_state;
    // Vehicle and kind are cleared because tests use the same record again, and either could make
    // a person unfit as prey.
    h->vehicle = nullptr;
    h->kind = 0;
    return h;
  }
  static void frame() {
    // The clock moves before the updates, so a time read after frame() is the time the spiders
    // saw.
    game_clock.clock += game_clock.dt;
    for (Spider& s : spider_pool) s.handlers.update(&s);
  }
};

TEST_F(SpiderTest, PackRegroupsOnceAndMovesOnAtTheDeadline) {
  SpiderPack* pack = &level_spider_packs[0];
  pack->regroup_time = 30.0f;
  pack->path.count = 2;
  pack->path.points[0][0] = 10.5f, pack->path.points[0][2] = 10.5f;
  pack->path.points[1][0] = 20.5f, pack->path.points[1][2] = 10.5f;
  // The three start at z = 10.5, 10.48 and 10.46, all close to the first path point, so they
  // arrive within a short time of each other.
  for (int32_t k = 0; k < 3; ++k) spider_at(k, 10.5f, 10.5f - 0.02f * k, pack, 0);
  EXPECT_EQ(spider_pool[0].goal.x, 10.5f);
  float first_arrival = -1.0f;
  for (int32_t f = 0; f < 400 && first_arrival < 0.0f; ++f) {
    frame();
    // Counter 0 turns to 1 when the first spider arrives, and that moment sets the deadline for
    // the whole pack.
    if (pack->counters[0] == 1) first_arrival = static_cast<float>(game_clock.clock);
  }
  ASSERT_GT(first_arrival, 0.0f);
  EXPECT_FLOAT_EQ(pack->time, first_arrival + 30.0f);
  // The others join the regrouped pack's mode without touching the deadline.
  for (int32_t f = 0; f < 25; ++f) frame();
  EXPECT_FLOAT_EQ(pack->time, first_arrival + 30.0f);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(spider_pool[k].behaviour, 1) << k;
  // Past the deadline the pack moves on once, and every spider goes back to
  // mode 0, heading for the next point.
  trace.clear();
  for (int32_t f = 0; f < 120; ++f) frame();
  // Counter 1 is the index of the path point. It goes up by one only, although three spiders see
  // the deadline pass, and counter 0 is ready for the next regroup.
  EXPECT_EQ(pack->counters[1], 1);
  EXPECT_EQ(pack->counters[0], 0);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(spider_pool[k].behaviour, 0) << k;
    EXPECT_EQ(spider_pool[k].goal.x, 20.5f) << k;
  }
  int32_t to_mode_0 = 0;
  // The trace was emptied before these frames, so the sum is one change to mode 0 for each spider;
  // a spider that switched back and forth would raise it.
  for (const Event& e : trace) to_mode_0 += e.event == kObjEventSetMode && e.value == 0;
  EXPECT_EQ(to_mode_0, 3);
}

TEST_F(SpiderTest, PreyWithinOneUnitByPlainDifferences) {
  // The first four rows are accepted sub-states at 0.9 units; 3 and 15 are refused, as are a
  // passenger and an infected person. At 11.6 the distance is 1.1, too far. The last pair is 0.5
  // apart across the seam of the 64-unit world but 63.5 by plain subtraction, so it is not found.
  struct Row {
    float sx, hx;
    int32_t sub_state;
    bool in_vehicle, infected, found;
  } rows[] = {
      {10.5f, 11.4f, 1, false, false, true},  {10.5f, 11.4f, 2, false, false, true},
      {10.5f, 11.4f, 17, false, false, true}, {10.5f, 11.4f, 21, false, false, true},
      {10.5f, 11.4f, 3, false, false, false}, {10.5f, 11.4f, 15, false, false, false},
      {10.5f, 11.4f, 1, true, false, false},  {10.5f, 11.4f, 1, false, true, false},
      {10.5f, 11.6f, 1, false, false, false}, {0.3f, 63.8f, 1, false, false, false},
  };
  for (const Row& r : rows) {
    Human* h = human_at(5, r.hx, 10.5f, r.sub_state);
    // Any object serves as the vehicle here; what counts is that the pointer is set.
    h->vehicle = r.in_vehicle ? &spider_pool[9] : nullptr;
    h->kind = r.infected ? 2 : 0;
    Spider* s = &spider_pool[0];
    ZtMatrixTranslate(s->frame, r.sx, 0.0f, 10.5f, kZtCombineReplace);
    EXPECT_EQ(spider_pick_prey(s) == h, r.found) << r.hx << " " << r.sub_state;
    if (r.found) EXPECT_EQ(s->goal.x, r.hx);
    h->sub_state = 0;
    h->vehicle = nullptr;
  }
}

TEST_F(SpiderTest, NeighbourChoiceEndsOnANodeWithoutLinks) {
  // The city has two nodes and no links, so a search for a neighbour of node 0 finds nothing to
  // choose from.
  walker_city(0, {{10, 10}, {30, 30}}, {});
  Spider* s = &spider_pool[0];
  ZtMatrixTranslate(s->frame, 10.0f, 0.0f, 10.0f, kZtCombineReplace);
  s->walk.city = &level_cities[0];
  s->walk.node = &level_cities[0].nodes[0];
  EXPECT_EQ(spider_pick_prey(s), nullptr);
  ZtVector d{s->goal.x - 10.0f, 0.0f, s->goal.z - 10.0f};
  // The random goal may lie across the world's seam, so the difference is wrapped before its
  // length is taken.
  world_wrap_delta(&d);
  EXPECT_LT(std::hypot(d.x, d.z), 20.0f);  // a nearby random point, not a hang
}

TEST_F(SpiderTest, CocoonForSixtyFourUnits) {
  Human* h = human_at(3, 10.5f, 10.56f, 1);
  Spider* s = spider_at(0, 10.5f, 10.5f, nullptr, 1);
  // Entering mode 1 has already picked the person, who stands 0.06 units away; the single frame
  // that follows is enough for the catch.
  ASSERT_EQ(s->prey, h);
  s->timer = 1000.0f;
  frame();
  ASSERT_EQ(s->state, 3);
  EXPECT_EQ(obj_state(h), 15);
  double caught = game_clock.clock;
  while (s->state == 3 && game_clock.clock < caught + 100.0) frame();
  // At caught + 64 the spider still holds its prey: the time has to be exceeded, not just reached.
  EXPECT_DOUBLE_EQ(game_clock.clock, caught + 65.0);  // the first frame after 64 units
  EXPECT_EQ(s->state, 1);
}

TEST_F(SpiderTest, ClingingDamagesOnlyWhenTheWholeClockIsAMultipleOfFour) {
  Spider* s = &spider_pool[0];
  ZtMatrixTranslate(s->frame, 10.5f, 0.0f, 10.5f, kZtCombineReplace);
  PlayerCraft* craft = craft_at(0, 10.5f, 0.0f, 10.6f);
  craft->state = 1;
  s->prey = craft;
  // The prey is set before the spider is put straight into mode 2, state 3, the clinging state.
  // The craft is 0.1 units away, near enough for the spider to hold on.
  spider_set_mode(s, 2, 3);
  ASSERT_EQ(s->state, 3);
  int32_t hits = 0;
  std::vector<int32_t> at;
  for (int32_t k = 1; k <= 16; ++k) {
    // Health is compared around each single frame, so the list holds the exact frames that did
    // damage and not just a total.
    float before = craft->health;
    frame();
    if (craft->health < before) at.push_back(k);
  }
  EXPECT_EQ(at, (std::vector<int32_t>{4, 8, 12, 16}));
  EXPECT_EQ(s->state, 3);
  (void)hits;
}

// A clinging spider lets go once the craft is 0.3 units from it or more:
// d.d >= 0.09 with x and z wrapped and y taken plainly.
TEST_F(SpiderTest, ClingingEndsWhenTheCraftIsAtLeastPointThreeAway) {
  // The rows lie on both sides of the limit: 0.29 squared is 0.0841, below 0.09, and 0.31 squared
  // is 0.0961, above it. Over the seam, 0.1 and 63.81 are 0.29 apart once wrapped.
  struct Row {
    const char* name;
    float sx, cx, cy;
    bool lets_go;
  } rows[] = {
      {"0.29 along x", 10.5f, 10.79f, 0.0f, false},  {"0.31 along x", 10.5f, 10.81f, 0.0f, true},
      {"0.29 above", 10.5f, 10.5f, 0.29f, false},    {"0.31 above", 10.5f, 10.5f, 0.31f, true},
      {"0.29 over the seam", 0.1f, 63.81f, 0.0f, false}, {"0.31 over the seam", 0.1f, 63.79f, 0.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Spider* s = &spider_pool[0];
    ZtMatrixTranslate(s->frame, r.sx, 0.0f, 10.5f, kZtCombineReplace);
    obj_relink_cell(s);
    PlayerCraft* craft = craft_at(0, r.cx, r.cy, 10.5f);
    s->prey = craft;
    spider_set_mode(s, 2, 3);
    ASSERT_EQ(s->state, 3);
    frame();
    EXPECT_EQ(s->behaviour != 2, r.lets_go);
    EXPECT_EQ(s->state, r.lets_go ? 1 : 3);
    // State 0 ends this spider, so the next row starts from a record that no longer clings.
    s->handlers.set_state(s, 0);
  }
}

TEST_F(SpiderTest, SettlesOnAThirtyDegreeRamp) {
  // The height grows by tan 30, about 0.577, for each row, and rows run along z. At z = 2.5 the
  // ground is therefore about 1.443 high.
  const float k = std::tan(30.0f * 3.14159265f / 180.0f);
  for (int32_t r = 0; r <= 64; ++r)
    for (int32_t c = 0; c <= 64; ++c) hill(r, c, k * static_cast<float>(r));
  Spider* s = &spider_pool[0];
  s->radius = 0.1f;
  // The spider starts at height 5, well above the slope, so settling has to bring it down as well
  // as tilt it.
  ZtMatrixTranslate(s->frame, 10.5f, 5.0f, 2.5f, kZtCombineReplace);
  spider_settle(s);
  const ZtMatrix* m = s->frame;
  const float c30 = std::sqrt(3.0f) / 2.0f;
  // The origin lands on the ground itself; the radius of 0.1 is not added to the height.
  EXPECT_NEAR(m->pos[1], k * 2.5f, 1e-5f);
  // Right stays level, up becomes the slope's normal and leans back by 0.5, and forward climbs by
  // 0.5 for each 0.866 along z.
  const float rows[3][3] = {{1, 0, 0}, {0, c30, -0.5f}, {0, 0.5f, c30}};
  const float* got[3] = {m->right, m->up, m->at};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], rows[i][j], 3e-4f) << i << " " << j;
}

// Message 14: pack, unpack on a client, pack again.
std::vector<uint8_t> send_now(Spider* s, uint32_t mask) {
  // Older messages are dropped first, so the one returned belongs to this call; an empty result
  // means nothing was sent.
  sent.clear();
  spider_net_send(s, 0, 0, 0, 0, mask);
  return sent.empty() ? std::vector<uint8_t>{} : sent[0];
}

TEST_F(SpiderTest, MessageFourteenRoundTripsForEachFieldAndWalkLength) {
  session.net_game = 1;
  session.host = 1;
  City* city = walker_city(4, {{10, 10}, {12, 10}, {14, 10}}, {{0, 1}, {1, 2}});
  Spider* s = &spider_pool[6];
  s->state = 2;
  s->behaviour = 4;
  s->goal = {1.25f, 2.5f, 3.75f};
  s->prey = &human_pool[7];
  s->pack = &level_spider_packs[3];
  // Mask 2 is state and behaviour, 4 the goal, 8 the prey, 16 the walk and 32 the pack. A walk
  // takes 1 byte when there is none, or 39: three index bytes and three vectors of 12. Mask 1
  // sends all of it: 2 + 12 + 2 + 1 + 1 = 18, or 56 with a walk.
  struct Row {
    uint32_t mask;
    bool walking;
    size_t body;  // bytes after the mask
  } rows[] = {{2, false, 2},  {4, false, 12}, {8, false, 2},   {16, false, 1},
              {16, true, 39}, {32, false, 1}, {1, false, 18}, {1, true, 56}};
  for (const Row& r : rows) {
    s->walk = {};
    if (r.walking) s->walk = {city, &city->nodes[2], &city->nodes[0], {14, 0, 10}, {2, 0, 0}, {9, 0, 10}};
    std::vector<uint8_t> m = send_now(s, r.mask);
    ASSERT_EQ(m.size(), 6 + 4 + 4 + r.body) << r.mask;  // header, common flags, mask
    Spider keep = *s;
    Spider* c = &spider_pool[6];
    // c is the same pool record as s. It is blanked so that the state, pack and prey compared
    // below can only have come from the message.
    c->state = 1, c->behaviour = 0, c->goal = {}, c->prey = nullptr, c->pack = nullptr, c->walk = {};
    if (r.mask & (1 | 16)) c->walk.city = nullptr;
    session.host = 0;
    spider_net_recv(m.data() + kNetHeader, 0, 6);
    session.host = 1;
    if (r.mask == 1) {
      EXPECT_EQ(c->state, keep.state);
      EXPECT_EQ(c->pack, keep.pack);
      EXPECT_EQ(c->prey, keep.prey);
    }
    *c = keep;
    std::vector<uint8_t> again = send_now(c, r.mask);
    EXPECT_EQ(again, m) << r.mask;
  }
}

TEST_F(SpiderTest, BadMessagesAreDropped) {
  session.net_game = 1;
  session.host = 1;
  walker_city(2, {{10, 10}, {12, 10}}, {{0, 1}});
  Spider* s = &spider_pool[1];
  s->pack = &level_spider_packs[1];
  s->walk = {&level_cities[2], &level_cities[2].nodes[1], &level_cities[2].nodes[0], {}, {}, {}};
  std::vector<uint8_t> good = send_now(s, 16 | 32);
  ASSERT_EQ(good.size(), 14u + 39 + 1);
  session.host = 0;
  // Bytes 14 to 16 hold the walk's city and its two nodes, and the pack follows the 39 walk bytes.
  // The city has only nodes 0 and 1, and there are five packs, so node 2 and pack 5 are each the
  // first index out of range.
  struct Bad {
    size_t at;
    uint8_t value;
  } bad[] = {{14, 20}, {15, 2}, {16, 2}, {14 + 39, 5}};
  for (const Bad& b : bad) {
    std::vector<uint8_t> m = good;
    m[b.at] = b.value;
    s->pack = nullptr;
    int32_t dropped = net_bad_messages;
    spider_net_recv(m.data() + kNetHeader, 0, 1);
    EXPECT_EQ(net_bad_messages, dropped + 1) << b.at;
    // In the first three cases the pack byte itself is valid, yet the pack stays empty: one bad
    // index drops the whole message before any of it is applied.
    EXPECT_EQ(s->pack, nullptr) << b.at;
  }
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  // The first byte holds the message's length and is corrected here, so the message is consistent
  // but one byte short of its fields.
  shorter[0] = static_cast<uint8_t>(shorter.size());
  int32_t dropped = net_bad_messages;
  spider_net_recv(shorter.data() + kNetHeader, 0, 1);
  EXPECT_EQ(net_bad_messages, dropped + 1);
  good[14 + 39] = 255;  // no pack
  s->pack = &level_spider_packs[1];
  spider_net_recv(good.data() + kNetHeader, 0, 1);
  EXPECT_EQ(s->pack, nullptr);
}

std::vector<uint8_t> save_pool() { return walker_pool_save(spider_pool, spider_serialize); }
// The bytes are taken by value, so the caller's copy survives the load and can be compared
// afterwards.
void load_pool(std::vector<uint8_t> bytes) { walker_pool_load(spider_pool, spider_serialize, std::move(bytes)); }

TEST_F(SpiderTest, SavedRecordsRoundTripWithThePacksInFront) {
  City* city = walker_city(1, {{10, 10}, {12, 10}}, {{0, 1}});
  level_spider_packs[2].regroup_time = 120.0f;
  level_spider_packs[2].path.count = 3;
  level_spider_packs[2].path.points[2][0] = 7.5f;
  level_spider_packs[2].path.loop = 1;
  level_spider_packs[2].counters[0] = 1;
  level_spider_packs[2].counters[1] = 2;
  Spider* a = spider_at(4, 10.5f, 10.5f, &level_spider_packs[2], 1);
  a->walk = {city, &city->nodes[1], &city->nodes[0], {12, 0, 10}, {1, 0, 0}, {9, 0, 9}};
  a->prey = &human_pool[2];
  a->fast = 1;
  std::vector<uint8_t> first = save_pool();
  // The five packs of 744 bytes are written once for the whole pool; each record adds its links
  // block and 100 bytes.
  ASSERT_EQ(first.size(), static_cast<size_t>(5 * 744 + kSpiderPoolSize * (kObjectLinksBlockSize + 100)));
  // The packs lie in front of record 0's fields.
  size_t pack2 = kObjectLinksBlockSize + 2 * 744;
  EXPECT_EQ(first[pack2 + 8 + 604], 1);  // the loop byte
  EXPECT_EQ(first[pack2 + 740], 2);      // the point index
  obj_pools_reset_all();
  // The packs are cleared separately from the object pools. The city stays, because the saved walk
  // refers to its nodes.
  for (SpiderPack& p : level_spider_packs) p = SpiderPack{};
  load_pool(first);
  EXPECT_EQ(a->pack, &level_spider_packs[2]);
  EXPECT_EQ(a->walk.node, &city->nodes[1]);
  EXPECT_EQ(a->prey, &human_pool[2]);
  EXPECT_EQ(a->handlers.update, spider_update_hunt);
  {
    std::vector<uint8_t> again = save_pool();
    // When the two saves are equal, the position returned is the full length; otherwise the bytes
    // around the first difference are printed.
    size_t at = first_difference(again, first);
    EXPECT_EQ(at, first.size());
    if (at < first.size())
      for (size_t i = at - 4; i < at + 8; ++i) ADD_FAILURE() << i << ": " << int(again[i]) << " " << int(first[i]);
  }
  // A mode outside 0..4 reads back with no update; pack indices and path
  // counts outside their tables are brought back within them.
  std::vector<uint8_t> bad = first;
  // Record 4 starts after the five packs and four whole records, and its own fields follow its
  // links block.
  size_t rec4 = 5 * 744 + 4 * (kObjectLinksBlockSize + 100) + kObjectLinksBlockSize;
  bad[rec4] = 5;                       // mode word
  bad[rec4 + 44] = 9;  // pack index
  bad[kObjectLinksBlockSize + 2 * 744 + 8] = 200;  // path count of pack 2
  load_pool(bad);
  EXPECT_EQ(a->handlers.update, obj_handler_none);
  // The two repairs differ: pack index 9 becomes no pack at all, while the path count of 200 is
  // cut to the largest allowed.
  EXPECT_EQ(a->pack, nullptr);
  EXPECT_EQ(level_spider_packs[2].path.count, kPathPointMax);
}

}  // namespace
