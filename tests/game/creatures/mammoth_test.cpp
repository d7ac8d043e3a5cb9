// Mammoths and triceratops: prey choices, the stamp, trampling, the shot
// that turns a triceratops, messages and saved records.
#include "game/creatures/stamper.h"

#include "tests/game/creatures/beasts_fixture.h"

namespace {

using namespace beasts;

// Both creature types are driven through the handlers stored in their records, so one helper and
// the same test steps serve mammoths and triceratops.
class StamperTest : public BeastTest {
 protected:
  // Uses slot 0 of the pool every time, so a second call for the same pool takes over the same
  // record. The goal equals the creature's own position, which leaves it no distance to walk.
  template <typename T>
  T* live(T* pool, float x, float z) {
    T* s = &pool[0];
    s->goal = {x, 0.0f, z};  // no spread
    s->handlers.set_mode(s, 0, 1);
    face(s, x, z, 0.0f);
    return s;
  }
};

TEST_F(StamperTest, AFrozenPersonAnywhereOverridesTheHunt) {
  Mammoth* m = live(mammoth_pool, 20.0f, 20.0f);
  PlayerCraft* craft = craft_at(0, 21.0f, 0.0f, 20.0f);
  mammoth_pool[0].handlers.update(m);
  EXPECT_EQ(m->prey, craft);
  EXPECT_EQ(m->behaviour, 0);
  Human* h = person(9, 52.0f, 50.0f, 16);  // far away
  m->handlers.update(m);
  EXPECT_EQ(m->behaviour, 1);
  EXPECT_EQ(m->handlers.update, stamper_update_trample);
  // This call has to go through the record again, because the previous update replaced its own
  // handler pointer.
  m->handlers.update(m);  // the trample picks her again
  EXPECT_EQ(m->prey, h);
  // Triceratops never go for people.
  Triceratops* t = live(triceratops_pool, 30.0f, 30.0f);
  // The frozen person is still in the world here, so the triceratops passes her over rather than
  // having no one to find.
  t->handlers.update(t);
  EXPECT_EQ(t->behaviour, 0);
  EXPECT_EQ(t->prey, craft);
}

TEST_F(StamperTest, PlainDistanceAcrossTheSeam) {
  Mammoth* m = live(mammoth_pool, 1.0f, 20.0f);
  session.player_count = 2;
  PlayerCraft* across = craft_at(0, 62.0f, 0.0f, 20.0f);  // 3 units wrapped, 61 plain
  PlayerCraft* plain = craft_at(1, 11.0f, 0.0f, 20.0f);   // 10 units both ways
  // The pick compares 11 - 1 = 10 with 62 - 1 = 61 and takes the smaller, although the first craft
  // is only 64 - 61 = 3 units away across the seam.
  EXPECT_EQ(stamper_pick_player(m), plain);
  EXPECT_NE(m->prey, across);
}

TEST_F(StamperTest, TheStampShovesTheCraftOnFrames8To10) {
  Mammoth* m = live(mammoth_pool, 20.0f, 20.0f);
  PlayerCraft* craft = craft_at(0, 20.0f, 0.0f, 20.1f);
  m->prey = craft;
  m->handlers.set_state(m, 3);
  // Starting from rest makes the final velocity the sum of the stamp's pushes alone.
  craft->velocity = {0.0f, 0.0f, 0.0f};
  std::vector<int32_t> frames;
  int32_t updates = 0;
  // The cap on updates turns a stamp that never ends into a failed check instead of an endless
  // loop.
  while (m->state == 3 && updates < 10) {
    m->handlers.update(m);
    frames.push_back(m->anim_frame);
    game_clock.clock += 1.0;
    ++updates;
  }
  ASSERT_FALSE(frames.empty());
  for (int32_t f : frames) {
    EXPECT_GE(f, 8);
    EXPECT_LE(f, 10);
  }
  EXPECT_EQ(frames.back(), 10);
  EXPECT_EQ(m->state, 1);
  // The update that ends the stamp pushes as well, so every counted update adds 0.02; three
  // updates would give 0.06.
  EXPECT_NEAR(craft->velocity.z, 0.02f * updates, 1e-5f);  // forward (+z) x speed per update

  Triceratops* t = live(triceratops_pool, 30.0f, 30.0f);
  t->prey = craft;
  t->handlers.set_state(t, 3);
  frames.clear();
  while (t->state == 3 && frames.size() < 30) {
    t->handlers.update(t);
    frames.push_back(t->anim_frame);
    game_clock.clock += 1.0;
  }
  for (int32_t f : frames) {
    EXPECT_GE(f, 10);
    EXPECT_LE(f, 19);
  }
  EXPECT_EQ(frames.back(), 19);
}

TEST_F(StamperTest, ATriceratopsTurnsOnTheShooterMidStamp) {
  session.player_count = 2;
  PlayerCraft* a = craft_at(0, 30.0f, 0.0f, 30.1f);
  PlayerCraft* b = craft_at(1, 40.0f, 0.0f, 40.0f);
  Triceratops* t = live(triceratops_pool, 30.0f, 30.0f);
  t->prey = a;
  t->handlers.set_state(t, 3);
  // The attacker stands about 14 units away and the present prey 0.1, so the change of prey cannot
  // come from distance.
  t->attacker = b;
  t->handlers.update(t);
  EXPECT_EQ(t->prey, b);
  EXPECT_EQ(t->attacker, nullptr);
  // A mammoth does not read the reference.
  Mammoth* m = live(mammoth_pool, 20.0f, 20.0f);
  m->prey = a;
  m->handlers.set_state(m, 3);
  m->attacker = b;
  m->handlers.update(m);
  EXPECT_EQ(m->prey, a);
}

TEST_F(StamperTest, TramplingKillsTheFrozenPerson) {
  Mammoth* m = live(mammoth_pool, 20.0f, 20.0f);
  Human* h = person(2, 20.0f, 20.1f, 16);
  // A lambda without captures converts to a plain function pointer and can still reach a static.
  // The separate assignment below clears it on repeated runs, when the initialiser no longer
  // executes.
  static GameObject* killed = nullptr;
  killed = nullptr;
  h->handlers.killed = [](GameObject* o) { killed = o; };
  m->handlers.set_mode(m, 1, 1);
  m->prey = h;
  m->handlers.set_state(m, 3);
  for (int32_t i = 0; i < 5 && m->state == 3; ++i) {
    m->handlers.update(m);
    game_clock.clock += 1.0;
  }
  EXPECT_EQ(killed, h);
  EXPECT_EQ(m->prey, nullptr);
  EXPECT_EQ(m->state, 1);
}

TEST_F(StamperTest, FleePointFromALureUnderfootIsTheLure) {
  Mammoth* m = live(mammoth_pool, 20.0f, 20.0f);
  GameObject* lure = obj_from_index(kTypeCollectable, 0);
  ZtMatrixTranslate(lure->frame, 20.0f, 0.0f, 20.0f, kZtCombineReplace);
  ZtMatrixTranslate(m->frame, 20.0f, 0.0f, 20.0f, kZtCombineReplace);
  m->prey = lure;
  // Setting the mode computes the goal from the prey and both positions, so these must be in place
  // first. Here the two points coincide and give no direction to flee in.
  m->handlers.set_mode(m, 3, 1);
  EXPECT_EQ(m->goal.x, 20.0f);
  EXPECT_EQ(m->goal.z, 20.0f);
  ZtMatrixTranslate(m->frame, 22.0f, 0.0f, 20.0f, kZtCombineReplace);
  // Setting the same mode again recomputes the goal: the mammoth is now 2 units along +x from the
  // lure, so the goal is 20 + 32 = 52.
  m->handlers.set_mode(m, 3, 1);
  EXPECT_NEAR(m->goal.x, 52.0f, 1e-4f);  // 32 units on from the lure
}

// Sends each mask bit by itself, wipes the fields, receives the message as a client and sends
// again; equal bytes show that the fields carried by that bit survived. The saved records then get
// the same treatment.
template <typename T>
void round_trip(T* pool, int32_t n, uint32_t type, int32_t message, void (*send)(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t),
                void (*recv)(const uint8_t*, int32_t, int32_t), int32_t (*serialize)(GameObject*, ZtStream*, int32_t)) {
  session.net_game = 1;
  session.host = 1;
  T* s = &pool[1];
  s->goal = {5.0f, 0.5f, 6.0f};
  s->prey = &human_pool[3];
  s->state = 2;
  s->behaviour = 1;
  for (uint32_t mask : {1u, 2u, 4u, 8u, 16u}) {
    sent.clear();
    send(s, 0, 0, 0, 0, mask);
    std::vector<uint8_t> m = sent[0];
    EXPECT_EQ(m[3], message);
    T keep = *s;
    s->goal = {};
    s->prey = nullptr;
    s->state = 0;
    s->behaviour = 0;
    session.host = 0;
    deliver(m, recv);
    session.host = 1;
    sent.clear();
    send(s, 0, 0, 0, 0, mask);
    EXPECT_EQ(sent[0], m) << type << " " << mask;
    // A message restores only what its mask carries, so the rest is put back before the next bit
    // is tried.
    s->goal = keep.goal;
    s->prey = keep.prey;
    s->state = keep.state;
    s->behaviour = keep.behaviour;
  }
  session.net_game = 0;
  s->timer = 3.5f;
  s->anim_frame = 7;
  std::vector<uint8_t> first = save_records(pool, n, serialize);
  EXPECT_EQ(first.size(), static_cast<size_t>(n * (kObjectLinksBlockSize + 92)));
  // Clearing the pools first means the values checked below can only come from the saved bytes.
  obj_pools_reset_all();
  load_records(pool, n, serialize, first);
  EXPECT_EQ(s->prey, &human_pool[3]);
  EXPECT_EQ(s->timer, 3.5f);
  EXPECT_EQ(save_records(pool, n, serialize), first);
}

TEST_F(StamperTest, MessagesAndSavedRecordsRoundTrip) {
  round_trip(mammoth_pool, kMammothPoolSize, kTypeMammoth, 17, mammoth_row.send, mammoth_row.receive, mammoth_row.serialize);
  // The test wrote only the behaviour number, so the matching handler was put in place by the code
  // under test.
  EXPECT_EQ(mammoth_pool[1].handlers.update, stamper_update_trample);  // mode 1 of the mammoth
  round_trip(triceratops_pool, kTriceratopsPoolSize, kTypeTriceratops, 37, triceratops_row.send,
             triceratops_row.receive, triceratops_row.serialize);
  EXPECT_EQ(triceratops_pool[1].handlers.update, stamper_update_attracted);  // mode 1 of the triceratops
}

}  // namespace
