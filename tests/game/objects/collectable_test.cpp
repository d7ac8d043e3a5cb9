// Pickups: allocation, the state timeline, beacons, owners, lures, messages
// and saved records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/pool_save.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/stream.h"

namespace {

// Takes pickup records through their life and checks each stage: allocation from the pool, the
// steps from falling or waiting to landing and lying, then network messages and saved bytes. State
// changes go through collectable_state_set, and collectable_update advances them with the clock.
// While session.net_game and session.host are both 1, messages are sent and the sink stores them
// here. A test then sets host to 0 and feeds the stored bytes to collectable_net_recv to play the
// client. That call takes the bytes after the 6-byte header, plus the kind from byte 5 and the
// record from byte 4.
std::vector<std::vector<uint8_t>> sent;

// Makes a copy, so a test can cut up or replay a message after later sends.
void sink(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

class PickupTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    sent.clear();
    obj_message_sink = sink;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    session.net_game = 0;
    session.host = 0;
    WorldTest::TearDown();
  }
  // The kind and flags are filled in before the state is set, so the change to lying sees the
  // finished record. A non-zero expendable lets a full pool take the pickup back.
  static Collectable* lying(uint32_t kind, float x, float z, int32_t expendable) {
    Collectable* c = static_cast<Collectable*>(collectable_alloc());
    c->kind = kind;
    c->expendable = expendable;
    c->spent = 1;
    ZtMatrixTranslate(c->frame, x, 0.0f, z, kZtCombineReplace);
    collectable_state_set(c, kCollectableLying);
    return c;
  }
};

// A reset wears the kind-1 model and takes its centre offset from that
// model's box: here (0.1, 0.2, 0.3) between (-0.1, 0, 0.2) and (0.3, 0.4, 0.4).
TEST_F(PickupTest, TheResetTakesTheCentreOffsetFromTheKind1Model) {
  ZtClump* box = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  // The three bits of i pick the corner: i = 5 (binary 101) gives x 0.3, y 0 and z 0.4.
  for (int32_t i = 0; i < 8; ++i) ZtBuildVertex(i & 1 ? 0.3f : -0.1f, i & 2 ? 0.4f : 0.0f, i & 4 ? 0.4f : 0.2f);
  // Vertices are numbered from 1, and these three all lie at z 0.2. The expected centre z of 0.3
  // therefore shows that the box spans all the vertices, not just those of a triangle.
  ZtBuildTriangle(1, 2, 3);
  ZtClumpEnd(&box);
  ZtModelEnd();
  ASSERT_NE(box, nullptr);
  ModelTable* plasma = collectable_model_table(1);
  ASSERT_NE(plasma, nullptr);
  // The table is shared by every pickup of this kind. It gets its old content back before the
  // clump is destroyed, so it is not left pointing at freed memory.
  const ModelTable kept = *plasma;
  *plasma = {{box, box, box}};
  Collectable* c = &collectable_pool[4];
  // Values that no box here yields, so a centre left untouched by the reset would show.
  c->centre = {9.0f, 9.0f, 9.0f};
  collectable_reset(c);
  EXPECT_EQ(c->models, plasma);
  // The midpoint of -0.1 and 0.3.
  EXPECT_FLOAT_EQ(c->centre.x, 0.1f);
  EXPECT_FLOAT_EQ(c->centre.y, 0.2f);
  EXPECT_FLOAT_EQ(c->centre.z, 0.3f);
  // Without the model loaded the centre is 0.
  *plasma = kept;
  collectable_reset(c);
  // The restored table may hold a loaded model, and then the centre need not be 0.
  if (!plasma->clumps[0]) EXPECT_EQ(c->centre.x, 0.0f);
  ZtClumpDestroy(box);
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

TEST_F(PickupTest, AllocTakesFreeRecordsFirstThenTheOldestLyingExpendable) {
  std::vector<Collectable*> made;
  // Every third record, starting with 1, is expendable.
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) made.push_back(lying(0x1, 10.5f, 10.5f, i % 3 == 1 ? 1 : 0));
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) EXPECT_EQ(made[i], &collectable_pool[i]);
  EXPECT_EQ(made[7]->sequence, 7);
  // Expendable ones are records 1, 4, 7, ...: the oldest goes first.
  made[1]->sequence = 90;  // now record 4 is the oldest
  GameObject* next = collectable_alloc();
  // Record 1 comes first by position, but its sequence is now 90 against 4 here, so age decides
  // and not the index.
  EXPECT_EQ(next, &collectable_pool[4]);
  // The reclaimed record comes back free, and the caller has to give it a state.
  EXPECT_EQ(collectable_pool[4].state, kCollectableFree);
  // The pool's allocations used the numbers from 0 to kCollectablePoolSize - 1, so this is the
  // next one.
  EXPECT_EQ(collectable_pool[4].sequence, kCollectablePoolSize);
}

// Taking back the oldest lying expendable pickup frees it through its
// set_state with 0: on the host that sends the state message (kind 1, state
// 0) for its record; on a client nothing is sent.
TEST_F(PickupTest, AReclaimedPickupIsFreedWithItsStateMessageOnTheHost) {
  // Record 6 is the single one that may be taken back.
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) lying(0x1, 10.5f, 10.5f, i == 6 ? 1 : 0);
  session.net_game = 1;
  session.host = 1;
  sent.clear();
  EXPECT_EQ(collectable_alloc(), &collectable_pool[6]);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& m = sent[0];
  EXPECT_EQ(m[3], kNetCollectable);
  EXPECT_EQ(m[4], 6);        // the record
  EXPECT_EQ(m[5], 1);        // a state change
  EXPECT_EQ(m.back(), 0);    // to state 0
  // A client taking one back frees it without a word.
  collectable_pool[6].expendable = 1;
  // Still on the host, so this sends a message of its own, which the clear below removes before
  // the client is checked.
  collectable_state_set(&collectable_pool[6], kCollectableLying);
  session.host = 0;
  sent.clear();
  EXPECT_EQ(collectable_alloc(), &collectable_pool[6]);
  EXPECT_EQ(collectable_pool[6].state, kCollectableFree);
  EXPECT_TRUE(sent.empty());
}

// A full pool with nothing expendable yields null, so callers have to be ready for that.
TEST_F(PickupTest, LevelPickupsAreNeverTakenBack) {
  for (int32_t i = 0; i < kCollectablePoolSize; ++i) lying(0x1, 10.5f, 10.5f, 0);
  EXPECT_EQ(collectable_alloc(), nullptr);
}

TEST_F(PickupTest, FallsInvisiblyLandsAndLies) {
  // A falling pickup is dropped near a craft. With one player at (20, 20), its x has to be within
  // about half a unit of 20.
  session.player_count = 1;
  ZtMatrixTranslate(player_pool[0].frame, 20.0f, 0.0f, 20.0f, kZtCombineReplace);
  Collectable* c = static_cast<Collectable*>(collectable_alloc());
  c->kind = 0x2;
  collectable_state_set(c, kCollectableFalling);
  EXPECT_NEAR(c->frame->pos[1], 3.0f, 1e-5f);
  EXPECT_NEAR(c->frame->pos[0], 20.0f, 0.51f);
  int32_t frames = 0;
  // The frame limit ends the loop even if the pickup never reaches the ground.
  while (c->state == kCollectableFalling && frames < 200) {
    collectable_update(c);
    // The update that lands the pickup also switches it to its own kind's model, so the falling
    // model is checked just while the state holds.
    if (c->state == kCollectableFalling) {
      EXPECT_EQ(c->models, &collectable_falling_table);
    }
    ++frames;
  }
  ASSERT_EQ(c->state, kCollectableLanding);
  // Speed grows by 0.0204375 a unit to 0.15: 3 units fall in about 23 units.
  EXPECT_GT(frames, 15);
  // Top speed is reached after 0.15 / 0.0204375, about 7.3 units, over some 0.55 of height. The
  // other 2.45 at 0.15 take about 16.3, which gives the 23 or so.
  EXPECT_LT(frames, 30);
  EXPECT_EQ(c->frame->pos[1], 0.0f);
  EXPECT_EQ(c->models, collectable_model_table(0x2));
  collectable_update(c);  // counter 0 -> -1
  EXPECT_EQ(c->state, kCollectableLying);
  // The clock stands at 100 in this fixture, and lying sets the deadline 720 later.
  EXPECT_FLOAT_EQ(c->activation_deadline, 820.0f);
}

TEST_F(PickupTest, LandingOnCellTypes1And3IsLost) {
  // The cell type sits in bits 5 and 6 of the flags, so these four values are types 0 to 3.
  for (uint8_t type : {0x00, 0x20, 0x40, 0x60}) {
    Collectable* c = static_cast<Collectable*>(collectable_alloc());
    c->kind = 0x1;
    place(c, 5.5f, 0.0f, 5.5f, kCollectableLanding);
    // Written after place(), because the cell is the one the record has been linked to.
    c->cell->flags = type;
    collectable_update(c);
    EXPECT_EQ(c->state, type == 0x20 || type == 0x60 ? kCollectableFree : kCollectableLying) << int(type);
    // A pickup that was lost may no longer have a cell, so the pointer is tested first. The next
    // line clears the same cell by its coordinates.
    c->cell ? c->cell->flags = 0 : 0;
    world_cell(5, 5)->flags = 0;
    collectable_state_set(c, 0);
  }
}

TEST_F(PickupTest, BeaconWakesWhenACreatureComesWithinItsRadius) {
  Collectable* b = static_cast<Collectable*>(collectable_alloc());
  b->kind = kCollectableBeacon;
  // The radius is stored squared: 25 means 5 units.
  b->reveal_radius_sq = 25.0f;
  place(b, 30.0f, 0.0f, 30.0f, kCollectableWaiting);
  GameObject* worker = obj_from_index(kTypeWorker, 0);
  // 5.5 squared is 30.25, just outside 25.
  place(worker, 30.0f, 0.0f, 35.5f, 1);  // 5.5 away
  collectable_update(b);
  EXPECT_EQ(b->state, kCollectableWaiting);
  // The height of 4 must not count: with its 16 the sum would be 40.21 and the beacon would stay
  // waiting.
  ZtMatrixTranslate(worker->frame, 33.0f, 4.0f, 33.9f, kZtCombineReplace);  // 3^2 + 3.9^2 = 24.21
  collectable_update(b);
  EXPECT_EQ(b->state, kCollectableLanding);
}

TEST_F(PickupTest, HiddenWhileItsOwnerIsInState1) {
  Collectable* c = lying(0x1, 8.5f, 8.5f, 0);
  GameObject* base = obj_from_index(kTypeBuilding, 0);
  c->owner = base;
  // The first of the building's own words is the state that the pickup looks at.
  obj_own_words(base)[0] = 1;
  EXPECT_EQ(collectable_pre_render(c, 0), 0);
  obj_own_words(base)[0] = 2;
  EXPECT_EQ(collectable_pre_render(c, 0), 1);
  c->owner = nullptr;
  EXPECT_EQ(collectable_pre_render(c, 0), 1);
  obj_own_words(base)[0] = 0;
}

TEST_F(PickupTest, AtronSpinsUntilSpentAt720) {
  Collectable* c = static_cast<Collectable*>(collectable_alloc());
  c->kind = kCollectableAtron;
  // An unspent atron turns, and the helper above makes spent ones, so this record is set up by
  // hand.
  c->spent = 0;
  ZtMatrixTranslate(c->frame, 12.5f, 0.0f, 12.5f, kZtCombineReplace);
  collectable_state_set(c, kCollectableLying);
  EXPECT_NEAR(c->frame->pos[1], 0.0f, 1e-5f);
  float right_x = c->frame->right[0];
  collectable_update(c);
  EXPECT_NE(c->frame->right[0], right_x);  // spun by 720 / 24 = 30 degrees
  // Just short of the deadline of 820 that was set when it began to lie. The later time, 820.5, is
  // past it.
  game_clock.clock = 100.0 + 719.0;
  collectable_update(c);
  EXPECT_EQ(c->spent, 0);
  game_clock.clock = 100.0 + 720.5;
  collectable_update(c);
  EXPECT_EQ(c->spent, 1);
  float spent_right = c->frame->right[0];
  collectable_update(c);
  EXPECT_EQ(c->frame->right[0], spent_right);
}

// Some words begin with another word: "fueltank" with "fuel" and "nukedet" with "nuke". A reader
// that accepted the shorter one first would give 0x1000 for "fueltank".
TEST_F(PickupTest, KindWordsInTheReadersOrder) {
  EXPECT_EQ(pickup_kind_bit("fueltank"), 0x40000000u);
  EXPECT_EQ(pickup_kind_bit("fuel"), 0x1000u);
  EXPECT_EQ(pickup_kind_bit("nukedet"), 0x1000000u);
  EXPECT_EQ(pickup_kind_bit("nuke"), 0x100u);
  // The table position does not follow the bit: 0x1000000 is at 25, while the much lower 0x100 is
  // at 27.
  EXPECT_EQ(collectable_model_table(0x1000000), &collectable_models[25]);
  EXPECT_EQ(collectable_model_table(0x100), &collectable_models[27]);
  EXPECT_EQ(collectable_model_table(0x40000), &collectable_models[19]);
  // A value that is no pickup kind has no table, so the result needs a null check.
  EXPECT_EQ(collectable_model_table(0), nullptr);
  EXPECT_EQ(collectable_model_table(0x8000), nullptr);
}

// Golden message bytes: header, common block (flags word only), mask, fields, trailer.
TEST_F(PickupTest, MessageEnvelopeOfEachKind) {
  session.net_game = 1;
  session.host = 1;
  Collectable* c = &collectable_pool[3];
  c->state = 3;
  c->kind = 0x800;
  c->spent = 1;
  // The kind here is the message kind in byte 5, not a pickup kind.
  struct Row {
    int32_t kind;
    uint32_t mask;
    std::vector<uint8_t> tail;  // after the 6-byte header and the 4-byte state flags
  } rows[] = {
      {0, 0x80, {0x80, 0, 0, 0, 1, 0, 0, 0}},
      {1, 0x6, {0x6, 0, 0, 0, 3, 0x00, 0x08, 0, 0, 9}},
      {2, 0x2, {0x2, 0, 0, 0, 3, 7, 9}},
      {3, 0x0, {0, 0, 0, 0}},
  };
  // Mask bit 0x2 adds the state byte and 0x4 the pickup kind, low byte first, so 0x800 travels as
  // 00 08 00 00. The trailer depends on the message kind: kind 1 ends with the 9, kind 2 with 7
  // and then 9, and kinds 0 and 3 have none.
  for (const Row& r : rows) {
    sent.clear();
    collectable_net_send(c, r.kind, 9, 7, 0, r.mask);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& m = sent[0];
    ASSERT_EQ(m.size(), 10 + r.tail.size()) << r.kind;
    // The first byte counts the whole message, itself included.
    EXPECT_EQ(m[0], m.size());
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[3], 4);  // message type
    EXPECT_EQ(m[4], 3);  // pool index
    EXPECT_EQ(m[5], r.kind);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 10, m.end()), r.tail) << r.kind;
  }
}

TEST_F(PickupTest, ClientAppliesStateChangesWithoutSending) {
  session.net_game = 1;
  session.host = 1;
  Collectable* c = &collectable_pool[5];
  c->kind = 0x1;
  c->sequence = 77;
  // Mask 0x1 brings the record's fields along, as the kind and sequence checked below show.
  collectable_net_send(c, 1, kCollectableLanding, 0, 0, 0x1);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> m = sent[0];
  sent.clear();
  session.host = 0;
  // Wiped so that the values checked afterwards can have come from the message alone.
  c->sequence = 0;
  c->kind = 0;
  collectable_net_recv(m.data() + 6, m[5], m[4]);
  EXPECT_EQ(c->state, kCollectableLanding);
  EXPECT_EQ(c->kind, 0x1u);
  EXPECT_EQ(c->sequence, 77);
  // Applying the change goes through without an echo. A client that answered would send the change
  // back to the network.
  EXPECT_TRUE(sent.empty());
}

TEST_F(PickupTest, ShortOrMisaddressedMessagesAreDropped) {
  session.net_game = 1;
  session.host = 1;
  Collectable* c = &collectable_pool[2];
  c->kind = 0x4;
  collectable_net_send(c, 0, 0, 0, 0, 0x1);
  std::vector<uint8_t> m = sent[0];
  session.host = 0;
  c->kind = 0x8;
  int32_t bad = net_bad_messages;
  // Cuts from 1 to m.size() - 11 bytes, so at least one byte stays after the header and flags. A
  // message of 50 bytes would give 39 cuts, and each has to raise the bad-message count by one.
  for (size_t cut = 1; cut < m.size() - 10; ++cut) {
    std::vector<uint8_t> shorter(m.begin(), m.end() - static_cast<long>(cut));
    // The receiver is handed no length, so the count in the first header byte has to shrink with
    // the message.
    shorter[0] = static_cast<uint8_t>(shorter.size());
    shorter.resize(m.size() + 8, 0xEE);  // bytes past the message must not be read
    collectable_net_recv(shorter.data() + 6, 0, 2);
    EXPECT_EQ(c->kind, 0x8u) << cut;
  }
  EXPECT_EQ(net_bad_messages - bad, static_cast<int32_t>(m.size() - 11));
  collectable_net_recv(m.data() + 6, 0, 40);  // no record 40
  EXPECT_EQ(c->kind, 0x8u);
  // The uncut message is still accepted, so the refusals above came from the cuts and the record
  // number.
  collectable_net_recv(m.data() + 6, 0, 2);
  EXPECT_EQ(c->kind, 0x4u);
}

TEST_F(PickupTest, PackUnpackPack) {
  session.net_game = 1;
  session.host = 1;
  Collectable* c = &collectable_pool[1];
  c->state = 3;
  c->kind = 0x40000000;
  c->reserved = -5;
  c->activation_deadline = 12.5f;
  c->not_before = 3.25f;
  c->spare = 1;
  c->spent = 1;
  c->sequence = 31;
  collectable_net_send(c, 0, 0, 0, 0x20, 0x1);
  std::vector<uint8_t> first = sent[0];
  // Copied before the reset, as the reset wipes the values to compare with.
  Collectable keep = *c;
  session.host = 0;
  collectable_reset(c);
  collectable_net_recv(first.data() + 6, 0, 1);
  session.host = 1;
  sent.clear();
  collectable_net_send(c, 0, 0, 0, 0x20, 0x1);
  EXPECT_EQ(sent[0], first);
  // Equal bytes alone would not reveal a field that packing leaves out both times, so two fields
  // are also compared directly.
  EXPECT_EQ(c->sequence, keep.sequence);
  EXPECT_EQ(c->not_before, keep.not_before);
}

std::vector<uint8_t> save_pool() { return pool_save_bytes(collectable_serialize, collectable_pool); }

TEST_F(PickupTest, SaveLoadSaveIsIdentical) {
  Collectable* a = lying(0x10000, 9.5f, 9.5f, 1);
  Collectable* b = lying(0x1, 9.5f, 10.5f, 0);
  // The owner is a pointer, so it has to be saved in a form that leads back to the same building
  // after loading.
  b->owner = obj_from_index(kTypeBuilding, 3);
  b->cache_counts[9] = -7;
  b->time_out = 240.0f;
  collectable_sequence = 12;
  std::vector<uint8_t> first = save_pool();
  // Each record takes its links block and 80 bytes, and 4 more follow for the pool as a whole.
  EXPECT_EQ(first.size(), static_cast<size_t>(kCollectablePoolSize * (kObjectLinksBlockSize + 80) + 4));
  obj_pools_reset_all();
  // Shows that the reset really emptied the records, so what is found after the load came from the
  // saved bytes.
  EXPECT_EQ(a->kind, 0u);
  pool_load_bytes(collectable_serialize, collectable_pool, first);
  EXPECT_EQ(collectable_sequence, 12);
  EXPECT_EQ(b->owner, obj_from_index(kTypeBuilding, 3));
  // The model table is found again from the kind, as a pointer to it would mean nothing in a saved
  // game.
  EXPECT_EQ(b->models, collectable_model_table(0x1));
  EXPECT_EQ(b->cache_counts[9], -7);
  EXPECT_EQ(save_pool(), first);
}

}  // namespace
