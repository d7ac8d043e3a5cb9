// smkplay: plays an SMK2 video on the screen with its sound and prints the
// player's summary.
//
//   smkplay FILE [--screen] [--no-sound] [--frame-rate N]
//
// Pictures up to 320 x 200 play in mode 13h, larger ones in VESA mode 0x101
// (640 x 480), linear or through 64 KB banks as the video BIOS offers. The
// video decodes into a memory buffer whose changed rectangles are copied to
// the screen, or with --screen straight into video memory. --no-sound opens
// no track (timed by the clock); --frame-rate N replaces the file's rate.
// Each frame plays once. Headless, the last frame is written to smkplay.ppm.
// Exit status 1 when the video does not open.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/mem_aligned.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"
#include "video/smk_player.h"

namespace {

struct Screen {
  int32_t width = 320, height = 200, pitch = 320;
  uint8_t* linear = nullptr;  // the whole screen, when linear
  uint8_t* window = nullptr;  // the 64 KB window, when banked
  uint32_t granularity = 64;  // KB
  std::vector<uint16_t> banks;
  int32_t bank = -1;
};
Screen screen;

void bank_switch(uint16_t bank) {
  uint16_t position = bank;
  host_vbe_window(0, 0, &position);
  screen.bank = bank;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool screen_open(uint32_t width, uint32_t height) {
  if (width <= 320 && height <= 200) {
    host_bios_video_mode_set(0x13);
    screen.linear = static_cast<uint8_t*>(host_real_ptr(0xA0000, 64000));
    return screen.linear != nullptr;
  }
  uint8_t info[256] = {};
  if (host_vbe_mode_info(0x101, info) != HOST_VBE_OK) return false;
  screen.width = 640;
  screen.height = 480;
  screen.pitch = le16(info + 16);
  screen.granularity = le16(info + 4);
  const uint32_t physical = info[40] | info[41] << 8 | info[42] << 16 | static_cast<uint32_t>(info[43]) << 24;
  uintptr_t lfb = 0;
  if ((le16(info) & 0x80) && physical && host_vbe_mode_set(0x4101) == HOST_VBE_OK &&
      host_dpmi_physical_map(physical, static_cast<uint32_t>(screen.pitch) * 480, &lfb)) {
    screen.linear = reinterpret_cast<uint8_t*>(lfb);
    return true;
  }
  if (host_vbe_mode_set(0x101) != HOST_VBE_OK || screen.granularity == 0) return false;
  screen.window = static_cast<uint8_t*>(host_real_ptr(0xA0000, 65536));
  for (uint32_t w = 0; w * 65536u < static_cast<uint32_t>(screen.pitch) * 480 + 65536; ++w)
    screen.banks.push_back(static_cast<uint16_t>(w * 64 / screen.granularity));
  return screen.window != nullptr;
}

// Copies n pixels to screen offset `at`, through the windows when banked.
void screen_write(uint32_t at, const uint8_t* from, uint32_t n) {
  if (screen.linear) {
    std::memcpy(screen.linear + at, from, n);
    return;
  }
  while (n) {
    const uint32_t w = at / 65536, in = at % 65536;
    if (screen.bank != screen.banks[w]) bank_switch(screen.banks[w]);
    const uint32_t piece = std::min(n, 65536 - in);
    std::memcpy(screen.window + in, from, piece);
    at += piece;
    from += piece;
    n -= piece;
  }
}

}  // namespace

int main(int argc, char** argv) {
  smk_memory_use(mem_alloc_aligned16, mem_free_aligned16);
  std::string path;
  bool to_screen = false, sound = true;
  int32_t frame_rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screen") {
      to_screen = true;
    } else if (a == "--no-sound") {
      sound = false;
    } else if (a == "--frame-rate" && i + 1 < argc) {
      frame_rate = std::atoi(argv[++i]);
    } else if (path.empty() && a[0] != '-') {
      path = a;
    } else {
      std::fprintf(stderr, "usage: smkplay FILE [--screen] [--no-sound] [--frame-rate N]\n");
      return 1;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: smkplay FILE [--screen] [--no-sound] [--frame-rate N]\n");
    return 1;
  }
  host_program_start(argv[0], "SMKPLAY.EXE");
  smk_sound_kit_startup();
  uint32_t flags = sound ? kSmkOpenAllTracks : 0;
  if (frame_rate != 0) {
    smk_set_frame_rate(frame_rate);
    flags |= kSmkOpenRateOverride;
  }
  const std::string host_path = host_resolve_path(path.c_str());
  SmkHandle* h = smk_open(host_path.c_str(), flags, -1);
  if (!h) {
    std::fprintf(stderr, "smkplay: %s: cannot open the video\n", path.c_str());
    smk_sound_kit_release();
    return 1;
  }
  const uint32_t width = h->header.width, height = h->header.height;
  if (!screen_open(width, height) || width > static_cast<uint32_t>(screen.width) ||
      height > static_cast<uint32_t>(screen.height)) {
    std::fprintf(stderr, "smkplay: no screen mode for %ux%u\n", width, height);
    smk_close(h);
    smk_sound_kit_release();
    return 1;
  }
  const int32_t left = (screen.width - static_cast<int32_t>(width)) / 2 & ~3;
  const int32_t top = (screen.height - static_cast<int32_t>(height)) / 2;
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height);
  if (to_screen) {
    if (screen.linear) {
      smk_set_screen_output(h, left, top, screen.pitch, screen.linear, nullptr);
    } else {
      smk_set_screen_output(h, left, top, screen.pitch, screen.banks.data(), bank_switch);
    }
  } else {
    smk_set_output(h, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), buffer.data(), 0);
  }
  for (uint32_t frame = 0; frame < h->header.frames && !host_quit_requested(); ++frame) {
    if (frame != 0)
      while (smk_wait(h)) host_poll();
    smk_do_frame(h);
    if (h->palette_changed) smk_vga_palette_upload(h->palette);
    while (smk_next_rect(h, 0)) {
      if (to_screen) continue;
      const SmkRect& r = h->changed_rect;
      for (uint32_t y = r.y; y < r.y + r.height; ++y)
        screen_write((top + y) * static_cast<uint32_t>(screen.pitch) + left + r.x, buffer.data() + y * width + r.x,
                     r.width);
    }
    if (!screen.linear && screen.bank != -1) bank_switch(static_cast<uint16_t>(screen.bank));
    host_end_of_pass();
    if (frame + 1 < h->header.frames) smk_next_frame(h);
  }
  SmkSummary s;
  smk_summary(h, &s);
  std::printf("%s: %ux%u, %u frames, period %u x 10 us\n", path.c_str(), width, height, h->header.frames,
              s.frame_period);
  std::printf("played %u ms: %u frames, %u skipped; open %u ms, read %u ms, read ahead %u ms, %u bytes/s\n",
              s.total_ms, s.frames, s.skipped, s.open_ms, s.read_ms, s.read_ahead_ms, s.read_rate);
  std::printf("decode %u ms, blit %u ms; slowest frames %u (%u ms) and %u (%u ms)\n", s.decode_ms, s.blit_ms,
              s.slowest_frame, s.slowest_ms, s.second_frame, s.second_ms);
  std::printf("average frame %u bytes, largest second %u bytes from frame %u; peak memory %u, ring %u (peak %u)\n",
              s.average_frame_size, s.largest_second, s.largest_second_frame, s.peak_allocation, s.ring_size,
              s.ring_peak);
  if (host_backend() == HOST_HEADLESS && host_dump_ppm("smkplay.ppm")) std::printf("last frame: smkplay.ppm\n");
  smk_close(h);
  smk_sound_kit_release();
  host_bios_video_mode_set(3);
  return 0;
}
