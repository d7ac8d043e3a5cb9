// The type list: the one file that names every object type. A new type is
// one row in its own module and one entry in each order below.
#include "game/core/object_types.h"

#include "game/creatures/boss.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/lightning.h"
#include "game/creatures/lizard.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/soldier.h"
#include "game/creatures/spider.h"
#include "game/creatures/stamper.h"
#include "game/creatures/target_tracker.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/waterfall.h"
#include "game/creatures/worker.h"
#include "game/creatures/yeti.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"

namespace {

// Pool set-up (and reset and destroy): the craft last.
constexpr const ObjectType* kSetup[] = {
    &worker_row,     &soldier_row,  &spider_row,   &human_row,    &projectile_row, &structure_row,
    &collectable_row, &raft_row,    &lizard_row,   &factoryship_row, &waterfall_row, &lightning_row,
    &vehicle_row,    &mammoth_row,  &yeti_row,     &scorpion_row, &triceratops_row, &boss_row,
    &player_row,
};

// Frame updates and saved-game blocks: the craft first.
constexpr const ObjectType* kFrame[] = {
    &player_row,     &projectile_row, &human_row,  &worker_row,   &soldier_row,  &spider_row,
    &structure_row,  &collectable_row, &raft_row,  &lizard_row,   &factoryship_row, &waterfall_row,
    &lightning_row,  &vehicle_row,    &mammoth_row, &yeti_row,    &scorpion_row, &triceratops_row,
    &boss_row,
};

// Model sets of a level.
constexpr const ObjectType* kGeometry[] = {
    &worker_row,     &structure_row, &projectile_row, &collectable_row, &human_row,  &lizard_row,
    &player_row,     &raft_row,      &soldier_row,    &spider_row,      &factoryship_row, &waterfall_row,
    &lightning_row,  &vehicle_row,   &mammoth_row,    &yeti_row,        &scorpion_row, &triceratops_row,
    &boss_row,
};

// The host's world stream.
constexpr const ObjectType* kStream[] = {
    &worker_row, &human_row, &soldier_row, &spider_row,  &boss_row,        &lizard_row,
    &factoryship_row, &mammoth_row, &yeti_row, &scorpion_row, &triceratops_row,
};

// ---------------------------------------------------------------------------
// The orders as the saved games, demos and peers know them, by type bit.

constexpr uint32_t kSetupBits[] = {
    kTypeWorker,     kTypeSoldier,    kTypeSpider,  kTypeHuman,       kTypeProjectile, kTypeStructures,
    kTypeCollectable, kTypeRaft,      kTypeLizard,  kTypeFactoryShip, kTypeWaterfall,  kTypeLightning,
    kTypeVehicle,    kTypeMammoth,    kTypeYeti,    kTypeScorpion,    kTypeTriceratops, kTypeBoss,
    kTypePlayer,
};
constexpr uint32_t kFrameBits[] = {
    kTypePlayer,     kTypeProjectile, kTypeHuman,  kTypeWorker, kTypeSoldier,     kTypeSpider,
    kTypeStructures, kTypeCollectable, kTypeRaft,  kTypeLizard, kTypeFactoryShip, kTypeWaterfall,
    kTypeLightning,  kTypeVehicle,    kTypeMammoth, kTypeYeti,  kTypeScorpion,    kTypeTriceratops,
    kTypeBoss,
};
constexpr uint32_t kGeometryBits[] = {
    kTypeWorker,    kTypeStructures, kTypeProjectile, kTypeCollectable, kTypeHuman,       kTypeLizard,
    kTypePlayer,    kTypeRaft,       kTypeSoldier,    kTypeSpider,      kTypeFactoryShip, kTypeWaterfall,
    kTypeLightning, kTypeVehicle,    kTypeMammoth,    kTypeYeti,        kTypeScorpion,    kTypeTriceratops,
    kTypeBoss,
};
constexpr uint32_t kStreamBits[] = {
    kTypeWorker, kTypeHuman, kTypeSoldier, kTypeSpider, kTypeBoss, kTypeLizard, kTypeFactoryShip,
    kTypeMammoth, kTypeYeti, kTypeScorpion, kTypeTriceratops,
};

template <size_t N, size_t M>
constexpr bool same_bits(const ObjectType* const (&rows)[N], const uint32_t (&bits)[M]) {
  if (N != M) return false;
  for (size_t i = 0; i < N; ++i)
    if (rows[i]->mask != bits[i]) return false;
  return true;
}

// Every row once (rows are told apart by their type bits, which no two
// share).
template <size_t N, size_t M>
constexpr bool same_rows(const ObjectType* const (&a)[N], const ObjectType* const (&b)[M]) {
  if (N != M) return false;
  for (size_t i = 0; i < N; ++i) {
    int32_t found = 0;
    for (size_t k = 0; k < M; ++k) found += a[i]->mask == b[k]->mask;
    if (found != 1) return false;
  }
  return true;
}

// No two pools share a type bit, and no two types a message number.
template <size_t N>
constexpr bool rows_apart(const ObjectType* const (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t k = i + 1; k < N; ++k) {
      if (rows[i]->mask & rows[k]->mask) return false;
      if (rows[i]->message != 0 && rows[i]->message == rows[k]->message) return false;
    }
  return true;
}

// The world stream sends only types that have messages.
template <size_t N>
constexpr bool streamed_rows_have_messages(const ObjectType* const (&rows)[N]) {
  for (const ObjectType* row : rows)
    if (!row->message) return false;
  return true;
}

static_assert(same_bits(kSetup, kSetupBits), "the pool set-up order");
static_assert(same_bits(kFrame, kFrameBits), "the frame and saved-game order");
static_assert(same_bits(kGeometry, kGeometryBits), "the model-set order");
static_assert(same_bits(kStream, kStreamBits), "the world stream's order");
static_assert(same_rows(kSetup, kFrame) && same_rows(kSetup, kGeometry), "every order holds every row once");
static_assert(kSetup[std::size(kSetup) - 1]->mask == kTypePlayer && kFrame[0]->mask == kTypePlayer,
              "the craft are set up last and updated first");
static_assert(rows_apart(kSetup), "type bits and message numbers are each one type's");
static_assert(streamed_rows_have_messages(kStream), "the world stream's types have messages");

// The target trackers' filters, anew for each level: the boss's turrets',
// then the scorpions'.
void level_begin() {
  target_filter_list.count = 0;
  boss_target_filter_register();
  scorpion_target_filter_register();
}

}  // namespace

const ObjectTypeList object_type_list = {
    .setup = kSetup,
    .frame = kFrame,
    .geometry = kGeometry,
    .stream = kStream,
    .craft = &player_row,
    .level_begin = level_begin,
};

void object_types_install() { obj_types_install(&object_type_list); }
