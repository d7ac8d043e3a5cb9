// Writer of language text files (".rez"): numbered strings as index and
// quoted-text pairs, one pair a line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using LanguageTexts = std::map<int32_t, std::string>;

// The file's text. Each string is quoted; a quotation mark or backslash in
// it is written as a backslash pair and a line feed as "\n", so the reader
// gets the string back (a quotation mark still ends a string when read, as
// the format has it, so texts for the game hold none).
std::string language_text(const LanguageTexts& texts);
// Our own English texts: every string the game gives a role (message lines,
// pickup names, start-up and network failures, the stage screen, key names,
// player names, kill messages, the loading screen and the title pages).
LanguageTexts language_texts_english();
