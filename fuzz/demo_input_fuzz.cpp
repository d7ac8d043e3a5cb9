// The main loop's playback of a demo's recorded input on arbitrary bytes.
// The game is started once (headless, in a temporary directory holding the
// generated data set, which the start-up checks); each input becomes the
// demo stream, and main-loop passes run
// until playback ends (at most 3: each may wait up to 10 s of virtual time
// for its target tick). The screen state is one without handlers, so what
// is fuzzed is the reading of the stream: counts, key records, mouse
// events, target ticks and short reads.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tools/writers/data_set.h"
#include "tools/writers/demo_writer.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

std::vector<uint8_t> sample(int32_t frames, int32_t keys, int32_t mouse) {
  std::vector<DemoFrame> out;
  for (int32_t f = 0; f < frames; ++f) {
    DemoFrame d;
    d.x = 0.1f * f;
    d.buttons = f % 2 ? 2 : 8;
    for (int32_t k = 0; k < keys; ++k) d.keys.push_back({k % 2 ? 1 : 3, 65 + k, 0});
    for (int32_t m = 0; m < mouse; ++m) d.mouse.push_back({0, 2, 0.5f, -0.5f});
    d.target_tick = 10 + 3 * f;
    d.dt = 0.25f;
    out.push_back(d);
  }
  return demo_stream_bytes(7, out);
}

void write_seeds(FuzzSeeds& seeds) {
  seeds.add(sample(2, 2, 1));
  seeds.add(sample(5, 0, 22));
  seeds.add(sample(1, 3, 0));
  std::vector<uint8_t> cut = sample(3, 1, 1);
  cut.resize(cut.size() / 2);
  seeds.add(cut);
}

bool g_started = false;
std::string g_dir;

void remove_dir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

void start_game() {
  char tmpl[] = "/tmp/thalwick-fuzz-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) std::abort();
  g_dir = dir;
  std::atexit(remove_dir);
  if (!data_set_write(dir)) std::abort();
  // The game starts in its directory; the fuzzer's own paths stay relative
  // to where it was started.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  host_set_program_dir(dir);
  std::string argv0 = "C:\\THALWIK.EXE", nosound = "-nosound";
  char* argv[] = {argv0.data(), nosound.data(), nullptr};
  if (main_start(2, argv) != -1) std::abort();
  std::filesystem::current_path(here);
  g_started = true;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_started) start_game();
  if (size > (1 << 16)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  ZtMemoryBlock block = {bytes.data(), static_cast<int32_t>(bytes.size())};
  demo_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (!demo_stream) return 0;
  app_state.pending_playback = 1;
  for (int32_t pass = 0; pass < 3 && (demo_playing || app_state.pending_playback); ++pass) {
    state_set(7);
    main_loop_pass();
    host_end_of_pass();
  }
  demo_playback_end();
  app_state.pending_playback = 0;
  ZtErrorGetAndClear();
  return 0;
}
