// The saved-game reader over arbitrary bytes, as a game save (slot 0) and as
// a demo (-1): the header read, then the whole restore when the header is
// good. Slot names end within their 16 bytes, every cell's object list
// ends and holds only records of their own type's pool, and a demo's stream
// is left open only after a good read.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/savegame.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/bridge.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "zt/core/matrix.h"
#include "zt/core/error.h"
#include "game/creatures/boss.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/lightning.h"
#include "game/creatures/waterfall.h"
#include "game/creatures/lizard.h"
#include "game/creatures/stamper.h"
#include "game/creatures/spider.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/yeti.h"
#include "zt/core/stream.h"

namespace {

// Every record of every pool, the craft included.
int32_t all_records() {
  int32_t n = 0;
  for (const ObjectType* row : obj_types().setup) n += row->count;
  return n;
}

void write_seeds(FuzzSeeds& s) {
  if (!level_fuzz_ready()) return;
  std::snprintf(save_slots.names[0], kSaveNameBytes, "SEED");
  std::string bytes;
  session.current_level = 1;
  if (savegame_bytes(0, &bytes)) {
    s.add(bytes);
    // Craft 0's block, first of the pools: a building's type word, and
    // itself as its cell's next.
    const size_t pools = kSaveCellsOffset + 64 * 64 * 5;
    std::string forged = bytes, linked = bytes;
    forged[pools + 120] = static_cast<char>(kTypeBuilding);
    for (size_t i = 0; i < 4; ++i) linked[pools + i] = 0;
    s.add(forged);
    s.add(linked);
  }
  // People leading a line, frozen and aboard.
  human_pool[0].followers[0] = &human_pool[1];
  human_pool[0].follower_count = 1;
  if (human_pool[2].sub_state != 0) human_state_set(&human_pool[2], 16);
  if (human_pool[3].sub_state != 0) human_state_set(&human_pool[3], 4);
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // Live ground monsters (a live scorpion's record carries its tracker) and
  // a vehicle with two people aboard.
  scorpion_pool[0].goal = {10.0f, 0.0f, 10.0f};
  scorpion_set_mode(&scorpion_pool[0], 0, 1);
  scorpion_pool[0].tracker.target = &human_pool[0];
  yeti_pool[0].goal = {12.0f, 0.0f, 12.0f};
  yeti_set_mode(&yeti_pool[0], 0, 1);
  mammoth_pool[0].goal = {14.0f, 1.0f, 14.0f};
  stamper_set_mode(&mammoth_pool[0], 0, 1);
  triceratops_pool[0].goal = {16.0f, 1.0f, 16.0f};
  stamper_set_mode(&triceratops_pool[0], 0, 1);
  vehicle_mode_set(&vehicle_pool[0], 0, 1);
  vehicle_passenger_push(&vehicle_pool[0], &human_pool[5]);
  vehicle_passenger_push(&vehicle_pool[0], &human_pool[6]);
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // A ship on its path with a swarming worker, a climbing one and a soldier
  // on its pattern.
  factoryship_behaviour_set(&factoryship_pool[0], kShipConquer, 1);
  for (int32_t i = 0; i < 2; ++i) {
    worker_pool[i].ship = &factoryship_pool[0];
    worker_pool[i].kind = i;
    worker_behaviour_set(&worker_pool[i], kWorkerClimb, 1);
  }
  worker_pool[0].attacker = &player_pool[0];
  worker_behaviour_set(&worker_pool[0], kWorkerSwarm, 1);
  soldier_pool[0].ship = &factoryship_pool[0];
  soldier_pool[0].kind = kFlyerMosq;
  soldier_behaviour_set(&soldier_pool[0], kSoldierAttack, 1);
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // A regrouped spider pack with a walking spider, and a lizard holding a
  // person with its corner set up.
  level_spider_packs[0].path.count = 2;
  level_spider_packs[0].counters[0] = 1;
  level_spider_packs[0].counters[1] = 1;
  spider_pool[0].pack = &level_spider_packs[0];
  spider_set_mode(&spider_pool[0], 1, 1);
  if (level_cities[0].node_count > 1)
    spider_pool[0].walk = {&level_cities[0], &level_cities[0].nodes[1], &level_cities[0].nodes[0], {}, {}, {}};
  lizard_pool[0].goal = {20.5f, 0.0f, 20.5f};
  lizard_set_mode(&lizard_pool[0], 0, 1);
  lizard_pool[0].prey = &human_pool[3];
  lizard_set_state(&lizard_pool[0], 3);
  ZtVector a{10, 0, 10}, b{12, 0, 10}, p{12, 0, 12};
  path_corner_setup(&lizard_pool[0].corner, &a, &b, kPathCornerRadius, &p);
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // A live turreted boss (its record carries the mount's 76 bytes), a
  // lightning strike and a waterfall cell shown.
  boss_pool[0].variant = 2;
  boss_pool[0].factory_ship = &factoryship_pool[0];
  boss_set_mode(&boss_pool[0], 0, 1);
  lightning_pool[0].strike_x = 20.5f;
  lightning_pool[0].strike_z = 22.5f;
  lightning_state_set(&lightning_pool[0], 1);
  if (waterfall_pool[9].state == 0) {
    waterfall_pool[9].cell_x = 3;
    waterfall_pool[9].cell_z = 4;
    waterfall_pool[9].segment_count = 1;
    waterfall_pool[9].segment_index = 0;
    waterfall_state_set(&waterfall_pool[9], 1);
  }
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // A building in burning rubble, an opened hoop, a pickup waiting to
  // reappear and the raft under way with a passenger.
  for (Structure& st : structure_pool)
    if (st.state == kStructureActive && st.type == kTypeBuilding && st.model_number != 0) {
      structure_state_set(&st, kStructureCollapsing);
      structure_state_set(&st, kStructureRubble);
      st.burn_time = 100.0f;
      st.render_flags |= kStructureBurning;
      break;
    }
  for (Structure& st : structure_pool)
    if (st.state == kStructureActive && st.type == kTypeBuilding && st.model_number == 0) {
      structure_state_set(&st, kStructureOpened);
      break;
    }
  for (Collectable& c : collectable_pool)
    if (c.state == kCollectableLying) {
      c.time_out = 60.0f;
      c.reappear_time = 200.0f;
      collectable_state_set(&c, kCollectableWaiting);
      break;
    }
  if (raft_pool[0].state != 0) {
    raft_seat_take(&raft_pool[0], &human_pool[7]);
    for (int32_t i = 0; i < 5; ++i) raft_update(&raft_pool[0]);
  }
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // The craft flying a hoop run with a target, and projectiles of the three
  // record lengths: a bridge carrier, the returning weapon and a plain shot.
  player_set_state(&player_pool[0], kCraftFlying);
  player_pool[0].target = &worker_pool[0];
  player_pool[0].hoop_index = 2;
  player_pool[0].hoop_direction = 1;
  for (int32_t k = 0; k < 3; ++k) {
    Projectile* p = &projectile_pool[60 + k];
    if (!p->frame || !player_pool[0].frame) continue;
    ZtMatrixCopy(player_pool[0].frame, p->frame);
    p->kind = k == 0 ? kProjectileCarried : k == 1 ? kProjectileReturning : 12;
    p->carried_kind = k == 0 ? 0x800000u : 0u;
    p->owner = &player_pool[0];
    projectile_set_mode(p, k == 0 ? 1 : 0, k == 1 ? 6 : 2);
  }
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  // Records that once read out of bounds or laid at nothing: a bridge
  // carrier laying at no rope, a craft folding with a counter of -100, a
  // hoop flyer at hoop -100 and a structure with nine volumes.
  if (Projectile* lay = &projectile_pool[63]; lay->frame && player_pool[0].frame) {
    ZtMatrixCopy(player_pool[0].frame, lay->frame);
    lay->kind = kProjectileCarried;
    lay->carried_kind = 0x800000u;
    lay->owner = &player_pool[0];
    projectile_set_mode(lay, 1, 2);
    lay->rope = nullptr;
    lay->state = 3;
  }
  player_set_state(&player_pool[0], kCraftTakeOff);
  player_pool[0].transform_counter = -100;
  for (Human& h : human_pool)
    if (h.sub_state != 0) {
      h.behaviour = kHumanHoopFlyer;
      h.hoop_index = -100;
      break;
    }
  for (Structure& st : structure_pool)
    if (st.state == kStructureActive) {
      if (CollisionVolume* v = structure_volumes_take(&st, 9))
        for (int32_t i = 0; i < 9; ++i) v[i] = {0, {-0.1f, 0.0f, -0.1f, 0.1f, 0.2f + 0.01f * i, 0.1f}};
      break;
    }
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  if (savegame_bytes(-1, &bytes)) {
    s.add(bytes + std::string("\x01\0\0\0", 4));
    std::string damaged = bytes;
    damaged[1] = 3;
    s.add(damaged);
    s.add(bytes.substr(0, 9000));
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  level_fuzz_file("tw00.sav", data, size);
  level_fuzz_file("demo01.sav", data, size);
  const int32_t header = savegame_read(0, 1);
  if (std::memchr(save_slots.names[0], 0, kSaveNameBytes) == nullptr) std::abort();
  if (header == 1) {
    savegame_read(-1, 0);
    if (nearest_human && (nearest_human < &human_pool[0] || nearest_human >= &human_pool[kHumanPoolSize])) std::abort();
    // What the records read may be used as it stands: ropes name rope
    // structures, counters and indices lie in their ranges, volume counts
    // have their volumes.
    for (const Projectile& p : projectile_pool)
      if (p.rope && !bridge_rope_in_use(p.rope)) std::abort();
    for (const PlayerCraft& c : player_pool)
      if (c.transform_counter < 0 || c.transform_counter > kCraftTransformCounterMax) std::abort();
    for (const Human& h : human_pool)
      if (h.hoop_index < -1 || h.hoop_index >= (level_hoops.count > 0 ? level_hoops.count : 0)) std::abort();
    for (const Structure& st : structure_pool)
      if (st.volume_count < 0 || (st.volume_count > 0 && !st.volumes)) std::abort();
    const int32_t records = all_records();
    // Whatever the read answered, every cell list ends, and holds only
    // records of their own type's pool; the ground probe walks them.
    for (int32_t row = 0; row < kWorldSize; ++row)
      for (int32_t column = 0; column < kWorldSize; ++column) {
        int32_t steps = 0;
        for (GameObject* o = world_grid[row * kGridStride + column].objects; o; o = o->cell_next) {
          if (!obj_in_own_pool(o) || ++steps > records) std::abort();
        }
        ZtVector p{column + 0.5f, 8.0f, row + 0.5f};
        ground_probe(&p);
      }
    if (demo_stream) ZtStreamClose(demo_stream, nullptr);
    demo_stream = nullptr;
  } else if (demo_stream) {
    std::abort();
  }
  ZtErrorGetAndClear();
  return 0;
}
