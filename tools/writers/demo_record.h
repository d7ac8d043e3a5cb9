// Demos made by running the game core headless: the game is started in the
// data directory (which must hold the data set) with sound off, the first
// level of the sequence is started, the game is saved as demo n with
// savegame_write (-n), and a scripted input stream is appended to it. So a
// demo is always what the current game saves, and plays back with -demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/demo_writer.h"

// The scripted stream of demo n (1..4): frames of 4 ticks each, the pointer
// sweeping and keys pressed and released in turn, ending with Escape.
std::vector<DemoFrame> demo_script(int32_t number, int32_t start_tick);
// Writes dir/demo%02d.sav for n; false when the game could not start or a
// file could not be written. The working directory is restored afterwards.
bool demo_record_write(const std::string& dir, int32_t number, const std::vector<DemoFrame>* frames = nullptr);
// demo01..04.sav.
bool demo_set_write(const std::string& dir);
