// The shared frame: the event trace of every type, the host rule and the
// saved-record steps.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/objects/type_frame.h"
#include "tests/support/world_fixture.h"
#include "game/objects/player.h"
#include "zt/core/error.h"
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
  for (const ObjectPoolEntry& row : object_pool_table) {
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

}  // namespace
