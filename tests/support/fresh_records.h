// Every object record of every pool as a fresh process has it: each record
// value-initialised, as static storage starts. A level keeps the fields
// that its types' reset handlers do not set (the game never needs them
// cleared), so fixtures that stand for a new program start from here.
// Call it only while no pool is initialised (before obj_pools_init_all or
// after obj_pools_destroy_all): it drops whatever the records point at.
#pragma once

void game_records_fresh();
