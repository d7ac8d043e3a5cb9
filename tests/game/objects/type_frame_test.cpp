// The shared frame: the event trace of every type, the host rule and the
// saved-record steps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/flyer.h"
#include "game/creatures/lightning.h"
#include "game/creatures/lizard.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/soldier.h"
#include "game/creatures/spider.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/worker.h"
#include "game/creatures/yeti.h"
#include "game/net/net.h"
#include "game/net/net_bytes.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/support/message_world.h"
#include "tests/support/world_fixture.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

struct Event {
  GameObject* object;
  int32_t event, value;
  bool operator==(const Event&) const = default;
};
std::vector<Event> events;

class TypeFrameTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    events.clear();
    obj_event_trace = [](GameObject* o, int32_t e, int32_t v, int32_t) { events.push_back({o, e, v}); };
  }
  void TearDown() override {
    obj_event_trace = nullptr;
    session.net_game = session.host = 0;
    WorldTest::TearDown();
  }
};

TEST_F(TypeFrameTest, EveryTypesSetStateIsTraced) {
  for (const ObjectType* type : obj_types().setup) {
    if (type == obj_types().craft) continue;
    const ObjectType& row = *type;
    GameObject* o = row.pool;
    events.clear();
    o->handlers.set_state(o, 1);
    o->handlers.set_state(o, 0);
    EXPECT_EQ(events, (std::vector<Event>{{o, kObjEventSetState, 1}, {o, kObjEventSetState, 0}})) << row.mask;
  }
}

TEST_F(TypeFrameTest, HostRule) {
  struct Row {
    int32_t net, host;
    bool decides;
  } rows[] = {{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, false}};
  for (const Row& r : rows) {
    session.net_game = r.net;
    session.host = r.host;
    EXPECT_EQ(obj_decides(), r.decides);
  }
}

TEST_F(TypeFrameTest, SavedReferencesToNoRecordReadAsNone) {
  // (pool index << 5) | class number, little-endian.
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF,  // none
                                0x6B, 0x00, 0x00, 0x00,  // collectable 3
                                0x0B, 0x05, 0x00, 0x00,  // collectable 40: outside the pool
                                0x16, 0x00, 0x00, 0x00,  // record 0 of class 22: no such pool
                                0x01, 0x02};             // short
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ObjSave save{s, 0, true};
  GameObject* refs[4];
  for (GameObject*& r : refs) {
    r = &player_pool[0];
    obj_save_ref(&save, &r);
  }
  EXPECT_TRUE(save.ok);
  EXPECT_EQ(refs[0], nullptr);
  EXPECT_EQ(refs[1], obj_from_index(kTypeCollectable, 3));
  EXPECT_EQ(refs[2], nullptr);
  EXPECT_EQ(refs[3], nullptr);
  GameObject* last = &player_pool[0];
  obj_save_ref(&save, &last);
  EXPECT_FALSE(save.ok);
  EXPECT_EQ(last, &player_pool[0]);
  ZtStreamClose(s, nullptr);
  ZtErrorGetAndClear();
}

// ---------------------------------------------------------------------------
// Object messages of every type on a client.

using Sender = void (*)(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t);
using Receiver = void (*)(const uint8_t*, int32_t, int32_t);

// A byte run written over a message at an offset counted from the end of
// its field mask (the fields' start), which the receiver must refuse.
struct BadField {
  const char* what;
  int32_t at;
  std::vector<uint8_t> bytes;
};

const std::vector<uint8_t> kNaN = {0x00, 0x00, 0xC0, 0x7F};

// One type with a message: its pool, sender and receiver, what its record
// needs so that a message with every field (`mask`, kind 1 with the state
// `state`) is sound, and the fields the receiver checks.
struct MessageType {
  const char* name;
  uint32_t type_bit;
  int32_t pool_size;
  Sender send;
  Receiver recv;
  uint32_t mask;
  int32_t state;
  std::function<void(GameObject*)> prepare;
  std::vector<BadField> bad;
};

// A walker's goal, no prey, and a walk over city 2 (four nodes) from node 1
// toward node 2. The rows set every field a message sends that the type's
// reset leaves (references to none, so that each takes one byte, and finite
// numbers), whatever an earlier test left in the record.
template <typename Walker>
Walker* walking(GameObject* o) {
  Walker* w = static_cast<Walker*>(o);
  w->goal = {22.0f, 0.0f, 23.0f};
  w->walk.city = &level_cities[2];
  w->walk.node = &level_cities[2].nodes[1];
  w->walk.goal_node = &level_cities[2].nodes[2];
  w->walk.waypoint = {20.0f, 0.0f, 21.0f};
  w->walk.leg = {1.0f, 0.0f, 0.5f};
  w->walk.goal_copy = w->goal;
  return w;
}

// The walk block's city and node bytes stand at 15, 16, 17 behind the state,
// mode, goal and prey (none: one byte).
const std::vector<BadField> kWalkFields = {
    {"city 20", 15, {20}}, {"node 4 of 4", 16, {4}}, {"goal node 4 of 4", 17, {4}}};

std::vector<BadField> with_walk(std::vector<BadField> more) {
  std::vector<BadField> all = kWalkFields;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

const std::vector<MessageType>& message_types() {
  static const std::vector<MessageType> rows = {
      {"worker", kTypeWorker, kWorkerPoolSize, worker_net_send, worker_net_recv, 1, 1,
       [](GameObject* o) {
         Worker* w = static_cast<Worker*>(o);
         w->target = w->ship = nullptr;
         w->kind = 2;
         w->point = {1.0f, 2.0f, 3.0f};
       },
       {{"state 4", 0, {4}}, {"mode 6", 1, {6}}, {"ship 4", 3, {4}}, {"point not finite", 4, kNaN},
        {"kind 7", 16, {kFlyerKinds}}, {"new state 4", 17, {4}}}},
      {"projectile", kTypeProjectile, kProjectilePoolSize, projectile_net_send, projectile_net_recv, 1, 1,
       [](GameObject* o) {
         Projectile* p = static_cast<Projectile*>(o);
         p->owner = p->target = p->rope = nullptr;
         p->lay_position = {1.0f, 2.0f, 3.0f};
         p->lay_heading = 90.0f;
         p->velocity = {0.1f, 0.0f, 0.2f};
       },
       {{"life not finite", 15, kNaN}, {"velocity not finite", 49, kNaN}}},
      {"structure", kTypeBuilding, kStructurePoolSize, structure_net_send, structure_net_recv, 1, 1,
       [](GameObject* o) {
         Structure* s = static_cast<Structure*>(o);
         s->model_number = 3;
         s->burn_time = 5.0f;
         s->box_min = {20.0f, 0.0f, 20.0f};
         s->box_max = {21.0f, 1.0f, 21.0f};
       },
       {{"state 6", 0, {kStructureOpened + 1}}, {"burn time not finite", 1, kNaN}, {"model 250", 30, {250}},
        {"new state 6", 31, {kStructureOpened + 1}}}},
      {"collectable", kTypeCollectable, kCollectablePoolSize, collectable_net_send, collectable_net_recv, 1, 1,
       [](GameObject* o) { static_cast<Collectable*>(o)->activation_deadline = 10.0f; },
       {{"deadline not finite", 9, kNaN}}},
      {"player craft", kTypePlayer, kPlayerPoolSize, player_net_send, player_net_recv, 1, 2,
       [](GameObject* o) {
         PlayerCraft* c = static_cast<PlayerCraft*>(o);
         c->pitch_value = c->turn_value = 0.5f;
         c->velocity = {0.1f, 0.0f, 0.2f};
         if (c->frames) c->frames->times[2] = 4.0f;
       },
       {{"pitch not finite", 1, kNaN}, {"health not finite", 25, kNaN}}},
      {"factory ship", kTypeFactoryShip, kFactoryShipPoolSize, factoryship_net_send, factoryship_net_recv, 1, 1,
       [](GameObject* o) {
         FactoryShip* f = static_cast<FactoryShip*>(o);
         f->default_target = f->beacon = nullptr;
         for (GameObject*& b : f->boss_list) b = nullptr;
         f->waypoint_index = 2;
         f->direction = 1;
       },
       {{"state 4", 0, {4}}, {"mode 2", 1, {2}}, {"beacon 40", 3, {40}}, {"waypoint index 30", 16, {30, 0}},
        {"waypoint index -2", 16, {0xFE, 0xFF}}, {"direction 2", 18, {2}}, {"boss 1", 19, {1}},
        {"new state 4", 42, {4}}}},
      {"human", kTypeHuman, kHumanPoolSize, human_net_send, human_net_recv, 1, 1,
       [](GameObject* o) {
         Human* h = static_cast<Human*>(o);
         h->city = &level_cities[2];
         h->previous_node = &level_cities[2].nodes[1];
         h->current_node = &level_cities[2].nodes[3];
         h->target = nullptr;
         h->tribe = &level_tribes[1];
         h->followers[0] = &human_pool[9];
         h->follower_count = 1;
         h->carrier = &worker_pool[2];
         h->vehicle = &vehicle_pool[1];
       },
       {{"city 20", 3, {20}}, {"node 4 of 4", 5, {4}}, {"destination not finite", 7, kNaN},
        {"six followers", 20, {6}}, {"follower 40", 21, {40}}, {"worker 24", 24, {kWorkerPoolSize}},
        {"tribe 3 of 3", 25, {3}}, {"vehicle 5", 26, {kVehiclePoolSize}}}},
      {"lightning", kTypeLightning, kLightningPoolSize, lightning_net_send, lightning_net_recv, 1, 1,
       [](GameObject* o) { static_cast<Lightning*>(o)->fork_index = 3; },
       {{"state 2", 0, {2, 0, 0, 0}}, {"strike not finite", 4, kNaN}, {"fork 32", 16, {32, 0, 0, 0}},
        {"fork -2", 16, {0xFE, 0xFF, 0xFF, 0xFF}}}},
      {"lizard", kTypeLizard, kLizardPoolSize, lizard_net_send, lizard_net_recv, 1, 1,
       [](GameObject* o) {
         Lizard* l = walking<Lizard>(o);
         l->prey = nullptr;
         l->segment_start = {19.0f, 0.0f, 20.0f};
       },
       with_walk({{"goal not finite", 2, kNaN}, {"segment start not finite", 54, kNaN}})},
      {"raft", kTypeRaft, kRaftPoolSize, raft_net_send, raft_net_recv, 1, 1,
       [](GameObject* o) {
         Raft* r = static_cast<Raft*>(o);
         r->path->count = 3;
         r->current_point = 1;
         r->target_stop = 2;
         r->departure_time = 150.0f;
       },
       {{"point 3 of 3", 1, {3, 0, 0, 0}}, {"point -1", 1, {0xFF, 0xFF, 0xFF, 0xFF}}, {"stop 3 of 3", 5, {3, 0, 0, 0}},
        {"stop -2", 5, {0xFE, 0xFF, 0xFF, 0xFF}}, {"departure not finite", 9, kNaN}}},
      {"soldier", kTypeSoldier, kSoldierPoolSize, soldier_net_send, soldier_net_recv, 1, 1,
       [](GameObject* o) {
         Soldier* s = static_cast<Soldier*>(o);
         s->target = s->ship = nullptr;
         s->kind = 1;
         s->pattern_step = soldier_step_at(1);
       },
       {{"state 2", 0, {2}}, {"mode 3", 1, {3}}, {"kind 7", 2, {kFlyerKinds}}, {"ship 4", 4, {4}},
        {"leg not finite", 17, kNaN}, {"step 48", 34, {48}}, {"new state 2", 35, {2}}}},
      {"spider", kTypeSpider, kSpiderPoolSize, spider_net_send, spider_net_recv, 1, 1,
       [](GameObject* o) {
         Spider* s = walking<Spider>(o);
         s->prey = nullptr;
         s->pack = &level_spider_packs[1];
       },
       with_walk({{"pack 5", 54, {5}}})},
      {"mammoth", kTypeMammoth, kMammothPoolSize, mammoth_row.send, mammoth_row.receive, 1, 1,
       [](GameObject* o) { walking<Mammoth>(o)->prey = nullptr; }, kWalkFields},
      {"yeti", kTypeYeti, kYetiPoolSize, yeti_net_send, yeti_net_recv, 1, 1,
       [](GameObject* o) { walking<Yeti>(o)->prey = nullptr; }, with_walk({{"frame not finite", 54, kNaN}})},
      {"scorpion", kTypeScorpion, kScorpionPoolSize, scorpion_net_send, scorpion_net_recv, 1, 1,
       [](GameObject* o) {
         Scorpion* s = walking<Scorpion>(o);
         s->lure = s->tracker.target = nullptr;
       },
       kWalkFields},
      {"triceratops", kTypeTriceratops, kTriceratopsPoolSize, triceratops_row.send, triceratops_row.receive, 1, 1,
       [](GameObject* o) { walking<Triceratops>(o)->prey = nullptr; }, kWalkFields},
      {"vehicle", kTypeVehicle, kVehiclePoolSize, vehicle_net_send, vehicle_net_recv, 3, 1, nullptr, {}},
      {"boss", kTypeBoss, kBossPoolSize, boss_net_send, boss_net_recv, 1 | 64 | 128, 1,
       [](GameObject* o) {
         Boss* b = walking<Boss>(o);
         b->prey = b->factory_ship = nullptr;
         b->variant = 2;
       },
       with_walk({{"ship 4", 54, {4}}, {"variant 6", 55, {6, 0, 0, 0}}, {"variant -1", 55, {0xFF, 0xFF, 0xFF, 0xFF}}})},
  };
  return rows;
}

// Every pool record, every record's frame and the world grid, as bytes.
std::vector<uint8_t> world_bytes() {
  std::vector<uint8_t> out;
  auto add = [&out](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (const ObjectType* row : obj_types().setup) {
    const ObjectType& e = *row;
    add(e.pool, e.stride * static_cast<size_t>(e.count));
    for (int32_t k = 0; k < e.count; ++k) {
      const GameObject* o = reinterpret_cast<const GameObject*>(reinterpret_cast<const char*>(e.pool) + k * e.stride);
      if (o->frame) add(o->frame, sizeof(ZtMatrix));
    }
  }
  add(world_grid, sizeof world_grid);
  return out;
}

// The pool record some other type keeps for a neighbour in the cell lists.
GameObject* neighbour(int32_t n) { return &structure_pool[100 + n]; }

class ObjectMessageTest : public MessageWorldTest {
 protected:
  void SetUp() override {
    MessageWorldTest::SetUp();
    kept_cities_ = level_cities[2];
    kept_tribe_count_ = level_params.tribe_count;
    level_cities[2].node_count = 4;
    level_params.tribe_count = 3;
    session.net_game = 1;
    session.host = 0;
    session.player_count = 2;
    session.local_player = 1;
  }
  void TearDown() override {
    level_cities[2] = kept_cities_;
    level_params.tribe_count = kept_tribe_count_;
    session.player_count = 1;
    session.local_player = 0;
    MessageWorldTest::TearDown();
  }
  // The record of a row (its first, the boss and lightning have one),
  // prepared and linked in cell (20, 20) between two neighbours.
  static GameObject* linked_record(const MessageType& t) {
    GameObject* o = obj_from_index(t.type_bit, 0);
    if (t.prepare) t.prepare(o);
    at(neighbour(0), kFrom[0], kFrom[1]);
    at(o, kFrom[0], kFrom[1]);
    at(neighbour(1), kFrom[0], kFrom[1]);
    at(neighbour(2), kTo[0], kTo[1]);
    return o;
  }
  // Moves a record's frame to (x, 0, z) facing +z and links it there.
  static void at(GameObject* o, float x, float z) {
    ZtMatrixTranslate(o->frame, x, 0.0f, z, kZtCombineReplace);
    obj_relink_cell(o);
  }
  // The message the record's own sender makes with its frame at the
  // destination (the record itself is put back where it was).
  static std::vector<uint8_t> message_from(const MessageType& t, GameObject* o, int32_t kind, uint32_t state_flags,
                                           uint32_t mask) {
    ZtMatrix kept = *o->frame;
    ZtMatrixTranslate(o->frame, kTo[0], 0.0f, kTo[1], kZtCombineReplace);
    sent.clear();
    t.send(o, kind, t.state, 0, state_flags, mask);
    *o->frame = kept;
    return sent.empty() ? std::vector<uint8_t>{} : sent.back();
  }
  // Delivers a message (its length word as it stands) as the dispatcher does.
  static void receive(const MessageType& t, const std::vector<uint8_t>& m) { t.recv(m.data() + kNetHeader, m[5], m[4]); }
  static constexpr float kFrom[2] = {20.5f, 20.5f};  // cell (20, 20)
  static constexpr float kTo[2] = {30.25f, 21.75f};  // cell (21, 30)
  City kept_cities_{};
  int32_t kept_tribe_count_ = 0;
};

// A linked record of every type that a frame message moves into another
// cell heads that cell's list; its old cell lists it no more and every list
// is whole. A bare position moves the frame and leaves the record listed
// where it was (its own update relinks it).
TEST_F(ObjectMessageTest, AFrameIntoAnotherCellRelinksTheRecordItselfAndEveryListStaysWhole) {
  for (const MessageType& t : message_types()) {
    SCOPED_TRACE(t.name);
    GameObject* o = linked_record(t);
    MapCell* from = world_cell(20, 20);
    MapCell* to = world_cell(21, 30);
    ASSERT_EQ(from->objects, neighbour(1));
    const int32_t bad = net_bad_messages;
    receive(t, message_from(t, o, 0, kStateFrame, 0));
    EXPECT_EQ(net_bad_messages, bad);
    EXPECT_FLOAT_EQ(o->frame->pos[0], kTo[0]);
    EXPECT_FLOAT_EQ(o->frame->pos[2], kTo[1]);
    EXPECT_EQ(o->cell, to);
    EXPECT_EQ(to->objects, o);
    EXPECT_EQ(o->cell_prev, nullptr);
    EXPECT_EQ(o->cell_next, neighbour(2));
    EXPECT_EQ(neighbour(2)->cell_prev, o);
    EXPECT_EQ(from->objects, neighbour(1));
    EXPECT_EQ(neighbour(1)->cell_next, neighbour(0));
    EXPECT_EQ(neighbour(0)->cell_prev, neighbour(1));
    const char* fault = obj_cell_lists_fault();
    EXPECT_EQ(fault, nullptr) << fault;
    // Back, then a bare position.
    at(o, kFrom[0], kFrom[1]);
    receive(t, message_from(t, o, 0, kStatePosition, 0));
    EXPECT_EQ(net_bad_messages, bad);
    EXPECT_FLOAT_EQ(o->frame->pos[0], kTo[0]);
    EXPECT_EQ(o->cell, from);
    fault = obj_cell_lists_fault();
    EXPECT_EQ(fault, nullptr) << fault;
    for (GameObject* g : {o, neighbour(0), neighbour(1), neighbour(2)}) cell_unlink_object(g->cell, g);
  }
}

// A message of every type with every field, cut at every length, with each
// checked field given one value outside its range, with a number that is
// not finite in the common block, or for a record beyond the pool, is
// dropped (counted) and leaves every record, its frame and the cell lists
// byte-identical; the whole message is taken.
TEST_F(ObjectMessageTest, ACutOrBadMessageOfEveryTypeChangesNothing) {
  const int32_t fields = kNetHeader + 4 + 32 + 4;  // header, frame block, field mask
  for (const MessageType& t : message_types()) {
    SCOPED_TRACE(t.name);
    GameObject* o = linked_record(t);
    const std::vector<uint8_t> good = message_from(t, o, 1, kStateFrame, t.mask);
    const std::vector<uint8_t> update = message_from(t, o, 0, kStateFrame, t.mask);
    ASSERT_GT(good.size(), static_cast<size_t>(fields));
    const std::vector<uint8_t> before = world_bytes();
    auto dropped = [&](const std::vector<uint8_t>& m, const std::string& what) {
      const int32_t bad = net_bad_messages;
      receive(t, m);
      EXPECT_EQ(net_bad_messages, bad + 1) << what;
      EXPECT_TRUE(world_bytes() == before) << what;
    };
    for (size_t n = kNetHeader; n < good.size(); ++n) {
      std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
      net_put16(cut.data(), static_cast<uint32_t>(n));
      dropped(cut, "cut to " + std::to_string(n) + " bytes");
    }
    for (const BadField& b : t.bad) {
      std::vector<uint8_t> m = good;
      ASSERT_LE(fields + b.at + b.bytes.size(), m.size()) << b.what;
      std::copy(b.bytes.begin(), b.bytes.end(), m.begin() + fields + b.at);
      dropped(m, b.what);
    }
    std::vector<uint8_t> m = good;
    std::copy(kNaN.begin(), kNaN.end(), m.begin() + kNetHeader + 4);
    dropped(m, "position not finite");
    m = good;
    std::fill(m.begin() + kNetHeader + 16, m.begin() + kNetHeader + 28, 0);
    dropped(m, "no forward row");
    m = good;
    m[4] = static_cast<uint8_t>(t.pool_size);
    dropped(m, "a record beyond the pool");
    // The same fields as an update are taken and move the record; with the
    // state change they are taken too.
    const int32_t bad = net_bad_messages;
    receive(t, update);
    EXPECT_EQ(net_bad_messages, bad) << "the whole update";
    EXPECT_FLOAT_EQ(o->frame->pos[0], kTo[0]);
    receive(t, good);
    EXPECT_EQ(net_bad_messages, bad) << "the whole state change";
    for (GameObject* g : {o, neighbour(0), neighbour(1), neighbour(2)}) cell_unlink_object(g->cell, g);
  }
}

}  // namespace
