// The object framework: walks, references, the common saved block, the cell
// relink, the stub types and the vector chunk.
#include <gtest/gtest.h>

#include <limits>

#include "game/objects/flight.h"

#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "tools/writers/chunk_writer.h"
#include "tools/writers/object_links_writer.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"
#include "zt/core/binary.h"
#include "zt/core/error.h"

namespace {

class ObjectsTest : public WorldTest {};

std::vector<GameObject*> walk(uint32_t mask) {
  std::vector<GameObject*> seen;
  obj_pools_walk(mask, [](GameObject* o, void* user) {
    static_cast<std::vector<GameObject*>*>(user)->push_back(o);
    return 1;
  }, &seen);
  return seen;
}

// The framework knows the types only through the list the program's start
// installs: setting the pools up without it stops at once, saying why.
TEST(ObjectTypesDeathTest, PoolSetUpWithoutTheTypeListStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        obj_types_install(nullptr);
        obj_pools_init_all();
      },
      "before the type list was installed");
}

// The rows the list installs answer for their own type bits: every bit of
// a row's mask finds that row, and a record's index counts in its row's
// stride.
TEST_F(ObjectsTest, EveryTypeBitFindsItsRow) {
  int32_t bits = 0;
  for (const ObjectType* row : obj_types().setup) {
    for (uint32_t b = row->mask; b; b &= b - 1) {
      ++bits;
      EXPECT_EQ(obj_row_of_type(b & -b), row) << row->name;
    }
    GameObject* last = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(row->pool) +
                                                     static_cast<size_t>(row->count - 1) * row->stride);
    last->type = row->mask & -row->mask;
    EXPECT_EQ(obj_pool_index(last), row->count - 1) << row->name;
  }
  EXPECT_EQ(bits, 23);  // 19 pools, the structure pool's five bits
  EXPECT_EQ(obj_row_of_type(1u << 22), nullptr);
  EXPECT_EQ(obj_row_of_type(kTypeWorker | kTypeHuman), nullptr);
}

// A type with a message number sends and receives it; the world stream
// sends only such types; every row loads its model sets and saves its
// records.
TEST(ObjectTypes, RowsHaveTheSlotsTheirListsCall) {
  for (const ObjectType* row : obj_types().setup) {
    SCOPED_TRACE(row->name);
    EXPECT_EQ(row->message != 0, row->send != nullptr);
    EXPECT_EQ(row->message != 0, row->receive != nullptr);
    EXPECT_NE(row->pool_init, nullptr);
    EXPECT_NE(row->geometry_load, nullptr);
    EXPECT_NE(row->serialize, nullptr);
  }
  for (const ObjectType* row : obj_types().stream) EXPECT_NE(row->send, nullptr) << row->name;
  EXPECT_EQ(obj_types().setup.size(), 19u);
  EXPECT_EQ(obj_types().frame.size(), 19u);
  EXPECT_EQ(obj_types().geometry.size(), 19u);
}

TEST_F(ObjectsTest, WalkMasksPickTheirTypesAndVisitCraftLast) {
  // Structures of mixed type bits, one worker, three live craft of which
  // only the first two are in the game.
  const uint32_t types[5] = {kTypeTurret, kTypeBuilding, kTypeVolcano, kTypeBridge, kTypeSplitBuilding};
  for (int32_t i = 0; i < 5; ++i) {
    structure_pool[i * 7].type = types[i];
    structure_pool[i * 7].handlers.set_state(&structure_pool[i * 7], 1);
  }
  worker_pool[3].handlers.set_state(&worker_pool[3], 1);
  for (int32_t i = 0; i < 3; ++i) player_pool[i].handlers.set_state(&player_pool[i], 2);
  session.player_count = 2;

  struct Case {
    uint32_t mask;
    std::vector<GameObject*> expected;
  } cases[] = {
      {0x1390, {&structure_pool[0], &structure_pool[7], &structure_pool[14], &structure_pool[21], &structure_pool[28]}},
      {0x80, {&structure_pool[7]}},
      {0x10, {&structure_pool[0]}},
      {0x1, {&player_pool[0], &player_pool[1]}},
      {0x1 | 0x2 | 0x1000, {&worker_pool[3], &structure_pool[28], &player_pool[0], &player_pool[1]}},
      {0x400, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.mask), c.expected) << std::hex << c.mask;
}

TEST_F(ObjectsTest, WalkStopsAtTheFirstRefusal) {
  worker_pool[1].handlers.set_state(&worker_pool[1], 1);
  worker_pool[2].handlers.set_state(&worker_pool[2], 1);
  int32_t calls = 0;
  EXPECT_EQ(obj_pools_walk(0xFFFFFFFF, [](GameObject*, void* user) {
              ++*static_cast<int32_t*>(user);
              return 0;
            }, &calls),
            0);
  EXPECT_EQ(calls, 1);
  for (Worker& w : worker_pool) w.handlers.set_state(&w, 0);
  EXPECT_EQ(obj_pools_walk(0xFFFFFFFF, [](GameObject*, void*) { return 0; }, nullptr), 1);
}

TEST_F(ObjectsTest, ReferencesPackAndResolve) {
  structure_pool[5].type = kTypeSplitBuilding;
  EXPECT_EQ(obj_ref_pack(&structure_pool[5]), (5 << 5) | 12);
  EXPECT_EQ(obj_ref_pack(&structure_pool[5]), 172);
  EXPECT_EQ(obj_ref_resolve(172), &structure_pool[5]);
  EXPECT_EQ(obj_ref_pack(&player_pool[0]), 0);
  EXPECT_EQ(obj_ref_resolve(0), &player_pool[0]);
  EXPECT_EQ(obj_ref_pack(nullptr), -1);
  EXPECT_EQ(obj_ref_resolve(-1), nullptr);
  GameObject stray{};
  stray.type = 0x400000;
  EXPECT_EQ(obj_ref_pack(&stray), -1);

  EXPECT_EQ(obj_from_index(0x10, 109), &structure_pool[109]);
  EXPECT_EQ(obj_from_index(0x10, 110), nullptr);
  EXPECT_EQ(obj_from_index(0x400000, 0), nullptr);
  EXPECT_EQ(obj_from_index(0x3, 0), nullptr);
  EXPECT_EQ(obj_from_index(0x1, 7), &player_pool[7]);
  EXPECT_EQ(obj_from_index(0x1, 8), nullptr);
  EXPECT_EQ(obj_from_index(0x400, 0), &boss_pool[0]);

  EXPECT_EQ(obj_type_number(0x1000), 12);
  EXPECT_EQ(obj_type_number(0x800000), 23);
  EXPECT_EQ(obj_type_number(0x400000), 255);
  EXPECT_EQ(obj_type_number(0x1000000), 255);
  EXPECT_EQ(obj_type_number(0), 255);
  EXPECT_EQ(obj_pool_index(&worker_pool[23]), 23);
  EXPECT_EQ(obj_pool_index(nullptr), -1);
  EXPECT_EQ(obj_state(nullptr), 0);
}

TEST_F(ObjectsTest, StateWordIsChosenByType) {
  // A building keeps its state first, a worker second.
  int32_t* building_words = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&structure_pool[0]) + sizeof(GameObject));
  int32_t* worker_words = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&worker_pool[0]) + sizeof(GameObject));
  building_words[0] = 3;
  building_words[1] = 9;
  worker_words[0] = 9;
  worker_words[1] = 4;
  EXPECT_EQ(obj_state(&structure_pool[0]), 3);
  EXPECT_EQ(obj_state(&worker_pool[0]), 4);
}

TEST_F(ObjectsTest, EveryTypeFollowsTheFrame) {
  for (const ObjectType* entry : obj_types().setup) {
    GameObject* first = entry->pool;
    SCOPED_TRACE(entry->mask);
    // Reset: type bit, lod 0, free, unlinked, a frame made once.
    EXPECT_NE(first->type & entry->mask, 0u);
    EXPECT_EQ(first->lod, 0);
    EXPECT_EQ(obj_state(first), 0);
    EXPECT_EQ(first->cell, nullptr);
    ASSERT_NE(first->frame, nullptr);
    // The slots every type installs.
    ASSERT_NE(first->handlers.set_state, nullptr);
    ASSERT_NE(first->handlers.update, nullptr);
    ASSERT_NE(first->handlers.reset, nullptr);
    ASSERT_NE(first->handlers.destroy, nullptr);
    ASSERT_NE(first->handlers.killed, nullptr);
    // Every record's update runs every frame, and freeing a free record is
    // harmless: it stays free and unlinked. (The waterfalls' and the
    // lightning's set_state toggles, whatever its argument.)
    first->handlers.update(first);
    if (entry->mask != kTypeWaterfall && entry->mask != kTypeLightning) first->handlers.set_state(first, 0);
    EXPECT_EQ(obj_state(first), 0);
    EXPECT_EQ(first->cell, nullptr);
  }
}

TEST_F(ObjectsTest, FreeRecordSearchesAnswerTheFirstFree) {
  worker_pool[0].handlers.set_state(&worker_pool[0], 1);
  worker_pool[1].handlers.set_state(&worker_pool[1], 2);
  EXPECT_EQ(worker_free_slot_find(), &worker_pool[2]);
  EXPECT_EQ(projectile_alloc(60, 124), &projectile_pool[60]);
  for (int32_t i = 60; i < 124; ++i) projectile_pool[i].handlers.set_state(&projectile_pool[i], 1);
  EXPECT_EQ(projectile_alloc(60, 124), nullptr);
  EXPECT_EQ(projectile_alloc(0, 20), &projectile_pool[0]);
  for (Structure& s : structure_pool) s.handlers.set_state(&s, 1);
  EXPECT_EQ(structure_alloc(), nullptr);
}

TEST_F(ObjectsTest, RelinkMovesAcrossTheEdgeToTheNewHead) {
  GameObject* a = &worker_pool[0];
  GameObject* b = &worker_pool[1];
  GameObject* c = &worker_pool[2];
  place(a, 63.7f, 0.0f, 5.2f, 1);
  place(b, 63.2f, 0.0f, 5.9f, 1);
  place(c, 0.5f, 0.0f, 5.5f, 1);
  MapCell* old_cell = world_cell(5, 63);
  MapCell* new_cell = world_cell(5, 0);
  ASSERT_EQ(old_cell->objects, b);
  ASSERT_EQ(b->cell_next, a);
  // Within the same cell nothing changes.
  a->frame->pos[0] = 63.1f;
  obj_relink_cell(a);
  EXPECT_EQ(old_cell->objects, b);
  EXPECT_EQ(b->cell_next, a);
  // Across the edge (wrapped to 0.2) it leaves the old list and heads the new.
  a->frame->pos[0] = 0.2f;
  obj_relink_cell(a);
  EXPECT_EQ(a->cell, new_cell);
  EXPECT_EQ(new_cell->objects, a);
  EXPECT_EQ(a->cell_prev, nullptr);
  EXPECT_EQ(a->cell_next, c);
  EXPECT_EQ(c->cell_prev, a);
  EXPECT_EQ(old_cell->objects, b);
  EXPECT_EQ(b->cell_next, nullptr);
}

TEST_F(ObjectsTest, AWorkingCopyOfARecordIsNeverLinkedIntoACell) {
  GameObject* a = &worker_pool[0];
  GameObject* b = &worker_pool[1];
  place(a, 10.5f, 0.0f, 10.5f, 1);
  place(b, 10.2f, 0.0f, 10.7f, 1);
  MapCell* cell = world_cell(10, 10);
  ASSERT_EQ(cell->objects, b);
  ASSERT_EQ(b->cell_next, a);
  // A copy moved into another cell (as a message receiver's working copy
  // is): the lists keep the pool's records only.
  Worker copy = worker_pool[0];
  copy.frame->pos[0] = 20.5f;
  obj_relink_cell(&copy);
  EXPECT_EQ(cell->objects, b);
  EXPECT_EQ(b->cell_next, a);
  EXPECT_EQ(a->cell_prev, b);
  EXPECT_EQ(world_cell(10, 20)->objects, nullptr);
  EXPECT_EQ(copy.cell, cell);
  // The record itself follows its frame.
  obj_relink_cell(a);
  EXPECT_EQ(world_cell(10, 20)->objects, a);
  EXPECT_EQ(cell->objects, b);
  EXPECT_EQ(b->cell_next, nullptr);
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void lef(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  le32(out, v);
}

int32_t read_block(GameObject* o, std::vector<uint8_t> bytes) {
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  int32_t r = obj_links_serialize(o, s, 0);
  ZtStreamClose(s, nullptr);
  return r;
}

TEST_F(ObjectsTest, CommonBlockGoldenBytesAndReadBack) {
  Worker* w = &worker_pool[4];
  place(&worker_pool[9], 0.5f, 1.0f, 2.5f, 1);  // cell 130 = row 2, column 0
  place(w, 0.25f, 1.5f, 2.75f, 1);
  structure_pool[5].type = kTypeSplitBuilding;
  w->attacker = &structure_pool[5];
  w->speed = 0.5f;
  w->turn_rate = 2.0f;
  w->centre = {0.125f, -1.0f, 3.0f};
  w->radius = 0.75f;
  w->mass = 25.0f;
  w->lod = 2;
  w->lod_scale = 512;
  w->score_value = 150;

  std::vector<uint8_t> expected;
  le32(expected, (9 << 5) | 1);  // cell_next: worker 9
  le32(expected, 0xFFFFFFFF);    // cell_prev: none
  le32(expected, 130);
  const float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 1.5f, 2.75f, 1};
  for (float f : frame) lef(expected, f);
  for (float f : {0.5f, 2.0f, 0.125f, -1.0f, 3.0f, 0.75f, 25.0f}) lef(expected, f);
  le32(expected, 172);
  le32(expected, 2);
  le32(expected, 512);
  le32(expected, 150);
  le32(expected, 0x2);
  ASSERT_EQ(expected.size(), 124u);
  std::vector<uint8_t> bytes = object_links_block(w);
  EXPECT_EQ(bytes, expected);

  Worker* copy = &worker_pool[20];
  EXPECT_EQ(read_block(copy, bytes), 0);
  EXPECT_EQ(copy->cell_next, &worker_pool[9]);
  EXPECT_EQ(copy->cell_prev, nullptr);
  EXPECT_EQ(copy->cell, world_cell(2, 0));
  EXPECT_EQ(copy->frame->pos[2], 2.75f);
  EXPECT_EQ(copy->attacker, &structure_pool[5]);
  EXPECT_EQ(copy->mass, 25.0f);
  EXPECT_EQ(copy->lod_scale, 512);
  EXPECT_EQ(copy->score_value, 150);
  EXPECT_EQ(copy->type, 0x2u);
  EXPECT_EQ(copy->centre.x, 0.125f);
}

// The frame's first row ends in the flight's bank step, an integer in the
// float's bits: a negative step (all bits set for -1, a NaN as a real) still
// reads back with its record, while a real non-finite value elsewhere in
// the frame refuses the block.
TEST_F(ObjectsTest, TheBankStepInTheFrameIsNotARealToRefuse) {
  Worker* w = &worker_pool[4];
  place(w, 10.5f, 1.0f, 12.5f, 1);
  for (int32_t step : {-1, -7, 3}) {
    flight_bank_step_set(w->frame, step);
    std::vector<uint8_t> bytes = object_links_block(w);
    Worker* copy = &worker_pool[20];
    copy->cell = nullptr;
    EXPECT_EQ(read_block(copy, bytes), 0);
    EXPECT_EQ(copy->cell, world_cell(12, 10)) << step;
    EXPECT_EQ(flight_bank_step(copy->frame), step);
  }
  std::vector<uint8_t> bytes = object_links_block(w);
  const float inf = std::numeric_limits<float>::infinity();
  std::memcpy(bytes.data() + 12 + 4 * 4, &inf, 4);  // the second row's x
  Worker* copy = &worker_pool[21];
  copy->cell = nullptr;
  read_block(copy, bytes);
  EXPECT_EQ(copy->cell, nullptr);
}

TEST_F(ObjectsTest, SavedCellIndexMustNameAWorldCell) {
  Worker* w = &worker_pool[4];
  std::vector<uint8_t> bytes = object_links_block(w);
  struct Case {
    int32_t index;
    MapCell* expected;
  } cases[] = {
      {0, world_cell(0, 0)},      {63 * 65 + 63, world_cell(63, 63)},
      {64, nullptr},              {64 * 65, nullptr},
      {65 * 65, nullptr},         {-5, nullptr},
      {0x7FFFFFFF, nullptr},      {130, world_cell(2, 0)},
  };
  for (const Case& c : cases) {
    for (int32_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.index) >> (8 * i));
    read_block(w, bytes);
    EXPECT_EQ(w->cell, c.expected) << c.index;
  }
  // An unresolvable reference reads as none.
  for (int32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>((200 << 5) | 1) >> (8 * i));
  read_block(w, bytes);
  EXPECT_EQ(w->cell_next, nullptr);
}

// The type word of a read block must be one of its pool's type bits: the
// structure pool holds five, every other pool one.
TEST_F(ObjectsTest, ABlocksTypeWordMustBeOneOfItsPoolsBits) {
  struct Case {
    GameObject* record;
    uint32_t type;
    int32_t sound;
  } cases[] = {
      {&worker_pool[5], kTypeWorker, 1},       {&worker_pool[5], kTypeBuilding, 0},
      {&worker_pool[5], 0, 0},                 {&structure_pool[9], kTypeTurret, 1},
      {&structure_pool[9], kTypeBuilding, 1},  {&structure_pool[9], kTypeVolcano, 1},
      {&structure_pool[9], kTypeBridge, 1},    {&structure_pool[9], kTypeSplitBuilding, 1},
      {&structure_pool[9], kTypeStructures, 0}, {&structure_pool[9], kTypeWorker, 0},
      {&player_pool[2], kTypePlayer, 1},       {&player_pool[2], 0x400000, 0},
      {&boss_pool[0], kTypeBoss, 1},           {&boss_pool[0], kTypeBoss | kTypePlayer, 0},
  };
  for (const Case& c : cases) {
    const uint32_t before = c.record->type;
    std::vector<uint8_t> bytes = object_links_block(c.record);
    for (int32_t i = 0; i < 4; ++i) bytes[120 + i] = static_cast<uint8_t>(c.type >> (8 * i));
    obj_links_load_begin();
    read_block(c.record, bytes);
    EXPECT_EQ(obj_links_load_check(), c.sound) << std::hex << c.type << " in pool of " << before;
    // A refused block leaves the record's own type.
    EXPECT_EQ(c.record->type, c.sound ? c.type : before) << std::hex << c.type;
    c.record->type = before;
  }
}

// The stored cell lists after a load: each rule broken alone fails the
// check. Cell (5, 5) holds worker 2, worker 1, building 3 (head first); cell
// (6, 6) holds soldier 0.
TEST_F(ObjectsTest, StoredCellListsAreCheckedRuleByRule) {
  GameObject* w1 = &worker_pool[1];
  GameObject* w2 = &worker_pool[2];
  GameObject* b3 = &structure_pool[3];
  GameObject* s0 = &soldier_pool[0];
  MapCell* c55 = world_cell(5, 5);
  MapCell* c66 = world_cell(6, 6);
  struct Case {
    const char* broken;
    void (*damage)(GameObject* w1, GameObject* w2, GameObject* b3, GameObject* s0, MapCell* c55, MapCell* c66);
    int32_t sound;
  } cases[] = {
      {"nothing", [](GameObject*, GameObject*, GameObject*, GameObject*, MapCell*, MapCell*) {}, 1},
      // The head names a record before it.
      {"head's previous", [](GameObject* w1, GameObject* w2, GameObject*, GameObject*, MapCell*, MapCell*) {
         w2->cell_prev = w1;
       }, 0},
      // Worker 1 names building 3, which names the soldier as the one before.
      {"previous disagrees", [](GameObject*, GameObject*, GameObject* b3, GameObject* s0, MapCell*, MapCell*) {
         b3->cell_prev = s0;
       }, 0},
      // The list of (5, 5) runs on into the soldier, which says it lies in
      // (6, 6) and points back; (6, 6) keeps no list.
      {"another cell", [](GameObject*, GameObject*, GameObject* b3, GameObject* s0, MapCell*, MapCell* c66) {
         b3->cell_next = s0;
         s0->cell_prev = b3;
         c66->objects = nullptr;
       }, 0},
      // The same, with the soldier moved into (5, 5): a sound list of four.
      {"moved into the cell", [](GameObject*, GameObject*, GameObject* b3, GameObject* s0, MapCell* c55, MapCell* c66) {
         b3->cell_next = s0;
         s0->cell_prev = b3;
         s0->cell = c55;
         c66->objects = nullptr;
       }, 1},
      // Worker 1 is freed by its state word alone, still linked.
      {"a free record", [](GameObject* w1, GameObject*, GameObject*, GameObject*, MapCell*, MapCell*) {
         static_cast<Worker*>(w1)->state = 0;
       }, 0},
      // The soldier names (6, 6), whose list is empty.
      {"not in its cell's list", [](GameObject*, GameObject*, GameObject*, GameObject*, MapCell*, MapCell* c66) {
         c66->objects = nullptr;
       }, 0},
      // A free record that keeps a neighbour, in no list.
      {"a free record's neighbour", [](GameObject* w1, GameObject*, GameObject*, GameObject*, MapCell*, MapCell*) {
         worker_pool[7].cell_next = w1;
       }, 0},
      // Building 3 names itself as the next: the walk comes back to it.
      {"itself as the next", [](GameObject*, GameObject*, GameObject* b3, GameObject*, MapCell*, MapCell*) {
         b3->cell_next = b3;
       }, 0},
  };
  for (const Case& c : cases) {
    obj_pools_reset_all();
    level_reset();
    box_structure(3, kTypeBuilding, 5.5f, 5.5f, 0.4f, 1.0f);
    place(w1, 5.25f, 0.0f, 5.75f, 1);
    place(w2, 5.75f, 0.0f, 5.25f, 1);
    place(s0, 6.5f, 0.0f, 6.5f, 1);
    ASSERT_EQ(c55->objects, w2);
    ASSERT_EQ(w2->cell_next, w1);
    ASSERT_EQ(w1->cell_next, b3);
    c.damage(w1, w2, b3, s0, c55, c66);
    obj_links_load_begin();
    EXPECT_EQ(obj_links_load_check(), c.sound) << c.broken;
  }
  obj_pools_reset_all();
}

std::vector<uint8_t> vector_file(int32_t first, int32_t second, int32_t stored) {
  ChunkWriter w;
  size_t mark = w.begin(0x5A5A5A5Au + 33);
  w.words({first, second});
  for (int32_t i = 0; i < stored; ++i) w.reals({1.0f * i, 2.0f * i, -1.0f * i});
  w.end(mark);
  w.game_chunk(34, {1, 2, 3, 4});
  return w.out();
}

int32_t read_vectors(std::vector<uint8_t> bytes, ZtVector* out, int32_t capacity, bool* next_found) {
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  int32_t r = asset_read_vectors(s, out, capacity);
  if (next_found) *next_found = ZtChunkFind(s, 0x5A5A5A5Au + 34) != 0;
  ZtStreamClose(s, nullptr);
  return r;
}

TEST_F(ObjectsTest, VectorChunkReadsWhatFitsAndSkipsTheRest) {
  ZtVector out[8] = {};
  bool next = false;
  EXPECT_EQ(read_vectors(vector_file(2, 3, 6), out, 8, &next), 1);
  EXPECT_TRUE(next);
  EXPECT_EQ(out[5].x, 5.0f);
  EXPECT_EQ(out[5].z, -5.0f);
  EXPECT_EQ(out[6].x, 0.0f);

  ZtVector small[4] = {};
  EXPECT_EQ(read_vectors(vector_file(2, 3, 6), small, 4, &next), 1);
  EXPECT_TRUE(next);  // the two that did not fit were skipped
  EXPECT_EQ(small[3].y, 6.0f);

  ZtVector untouched[2] = {{7, 7, 7}, {7, 7, 7}};
  EXPECT_EQ(read_vectors(vector_file(-1, 3, 0), untouched, 2, nullptr), 0);
  EXPECT_EQ(read_vectors(vector_file(0x10000, 0x10000, 0), untouched, 2, nullptr), 0);
  EXPECT_EQ(untouched[0].x, 7.0f);
  ZtErrorGetAndClear();
}

}  // namespace
