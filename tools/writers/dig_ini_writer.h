// Writer of the sound kit's driver configuration "DIG.INI" (the format is
// described in platform/sound_kit.h): comment lines, then the DRIVER line.
#pragma once

#include <string>
#include <vector>

struct DigIniFile {
  std::string driver = "HOST.DIG";  // empty: no DRIVER line
  std::vector<std::string> comments = {"Digital audio driver of the sound kit"};
  bool crlf = false;  // DOS line ends
};

// The whole file.
std::string dig_ini_text(const DigIniFile& file);
// Writes it; false when the file cannot be written completely.
bool dig_ini_write(const char* path, const DigIniFile& file);
