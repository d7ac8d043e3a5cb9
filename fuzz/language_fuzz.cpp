// The language file reader on arbitrary bytes: the counting pass and the
// filling pass must agree, every string must lie inside the buffer, and no
// string is longer than a token may be.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/settings.h"
#include "tools/writers/language_writer.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  seeds.add(language_text(language_texts_english()));
  seeds.add(std::string("1 bare 2 \"quoted \\n text\" 300 \"x\" 4 \"y\""));
  seeds.add(std::string("-1 2 \"two\" 7 \"a\\\"b\" 9"));
  seeds.add(std::string("5 \"") + std::string(1500, 'z') + "\"");
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t need = rez_parse(text, size, nullptr, 0);
  std::vector<char> buffer(need + 1, '\x7f');
  language_strings_clear();
  const size_t used = rez_parse(text, size, buffer.data(), need);
  if (used != need || buffer[need] != '\x7f') std::abort();
  for (int32_t i = 0; i < kLanguageStrings; ++i) {
    const char* s = language_string(i);
    if (!*s) continue;
    if (s < buffer.data() || s >= buffer.data() + need) std::abort();
    if (std::strlen(s) > 1023) std::abort();
  }
  language_strings_clear();
  return 0;
}
