// The sample chunk reader over arbitrary bytes: the input is "SOUND.ZTB",
// loaded as the effects bank and as the music of the level of byte 0; every
// loaded slot's size fits the input, and unloading frees every slot.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "tools/writers/dig_ini_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  s.add(sound_effects_file_bytes());
  ChunkWriter w;
  sample_chunk(w, 305, SampleBytes(10, 1), 11);  // a count beyond its chunk
  sample_chunk(w, 306, SampleBytes(3, -4));
  sample_chunk(w, 439, SampleBytes(20, 9));
  s.add(w.out());
}

bool sound_ready() {
  static bool ready = [] {
    if (!level_fuzz_ready()) return false;
    host_sound_device_policy(HOST_SOUND_DEVICE_NEVER);
    DigIniFile f;
    f.driver = "SILENT.DIG";
    dig_ini_write("DIG.INI", f);
    session.sound_on = 1;
    return sound_init(11025, 8, 1, 136, 8) != 0;
  }();
  return ready;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!sound_ready()) return 0;
  level_fuzz_file("SOUND.ZTB", data, size);
  session.current_level = size ? data[0] % 19 : 0;
  soundbank_load_effects();
  soundbank_load_music(session.current_level, 1);
  for (int32_t id = 0; id < kSoundIds; ++id)
    if (sound_slots[id].data && sound_slots[id].size > size) std::abort();
  sound_event_play(5, 1, nullptr);
  sound_update();
  soundbank_free_effects();
  soundbank_free_music();
  for (int32_t id = 0; id < kSoundIds; ++id) {
    if (sound_slots[id].data) std::abort();
    sound_slots[id].references = 0;
  }
  ZtErrorGetAndClear();
  return 0;
}
