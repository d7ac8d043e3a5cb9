// The sound kit's "DIG.INI" reader on arbitrary bytes: a bad file is refused
// with a reason; a good one names a driver file of 1 to 63 characters.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/sound_kit.h"
#include "tools/writers/dig_ini_writer.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  DigIniFile host;
  seeds.add(dig_ini_text(host));
  DigIniFile silent;
  silent.driver = "SILENT.DIG";
  silent.crlf = true;
  seeds.add(dig_ini_text(silent));
  DigIniFile path;
  path.driver = "C:\\SOUND\\SB16.DIG";
  path.comments = {"first", "second"};
  seeds.add(dig_ini_text(path));
  DigIniFile none;
  none.driver = "";
  seeds.add(dig_ini_text(none));
  seeds.add(std::string("  driver =  sbpro.dig  \r\n# end\n"));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string driver;
  std::string error;
  bool ok = sk_dig_ini_parse(reinterpret_cast<const char*>(data), size, &driver, &error);
  if (ok && (driver.empty() || driver.size() > 63)) std::abort();
  if (!ok && error.empty()) std::abort();
  if (ok) (void)sk_driver_file_known(driver.c_str());
  return 0;
}
