/*
 * Assigns a value-initialised record over each slot of the pools listed here, so state from an
 * earlier test in the same process cannot show through. The list is kept by hand: a pool that is
 * not named in it keeps its old records.
 */
#include "tests/support/fresh_records.h"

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
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/raft.h"
#include "game/objects/structure.h"

namespace {

// The array reference lets the compiler deduce the length, so a pool has to be a real array here;
// a pointer would not compile.
template <typename Record, size_t N>
void fresh(Record (&pool)[N]) {
  for (Record& r : pool) r = Record{};
}

}  // namespace

void game_records_fresh() {
  fresh(player_pool);
  fresh(human_pool);
  fresh(projectile_pool);
  fresh(structure_pool);
  fresh(collectable_pool);
  fresh(raft_pool);
  fresh(factoryship_pool);
  fresh(worker_pool);
  fresh(soldier_pool);
  fresh(boss_pool);
  fresh(lightning_pool);
  fresh(lizard_pool);
  fresh(spider_pool);
  fresh(mammoth_pool);
  fresh(triceratops_pool);
  fresh(scorpion_pool);
  fresh(yeti_pool);
  fresh(vehicle_pool);
  fresh(waterfall_pool);
}
