// The flying creatures' test world: the tiny flat world of WorldTest with
// the object-event trace recorded, the random generator seeded, the game
// clock at 0 and the level's wave and shooting values set; helpers that
// launch ships, workers and soldiers, and round trips of messages and saved
// records.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

struct FlyerEvent {
  GameObject* object;
  int32_t event, value, argument;
};

class FlyerTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    log().clear();
    messages().clear();
    obj_event_trace = [](GameObject* o, int32_t e, int32_t v, int32_t a) { log().push_back({o, e, v, a}); };
    random_seed(7);
    game_clock.clock = 0.0;
    game_clock.dt = 1.0f;
    level_params.initial_wave_time = 5.0f;
    level_params.wave_time = 30.0f;
    level_params.worker_shoot_interval = 60.0f;
    level_params.soldier_shoot_interval = 48.0f;
    level_params.min_save = 100;
  }
  void TearDown() override {
    obj_event_trace = nullptr;
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    WorldTest::TearDown();
  }

 public:
  // The event log and the captured messages (shared by helpers outside the
  // fixture's tests).
  static std::vector<FlyerEvent>& log() {
    static std::vector<FlyerEvent> events;
    return events;
  }
  static std::vector<std::vector<uint8_t>>& messages() {
    static std::vector<std::vector<uint8_t>> m;
    return m;
  }
  // The events of one object and kind.
  static std::vector<FlyerEvent> events(const GameObject* o, int32_t event) {
    std::vector<FlyerEvent> out;
    for (const FlyerEvent& e : log())
      if (e.object == o && e.event == event) out.push_back(e);
    return out;
  }

 protected:
  static void capture_messages() {
    obj_message_sink = [](const uint8_t* b, int32_t n) { messages().emplace_back(b, b + n); };
  }
  using Send = void (*)(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t);
  using Recv = void (*)(const uint8_t*, int32_t, int32_t);
  // The host's update message of a mask, applied on a client to the record
  // after `clear` wiped fields, packs the same bytes again; the record is
  // put back afterwards.
  template <typename T, typename Clear>
  static void expect_round_trip(T* o, Send send, Recv recv, uint32_t mask, Clear clear) {
    session.net_game = 1;
    session.host = 1;
    capture_messages();
    messages().clear();
    send(o, 0, 0, 0, 0x10, mask);
    ASSERT_EQ(messages().size(), 1u);
    std::vector<uint8_t> first = messages()[0];
    T saved = *o;
    clear(o);
    session.host = 0;
    recv(first.data() + kNetHeader, 0, obj_pool_index(o));
    session.host = 1;
    messages().clear();
    send(o, 0, 0, 0, 0x10, mask);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], first) << std::hex << mask;
    *o = saved;
  }
  // True when the receiver dropped the message (counted as bad).
  static bool dropped(Recv recv, const std::vector<uint8_t>& m, int32_t index) {
    int32_t before = net_bad_messages;
    recv(m.data() + kNetHeader, 0, index);
    return net_bad_messages == before + 1;
  }
  // A ship of a behaviour on a path of points (x, z) at height 2, placed as
  // the level description places it.
  static FactoryShip* ship(int32_t index, int32_t behaviour, const std::vector<std::pair<float, float>>& points,
                           bool loop = false) {
    FactoryShip* f = &factoryship_pool[index];
    f->path->count = static_cast<int32_t>(points.size());
    f->path->loop = loop ? 1 : 0;
    for (size_t i = 0; i < points.size(); ++i) {
      f->path->points[i][0] = points[i].first;
      f->path->points[i][1] = 2.0f;
      f->path->points[i][2] = points[i].second;
    }
    f->handlers.set_mode(f, behaviour, 1);
    return f;
  }
  // A worker of a kind launched from a ship (behaviour 1, state 1).
  static Worker* worker(int32_t index, int32_t kind, FactoryShip* from) {
    Worker* w = &worker_pool[index];
    w->kind = kind;
    w->ship = from;
    worker_behaviour_set(w, kWorkerClimb, 1);
    return w;
  }
  // A person at a position in a sub-state. Its set_state and killed slots
  // are stand-ins that only record the call (and store the sub-state), so
  // these tests see what the creatures ask of people.
  static Human* person(int32_t index, float x, float y, float z, int32_t sub_state) {
    Human* h = &human_pool[index];
    h->handlers.set_state = [](GameObject* o, int32_t n) {
      static_cast<Human*>(o)->sub_state = n;
      log().push_back({o, kObjEventSetState, n, 0});
    };
    h->handlers.killed = [](GameObject* o) { log().push_back({o, kObjEventKilled, 0, 0}); };
    h->handlers.update = obj_handler_none;
    ZtMatrixTranslate(h->frame, x, y, z, kZtCombineReplace);
    h->sub_state = sub_state;
    obj_relink_cell(h);
    return h;
  }
  static void move_to(GameObject* o, float x, float y, float z) {
    zt_matrix_set_position(o->frame, x, y, z);
    obj_relink_cell(o);
  }
  // One frame: the clock advanced by dt and the object's update run.
  static void frame(GameObject* o) {
    game_clock.clock += game_clock.dt;
    o->handlers.update(o);
  }
  // The record's saved block (common part and own fields), and back.
  static std::vector<uint8_t> save(GameObject* o, RecordSerializer serialize) {
    return saved_record_bytes(serialize, o);
  }
  static void load(GameObject* o, RecordSerializer serialize, const std::vector<uint8_t>& bytes) {
    saved_record_read(serialize, o, bytes);
  }
};
