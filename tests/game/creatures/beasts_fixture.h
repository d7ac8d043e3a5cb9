// The fixture of the tracker and ground-monster tests: a flat world with
// every pool set up, messages caught instead of queued, and helpers that
// place people, craft and monsters and round-trip messages and records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace beasts {

inline std::vector<std::vector<uint8_t>> sent;
inline void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// The set_state calls a stand-in handler received (object, state).
inline std::vector<std::pair<GameObject*, int32_t>> state_calls;
inline void record_state(GameObject* o, int32_t s) { state_calls.emplace_back(o, s); }

class BeastTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    sent.clear();
    state_calls.clear();
    obj_message_sink = sink;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    WorldTest::TearDown();
  }
  // Person n standing at (x, z) in a sub-state, its set_state recorded.
  static Human* person(int32_t n, float x, float z, int32_t sub_state) {
    Human* h = &human_pool[n];
    ZtMatrixTranslate(h->frame, x, 0.0f, z, kZtCombineReplace);
    h->sub_state = sub_state;
    h->vehicle = nullptr;
    h->kind = 0;
    h->behaviour = 0;
    h->handlers.set_state = record_state;
    obj_relink_cell(h);
    return h;
  }
  // Places a record at (x, z) facing +z turned by `heading` degrees.
  static void face(GameObject* o, float x, float z, float heading) {
    ZtMatrixRotate(o->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombineReplace);
    ZtMatrixTranslate(o->frame, x, 0.0f, z, kZtCombinePostConcat);
    obj_relink_cell(o);
  }
};

// A received message: the body behind the 6-byte header.
inline void deliver(const std::vector<uint8_t>& m, void (*recv)(const uint8_t*, int32_t, int32_t)) {
  std::vector<uint8_t> copy = m;
  copy.resize(m.size() + 16, 0xEE);  // bytes past the message must not be read
  recv(copy.data() + 6, copy[5], copy[4]);
}

// Every record of a pool written by its serializer.
template <typename T>
std::vector<uint8_t> save_records(T* pool, int32_t n, int32_t (*serialize)(GameObject*, ZtStream*, int32_t)) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  for (int32_t i = 0; i < n; ++i) serialize(&pool[i], s, 1);
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  return bytes;
}

template <typename T>
void load_records(T* pool, int32_t n, int32_t (*serialize)(GameObject*, ZtStream*, int32_t),
                  std::vector<uint8_t> bytes) {
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  for (int32_t i = 0; i < n; ++i) serialize(&pool[i], s, 0);
  ZtStreamClose(s, nullptr);
}

}  // namespace beasts
