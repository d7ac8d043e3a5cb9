// Writer of the front end's title data: the picture files "TITLE8.ZTB" and
// "TITLE6.ZTB" (palette, world-0 textures, the pictures at both screen
// sizes, the font and button base, the two save-slot textures), the page
// model file "TITLEGEO.ZTB" (eight page models with their places, the two
// menu sounds, the item models of every page), the button texture
// "title\button.bmp", the menu music "audio\opscreen.sb" and the front end's
// English texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/language_writer.h"

// The title palette (the same 256 colours as world 1's).
std::vector<uint8_t> title_palette();
// TITLE8.ZTB (depth 8) or TITLE6.ZTB (depth 16).
std::vector<uint8_t> title_file_bytes(int32_t depth);
// TITLEGEO.ZTB; opens the library for the build when it is closed.
std::vector<uint8_t> title_model_file_bytes();
// The 128 x 128 8-bit button texture bitmap.
std::vector<uint8_t> title_button_bmp();
// Adds the front end's texts to a language table.
void title_texts_add(LanguageTexts& t);

// Data set step: every title file into dir.
bool title_data_write(const std::string& dir);
