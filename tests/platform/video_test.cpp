/*
 * Exercises the host's emulated VGA, VBE and DPMI services through the ports, BIOS-style calls and
 * real-mode addresses a DOS program uses. A typical test picks a profile or keeps the default,
 * sets a mode, writes through ports, a bank window or the linear buffer, and compares video
 * memory, the DAC or a captured picture with literal values. The order matters: profile first,
 * then mode, then the pointers into the screen. Host state carries over between the calls of a
 * test, so a profile or an injected failure stays until it is replaced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/host_test.h"

namespace {

// Low byte first, read bytewise so that odd offsets work: bytes 34 12 give 0x1234.
uint32_t get16(const uint8_t* p, int off) { return p[off] | (p[off + 1] << 8); }
uint32_t get32(const uint8_t* p, int off) { return get16(p, off) | (get16(p, off + 2) << 16); }
// A far pointer (offset low, segment high) as a real-mode linear address.
uint32_t far_linear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

// Both helpers are static and keep nothing; they act on whatever profile and mode the test has
// set.
struct Video : HostTest {
  // The mode list the information block's far pointer leads to.
  static std::vector<uint16_t> mode_list(const uint8_t* info) {
    // Collects words until 0xFFFF and keeps that terminator, so a comparison covers it too. The
    // cap of 64 entries ends the walk if no terminator turns up.
    std::vector<uint16_t> modes;
    uint32_t at = far_linear(get32(info, 14));
    for (int i = 0; i < 64; ++i, at += 2) {
      // Looked up two bytes at a time, so a list that runs out of mapped memory becomes a test
      // failure instead of a null read.
      const uint8_t* p = static_cast<const uint8_t*>(host_real_ptr(at, 2));
      if (!p) {
        ADD_FAILURE() << "mode list leaves what the host handed out";
        break;
      }
      modes.push_back(static_cast<uint16_t>(get16(p, 0)));
      if (modes.back() == 0xFFFF) break;
    }
    return modes;
  }
  // The index has to be written first; the three data writes then fill red, green and blue in that
  // order. At the default 6-bit width the values run from 0 to 63.
  static void dac_set(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    outp(0x3C8, index);
    outp(0x3C9, r);
    outp(0x3C9, g);
    outp(0x3C9, b);
  }
};

TEST_F(Video, InformationBlockPerProfile) {
  struct Case {
    HostVideoKind kind;
    // The status expected back: 0x004F is success, while 0x4F00 is the function number itself,
    // returned when there is no VBE to answer.
    uint16_t ax;
    uint16_t version;
    uint32_t caps;
    uint16_t total;
  } cases[] = {
      {HOST_VIDEO_VGA, 0x4F00, 0, 0, 0},
      {HOST_VIDEO_VESA12_BANKED, 0x004F, 0x0102, 1, 16},
      {HOST_VIDEO_VESA20_LINEAR, 0x004F, 0x0200, 1, 64},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host_video_profile(c.kind));
    uint8_t info[512];
    // The fill marks bytes the call leaves alone, which the checks at offsets 4 and 300 rely on.
    // The signature must follow it, since it sits in the first four bytes.
    std::memset(info, 0xEE, sizeof info);
    std::memcpy(info, "VBE2", 4);
    ASSERT_EQ(host_vbe_info(info), c.ax) << c.kind;
    if (c.ax != HOST_VBE_OK) {
      EXPECT_EQ(info[4], 0xEE);  // untouched
      continue;
    }
    EXPECT_EQ(std::memcmp(info, "VESA", 4), 0);
    EXPECT_EQ(get16(info, 4), c.version);
    // Bit 0 of the capabilities says that the DAC can switch to 8 bits.
    EXPECT_EQ(get32(info, 10), c.caps);
    // Video memory is counted in 64 KB units: 16 is 1 MB, 64 is 4 MB.
    EXPECT_EQ(get16(info, 18), c.total);
    EXPECT_EQ(mode_list(info), (std::vector<uint16_t>{0x100, 0x101, 0x110, 0x111, 0xFFFF}));
    const char* oem = static_cast<const char*>(host_real_ptr(far_linear(get32(info, 6)), 1));
    ASSERT_NE(oem, nullptr);
    EXPECT_GT(std::strlen(oem), 0u);
    // The OEM area past 256 bytes is written only for VBE 2.0 asked with "VBE2".
    EXPECT_EQ(info[300], c.version >= 0x200 ? 0 : 0xEE);
  }
}

TEST_F(Video, ModeInformationFieldsSitAtTheirOffsets) {
  struct Case {
    HostVideoKind kind;
    uint16_t mode;
    // 0x9B is 0x1B plus bit 7, which announces a linear frame buffer.
    uint16_t attributes;
    uint16_t granularity;
    // Pitch is in bytes, so a 640-pixel line takes 1280 at two bytes a pixel.
    uint16_t pitch, width, height;
    // Mode 0x110 reports 16 bits although its colours use 15; the green size, 5 against 6, is what
    // tells it from 0x111.
    uint8_t bits, model, green;
    uint32_t phys;
  } cases[] = {
      {HOST_VIDEO_VESA12_BANKED, 0x100, 0x1B, 4, 640, 640, 400, 8, 4, 0, 0},
      {HOST_VIDEO_VESA12_BANKED, 0x111, 0x1B, 4, 1280, 640, 480, 16, 6, 6, 0},
      {HOST_VIDEO_VESA20_LINEAR, 0x101, 0x9B, 64, 640, 640, 480, 8, 4, 0, 0xE0000000u},
      {HOST_VIDEO_VESA20_LINEAR, 0x110, 0x9B, 64, 1280, 640, 480, 16, 6, 5, 0xE0000000u},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host_video_profile(c.kind));
    uint8_t mi[256];
    ASSERT_EQ(host_vbe_mode_info(c.mode, mi), HOST_VBE_OK);
    EXPECT_EQ(get16(mi, 0), c.attributes) << c.mode;
    EXPECT_EQ(mi[2], 0x07);  // window A: exists, readable, writable
    EXPECT_EQ(mi[3], 0x00);
    EXPECT_EQ(get16(mi, 4), c.granularity);
    EXPECT_EQ(get16(mi, 6), 64u);
    EXPECT_EQ(get16(mi, 8), 0xA000u);
    EXPECT_EQ(get16(mi, 16), c.pitch);
    EXPECT_EQ(get16(mi, 18), c.width);
    EXPECT_EQ(get16(mi, 20), c.height);
    EXPECT_EQ(mi[25], c.bits);
    EXPECT_EQ(mi[27], c.model);
    EXPECT_EQ(mi[33], c.green);
    EXPECT_EQ(get32(mi, 40), c.phys);
  }
  uint8_t mi[256];
  // 0x105 is not in the profile's mode list, so it has no information to give.
  EXPECT_EQ(host_vbe_mode_info(0x105, mi), HOST_VBE_FAILED);
}

TEST_F(Video, LinearModeSetNeedsVbe2AndALinearMode) {
  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VESA12_BANKED));
  // Bit 14 (0x4000) asks for the linear frame buffer: 0x4101 is mode 0x101 in linear form. The
  // banked profile refuses that but accepts the plain number.
  EXPECT_EQ(host_vbe_mode_set(0x4101), HOST_VBE_FAILED);
  EXPECT_EQ(host_vbe_mode_set(0x0101), HOST_VBE_OK);
  uintptr_t lfb = 0;
  EXPECT_FALSE(host_dpmi_physical_map(0xE0000000u, 0x100000, &lfb));

  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VESA20_LINEAR));
  ASSERT_EQ(host_vbe_mode_set(0x4101), HOST_VBE_OK);
  // A VESA mode shows up in the BIOS mode byte as 0x7F. The mask drops bit 7, the flag for keeping
  // video memory.
  EXPECT_EQ(host_bios_video_mode_get() & 0x7F, 0x7F);
  // 64 x 65536 is the whole 4 MB, the largest size that maps; one byte more is refused below.
  ASSERT_TRUE(host_dpmi_physical_map(0xE0000000u, 64 * 65536, &lfb));
  uint8_t* fb = reinterpret_cast<uint8_t*>(lfb);
  HostPage page = host_visible_page();
  EXPECT_EQ(page.pixels, fb);
  EXPECT_EQ(page.width, 640);
  EXPECT_EQ(page.height, 480);
  EXPECT_EQ(page.pitch, 640);
  EXPECT_FALSE(host_dpmi_physical_map(0xE0000000u, 64 * 65536 + 1, &lfb));
  EXPECT_FALSE(host_dpmi_physical_map(0xD0000000u, 16, &lfb));
  // Starts at 1 so that the 0 has to come from the call. With a base of 0, the mapped linear
  // address serves directly as an offset.
  uintptr_t base = 1;
  EXPECT_TRUE(host_dpmi_selector_base(host_dpmi_data_selector(), &base));
  EXPECT_EQ(base, 0u);
  EXPECT_TRUE(host_dpmi_selector_limit_set(host_dpmi_data_selector(), 0xFFFFFFFFu));
}

TEST_F(Video, BankWindowWritesLandAtTheBanksOffset) {
  struct Case {
    HostVideoKind kind;
    // Counted in granularity units, not in 64 KB banks: 17 is 17 x 4096 = 0x11000 on the banked
    // profile, and 3 is 3 x 65536 = 0x30000 on the linear one.
    uint16_t position;
    uint32_t window_offset;
    uint32_t memory_offset;
  } cases[] = {
      {HOST_VIDEO_VESA12_BANKED, 0, 0xFFFF, 0xFFFF},      // 4 KB granularity
      {HOST_VIDEO_VESA12_BANKED, 16, 0, 0x10000},
      {HOST_VIDEO_VESA12_BANKED, 17, 0x1234, 0x11000 + 0x1234},
      {HOST_VIDEO_VESA20_LINEAR, 1, 0, 0x10000},          // 64 KB granularity
      {HOST_VIDEO_VESA20_LINEAR, 3, 0xFFFF, 0x3FFFF},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host_video_profile(c.kind));
    ASSERT_EQ(host_vbe_mode_set(0x0101), HOST_VBE_OK);
    // Fetched before the bank is chosen: the bank switch has to change what this same pointer
    // shows.
    uint8_t* window = static_cast<uint8_t*>(host_real_ptr(0xA0000, 0x10000));
    ASSERT_NE(window, nullptr);
    uint16_t pos = c.position;
    ASSERT_EQ(host_vbe_window(0, 0, &pos), HOST_VBE_OK);
    window[c.window_offset] = 0x5A;
    size_t size = 0;
    uint8_t* vram = host_video_memory(&size);
    EXPECT_EQ(vram[c.memory_offset], 0x5A) << c.kind << " position " << c.position;
    uint16_t back = 0;
    // The first argument is 0 to set the position and 1 to read it; the second picks window A (0)
    // or B (1).
    ASSERT_EQ(host_vbe_window(1, 0, &back), HOST_VBE_OK);
    EXPECT_EQ(back, c.position);
    // Reading through the window sees what is in video memory there.
    vram[c.memory_offset - c.window_offset + 1] = 0x33;
    EXPECT_EQ(window[1], 0x33);
  }
  // The last row leaves the 4 MB profile in force, where positions 0 to 63 cover the memory.
  uint16_t beyond = 64;  // 64 x 64 KB: past the end of 4 MB
  EXPECT_EQ(host_vbe_window(0, 0, &beyond), HOST_VBE_FAILED);
  uint16_t b = 0;
  EXPECT_EQ(host_vbe_window(0, 1, &b), HOST_VBE_FAILED);  // no window B
}

TEST_F(Video, ReadAndWriteWindowsOnOneBankAlias) {
  HostVideoProfile p = host_video_profile_preset(HOST_VIDEO_VESA12_BANKED);
  // Bit 0 says the window exists, bit 1 that it can be read and bit 2 that it can be written, so A
  // is for reading and B for writing.
  p.win_a_attributes = 0x03;  // readable
  p.win_b_attributes = 0x05;  // writable
  // Window A then ends at 0xA7FFF, just below B at 0xA800 x 16 = 0xA8000.
  p.win_size_kb = 32;
  p.win_b_segment = 0xA800;
  ASSERT_TRUE(host_video_profile_set(p));
  ASSERT_EQ(host_vbe_mode_set(0x100), HOST_VBE_OK);
  uint8_t* a = static_cast<uint8_t*>(host_real_ptr(0xA0000, 0x8000));
  uint8_t* b = static_cast<uint8_t*>(host_real_ptr(0xA8000, 0x8000));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // One byte past window A fails even though B begins right there: a range may not span two
  // windows.
  EXPECT_EQ(host_real_ptr(0xA0000, 0x8001), nullptr);
  uint16_t pos = 40;
  ASSERT_EQ(host_vbe_window(0, 0, &pos), HOST_VBE_OK);
  // The windows are positioned separately, so both need bank 40 before a write through B can be
  // read through A.
  ASSERT_EQ(host_vbe_window(0, 1, &pos), HOST_VBE_OK);
  b[100] = 0x77;
  EXPECT_EQ(a[100], 0x77);
  EXPECT_EQ(host_video_memory(nullptr)[40 * 4096 + 100], 0x77);
}

TEST_F(Video, DisplayStartChoosesTheVisiblePage) {
  ASSERT_EQ(host_vbe_mode_set(0x4100), HOST_VBE_OK);  // 640 x 400, two pages
  uint8_t* vram = host_video_memory(nullptr);
  // Page 1 begins 640 x 400 = 256000 bytes in. Filled with colour 5, it must come out entirely
  // red.
  std::memset(vram + 640 * 400, 5, 640 * 400);
  dac_set(5, 63, 0, 0);
  HostPicture pic;
  ASSERT_TRUE(host_capture(&pic));
  EXPECT_EQ(pic.rgb[0], 0);  // page 0 is black
  uint16_t cx = 0, dx = 400;
  ASSERT_EQ(host_vbe_display_start(0x80, &cx, &dx), HOST_VBE_OK);
  ASSERT_TRUE(host_capture(&pic));
  ASSERT_EQ(pic.rgb.size(), 640u * 400 * 3);
  for (size_t i = 0; i < pic.rgb.size(); i += 3) {
    // Full 6-bit red, 63, widens to 255.
    ASSERT_EQ(pic.rgb[i], 255) << i;
    ASSERT_EQ(pic.rgb[i + 1], 0) << i;
  }
  EXPECT_EQ(host_visible_page().pixels, vram + 640 * 400);
  // Preset to 9 so that the read-back has to overwrite both values.
  cx = dx = 9;
  ASSERT_EQ(host_vbe_display_start(0x01, &cx, &dx), HOST_VBE_OK);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(dx, 400);
  // 4 MB holds 6553 whole lines of 640 bytes. Starting at 6154, the 400 lines would need 6554.
  dx = 6154;  // the page would end past video memory
  EXPECT_EQ(host_vbe_display_start(0x00, &cx, &dx), HOST_VBE_FAILED);
}

TEST_F(Video, DacPortsAutoIncrementAndMaskToTheDacWidth) {
  outp(0x3C8, 254);
  // A 6-bit DAC drops the top two bits, so 0xFF is stored as 0x3F and 0x40 as 0.
  const uint8_t values[] = {1, 2, 3, 0xFF, 0x40, 0x3F, 7, 8, 9};
  for (uint8_t x : values) outp(0x3C9, x);  // entries 254, 255 and (wrapping) 0
  uint8_t dac[256][3];
  host_dac_read(dac);
  EXPECT_EQ(dac[254][0], 1);
  EXPECT_EQ(dac[254][2], 3);
  EXPECT_EQ(dac[255][0], 0x3F);
  EXPECT_EQ(dac[255][1], 0x00);
  EXPECT_EQ(dac[255][2], 0x3F);
  EXPECT_EQ(dac[0][0], 7);
  // Nine writes make three entries, moving the index from 254 through 255 and 0 to 1.
  EXPECT_EQ(inp(0x3C8), 1);
  // Reading 0x3C7 gives the access state, not an index: 3 after a write index was set, 0 after a
  // read index.
  EXPECT_EQ(inp(0x3C7), 3);
  outp(0x3C7, 255);
  EXPECT_EQ(inp(0x3C7), 0);
  EXPECT_EQ(inp(0x3C9), 0x3F);
  EXPECT_EQ(inp(0x3C9), 0x00);
  EXPECT_EQ(inp(0x3C9), 0x3F);
  EXPECT_EQ(inp(0x3C9), 7);  // on to entry 0
  EXPECT_EQ(inp(0x3C6), 0xFF);

  // bh carries the wanted width in and the width in force out.
  uint8_t bh = 8;
  ASSERT_EQ(host_vbe_dac_width(0, &bh), HOST_VBE_OK);
  EXPECT_EQ(bh, 8);
  // At 8 bits the values are stored unmasked, so 0xFF and 0x80 survive.
  dac_set(9, 0xFF, 0x80, 0x41);
  host_dac_read(dac);
  EXPECT_EQ(dac[9][0], 0xFF);
  EXPECT_EQ(dac[9][1], 0x80);
  EXPECT_EQ(host_dac_width(), 8);
}

TEST_F(Video, DacWriteAloneChangesThePictureButNotTheFrameBuffer) {
  host_bios_video_mode_set(0x13);
  uint8_t* screen = static_cast<uint8_t*>(host_real_ptr(0xA0000, 64000));
  ASSERT_NE(screen, nullptr);
  // Colour 3 lands on pixels 3, 10, 17 and so on, which gives the change to DAC entry 3 something
  // to show.
  for (int i = 0; i < 64000; ++i) screen[i] = static_cast<uint8_t>(i % 7);
  dac_set(3, 10, 20, 30);
  std::vector<uint8_t> before(screen, screen + 64000);
  uint32_t crc = host_capture_crc();
  // The smallest step, red 10 to 11, still moves the captured value from 40 to 44.
  dac_set(3, 11, 20, 30);
  EXPECT_NE(host_capture_crc(), crc);
  EXPECT_EQ(std::vector<uint8_t>(screen, screen + 64000), before);
}

TEST_F(Video, Mode13hPictureIsTheWindowThroughTheDac) {
  EXPECT_EQ(host_bios_video_mode_get(), 0x03);
  HostPicture pic;
  EXPECT_FALSE(host_capture(&pic));  // text mode
  host_bios_video_mode_set(0x13);
  EXPECT_EQ(host_bios_video_mode_get(), 0x13);
  // The whole 64 KB window is mapped, though the picture uses just its first 64000 bytes.
  uint8_t* screen = static_cast<uint8_t*>(host_real_ptr(0xA0000, 0x10000));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(host_real_ptr(0xA0000, 0x10001), nullptr);
  for (int i = 0; i < 64000; ++i) screen[i] = static_cast<uint8_t>(i);
  // The channels follow different formulas so that a swap shows: entry 70 gets red 6, green 17 and
  // blue 57.
  for (int i = 0; i < 256; ++i) dac_set(static_cast<uint8_t>(i), i & 63, (i >> 2) & 63, 63 - (i & 63));
  ASSERT_TRUE(host_capture(&pic));
  ASSERT_EQ(pic.width, 320);
  ASSERT_EQ(pic.height, 200);
  // Repeats the top two bits at the bottom, so 0 stays 0 and 63 becomes 255 rather than 252.
  auto widen = [](int c) { return (c << 2) | (c >> 4); };
  // 997 shares no factor with 320 or 256, so the 65 samples spread over columns and colours.
  for (int i = 0; i < 64000; i += 997) {
    int idx = i & 255;
    EXPECT_EQ(pic.rgb[3 * i], widen(idx & 63)) << i;
    EXPECT_EQ(pic.rgb[3 * i + 1], widen((idx >> 2) & 63)) << i;
    EXPECT_EQ(pic.rgb[3 * i + 2], widen(63 - (idx & 63))) << i;
  }
  // A mode set clears the screen and puts the DAC back to 6 bits, black.
  uint8_t bh = 8;
  // Widened first, or the return to 6 bits below would prove nothing.
  ASSERT_EQ(host_vbe_dac_width(0, &bh), HOST_VBE_OK);
  host_bios_video_mode_set(0x13);
  EXPECT_EQ(host_dac_width(), 6);
  // This pixel held 500 & 255 = 244 before the mode set.
  EXPECT_EQ(screen[500], 0);
  host_bios_video_mode_set(0x93);  // bit 7 keeps video memory
  EXPECT_EQ(host_bios_video_mode_get(), 0x93);
  host_bios_video_mode_set(0x12);  // not offered: ignored
  EXPECT_EQ(host_bios_video_mode_get(), 0x93);
  host_bios_video_mode_set(0x03);
  EXPECT_EQ(host_bios_video_mode_get(), 0x03);
}

TEST_F(Video, DirectColourModesCaptureTheirPixels) {
  struct Case {
    uint16_t mode;
    // 0x0841 is 1, 2, 1 in 5-6-5 and 0x0421 is 1, 1, 1 in 5-5-5. Both widen to 8, 8, 8, which
    // catches a wrong green width.
    uint16_t pixel;
    uint8_t r, g, b;
  } cases[] = {
      {0x111, 0xF800, 255, 0, 0}, {0x111, 0x07E0, 0, 255, 0}, {0x111, 0x0841, 8, 8, 8},
      {0x110, 0x7C00, 255, 0, 0}, {0x110, 0x03E0, 0, 255, 0}, {0x110, 0x0421, 8, 8, 8},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(host_vbe_mode_set(0x4000 | c.mode), HOST_VBE_OK);
    HostPage page = host_visible_page();
    // The page gives the true colour depth, 15 for mode 0x110, where the mode information says 16.
    ASSERT_EQ(page.bits, c.mode == 0x111 ? 16 : 15);
    // Pixels are stored low byte first.
    page.pixels[0] = static_cast<uint8_t>(c.pixel);
    page.pixels[1] = static_cast<uint8_t>(c.pixel >> 8);
    HostPicture pic;
    ASSERT_TRUE(host_capture(&pic));
    EXPECT_EQ(pic.rgb[0], c.r) << std::hex << c.pixel;
    EXPECT_EQ(pic.rgb[1], c.g) << std::hex << c.pixel;
    EXPECT_EQ(pic.rgb[2], c.b) << std::hex << c.pixel;
  }
}

TEST_F(Video, VesaPaletteTakesBlueGreenRedEntries) {
  // Entries run blue, green, red, pad, the reverse of the port order: 1, 2, 3 becomes red 3, green
  // 2, blue 1.
  uint8_t entries[8] = {1, 2, 3, 0, 0x3F, 0x7F, 0x10, 0};
  ASSERT_EQ(host_vbe_palette(0, 2, 20, entries), HOST_VBE_OK);
  uint8_t dac[256][3];
  host_dac_read(dac);
  EXPECT_EQ(dac[20][0], 3);
  EXPECT_EQ(dac[20][1], 2);
  EXPECT_EQ(dac[20][2], 1);
  EXPECT_EQ(dac[21][0], 0x10);
  EXPECT_EQ(dac[21][1], 0x3F);  // 6-bit DAC
  uint8_t back[8];
  ASSERT_EQ(host_vbe_palette(1, 2, 20, back), HOST_VBE_OK);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[5], 0x3F);
  // Two entries from 255 would pass the end of the table; unlike the ports, this call does not
  // wrap to 0.
  EXPECT_EQ(host_vbe_palette(0, 2, 255, entries), HOST_VBE_FAILED);

  // The protected-mode routine found through 4F0Ah does the same.
  uint16_t es = 0, di = 0, cx = 0;
  ASSERT_EQ(host_vbe_pm_interface(0, &es, &di, &cx), HOST_VBE_OK);
  const uint8_t* table = static_cast<const uint8_t*>(host_real_ptr(es * 16u + di, cx));
  ASSERT_NE(table, nullptr);
  // The word at offset 4 locates the palette routine relative to the table's start. The one at
  // offset 0 leads to the window routine, so the palette call below refuses it.
  const uint8_t* routine = table + get16(table, 4);
  uint8_t one[4] = {40, 41, 42, 0};
  EXPECT_TRUE(host_vbe_pm_palette(routine, 0, 1, 7, one));
  host_dac_read(dac);
  EXPECT_EQ(dac[7][0], 42);
  EXPECT_EQ(dac[7][2], 40);
  EXPECT_FALSE(host_vbe_pm_palette(table + get16(table, 0), 0, 1, 7, one));
  EXPECT_FALSE(host_vbe_pm_palette(routine, 0, 2, 255, one));

  // VBE 1.2 has neither.
  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VESA12_BANKED));
  // A service that is not offered hands back its own function number.
  EXPECT_EQ(host_vbe_palette(0, 1, 0, entries), 0x4F09);
  EXPECT_EQ(host_vbe_pm_interface(0, &es, &di, &cx), 0x4F0A);
}

TEST_F(Video, InjectedFailuresReachTheirServices) {
  uint8_t info[512] = {};
  host_inject(HOST_INJECT_NO_VESA);
  EXPECT_EQ(host_vbe_info(info), 0x4F00);
  EXPECT_EQ(host_vbe_mode_set(0x101), 0x4F02);

  // Replaces the earlier injection instead of adding to it, so VBE answers again.
  host_inject(HOST_INJECT_NO_DAC8);
  ASSERT_EQ(host_vbe_info(info), HOST_VBE_OK);
  EXPECT_EQ(get32(info, 10) & 1, 0u);
  uint8_t bh = 8;
  EXPECT_EQ(host_vbe_dac_width(0, &bh), HOST_VBE_FAILED);
  // After the refusal bh holds the width still in force.
  EXPECT_EQ(bh, 6);

  host_inject(HOST_INJECT_MODE_SET_FAILS);
  EXPECT_EQ(host_vbe_mode_set(0x101), HOST_VBE_FAILED);
  // The BIOS call returns no status; the failure shows in the mode staying at text mode 3.
  host_bios_video_mode_set(0x13);
  EXPECT_EQ(host_bios_video_mode_get(), 0x03);

  host_inject(0);
  EXPECT_EQ(host_vbe_mode_set(0x101), HOST_VBE_OK);
  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VGA));
  EXPECT_EQ(host_vbe_info(info), 0x4F00);
  // The plain VGA profile lacks VBE but still offers mode 13h.
  host_bios_video_mode_set(0x13);
  EXPECT_NE(host_real_ptr(0xA0000, 64000), nullptr);
}

TEST_F(Video, DosBlocksAreHeapBlocksReachedThroughTheirSegment) {
  uint16_t seg[3], sel[3];
  const uint16_t paragraphs[3] = {32, 16, 1};  // 512, 256 and 4 bytes
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(host_dpmi_dos_alloc(paragraphs[i], &seg[i], &sel[i], nullptr));
  for (int i = 0; i < 3; ++i) {
    uint8_t* p = static_cast<uint8_t*>(host_real_ptr(seg[i] * 16u, paragraphs[i] * 16u));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host_real_ptr(seg[i] * 16u, paragraphs[i] * 16u + 1), nullptr);
    std::memset(p, i + 1, paragraphs[i] * 16u);
    uintptr_t base = 0;
    ASSERT_TRUE(host_dpmi_selector_base(sel[i], &base));
    // The selector's base is the host pointer itself, so segment and selector reach the same
    // bytes.
    EXPECT_EQ(base, reinterpret_cast<uintptr_t>(p));
  }
  // Segments count 16-byte paragraphs, so a block of 32 paragraphs puts the next one 32 segments
  // on.
  EXPECT_EQ(seg[1], seg[0] + 32);  // no overlap
  EXPECT_EQ(seg[2], seg[1] + 16);
  // Byte 511 is the last of the first block. It is still 1 after the later blocks were filled with
  // 2 and 3.
  EXPECT_EQ(*static_cast<uint8_t*>(host_real_ptr(seg[0] * 16u + 511, 1)), 1);
  ASSERT_TRUE(host_dpmi_dos_free(sel[1]));
  // A second free of the same selector is refused.
  EXPECT_FALSE(host_dpmi_dos_free(sel[1]));
  EXPECT_EQ(host_real_ptr(seg[1] * 16u, 1), nullptr);
  uint16_t s2, l2;
  ASSERT_TRUE(host_dpmi_dos_alloc(10, &s2, &l2, nullptr));
  EXPECT_EQ(s2, seg[1]);  // the freed space is used again
  EXPECT_EQ(host_real_ptr(0x90000, 4), nullptr);
  // Start plus length overflows 32 bits here (it would wrap to 0x10), and the range must still be
  // refused.
  EXPECT_EQ(host_real_ptr(0xFFFFFFF0u, 0x20), nullptr);
}

TEST_F(Video, ShortDosMemoryFailsTheSecondBlock) {
  host_inject(HOST_INJECT_SHORT_DOS_MEMORY);
  uint16_t seg, sel, largest = 0;
  ASSERT_TRUE(host_dpmi_dos_alloc(32, &seg, &sel, &largest));
  EXPECT_FALSE(host_dpmi_dos_alloc(16, &seg, &sel, &largest));
  // In paragraphs: 8 x 16 = 128 bytes, too small for the 16 paragraphs asked for.
  EXPECT_EQ(largest, 8);
  EXPECT_FALSE(host_dpmi_dos_alloc(0, &seg, &sel, &largest));
}

TEST_F(Video, DescriptorsAndLocksSucceed) {
  uint16_t first = 0;
  ASSERT_TRUE(host_dpmi_descriptors_alloc(2, &first));
  EXPECT_NE(first, host_dpmi_data_selector());
  EXPECT_TRUE(host_dpmi_selector_base_set(first, 0x1234));
  uintptr_t base = 0;
  ASSERT_TRUE(host_dpmi_selector_base(first, &base));
  EXPECT_EQ(base, 0x1234u);
  EXPECT_TRUE(host_dpmi_access_rights_set(first, 0x40F2));
  EXPECT_TRUE(host_dpmi_descriptor_free(first));
  // Once freed, the selector no longer has a base to report.
  EXPECT_FALSE(host_dpmi_selector_base(first, &base));
  int x = 0;
  EXPECT_TRUE(host_dpmi_lock(&x, sizeof x));
  EXPECT_TRUE(host_dpmi_unlock(&x, sizeof x));
}

TEST_F(Video, PpmDumpIsBinaryP6WithoutComments) {
  // Text mode has no picture to dump.
  EXPECT_FALSE(host_dump_ppm("text.ppm"));
  host_bios_video_mode_set(0x13);
  uint8_t* screen = static_cast<uint8_t*>(host_real_ptr(0xA0000, 64000));
  // Marks both ends of the top row and the start of the bottom row, so a shifted or flipped dump
  // is noticed.
  screen[0] = 1;
  screen[319] = 2;
  screen[320 * 199] = 3;
  dac_set(1, 63, 0, 0);
  dac_set(2, 0, 63, 0);
  dac_set(3, 0, 0, 32);
  ASSERT_TRUE(host_dump_ppm("shot.ppm"));
  std::ifstream in(path("shot.ppm"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n320 200\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 320u * 200 * 3);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const uint8_t* px = reinterpret_cast<const uint8_t*>(bytes.data() + header.size());
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[319 * 3 + 1], 255);
  EXPECT_EQ(px[320 * 199 * 3 + 2], 130);  // 32 widened: 32 << 2 | 32 >> 4
  EXPECT_EQ(px[3], 0);
  HostPicture pic;
  ASSERT_TRUE(host_capture(&pic));
  // The capture's CRC covers the RGB bytes alone, so it must equal that of the file after its
  // header.
  EXPECT_EQ(host_crc32(px, pic.rgb.size()), host_capture_crc());
}

TEST_F(Video, CallLogRecordsWhatChangesTheScreenWhenAskedTo) {
  dac_set(1, 2, 3, 4);
  EXPECT_TRUE(host_video_log().empty());  // off by default
  // Enabled after the first DAC write, which therefore must not appear in the log.
  host_video_log_enable(true);
  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VESA12_BANKED));
  ASSERT_EQ(host_vbe_mode_set(0x100), HOST_VBE_OK);
  uint16_t pos = 16;
  ASSERT_EQ(host_vbe_window(0, 0, &pos), HOST_VBE_OK);
  // 4096 x 4 KB is 16 MB, far past this profile's 1 MB. The failed call is still logged, with ok
  // false.
  pos = 4096;
  EXPECT_EQ(host_vbe_window(0, 0, &pos), HOST_VBE_FAILED);
  uint8_t bh = 8;
  host_vbe_dac_width(0, &bh);  // this VBE 1.2 profile's DAC can switch
  dac_set(7, 1, 2, 3);
  uint8_t entry[4] = {9, 8, 7, 0};
  EXPECT_EQ(host_vbe_palette(0, 1, 5, entry), 0x4F09);  // VBE 1.2: not offered, not logged
  const std::vector<HostVideoLogEntry>& log = host_video_log();
  // One mode set, two window calls, one width change and one DAC entry; the profile change adds
  // none, and the four port writes of dac_set count once.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].call, HOST_LOG_MODE);
  EXPECT_EQ(log[0].a, 0x100u);
  EXPECT_EQ(log[0].b, 1u);
  EXPECT_EQ(log[1].call, HOST_LOG_WINDOW);
  EXPECT_EQ(log[1].b, 16u);
  EXPECT_TRUE(log[1].ok);
  EXPECT_EQ(log[2].call, HOST_LOG_WINDOW);
  EXPECT_FALSE(log[2].ok);
  EXPECT_EQ(log[3].call, HOST_LOG_DAC_WIDTH);
  EXPECT_EQ(log[3].b, 8u);
  EXPECT_EQ(log[4].call, HOST_LOG_DAC_ENTRY);
  EXPECT_EQ(log[4].a, 7u);
  // Red, green and blue packed from the high byte down.
  EXPECT_EQ(log[4].b, 0x010203u);
  EXPECT_EQ(log[4].c, 0u);
  host_video_log_clear();
  EXPECT_TRUE(host_video_log().empty());
}

TEST_F(Video, Crc32IsTheZipCrc) {
  // The standard check value of CRC-32.
  EXPECT_EQ(host_crc32("123456789", 9), 0xCBF43926u);
  // The third argument continues from an earlier result, so a split buffer gives the same CRC as a
  // whole one.
  EXPECT_EQ(host_crc32("6789", 4, host_crc32("12345", 5)), 0xCBF43926u);
  EXPECT_EQ(host_crc32(nullptr, 0), 0u);
}

TEST_F(Video, ProfilesTheModelCannotServeAreRefused) {
  HostVideoProfile base = host_video_profile_preset(HOST_VIDEO_VESA12_BANKED);
  // Each copy breaks the accepted preset in one respect, so a refusal points at that one.
  HostVideoProfile bad[5] = {base, base, base, base, base};
  bad[0].win_granularity_kb = 2;
  bad[1].win_size_kb = 128;
  bad[2].modes[0].width = 2048;  // 2 MB of pixels in 1 MB of video memory
  bad[2].modes[0].height = 1024;
  bad[3].mode_count = 17;
  bad[4].win_b_attributes = 1;
  // 0xA400 x 16 = 0xA4000 lies inside window A's 64 KB from 0xA0000.
  bad[4].win_b_segment = 0xA400;  // overlaps window A
  for (const HostVideoProfile& p : bad) EXPECT_FALSE(host_video_profile_set(p));
  EXPECT_EQ(host_video_profile_current().version, 0x0200);  // unchanged default
}

}  // namespace
