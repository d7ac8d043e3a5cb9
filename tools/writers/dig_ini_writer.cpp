/*
 * Builds the driver configuration as text in memory, then writes it out in one piece.
 */
#include "tools/writers/dig_ini_writer.h"

#include <cstdio>

std::string dig_ini_text(const DigIniFile& file) {
  const char* eol = file.crlf ? "\r\n" : "\n";
  std::string text;
  for (const std::string& c : file.comments) text += "; " + c + eol;
  if (!file.driver.empty()) text += "DRIVER=" + file.driver + eol;
  return text;
}

bool dig_ini_write(const char* path, const DigIniFile& file) {
  // Binary mode keeps the line ends dig_ini_text chose, where text mode could expand them on some
  // platforms.
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::string text = dig_ini_text(file);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}
