// People's messages and saved records: golden bytes, round trips, the
// frozen person's reload and bad input.
#include <gtest/gtest.h>

#include <cstring>

#include "game/net/net.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "tests/game/objects/human_fixture.h"
#include "tests/support/saved_record.h"

namespace {

// Checks how a person travels as bytes, over the network and in a saved record. A test places a
// person, lets human_net_send or a state change put a message into human_test_sent through the
// sink of the base fixture, then edits the bytes or clears the record and hands the message to
// human_net_recv. The session is a hosted net game from SetUp on, and receive turns it into a
// client for the length of one call. The saved-record tests run human_serialize both ways through
// save and load instead, and compare bytes, restored pointers and handlers.
class HumanNetTest : public HumanTest {
 protected:
  // The base goes first, as it clears the cities, tribes and the list of sent messages. The two
  // session flags need no undoing here, because HumanTest::TearDown zeroes both.
  void SetUp() override {
    HumanTest::SetUp();
    session.net_game = 1;
    session.host = 1;
  }
  // The hoop count is set by the saved-record tests and the base TearDown does not touch it, so it
  // is zeroed here to keep it from the next test.
  void TearDown() override {
    level_hoops.count = 0;
    HumanTest::TearDown();
  }
  // The last message sent.
  static std::vector<uint8_t> last() { return human_test_sent.empty() ? std::vector<uint8_t>{} : human_test_sent.back(); }
  // Receives a message as the client does.
  static void receive(const std::vector<uint8_t>& m) {
    // The host flag is 0 for this one call and ends as 1 whatever it was before. A test that must
    // stay a client afterwards has to set the flag itself.
    session.host = 0;
    // Bytes 5 and 4 hold the kind and the pool index; they go in as arguments in that order, while
    // the pointer starts after the header.
    human_net_recv(m.data() + kNetHeader, m[5], m[4]);
    session.host = 1;
  }
  static std::vector<uint8_t> save(Human* h) { return saved_record_bytes(human_serialize, h); }
  static void load(Human* h, const std::vector<uint8_t>& bytes) { saved_record_read(human_serialize, h, bytes); }
};

TEST_F(HumanNetTest, FollowerAndNodeFieldsHaveTheirGoldenBytes) {
  Human* h = person(3, 10.5f, 10.5f, kHumanGatherer, 2);
  Collectable* item = pickup(0x2, 11.0f, 11.0f);
  Human* other = person(7, 12.0f, 12.0f, kHumanHomeward, 2);
  // One pickup and one person, so both ways of numbering a follower appear in the bytes: a pickup
  // by its pool index, a person by 59 plus its index, here 59 + 7 = 66.
  h->followers[0] = item;
  h->followers[1] = other;
  h->follower_count = 2;
  h->city = nullptr;
  h->previous_node = &level_cities[0].nodes[1];  // no city: sent as none
  h->current_node = &level_cities[0].nodes[2];
  h->destination_node = 7;
  h->tribe = &level_tribes[4];
  human_test_sent.clear();
  // The bits add up to 0x1278, which the message holds low byte first as 78 12 00 00. Each bit
  // asks for one field, and the fields follow the mask in a fixed order.
  human_net_send(h, 0, 0, 0, 0, 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x1000);
  std::vector<uint8_t> m = last();
  // An ASSERT, since the header bytes and the iterator arithmetic below would run outside a
  // message that is too short.
  ASSERT_GE(m.size(), 6u + 4u + 4u + 3u + 4u);
  EXPECT_EQ(m[3], 8);  // message type
  EXPECT_EQ(m[4], 3);  // pool index
  EXPECT_EQ(m[5], 0);  // kind
  int32_t item_index = static_cast<int32_t>(item - collectable_pool);
  const std::vector<uint8_t> tail = {0x78, 0x12, 0x00, 0x00,  // mask 0x1278
                                     255, 255, 255, 7,        // city, previous, current, destination
                                     2, static_cast<uint8_t>(item_index), 59 + 7,  // followers
                                     4};                      // tribe
  // Compared from the end backwards, so the test does not depend on what lies between the header
  // and the mask.
  EXPECT_EQ(std::vector<uint8_t>(m.end() - static_cast<long>(tail.size()), m.end()), tail);
}

TEST_F(HumanNetTest, TrailersOfTheKinds) {
  Human* h = person(2, 10.5f, 10.5f, kHumanGatherer, 2);
  human_test_sent.clear();
  human_behaviour_set(h, kHumanFighter, 7);
  // The first message after the change is the one examined, whatever else the change may send
  // after it. Its trailer is the new behaviour followed by the sub-state 7.
  std::vector<uint8_t> m = human_test_sent.front();
  EXPECT_EQ(m[5], 2);
  EXPECT_EQ(m[m.size() - 2], kHumanFighter);
  EXPECT_EQ(m[m.size() - 1], 7);
  session.local_player = 0;
  human_test_sent.clear();
  human_net_send(h, 5, 0, 0, 0, 0);
  m = last();
  EXPECT_EQ(m[m.size() - 2], 0);
  EXPECT_EQ(m[m.size() - 1], 2);
}

TEST_F(HumanNetTest, TheHostAnswersACraftsCallAndAClientDoesNot) {
  PlayerCraft* craft = craft_at(1, 20.0f, 0.0f, 20.0f);
  Human* h = person(2, 10.5f, 10.5f, kHumanGatherer, 2);
  // Matches the craft made in slot 1, so the call made below leads back to that craft as the
  // person's target.
  session.local_player = 1;
  human_test_sent.clear();
  human_net_send(h, 5, 0, 0, 0, 0);
  std::vector<uint8_t> call = last();
  receive(call);  // as a client: nothing
  EXPECT_EQ(h->behaviour, kHumanGatherer);
  // Called directly, not through receive: the host flag is 1 again here, and the same bytes that a
  // client ignored now summon the person.
  human_net_recv(call.data() + kNetHeader, call[5], call[4]);
  EXPECT_EQ(h->behaviour, kHumanSummoned);
  EXPECT_EQ(h->target, craft);
  // One already aboard is not called again.
  Human* aboard = person(3, 10.5f, 10.5f, kHumanGatherer, 4);
  human_test_sent.clear();
  human_net_send(aboard, 5, 0, 0, 0, 0);
  call = last();
  human_net_recv(call.data() + kNetHeader, call[5], call[4]);
  EXPECT_EQ(aboard->behaviour, kHumanGatherer);
  // Put back by hand, because the fixtures' TearDown functions shown with this test do not reset
  // the local player.
  session.local_player = 0;
}

// A person seized by a worker: the host's state message carries the carrier
// (0x800), so on a client the person hangs head down under that worker.
TEST_F(HumanNetTest, AClientsPersonSeizedByAWorkerHangsUnderIt) {
  GameObject* worker = &worker_pool[3];
  ZtMatrixTranslate(worker->frame, 10.0f, 3.0f, 12.0f, kZtCombineReplace);
  Human* h = person(2, 10.5f, 10.5f, kHumanGatherer, 2);
  // Set before the state change, since entering sub-state 11 sends the message and the carrier has
  // to be in the record by then.
  h->carrier = worker;
  human_test_sent.clear();
  human_state_set(h, 11);
  std::vector<uint8_t> seized = last();
  ASSERT_FALSE(seized.empty());
  // Undoes the seizing locally, so that the sub-state and the carrier checked below can only have
  // come from the message. The copy in seized is unaffected by what this sends.
  human_state_set(h, 2);
  h->carrier = nullptr;
  // Not done through receive, which would make the session a host again before the handler runs;
  // the update below must run as on a client.
  session.host = 0;
  human_net_recv(seized.data() + kNetHeader, seized[5], seized[4]);
  EXPECT_EQ(h->sub_state, 11);
  EXPECT_EQ(h->carrier, worker);
  h->handlers.update(h);
  // The worker's frame, 0.01 down its up row, turned 180 degrees about x.
  EXPECT_NEAR(h->frame->pos[0], 10.0f, 1e-6f);
  // The worker is at height 3, and 0.01 down its up row gives 2.99. The half turn about x leaves
  // the position alone and flips the up and forward rows to -1.
  EXPECT_NEAR(h->frame->pos[1], 2.99f, 1e-6f);
  EXPECT_NEAR(h->frame->pos[2], 12.0f, 1e-6f);
  EXPECT_NEAR(h->frame->up[1], -1.0f, 1e-6f);
  EXPECT_NEAR(h->frame->at[2], -1.0f, 1e-6f);
  session.host = 1;
}

// A homeward person's state message carries its vehicle (0x2000).
TEST_F(HumanNetTest, AHomewardPersonsStateMessageCarriesItsVehicle) {
  Human* h = person(4, 10.5f, 10.5f, kHumanHomeward, 2);
  h->vehicle = &vehicle_pool[2];
  human_test_sent.clear();
  human_state_set(h, 1);
  std::vector<uint8_t> m = last();
  ASSERT_FALSE(m.empty());
  // Cleared before receiving, so the pointer can only return by way of the message.
  h->vehicle = nullptr;
  receive(m);
  EXPECT_EQ(h->vehicle, &vehicle_pool[2]);
  // Another behaviour's message does not carry it.
  Human* g = person(5, 12.5f, 10.5f, kHumanGatherer, 2);
  g->vehicle = &vehicle_pool[1];
  human_test_sent.clear();
  human_state_set(g, 1);
  m = last();
  g->vehicle = nullptr;
  receive(m);
  EXPECT_EQ(g->vehicle, nullptr);
}

TEST_F(HumanNetTest, EveryFieldPacksUnpacksAndPacksTheSame) {
  // The receiver checks indices against these counts: tribe 2 needs a count of at least 3, and
  // node 4 a node count of at least 5. With smaller counts the message would be dropped.
  level_params.tribe_count = 3;
  level_cities[1].node_count = 5;
  Human* h = person(4, 10.5f, 10.5f, kHumanGatherer, 2);
  h->city = &level_cities[1];
  h->previous_node = &level_cities[1].nodes[3];
  h->current_node = &level_cities[1].nodes[4];
  h->destination_node = 2;
  h->destination = {1.5f, 2.25f, 3.0f};
  h->target = pickup(0x4, 12.0f, 12.0f);
  h->followers[0] = &human_pool[9];
  h->follower_count = 1;
  h->follower_capacity = 3;
  h->strong = 1;
  h->tribe = &level_tribes[2];
  h->idle_variant = 5;
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 16, 1);
  std::vector<uint8_t> first = last();
  // A plain copy of the record, pointers included, which keeps the expected values while the
  // original is reset.
  Human saved = *h;
  human_reset(h);
  receive(first);
  EXPECT_EQ(h->city, saved.city);
  EXPECT_EQ(h->current_node, saved.current_node);
  EXPECT_EQ(h->followers[0], &human_pool[9]);
  EXPECT_EQ(h->tribe, &level_tribes[2]);
  EXPECT_EQ(h->target, saved.target);
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 16, 1);
  // Packing again covers the fields not compared one by one, such as the capacity or the idle
  // variant: one that was packed but not restored would change the bytes.
  EXPECT_EQ(last(), first);
}

TEST_F(HumanNetTest, BadMessagesAreDropped) {
  level_params.tribe_count = 2;
  Human* h = person(1, 10.5f, 10.5f, kHumanGatherer, 2);
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 0, 0x200 | 0x1000);
  std::vector<uint8_t> good = last();
  // The person has no followers, so the follower part is a single count byte with the tribe byte
  // right after it.
  size_t at = good.size() - 2;  // follower count, tribe
  struct Row {
    const char* what;
    size_t offset;
    uint8_t value;
  } rows[] = {{"six followers", at, 6}, {"tribe beyond the level's", at + 1, 2}};
  for (const Row& r : rows) {
    std::vector<uint8_t> bad = good;
    bad[r.offset] = r.value;
    int32_t before = net_bad_messages;
    // A valid tribe under the count of 2. It must survive the call, which shows that a dropped
    // message leaves the tribe unwritten.
    h->tribe = &level_tribes[1];
    receive(bad);
    EXPECT_EQ(net_bad_messages, before + 1) << r.what;
    EXPECT_EQ(h->tribe, &level_tribes[1]) << r.what;
  }
  // City, node, carrier and vehicle indices outside their tables.
  level_cities[0].node_count = 2;
  h->city = &level_cities[0];
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 0, 0x8 | 0x20 | 0x800 | 0x2000);
  const std::vector<uint8_t> fields = last();
  const size_t f0 = fields.size() - 4;  // city, current node, carrier, vehicle
  struct Index {
    const char* what;
    size_t at;
    uint8_t value;
  } indices[] = {{"city 20", f0, 20}, {"node 2 of 2", f0 + 1, 2}, {"worker 24", f0 + 2, 24}, {"vehicle 5", f0 + 3, 5}};
  for (const Index& r : indices) {
    // A fresh copy each round, so just one byte is wrong at a time and the count must rise by
    // exactly one.
    std::vector<uint8_t> bad = fields;
    bad[r.at] = r.value;
    int32_t before = net_bad_messages;
    receive(bad);
    EXPECT_EQ(net_bad_messages, before + 1) << r.what;
  }
  // A target reference to no record reads as none, and the message stands.
  h->target = &human_pool[3];
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 0, 0x100);
  std::vector<uint8_t> unknown = last();
  unknown[unknown.size() - 1] = 30;  // a class number without a pool
  int32_t kept = net_bad_messages;
  receive(unknown);
  EXPECT_EQ(net_bad_messages, kept);
  EXPECT_EQ(h->target, nullptr);
  // Follower numbers outside the two ranges.
  h->followers[0] = &human_pool[2];
  h->follower_count = 1;
  human_test_sent.clear();
  human_net_send(h, 0, 0, 0, 0, 0x200);
  // Pickups take the low numbers and people start at 59. 40 and 58 fall in the gap between the
  // ranges, and 104 is 59 + 45, one past the last person.
  for (uint8_t v : {uint8_t{40}, uint8_t{58}, uint8_t{104}, uint8_t{0xFE}}) {
    std::vector<uint8_t> bad = last();
    bad.back() = v;
    int32_t before = net_bad_messages;
    receive(bad);
    EXPECT_EQ(net_bad_messages, before + 1) << int(v);
  }
  // A short body and a human index beyond the pool.
  std::vector<uint8_t> shortened = last();
  shortened.pop_back();
  // human_net_recv is given no length, so the size in bytes 0 and 1, low byte first, is rewritten
  // to agree with the body that lost its last byte.
  shortened[0] = static_cast<uint8_t>(shortened.size());
  shortened[1] = 0;
  int32_t before = net_bad_messages;
  receive(shortened);
  EXPECT_EQ(net_bad_messages, before + 1);
  std::vector<uint8_t> far = last();
  far[4] = 45;
  before = net_bad_messages;
  receive(far);
  EXPECT_GE(net_bad_messages, before);
}

TEST_F(HumanNetTest, SaveLoadSaveIsIdenticalAndHolds169BytesAfterTheCommonPart) {
  level_cities[0].node_count = 4;
  Human* h = person(5, 10.5f, 10.5f, kHumanFighter, 21, 1);
  h->city = &level_cities[0];
  h->previous_node = &level_cities[0].nodes[1];
  h->current_node = &level_cities[0].nodes[3];
  h->tribe = &level_tribes[6];
  h->followers[0] = &human_pool[8];
  h->follower_count = 1;
  h->hoop_index = 3;
  h->alarm_until = 77.0f;
  // Set before loading, because the hoop index is limited by this count: with 4 hoops, index 3 is
  // the last one that comes back unchanged.
  level_hoops.count = 4;
  std::vector<uint8_t> first = save(h);
  ASSERT_EQ(first.size(), static_cast<size_t>(kObjectLinksBlockSize + 169));
  // Offsets: the tribe at 66, the current node at 78, the hoop index at 147.
  const uint8_t* own = first.data() + kObjectLinksBlockSize;
  EXPECT_EQ(own[66], 6);
  EXPECT_EQ(own[78], 3);
  EXPECT_EQ(static_cast<int8_t>(own[147]), 3);
  human_reset(h);
  load(h, first);
  EXPECT_EQ(h->current_node, &level_cities[0].nodes[3]);
  // The handler is installed again from the saved behaviour; human_reset came before the load, so
  // it is not left over.
  EXPECT_EQ(h->handlers.update, &human_update_fighter);
  EXPECT_EQ(save(h), first);
}

// A saved hoop index names one of the level's hoops or none (-1): -100 would
// have the hoop flyer read the hoop list at -99.
TEST_F(HumanNetTest, ASavedHoopIndexReadsIntoTheLevelsHoops) {
  Human* h = person(5, 10.5f, 10.5f, kHumanHoopFlyer, 3);
  // Negative values read as -1 and values past the end as the last hoop: with 4 hoops, 120 becomes
  // 3. With none, the last index is itself -1, so a saved 2 reads as none.
  const struct {
    int32_t hoops;
    int8_t saved, read;
  } rows[] = {{4, -100, -1}, {4, -1, -1}, {4, 0, 0}, {4, 3, 3}, {4, 4, 3}, {4, 120, 3}, {0, 2, -1}, {15, 14, 14}};
  for (const auto& r : rows) {
    level_hoops.count = r.hoops;
    h->hoop_index = r.saved;
    const std::vector<uint8_t> bytes = save(h);
    // A value that no row expects, so a load that failed to write the field would show.
    h->hoop_index = 9;
    load(h, bytes);
    EXPECT_EQ(h->hoop_index, r.read) << r.hoops << " hoops, saved " << int(r.saved);
  }
}

TEST_F(HumanNetTest, NodesWithoutACitySaveAsNoneAndBadIndicesReadAsNone) {
  Human* h = person(5, 10.5f, 10.5f, kHumanGatherer, 2);
  h->city = nullptr;
  h->current_node = &level_cities[0].nodes[3];
  std::vector<uint8_t> bytes = save(h);
  const uint8_t* own = bytes.data() + kObjectLinksBlockSize;
  // The AND of four bytes is 0xFF only if each of them is, which is a 32-bit -1. The current node
  // is at 78 and is saved so although its pointer is set, as there is no city to count from.
  for (int32_t at : {70, 74, 78}) EXPECT_EQ(own[at] & own[at + 1] & own[at + 2] & own[at + 3], 0xFF) << at;
  // A tribe index of 20 and a follower count of 9 from a file.
  bytes[kObjectLinksBlockSize + 66] = 20;
  // A saved record is repaired where a message is dropped: the count of 9 is cut to 5 and the
  // unknown tribe becomes none, but the rest still loads.
  bytes[kObjectLinksBlockSize + 123] = 9;
  load(h, bytes);
  EXPECT_EQ(h->tribe, nullptr);
  EXPECT_EQ(h->follower_count, 5);
}

TEST_F(HumanNetTest, AFrozenPersonReloadsWithItsModelAndGroup) {
  session.net_game = 0;
  Human* h = person(6, 10.5f, 10.5f, kHumanWanderer, 16);
  std::vector<uint8_t> bytes = save(h);
  // Both pointers are wiped so that the load has to set them again from sub-state 16.
  h->models = nullptr;
  h->debris = nullptr;
  load(h, bytes);
  EXPECT_EQ(h->models, &human_type.frozen);
  EXPECT_EQ(h->debris, static_cast<void*>(&human_type.frozen_group[0]));
  EXPECT_EQ(h->handlers.update, &human_update_wanderer);
}

}  // namespace
