// Demos made by running the game core headless: the game is started in the
// data directory (which must hold the data set) with sound off, demo n's
// level is loaded and put in play, the game is saved as demo n with
// savegame_write (-n), and a scripted input stream is appended to it. So a
// demo is always what the current game saves, and plays back with -demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/demo_writer.h"

// The level demo n (1..4) plays: 1, 3, 6 and 9.
int32_t demo_level(int32_t number);
// The scripted stream of demo n (1..4): frames of 4 ticks each, the pointer
// sweeping, the craft taking off, flying on thrust and turning one way and
// the other, ending with Escape.
std::vector<DemoFrame> demo_script(int32_t number, int32_t start_tick);
// Writes dir/demo%02d.sav for n; false when the game could not start or a
// file could not be written. The working directory is restored afterwards.
bool demo_record_write(const std::string& dir, int32_t number, const std::vector<DemoFrame>* frames = nullptr);
// demo01..04.sav.
bool demo_set_write(const std::string& dir);
