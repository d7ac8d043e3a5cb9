// The save and network harness over every creature type: a table of the
// thirteen types (pool, message type, send, receive, serializer) run through
// the same round trips and bad-input checks, so each type is checked as soon
// as its module is built. A type whose serializer writes only the common part
// or whose send writes nothing is still a stub there and is skipped (and
// named in the test's output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/savegame.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/lightning.h"
#include "game/creatures/lizard.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/soldier.h"
#include "game/creatures/spider.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/waterfall.h"
#include "game/creatures/worker.h"
#include "game/creatures/yeti.h"
#include "game/net/net.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/message_world.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

using Send = void (*)(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t);
using Recv = void (*)(const uint8_t*, int32_t, int32_t);
using Serialize = int32_t (*)(GameObject*, ZtStream*, int32_t);

struct CreatureType {
  const char* name;
  uint32_t type_bit;
  int32_t count;
  int32_t message_type;  // -1: the type has no message
  Send send;
  Recv recv;
  Serialize serialize;
};

const CreatureType kTypes[] = {
    {"worker", kTypeWorker, kWorkerPoolSize, kNetWorker, worker_net_send, worker_net_recv, worker_serialize},
    {"soldier", kTypeSoldier, kSoldierPoolSize, kNetSoldier, soldier_net_send, soldier_net_recv, soldier_serialize},
    {"spider", kTypeSpider, kSpiderPoolSize, kNetSpider, spider_net_send, spider_net_recv, spider_serialize},
    {"lizard", kTypeLizard, kLizardPoolSize, kNetLizard, lizard_net_send, lizard_net_recv, lizard_serialize},
    {"factory ship", kTypeFactoryShip, kFactoryShipPoolSize, kNetFactoryShip, factoryship_net_send,
     factoryship_net_recv, factoryship_serialize},
    {"waterfall", kTypeWaterfall, kWaterfallPoolSize, -1, nullptr, nullptr, waterfall_serialize},
    {"lightning", kTypeLightning, kLightningPoolSize, kNetLightning, lightning_net_send, lightning_net_recv,
     lightning_serialize},
    {"vehicle", kTypeVehicle, kVehiclePoolSize, kNetVehicle, vehicle_net_send, vehicle_net_recv, vehicle_serialize},
    {"mammoth", kTypeMammoth, kMammothPoolSize, kNetMammoth, mammoth_row.send, mammoth_row.receive, mammoth_row.serialize},
    {"yeti", kTypeYeti, kYetiPoolSize, kNetYeti, yeti_net_send, yeti_net_recv, yeti_serialize},
    {"scorpion", kTypeScorpion, kScorpionPoolSize, kNetScorpion, scorpion_net_send, scorpion_net_recv,
     scorpion_serialize},
    {"triceratops", kTypeTriceratops, kTriceratopsPoolSize, kNetTriceratops, triceratops_row.send,
     triceratops_row.receive, triceratops_row.serialize},
    {"boss", kTypeBoss, kBossPoolSize, kNetBoss, boss_net_send, boss_net_recv, boss_serialize},
};


std::vector<uint8_t> record_bytes(const CreatureType& t, GameObject* object) {
  return saved_record_bytes(t.serialize, object);
}
void record_read(const CreatureType& t, GameObject* object, const std::vector<uint8_t>& bytes) {
  saved_record_read(t.serialize, object, bytes);
}

class CreatureHarnessTest : public MessageWorldTest {
 protected:
  static GameObject* record(const CreatureType& t, int32_t i) { return obj_from_index(t.type_bit, i); }
};

// Every record of every pool, free or live, saved, read back and saved again
// gives the same bytes; a stub type writes only the common part.
TEST_F(CreatureHarnessTest, SavedRecordsRoundTripAndStubsAreNamed) {
  for (const CreatureType& t : kTypes) {
    SCOPED_TRACE(t.name);
    std::vector<std::vector<uint8_t>> first;
    for (int32_t i = 0; i < t.count; ++i) {
      GameObject* o = record(t, i);
      ASSERT_NE(o, nullptr);
      ZtMatrixTranslate(o->frame, 3.0f + i, 0.5f, 7.0f, kZtCombineReplace);
      first.push_back(record_bytes(t, o));
      ASSERT_GE(first.back().size(), static_cast<size_t>(kObjectLinksBlockSize));
    }
    if (first[0].size() == static_cast<size_t>(kObjectLinksBlockSize)) {
      std::printf("[ harness  ] %s: saved record still a stub, skipped\n", t.name);
      continue;
    }
    for (int32_t i = 0; i < t.count; ++i) record_read(t, record(t, i), first[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < t.count; ++i) {
      const std::vector<uint8_t> again = record_bytes(t, record(t, i));
      const std::vector<uint8_t>& want = first[static_cast<size_t>(i)];
      EXPECT_EQ(again.size(), want.size()) << "record " << i;
      if (again.size() == want.size() && again != want)
        ADD_FAILURE() << "record " << i << ": first differing byte at offset "
                      << std::mismatch(want.begin(), want.end(), again.begin()).first - want.begin();
    }
  }
}

// A saved record cut short at every length, or with any one word replaced by
// an extreme value, is read without reading outside the file, and a good
// record read afterwards saves as it did.
TEST_F(CreatureHarnessTest, ShortAndCorruptSavedRecordsReadSafely) {
  const uint32_t extremes[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7F800000u /* +inf */, 0x7FC00000u /* NaN */,
                               0x00000040u};
  for (const CreatureType& t : kTypes) {
    SCOPED_TRACE(t.name);
    GameObject* o = record(t, 0);
    ZtMatrixTranslate(o->frame, 5.0f, 0.5f, 9.0f, kZtCombineReplace);
    const std::vector<uint8_t> good = record_bytes(t, o);
    if (good.size() == static_cast<size_t>(kObjectLinksBlockSize)) continue;
    for (size_t cut = 0; cut < good.size(); ++cut)
      record_read(t, o, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    for (size_t at = kObjectLinksBlockSize; at + 4 <= good.size(); at += 4)
      for (uint32_t v : extremes) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + at, &v, 4);
        record_read(t, o, bad);
      }
    record_read(t, o, good);
    EXPECT_EQ(record_bytes(t, o), good);
  }
}

// For each type with a message, each field mask of a kind-0 message: the
// host's message, unpacked on a client into a fresh record and packed again
// there, gives the same bytes, and the client sends nothing.
TEST_F(CreatureHarnessTest, HostMessagesUnpackOnAClientAndPackAgainIdentically) {
  session.net_game = 1;
  std::vector<uint32_t> masks = {0x1, 0xFFFFFFFCu};
  for (int32_t bit = 1; bit < 16; ++bit) masks.push_back(1u << bit);
  for (const CreatureType& t : kTypes) {
    if (t.message_type < 0) continue;
    SCOPED_TRACE(t.name);
    GameObject* host = record(t, 0);
    ZtMatrixTranslate(host->frame, 12.25f, 1.5f, 30.75f, kZtCombineReplace);
    host->speed = 0.125f;
    bool stub = true;
    for (uint32_t mask : masks)
      for (uint32_t flags : {0u, static_cast<uint32_t>(kStateAll)}) {
        SCOPED_TRACE(mask);
        session.host = 1;
        sent.clear();
        t.send(host, 0, 0, 0, flags, mask);
        if (sent.empty()) continue;
        stub = false;
        ASSERT_EQ(sent.size(), 1u);
        std::vector<uint8_t> m = sent[0];
        ASSERT_GE(m.size(), 10u);
        EXPECT_EQ(m[3], t.message_type);
        EXPECT_EQ(m[5], 0) << "kind";
        // The client's copy: another record of the pool, or the one record
        // freshly reset.
        int32_t other = t.count > 1 ? t.count - 1 : 0;
        GameObject* client = record(t, other);
        if (client == host) {
          cell_unlink_object(host->cell, host);
          host->handlers.reset(host);
        }
        m[4] = static_cast<uint8_t>(other);
        session.host = 0;
        sent.clear();
        int32_t bad = net_bad_messages;
        t.recv(m.data() + kNetHeader, m[5], m[4]);
        EXPECT_EQ(net_bad_messages, bad) << "a good message is not dropped";
        EXPECT_TRUE(sent.empty()) << "the client sends nothing";
        session.host = 1;
        sent.clear();
        t.send(client, 0, 0, 0, flags, mask);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], m);
        if (client == host) ZtMatrixTranslate(host->frame, 12.25f, 1.5f, 30.75f, kZtCombineReplace);
      }
    if (stub) std::printf("[ harness  ] %s: message still a stub, skipped\n", t.name);
  }
}

// Messages cut short are dropped and counted, one count each; an index
// outside the pool changes nothing; kinds 1 to 3 on a client send nothing.
TEST_F(CreatureHarnessTest, ShortMessagesAreDroppedAndClientsStaySilent) {
  session.net_game = 1;
  for (const CreatureType& t : kTypes) {
    if (t.message_type < 0) continue;
    SCOPED_TRACE(t.name);
    GameObject* o = record(t, 0);
    ZtMatrixTranslate(o->frame, 2.0f, 0.5f, 3.0f, kZtCombineReplace);
    session.host = 1;
    sent.clear();
    t.send(o, 0, 0, 0, kStateAll, 0x1);
    if (sent.empty()) continue;
    const std::vector<uint8_t> m = sent[0];
    session.host = 0;
    for (size_t cut = 1; cut + kNetHeader <= m.size(); ++cut) {
      std::vector<uint8_t> shorter(m.begin(), m.end() - static_cast<long>(cut));
      shorter[0] = static_cast<uint8_t>(shorter.size());
      shorter[1] = 0;
      shorter.resize(m.size() + 16, 0xEE);  // bytes past the message must not be read
      int32_t bad = net_bad_messages;
      t.recv(shorter.data() + kNetHeader, 0, 0);
      EXPECT_EQ(net_bad_messages, bad + 1) << "cut " << cut;
    }
    std::vector<uint8_t> copy = m;
    t.recv(copy.data() + kNetHeader, 0, t.count);
    t.recv(copy.data() + kNetHeader, 0, 255);
    // State, mode and killed messages from the host: applied, never answered.
    for (int32_t kind = 1; kind <= 3; ++kind) {
      session.host = 1;
      sent.clear();
      t.send(o, kind, 0, 1, 0, 0);
      ASSERT_EQ(sent.size(), 1u) << kind;
      std::vector<uint8_t> k = sent[0];
      session.host = 0;
      sent.clear();
      t.recv(k.data() + kNetHeader, kind, 0);
      EXPECT_TRUE(sent.empty()) << "kind " << kind;
    }
    session.host = 1;
    o->handlers.set_state(o, 0);
    sent.clear();
  }
}

// Every pool of a saved game in its order (the creature types among them).
struct SavedPool {
  const char* name;
  uint32_t type_bit;
  int32_t count;
  Serialize serialize;
};
const SavedPool kSavedPools[] = {
    {"player", kTypePlayer, kPlayerCount, player_serialize},
    {"projectile", kTypeProjectile, kProjectilePoolSize, projectile_serialize},
    {"human", kTypeHuman, kHumanPoolSize, human_serialize},
    {"worker", kTypeWorker, kWorkerPoolSize, worker_serialize},
    {"soldier", kTypeSoldier, kSoldierPoolSize, soldier_serialize},
    {"spider", kTypeSpider, kSpiderPoolSize, spider_serialize},
    {"structure", kTypeBuilding, kStructurePoolSize, structure_serialize},
    {"collectable", kTypeCollectable, kCollectablePoolSize, collectable_serialize},
    {"raft", kTypeRaft, kRaftPoolSize, raft_serialize},
    {"lizard", kTypeLizard, kLizardPoolSize, lizard_serialize},
    {"factory ship", kTypeFactoryShip, kFactoryShipPoolSize, factoryship_serialize},
    {"waterfall", kTypeWaterfall, kWaterfallPoolSize, waterfall_serialize},
    {"lightning", kTypeLightning, kLightningPoolSize, lightning_serialize},
    {"vehicle", kTypeVehicle, kVehiclePoolSize, vehicle_serialize},
    {"mammoth", kTypeMammoth, kMammothPoolSize, mammoth_row.serialize},
    {"yeti", kTypeYeti, kYetiPoolSize, yeti_serialize},
    {"scorpion", kTypeScorpion, kScorpionPoolSize, scorpion_serialize},
    {"triceratops", kTypeTriceratops, kTriceratopsPoolSize, triceratops_row.serialize},
    {"boss", kTypeBoss, kBossPoolSize, boss_serialize},
};
constexpr size_t kSaveCounterBytes = 32;
constexpr size_t kSaveGridAt = 8281;  // behind the header and the preview
constexpr size_t kSaveGridBytes = 64 * 64 * 5;

// Where a byte of a saved game of the live game lies: the header, a grid
// cell's entry, or a record of a pool and the offset inside it.
std::string save_place(size_t offset, size_t size) {
  CreatureType probe{};
  std::vector<std::pair<const SavedPool*, std::vector<size_t>>> sizes;
  for (const SavedPool& p : kSavedPools) {
    probe.serialize = p.serialize;
    std::vector<size_t> each;
    for (int32_t i = 0; i < p.count; ++i) {
      each.push_back(record_bytes(probe, obj_from_index(p.type_bit, i)).size());
    }
    sizes.emplace_back(&p, each);
  }
  const size_t grid_at = kSaveGridAt, pools_at = kSaveGridAt + kSaveGridBytes;
  char text[96];
  if (offset < grid_at) return "the header";
  if (offset < pools_at) {
    size_t cell = (offset - grid_at) / 5;
    std::snprintf(text, sizeof text, "grid row %zu column %zu byte %zu", cell / 64, cell % 64, (offset - grid_at) % 5);
    return text;
  }
  if (offset >= size - kSaveCounterBytes) return "the counters";
  size_t at = pools_at;
  for (const auto& [pool, each] : sizes)
    for (size_t i = 0; i < each.size(); ++i) {
      if (offset < at + each[i]) {
        std::snprintf(text, sizeof text, "%s record %zu offset %zu", pool->name, i, offset - at);
        return text;
      }
      at += each[i];
    }
  return "unknown";
}

// Each level of the generated set, after a scripted stretch of play, is
// saved, read into a game that has another level loaded, and saved again
// with the same bytes.
class LevelSaveHarnessTest : public GameTest {};

TEST_F(LevelSaveHarnessTest, EveryLevelSavesLoadsAndSavesTheSameBytes) {
  ASSERT_LT(start(), 0);
  for (int32_t level = 0; level < kLevelCount; ++level) {
    SCOPED_TRACE(level);
    ASSERT_EQ(game_load_level(level, 1), kStateGame);
    // About a minute of play (720 time units) in frames of up to 8 units.
    double until = game_clock.clock + 720.0;
    int32_t passes = 0;
    for (; passes < 6000 && game_clock.clock < until && session.screen_state == kStateGame; ++passes) run_passes(1);
    std::printf("[ harness  ] level %d: %d passes, clock %.1f of %.1f, screen state %d\n", level, passes,
                game_clock.clock, until, session.screen_state);
    // A read frees the rocks, pieces and fragments (kinds 50..54 and 100)
    // that every machine makes for itself: free them before the first save
    // too, so that it holds what a load keeps.
    for (Projectile& p : projectile_pool)
      if (p.state != 0 && ((p.kind >= 50 && p.kind <= 54) || p.kind == 100)) p.handlers.set_state(&p, 0);
    std::string first;
    ASSERT_TRUE(savegame_bytes(2, &first));
    write_file("tw02.sav", first);
    ASSERT_EQ(game_load_level((level + 1) % kLevelCount, 1), kStateGame);
    ASSERT_EQ(savegame_read(2, 0), 1);
    std::string again;
    ASSERT_TRUE(savegame_bytes(2, &again));
    ASSERT_EQ(again.size(), first.size());
    if (again != first) {
      size_t at = static_cast<size_t>(std::mismatch(first.begin(), first.end(), again.begin()).first - first.begin());
      std::string refs;
      if (at >= kSaveGridAt && at < kSaveGridAt + kSaveGridBytes) {
        // A list head: the class and index each save names.
        size_t entry = at - (at - kSaveGridAt) % 5 + 1;
        int32_t a, b;
        std::memcpy(&a, first.data() + entry, 4);
        std::memcpy(&b, again.data() + entry, 4);
        refs = " (class " + std::to_string(a & 31) + " index " + std::to_string(a >> 5) + ", then class " +
               std::to_string(b & 31) + " index " + std::to_string(b >> 5) + ")";
      }
      ADD_FAILURE() << "first differing byte " << at << ": " << save_place(at, again.size()) << refs;
    }
  }
}

}  // namespace
