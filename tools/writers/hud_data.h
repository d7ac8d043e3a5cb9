// The 19 HUD images of the generated overlay files, drawn at the places the
// HUD's panel and item tables read them: panel backgrounds and frames, slot
// marks, object pictures, digit and score glyphs, bars and markers. Colours
// are the standard palette entries, 0 transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/level_writer.h"

// The images in overlay order at a depth (8 or 16) and a scale (1 for
// 200-line screens, 2 for taller ones).
std::vector<Picture> hud_data_images(int32_t depth, int32_t scale);
