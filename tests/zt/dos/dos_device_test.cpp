// The DOS display device through the library on the headless host: lookup
// and open, every query and control code, video modes per profile, the
// palette shadow against the DAC, the software pointer, text, cameras and
// the depth buffer, and bank-window writes.

#include "zt/dos/dos_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/dos_fixture.h"
#include "zt/zt.h"  // the library and its display device, as a program sees them

namespace {

using DosDevice = ZtDosTest;

// Copies whole rows of pitch bytes, not just the visible width, so a comparison also catches a
// stray write into the padding right of the picture. The cast comes before the multiplication, so
// the product is formed in size_t.
std::vector<uint8_t> screen_copy(const uint8_t* s, int32_t pitch, int32_t height) {
  return std::vector<uint8_t>(s, s + static_cast<size_t>(pitch) * height);
}

// Fills the visible 320 x 200 page with a pattern without zeros.
void paint_screen(uint8_t* s, int32_t pitch) {
  // The multipliers 7 and 13 make neighbouring pixels and rows differ, so a block shifted by one
  // column or row shows up in a comparison. At (9, 9) the value is 63 + 117 = 180, and setting the
  // low bit gives 181.
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 320; ++x) s[y * pitch + x] = static_cast<uint8_t>(((x * 7 + y * 13) & 0xFF) | 1);
}

TEST_F(DosDevice, LookupChoosesScreenMouseAndMemoryByName) {
  // Lookup rewrites the one shared mode request, so the device already open is closed before that
  // request is changed.
  close_device();
  struct Case {
    const char* name;
    int32_t screen;
    int32_t mouse;
  };
  // The match is exact in case: "dos" is not "DOS" and gets the same answer as an empty or null
  // name, a screen with the mouse on. Case "DOS" turns the mouse off, and "MEMORY" turns both off.
  const Case cases[] = {{"DOS", 1, 0}, {"", 1, 1}, {"dos", 1, 1}, {"MEMORY", 0, 0}, {nullptr, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(none)");
    // A stale width of 1 proves that each lookup restores the defaults, since 320 could otherwise
    // be left over from the previous case.
    zt_dos_mode_request_get()->width = 1;
    EXPECT_EQ(zt_dos_device_lookup(c.name, nullptr, 0), zt_dos_device_entry);
    EXPECT_EQ(zt_dos_mode_request_get()->screen, c.screen);
    EXPECT_EQ(zt_dos_mode_request_get()->mouseOn, c.mouse);
    EXPECT_EQ(zt_dos_mode_request_get()->width, 320);
    EXPECT_EQ(zt_dos_mode_request_get()->height, 200);
    EXPECT_EQ(zt_dos_mode_request_get()->depthBufferOn, 1);
    EXPECT_EQ(zt_dos_mode_request_get()->buffering, kZtDosSingleBuffered);
  }
  char list[8];
  // The filler shows how much the listing form writes: the name and one terminator take bytes 0 to
  // 3, and byte 4 must still be 'x'. With a list buffer the lookup returns null instead of an
  // entry function.
  std::memset(list, 'x', sizeof list);
  EXPECT_EQ(zt_dos_device_lookup(nullptr, list, sizeof list), nullptr);
  EXPECT_EQ(std::memcmp(list, "DOS\0", 4), 0);
  EXPECT_EQ(list[4], 'x');
  const char* names = ZtDeviceListGet();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names, "DOS");
  // The game's choice: 8 bits and feature bits 0x50.
  ZtDeviceCaps wanted{};
  wanted.depth = 8;
  wanted.features = 0x50;
  EXPECT_EQ(ZtDeviceChoose(names, &wanted, "DOS", nullptr, 0, nullptr), 1);
  // Nothing but the depth changes between the two calls, so the refusal is due to 16 bits and not
  // to the feature bits.
  wanted.depth = 16;
  EXPECT_EQ(ZtDeviceChoose(names, &wanted, "DOS", nullptr, 0, nullptr), 0);
}

TEST_F(DosDevice, OpenGivesScreenOrMemoryDeviceByName) {
  struct Case {
    const char* name;
    int32_t memory;
    int32_t mouse;
    int32_t modes;
  };
  // The order matters: "MEMORY" comes last and its device is still open when the checks after the
  // loop run.
  for (const Case& c : {Case{"DOS", 0, 0, 5}, Case{"", 0, 1, 5}, Case{"MEMORY", 1, 0, 1}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(reopen(c.name));
    EXPECT_EQ(query_word(kZtDosQueryMemoryDevice), c.memory);
    EXPECT_EQ(query_word(kZtDosQueryMouseOn), c.mouse);
    EXPECT_EQ(query_word(kZtDosQueryModeCount), c.modes);
    EXPECT_EQ(query_word(kZtDosQueryScreenWidth), 320);
    EXPECT_EQ(query_word(kZtDosQueryScreenHeight), 200);
    EXPECT_EQ(query_word(kZtDosQueryScreenDepth), 8);
  }
  // The memory device's modes are all 320 x 200 x 8, usable.
  int32_t info[5];
  // Index 3 lies beyond the single mode this device reports, yet the control succeeds and fills
  // the record. A caller cannot use success here to find the end of the mode list.
  EXPECT_EQ(control(kZtDosControlModeInfo, 3, info, sizeof info), 1);
  const int32_t expected[5] = {320, 200, 8, 1, 0};
  EXPECT_EQ(std::memcmp(info, expected, sizeof info), 0);
  EXPECT_EQ(host_visible_page().pixels, nullptr);  // no mode set: text mode
}

TEST_F(DosDevice, QueriesAnswerTheirWords) {
  struct Case {
    int32_t code;
    int32_t value;
  };
  const Case cases[] = {
      {kZtQueryPalettedScreen, 1}, {kZtQueryPaletteSize, 256}, {kZtQueryPaletteFirst, 0}, {kZtQueryPaletteLast, 255},
      {kZtDosQueryModeCount, 5}, {kZtDosQueryGamma, 0}, {kZtDosQueryDoubleBuffered, 0},
      {kZtDosQueryDepthBuffer, 1}, {kZtDosQueryScreenWidth, 320}, {kZtDosQueryScreenHeight, 200},
      {kZtDosQueryScreenDepth, 8}, {kZtDosQueryMemoryDevice, 0}, {kZtDosQueryMouseOn, 0},
      {kZtDosQueryDacWidth, 6}, {kZtQueryDepth, 8}, {kZtQueryPalettised, 1},
      {kZtDosQueryUnnamedWord, 0x7FFFFF00}, {kZtDosQueryMaxValue, 255}, {kZtDosQueryShadeLevels, 32},
      {kZtDosQueryShadeCurve, 0}};
  for (const Case& c : cases) {
    // Starting from false means that the true expected below must come from the query itself. The
    // unknown query further down starts from true for the same reason.
    bool ok = false;
    EXPECT_EQ(query_word(c.code, &ok), c.value) << c.code;
    EXPECT_TRUE(ok) << c.code;
  }
  float f = 0.0f;
  ASSERT_EQ(ZtDeviceGetInfo(kZtDosQueryShadeTop, &f, 4), 1);
  EXPECT_EQ(f, 31.0f);
  ASSERT_EQ(ZtDeviceGetInfo(kZtDosQueryWhitePoint, &f, 4), 1);
  EXPECT_EQ(f, 0.75f);
  bool ok = true;
  constexpr int32_t kUnknownQuery = 999;  // no device answers it
  query_word(kUnknownQuery, &ok);
  EXPECT_FALSE(ok);
  int32_t small = -7;
  // Three bytes are one short of the answer. The query must refuse and leave the caller's -7
  // whole, rather than write part of a word.
  EXPECT_EQ(ZtDeviceGetInfo(kZtDosQueryScreenWidth, &small, 3), 0);
  EXPECT_EQ(small, -7);
  const ZtDeviceCaps* caps = nullptr;
  // The capabilities are answered as a pointer to the device's record, so the buffer must hold a
  // pointer. Four bytes are too few where pointers have eight, which makes this refusal an
  // expectation for 64-bit builds.
  EXPECT_EQ(ZtDeviceGetInfo(kZtQueryCaps, &caps, 4), 0);
  ASSERT_EQ(ZtDeviceGetInfo(kZtQueryCaps, &caps, sizeof caps), 1);
  EXPECT_STREQ(caps->name, "DOS");
  EXPECT_EQ(caps->depth, 8);
  EXPECT_EQ(caps->depthBufferBits, 16);
  EXPECT_EQ(caps->textureSize, 128);
  EXPECT_EQ(caps->capacityValue, 32);
  EXPECT_EQ(caps->features, 0x173);
  EXPECT_EQ(caps->maskSet1[2], 0x7B);
  void* info_block = nullptr;
  ASSERT_EQ(ZtDeviceGetInfo(kZtDosQueryVbeInfo, &info_block, sizeof info_block), 1);
  ASSERT_NE(info_block, nullptr);
  EXPECT_EQ(std::memcmp(info_block, "VESA", 4), 0);
  // These globals are filled by the open and must agree with the capability record: texture size
  // 128 and a polygon limit of 32 appear in both.
  EXPECT_EQ(zt_globals->device.textureWidth, 128);
  EXPECT_EQ(zt_globals->device.frameHeight, 128);
  EXPECT_EQ(zt_globals->device.maxPolygonVertices, 32);
}

// Each control code is paired with the smallest buffer it accepts. A new control that reads or
// writes a record belongs in this table with its record's size.
TEST_F(DosDevice, ControlsRefuseBuffersBelowTheirRecord) {
  struct Case {
    int32_t code;
    int32_t minimum;
  };
  const Case cases[] = {
      {kZtDosControlModeInfo, 20}, {kZtDosControlColourFromFloats, 12}, {kZtDosControlPaletteEntrySet, 4},
      {kZtDosControlDacEntryWrite, 4}, {kZtDosControlText, sizeof(ZtDosTextRecord)},
      {kZtDosControlFont, sizeof(ZtDosFontRecord)}, {kZtDosControlPattern, sizeof(ZtDosPatternRecord)},
      {kZtDosControlMouseBounds, 16}, {kZtDosControlMousePosition, 12}, {kZtDosControlMouseRead, 12},
      {kZtDosControlMouseMotion, 12}, {kZtDosControlPointerBounds, 16},
      {kZtDosControlPointerImage, sizeof(void*)}, {kZtDosControlShowPointerAtMouse, 12},
      {kZtDosControlShowPointerAt, 12}, {kZtDosControlVesaModeNumber, 4}, {kZtDosControlShadeIndex, 12},
      {kZtDosControlWhitePoint, 4}, {kZtDosControlShadowEntrySet, 4}, {kZtDosControlShadowEntryGet, 4},
      {kZtDosControlMatchableGet, 4}, {kZtDosControlMatchableSet, 4}};
  for (const Case& c : cases) {
    // The real buffer is 64 bytes whatever size is passed, so a control that ignored the size
    // would damage the 0xA5 filler, where the loop below sees it, instead of running past the
    // allocation.
    std::vector<uint8_t> buffer(64, 0xA5);
    EXPECT_EQ(control(c.code, 1, buffer.data(), c.minimum - 1), 0) << c.code;
    // A null buffer must be refused even when the size claims plenty of room, so the size check
    // cannot stand in for the null check.
    EXPECT_EQ(control(c.code, 1, nullptr, 64), 0) << c.code;
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5) << c.code;
  }
  EXPECT_EQ(control(4242), 0);
}

TEST_F(DosDevice, ModeInformationFollowsTheProfile) {
  struct Case {
    HostVideoKind kind;
    int32_t index;
    int32_t info[5];
  };
  const Case cases[] = {
      {HOST_VIDEO_VGA, 0, {320, 200, 8, 1, 0}},
      {HOST_VIDEO_VGA, 1, {0, 0, 0, 0, 0}},
      {HOST_VIDEO_VESA12_BANKED, 1, {640, 400, 8, 1, 0}},
      {HOST_VIDEO_VESA12_BANKED, 3, {640, 480, 15, 0, 0}},
      {HOST_VIDEO_VESA12_BANKED, 4, {640, 480, 16, 0, 0}},
      {HOST_VIDEO_VESA20_LINEAR, 2, {640, 480, 8, 1, 1}},
      {HOST_VIDEO_VESA20_LINEAR, 4, {640, 480, 16, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.index);
    ASSERT_TRUE(reopen("DOS", c.kind));
    EXPECT_EQ(query_word(kZtDosQueryModeCount), c.kind == HOST_VIDEO_VGA ? 1 : 5);
    int32_t info[5];
    // The return value repeats the usable word and does not tell whether the record was written.
    // The 640 x 480 x 15 mode returns 0 with its sizes filled in, while index 1 on plain VGA
    // returns 0 with five zeros.
    EXPECT_EQ(control(kZtDosControlModeInfo, c.index, info, sizeof info), c.info[3]);
    EXPECT_EQ(std::memcmp(info, c.info, sizeof info), 0);
    // A mode that is not usable cannot be set.
    if (!c.info[3]) {
      EXPECT_EQ(control(kZtDosControlModeSet, c.index), 0);
      // A refused mode set must leave the current mode in force, so the width is still that of the
      // mode chosen at open.
      EXPECT_EQ(query_word(kZtDosQueryScreenWidth), 320);
    }
  }
}

TEST_F(DosDevice, ModePickTakesTheSmallestQualifyingMode) {
  HostVideoProfile p = host_video_profile_preset(HOST_VIDEO_VESA20_LINEAR);
  p.mode_count = 3;
  // The profile has no 320 x 200 mode at 8 bits; its 320 x 200 entry is 16 bits deep. The 320 x
  // 200 x 8 result expected below therefore comes from mode 13h, which the device lists at index 0
  // ahead of the profile's modes.
  p.modes[0] = {0x100, 320, 240, 8, true, true, 0};
  p.modes[1] = {0x101, 640, 400, 8, true, true, 0};
  p.modes[2] = {0x102, 320, 200, 16, true, true, 0};
  close_device();
  host_reset();
  // The profile must be in place before the load, because loading already picks a mode from it.
  ASSERT_TRUE(host_video_profile_set(p));
  device_ = ZtDeviceLoad("DOS", "DOS");
  ASSERT_NE(device_, nullptr);
  // The pick at load only records the chosen mode: 320 x 200 beats 320 x 240.
  EXPECT_EQ(query_word(kZtDosQueryScreenWidth), 320);
  EXPECT_EQ(query_word(kZtDosQueryScreenHeight), 200);
  ASSERT_EQ(ZtDeviceOpen(device_, nullptr), 1);
  rebase();
  // With the device open the pick really sets the mode, so the visible page changes along with the
  // query. Asking for 240 rows rules out the 200-row mode, and 320 x 240 is smaller than 640 x
  // 400.
  EXPECT_EQ(zt_video_mode_pick(320, 240, 8), 1);
  EXPECT_EQ(query_word(kZtDosQueryScreenHeight), 240);
  EXPECT_EQ(host_visible_page().height, 240);
  EXPECT_EQ(zt_video_mode_pick(320, 200, 16), 0);  // not usable at depth 16
  // Zeros set no requirement, so the smallest usable mode wins: 320 x 200 has 64000 pixels against
  // 76800 for 320 x 240.
  EXPECT_EQ(zt_video_mode_pick(0, 0, 0), 1);
  EXPECT_EQ(query_word(kZtDosQueryScreenHeight), 200);
}

TEST_F(DosDevice, ModeSetChoosesLinearOrBankedAndResetsThePointerBounds) {
  struct Case {
    HostVideoKind kind;
    uint32_t bx;
  };
  // Both profiles set VESA mode 0x101. Bit 14 of the mode number asks VBE for the linear frame
  // buffer, so the linear profile must send 0x4000 + 0x101 = 0x4101 and the banked one plain
  // 0x101. The empty name is used because "DOS" opens without a mouse.
  for (const Case& c : {Case{HOST_VIDEO_VESA20_LINEAR, 0x4101}, Case{HOST_VIDEO_VESA12_BANKED, 0x101}}) {
    SCOPED_TRACE(c.bx);
    ASSERT_TRUE(reopen("", c.kind));
    // Moving the mouse away from the origin first makes the later reading of 0, 0 meaningful: the
    // mode set must have moved it back.
    int32_t xy[3] = {100, 80, 0};
    control(kZtDosControlMousePosition, 0, xy, sizeof xy);
    // Logging starts after the open, so entry 0 is the call made by the mode set below and not one
    // left from opening the device.
    host_video_log_enable(true);
    ASSERT_EQ(control(kZtDosControlModeSet, 2), 1);
    const auto& log = host_video_log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].call, HOST_LOG_MODE);
    EXPECT_EQ(log[0].a, c.bx);
    EXPECT_TRUE(log[0].ok);
    // The display start goes back to 0 right after the mode is set, so the visible page is the
    // first one in video memory.
    EXPECT_EQ(log[1].call, HOST_LOG_DISPLAY_START);
    EXPECT_EQ(log[1].b, 0u);
    EXPECT_EQ(query_word(kZtDosQueryScreenWidth), 640);
    EXPECT_EQ(query_word(kZtDosQueryScreenHeight), 480);
    EXPECT_EQ(host_visible_page().width, 640);
    EXPECT_EQ(zt_pointer.bounds.width, 640);
    EXPECT_EQ(zt_pointer.bounds.height, 480);
    int32_t pos[3] = {-1, -1, -1};
    control(kZtDosControlMouseRead, 0, pos, sizeof pos);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 0);
  }
}

TEST_F(DosDevice, DacWidthRulesDecideWhichModesCanBeSet) {
  // VBE 2.0 switches to 8 bits; mode 13h then cannot be set, VESA modes can.
  EXPECT_EQ(control(kZtDosControlDacWidth, 8), 1);
  EXPECT_EQ(query_word(kZtDosQueryDacWidth), 8);
  EXPECT_EQ(host_dac_width(), 8);
  EXPECT_EQ(control(kZtDosControlModeSet, 0), 0);
  EXPECT_EQ(control(kZtDosControlModeSet, 2), 1);
  EXPECT_EQ(host_dac_width(), 8);
  // Widths other than 6 and 8 bits are not rounded to a neighbour: 7 is refused.
  EXPECT_EQ(control(kZtDosControlDacWidth, 7), 0);
  // VBE 1.2 keeps 6 bits.
  ASSERT_TRUE(reopen("DOS", HOST_VIDEO_VESA12_BANKED));
  // The refusal leaves the recorded width at 6. Otherwise later uploads would send 8-bit values to
  // a DAC that keeps 6 bits.
  EXPECT_EQ(control(kZtDosControlDacWidth, 8), 0);
  EXPECT_EQ(query_word(kZtDosQueryDacWidth), 6);
  // Asked for before the open, 8 bits make every VESA mode fail on VBE 1.2.
  close_device();
  host_reset();
  host_video_profile(HOST_VIDEO_VESA12_BANKED);
  device_ = ZtDeviceLoad("DOS", "DOS");
  ASSERT_NE(device_, nullptr);
  // Before the open this is just a recorded wish, so it succeeds even on hardware that cannot meet
  // it. The failure appears at the open as a missing mode, not as a DAC error.
  EXPECT_EQ(control(kZtDosControlDacWidth, 8), 1);
  ZtDeviceOption options[2] = {{kZtDosOptionWidth, 640}, {kZtDosOptionHeight, 480}};
  int32_t failure = 0;
  EXPECT_EQ(ZtDeviceOpenWithOptions(device_, &failure, 2, options), 0);
  EXPECT_EQ(failure, kZtDosFailureNoMode);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_OPEN_FAILED);
  rebase();
}

TEST_F(DosDevice, OpenFailuresReportTheirReason) {
  struct Case {
    const char* name;
    uint32_t inject;
    int32_t width;
    int32_t reason;
  };
  // Each case fails at a different point: no mode is 1234 wide, the mouse is absent, or the mode
  // set itself fails. The mouse case needs the empty name, because "DOS" does not ask for a mouse
  // and would open without one.
  for (const Case& c : {Case{"DOS", 0, 1234, kZtDosFailureNoMode},
                        Case{"", HOST_INJECT_NO_MOUSE, 320, kZtDosFailureNoMouse},
                        Case{"DOS", HOST_INJECT_MODE_SET_FAILS, 320, kZtDosFailureNoMode}}) {
    SCOPED_TRACE(c.reason * 10 + static_cast<int32_t>(c.inject));
    ZtDeviceOption option = {kZtDosOptionWidth, c.width};
    int32_t failure = 0;
    EXPECT_FALSE(reopen(c.name, HOST_VIDEO_VESA20_LINEAR, c.inject, 1, &option, &failure));
    EXPECT_EQ(failure, c.reason);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_OPEN_FAILED);
    // Whatever step failed, the open must undo the earlier ones: the device counts as closed, the
    // host is in text mode, and the shade and perspective tables are released.
    EXPECT_EQ(zt_dos_device_is_open(), 0);
    EXPECT_EQ(host_visible_page().pixels, nullptr);
    EXPECT_EQ(zt_shade_table, nullptr);
    EXPECT_EQ(zt_persp_exp_table, nullptr);
  }
  host_inject(0);
  ZtDeviceOption unknown = {77, 0};
  // An option code the device does not know is reported under its own error, separate from the
  // general open failure, even though all else in this open would succeed.
  EXPECT_FALSE(reopen("DOS", HOST_VIDEO_VESA20_LINEAR, 0, 1, &unknown));
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_OPTION);
  EXPECT_EQ(zt_dos_device_is_open(), 0);
  rebase();
}

// Whether a mode is usable depends on the depth the device is opened with. The same 640 x 480 x 16
// mode that is refused on an 8-bit device is the one chosen here.
TEST_F(DosDevice, DepthOptionOpensASixteenBitMode) {
  ZtDeviceOption options[3] = {{kZtDosOptionWidth, 640}, {kZtDosOptionHeight, 480}, {kZtDosOptionDepth, 16}};
  ASSERT_TRUE(reopen("DOS", HOST_VIDEO_VESA20_LINEAR, 0, 3, options));
  EXPECT_EQ(query_word(kZtDosQueryScreenDepth), 16);
  EXPECT_EQ(zt_globals->device.depth, 16);
  EXPECT_EQ(host_visible_page().bits, 16);
  EXPECT_EQ(query_word(kZtQueryPalettised), 0);
  // On a 16-bit screen these queries have no answer and must fail instead of returning 0. The
  // yes-or-no queries around this loop do succeed, with the answer no.
  for (int32_t code : {kZtQueryPaletteSize, kZtQueryPaletteFirst, kZtQueryPaletteLast, kZtDosQueryShadeLevels}) {
    bool ok = true;
    query_word(code, &ok);
    EXPECT_FALSE(ok) << code;
  }
  EXPECT_EQ(query_word(kZtQueryPalettedScreen), 0);
  EXPECT_EQ(control(kZtDosControlShadeTablesBuild), 0);  // raster controls need 8 bits
  // Full red fills the top five bits of a 5-6-5 pixel: 31 shifted left by 11 is 0xF800. The inputs
  // are 16-bit channel values, so 0xFFFF is full intensity.
  EXPECT_EQ(zt_globals->device.colourToPixel(0xFFFF, 0, 0), 31u << 11);
  // The pointer and blits work in 16-bit pixels.
  int32_t xy[3] = {10, 10, 0};
  EXPECT_EQ(control(kZtDosControlShowPointerAt, 0, xy, sizeof xy), 1);
  EXPECT_EQ(control(kZtDosControlHidePointer), 1);
}

TEST_F(DosDevice, DacOnlyWritesLeaveTheShadowForTheNextUpload) {
  uint8_t shadow[4] = {};
  ASSERT_EQ(control(kZtDosControlShadowEntryGet, 40, shadow, 4), 1);
  uint8_t dac[256][3];
  host_dac_read(dac);
  // The shadow holds 8-bit components while the DAC holds 6 bits, so an upload drops the two low
  // bits.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[40][c], shadow[c] >> 2);
  uint8_t fade[4] = {200, 100, 40, 0};
  // The index wraps at 256, so 296 addresses entry 40. The components are shifted like an upload:
  // 200, 100 and 40 become 50, 25 and 10.
  EXPECT_EQ(control(kZtDosControlDacEntryWrite, 40 + 256, fade, 4), 1);  // the index is a DAC index
  host_dac_read(dac);
  EXPECT_EQ(dac[40][0], 50);
  EXPECT_EQ(dac[40][1], 25);
  EXPECT_EQ(dac[40][2], 10);
  uint8_t again[4] = {};
  control(kZtDosControlShadowEntryGet, 40, again, 4);
  // Three bytes are compared because an entry has three components; the fourth byte of the record
  // carries no colour.
  EXPECT_EQ(std::memcmp(again, shadow, 3), 0);
  ASSERT_EQ(control(kZtDosControlModeSet, 0), 1);  // a mode set uploads the shadow
  host_dac_read(dac);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[40][c], shadow[c] >> 2);
  // Control 10 writes the shadow only; 1012 writes and uploads.
  uint8_t entry[4] = {8, 16, 32, 0};
  EXPECT_EQ(control(kZtDosControlShadowEntrySet, 41, entry, 4), 1);
  // The array still holds the read made before the shadow was changed, so this keeps the old DAC
  // entry for comparison with the fresh read below.
  uint8_t dac41[3] = {dac[41][0], dac[41][1], dac[41][2]};
  host_dac_read(dac);
  EXPECT_EQ(std::memcmp(dac[41], dac41, 3), 0);
  EXPECT_EQ(control(kZtDosControlPaletteEntrySet, 41, entry, 4), 1);
  host_dac_read(dac);
  EXPECT_EQ(dac[41][0], 2);
  EXPECT_EQ(dac[41][1], 4);
  EXPECT_EQ(dac[41][2], 8);
  // Shadow indexes do not wrap as the direct DAC write does: 256 is refused. Wrapping here would
  // silently overwrite entry 0.
  EXPECT_EQ(control(kZtDosControlPaletteEntrySet, 256, entry, 4), 0);
  EXPECT_EQ(control(kZtDosControlShadowEntrySet, 256, entry, 4), 0);
  // With an 8-bit DAC uploads are the shadow's bytes.
  ASSERT_EQ(control(kZtDosControlDacWidth, 8), 1);
  // Changing the width uploads the shadow again without a separate call. Blue reads as 32 now,
  // where the 6-bit upload had given 32 >> 2 = 8.
  host_dac_read(dac);
  EXPECT_EQ(dac[41][2], 32);
}

TEST_F(DosDevice, PaletteSlotsCheckTheirRange) {
  ZtDevice& d = zt_globals->device;
  // A count of 0 succeeds without touching the entries, so a null pointer is acceptable here.
  EXPECT_EQ(d.paletteSet(0, 0, nullptr), 1);
  uint8_t entries[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t before[4] = {};
  control(kZtDosControlShadowEntryGet, 255, before, 4);
  // Two entries from 255 would end at 257, past the 256 slots. The call is refused as a whole, and
  // entry 255, which would have fitted, must stay as it was.
  EXPECT_EQ(d.paletteSet(255, 2, entries), 0);
  EXPECT_EQ(d.paletteSet(-1, 1, entries), 0);
  uint8_t after[4] = {};
  control(kZtDosControlShadowEntryGet, 255, after, 4);
  EXPECT_EQ(std::memcmp(before, after, 3), 0);
  // This is the last range that fits: 254 + 2 is exactly 256.
  ASSERT_EQ(d.paletteSet(254, 2, entries), 1);
  uint8_t got[8];
  std::memset(got, 0xEE, sizeof got);
  ASSERT_EQ(d.paletteGet(254, 2, got), 1);
  // Reading an entry back writes three of its four bytes, so the 0xEE filler survives at positions
  // 3 and 7. Callers must not expect the fourth byte to be cleared.
  const uint8_t expected[8] = {1, 2, 3, 0xEE, 5, 6, 7, 0xEE};
  EXPECT_EQ(std::memcmp(got, expected, 8), 0);
  EXPECT_EQ(d.paletteGet(250, 7, got), 0);
  uint8_t dac[256][3];
  host_dac_read(dac);
  EXPECT_EQ(dac[255][0], 5 >> 2);
  EXPECT_EQ(dac[255][2], 7 >> 2);
}

TEST_F(DosDevice, PointerSaveUnderRestoresTheExactBytes) {
  uint8_t* s = screen();
  const int32_t p = pitch();
  paint_screen(s, p);
  const std::vector<uint8_t> before = screen_copy(s, p, 200);
  const ZtRaster* image = zt_pointer.image;
  ASSERT_NE(image, nullptr);
  struct Step {
    int32_t x, y;
  };
  // The second position overlaps the first, so the old background must be put back before the new
  // one is saved, or parts of the arrow would be saved as background. The others clip the 16 x 16
  // image: -8, -8 leaves its lower right quarter, 310, 195 leaves 10 x 5 pixels, and 319, 199 a
  // single one.
  const Step steps[] = {{100, 50}, {110, 57}, {-8, -8}, {310, 195}, {319, 199}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.x);
    int32_t xy[3] = {step.x, step.y, 0};
    ASSERT_EQ(control(kZtDosControlShowPointerAt, 0, xy, sizeof xy), 1);
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 320; ++x) {
        int32_t ix = x - step.x, iy = y - step.y;
        // Image pixels of 0 are transparent, so there the painted background must show. Comparing
        // the whole screen at each step also proves that nothing is left at the previous position.
        uint8_t drawn = ix >= 0 && ix < 16 && iy >= 0 && iy < 16 ? image->pixels[iy * image->stride + ix] : 0;
        ASSERT_EQ(s[y * p + x], drawn ? drawn : before[y * p + x]) << x << ", " << y;
      }
  }
  ASSERT_EQ(control(kZtDosControlHidePointer), 1);
  EXPECT_EQ(screen_copy(s, p, 200), before);
  // Bounds clip the pointer too.
  ZtRect bounds = {0, 0, 105, 55};
  // Bounds of 105 x 55 with the pointer at 100, 50 leave 5 x 5 pixels of the arrow to draw.
  control(kZtDosControlPointerBounds, 0, &bounds, sizeof bounds);
  int32_t xy[3] = {100, 50, 0};
  control(kZtDosControlShowPointerAt, 0, xy, sizeof xy);
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      if (x >= 105 || y >= 55) {
        ASSERT_EQ(s[y * p + x], before[y * p + x]) << x << ", " << y;
      }
    }
  }
  // Without this check the loop above would also pass if the pointer had not been drawn at all.
  EXPECT_NE(screen_copy(s, p, 200), before);
  control(kZtDosControlHidePointer);
  EXPECT_EQ(screen_copy(s, p, 200), before);
}

TEST_F(DosDevice, DefaultArrowFollowsItsMasks) {
  const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  const uint8_t fill = static_cast<uint8_t>(ZtPaletteMatchColor(white));
  const uint8_t outline = static_cast<uint8_t>(ZtPaletteMatchColor(black));
  ASSERT_NE(outline, 0);  // entry 0 is never matched: it would be transparent
  const ZtRaster* image = zt_pointer.image;
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The leftmost pixel is the highest bit of the mask word: x = 0 tests 0x8000 and x = 15
      // tests 1.
      uint16_t bit = static_cast<uint16_t>(0x8000 >> x);
      // The outline wins where both masks have a bit set, and a pixel in neither mask stays 0,
      // which is transparent.
      uint8_t expected = (kZtPointerOutlineMask[y] & bit) ? outline : (kZtPointerFillMask[y] & bit) ? fill : 0;
      ASSERT_EQ(image->pixels[y * image->stride + x], expected) << x << ", " << y;
    }
  // Control 1056 builds it in other colours, the outline passed as the buffer.
  ASSERT_EQ(control(kZtDosControlDefaultPointer, 7, reinterpret_cast<void*>(uintptr_t{9}), 0), 1);
  image = zt_pointer.image;
  // The number 9 travelled in the buffer argument as a pointer value with size 0, so this control
  // must never dereference its buffer. The arrow's tip is an outline pixel, and the pixel one step
  // down and right is fill.
  EXPECT_EQ(image->pixels[0], 9);
  EXPECT_EQ(image->pixels[image->stride + 1], 7);
}

TEST_F(DosDevice, PointerImageIsACopyOfTheCallersRaster) {
  ZtRaster* r = ZtRasterCreate(4, 3);
  ASSERT_NE(r, nullptr);
  for (int32_t i = 0; i < 3 * r->stride; ++i) r->pixels[i] = static_cast<uint8_t>(i + 1);
  // The buffer holds the address of the raster pointer, not the raster itself, which is why the
  // size passed is that of a pointer.
  ASSERT_EQ(control(kZtDosControlPointerImage, 0, &r, sizeof r), 1);
  ASSERT_NE(zt_pointer.image, r);
  EXPECT_EQ(zt_pointer.image->width, 4);
  // The save-under area is resized with the image. Left at the old size it would no longer match
  // what the pointer covers.
  EXPECT_EQ(zt_pointer.save[0].raster->height, 3);
  // Changing and then destroying the caller's raster must not affect the pointer, so the caller
  // may free it as soon as the control returns.
  r->pixels[0] = 0;
  EXPECT_EQ(zt_pointer.image->pixels[0], 1);
  ZtRasterDestroy(r);
  ASSERT_TRUE(reopen("MEMORY"));
  ZtRaster* m = ZtRasterCreate(2, 2);
  EXPECT_EQ(control(kZtDosControlPointerImage, 0, &m, sizeof m), 0);
  ZtRasterDestroy(m);
}

TEST_F(DosDevice, TextDrawsGlyphsOpaqueOrTransparent) {
  ASSERT_EQ(zt_font_builtin_load(), 1);  // the glyph raster stays for the device's life
  rebase();
  // Glyph 'A' a frame, glyph 'B' a diagonal.
  uint8_t bits[16] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF,
                      0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  // The record names the first and last character code, the glyph bits, and a cell of 8 x 8. Each
  // glyph takes eight bytes, one per row with the leftmost pixel in the high bit, so 'B' starts at
  // byte 8.
  ZtDosFontRecord font = {65, 66, bits, 8, 8};
  ASSERT_EQ(control(kZtDosControlFont, 0, &font, sizeof font), 1);
  ZtRaster* r = ZtRasterCreate(16, 8);
  ASSERT_NE(r, nullptr);
  std::memset(r->pixels, 0x77, static_cast<size_t>(r->stride) * 8);
  auto glyph_bit = [&](int32_t g, int32_t x, int32_t y) { return (bits[g * 8 + y] >> (7 - x)) & 1; };
  // The cell starts at x = 4 and fills columns 4 to 11 with colour 9 on background 3. The 0x77
  // columns on both sides catch a glyph drawn too wide or misplaced.
  ZtDosTextRecord t = {4, 0, 'B', kZtDosTextIntoRaster, {}, r, 9, 3};
  ASSERT_EQ(control(kZtDosControlText, 0, &t, sizeof t), 1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint8_t expected = x >= 4 && x < 12 ? (glyph_bit(1, x - 4, y) ? 9 : 3) : 0x77;
      ASSERT_EQ(r->pixels[y * r->stride + x], expected) << x << ", " << y;
    }
  // Transparent, a background of 0, and a code outside 'A'..'B': glyph 'A'.
  ZtDosTextRecord u = {0, 0, 'Z', kZtDosTextTransparent | kZtDosTextIntoRaster, {}, r, 5, 0};
  // This cell covers columns 0 to 7 and so overlaps the earlier 'B' from column 4 on. Where 'A'
  // has clear bits, both the 0x77 filler and the old glyph's 9s and 3s must remain.
  ASSERT_EQ(control(kZtDosControlText, 0, &u, sizeof u), 1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      uint8_t under = x >= 4 ? (glyph_bit(1, x - 4, y) ? 9 : 3) : 0x77;
      ASSERT_EQ(r->pixels[y * r->stride + x], glyph_bit(0, x, y) ? 5 : under) << x << ", " << y;
    }
  // A raster of another pixel size is refused.
  ZtRaster* wide = zt_raster_create_depth(8, 8, 16);
  ZtDosTextRecord v = {0, 0, 'A', kZtDosTextIntoRaster, {}, wide, 1, 2};
  EXPECT_EQ(control(kZtDosControlText, 0, &v, sizeof v), 0);
  ZtRasterDestroy(wide);
  ZtRasterDestroy(r);
  // Bad glyph sizes are refused; null bits bring the built-in font back.
  ZtDosFontRecord bad = {65, 66, bits, 0, 8};
  EXPECT_EQ(control(kZtDosControlFont, 0, &bad, sizeof bad), 0);
  ZtDosFontRecord builtin = {0, 0, nullptr, 0, 0};
  ASSERT_EQ(control(kZtDosControlFont, 0, &builtin, sizeof builtin), 1);
  // Without the raster flag the text goes to the visible screen, so the raster pointer may be
  // null.
  ZtDosTextRecord w = {8, 16, 'A', 0, {}, nullptr, 4, 6};
  ASSERT_EQ(control(kZtDosControlText, 0, &w, sizeof w), 1);
  // The built-in font starts at the space, code 32, with eight bytes per glyph, so 'A' is at byte
  // 33 * 8 = 264.
  const uint8_t* glyph = zt_font_builtin_bits() + ('A' - 32) * 8;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      ASSERT_EQ(pixel(8 + x, 16 + y), ((glyph[y] >> (7 - x)) & 1) ? 4 : 6) << x << ", " << y;
  // A blank first row would let the comparison above prove little, so the glyph must have at least
  // one pixel set there.
  EXPECT_NE(glyph[0], 0);
}

// The buffer follows cameras as well as the switch: turning it on without a camera allocates
// nothing, though the query already answers 1. Code that uses the entries must check the pointer,
// not the query.
TEST_F(DosDevice, FirstCameraGetsTheDepthBufferWithASpareRow) {
  ASSERT_EQ(control(kZtDosControlDepthBuffer, 0), 1);
  EXPECT_EQ(zt_dos_depth_buffer.entries, nullptr);
  EXPECT_EQ(zt_globals->device.depthClearRect == zt_dos_depth_clear_rect, false);
  ASSERT_EQ(control(kZtDosControlDepthBuffer, 1), 1);
  EXPECT_EQ(zt_dos_depth_buffer.entries, nullptr);  // no camera yet
  EXPECT_EQ(query_word(kZtDosQueryDepthBuffer), 1);
  ZtCamera* c = ZtCameraCreate(320, 200, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(zt_dos_depth_buffer.entries, nullptr);
  EXPECT_EQ(zt_dos_depth_buffer.width, 320);
  EXPECT_EQ(zt_dos_depth_buffer.height, 201);
  // The stride is in bytes: 320 entries of 16 bits make 640. The loops below index by entry and
  // therefore step 320 per row.
  EXPECT_EQ(zt_dos_depth_buffer.stride, 640);
  // The depth clear zeroes its rectangle through the blit layer.
  for (int32_t i = 0; i < 320 * 201; ++i) zt_dos_depth_buffer.entries[i] = 0xFFFF;
  // The rectangle is position and size, so 2, 3, 4, 5 clears columns 2 to 5 and rows 3 to 7.
  // Entries outside it, the spare row included, must keep 0xFFFF.
  ZtRect rect = {2, 3, 4, 5};
  zt_globals->device.depthClearRect(&rect);
  for (int32_t y = 0; y < 201; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
      ASSERT_EQ(zt_dos_depth_buffer.entries[y * 320 + x], inside ? 0 : 0xFFFF) << x << ", " << y;
    }
  // Switching off frees it; switching on with a camera sizes it to the
  // largest camera raster.
  ASSERT_EQ(control(kZtDosControlDepthBuffer, 0), 1);
  EXPECT_EQ(zt_dos_depth_buffer.entries, nullptr);
  ASSERT_EQ(control(kZtDosControlDepthBuffer, 1), 1);
  EXPECT_EQ(zt_dos_depth_buffer.width, 320);
  // This way of allocating gives exactly the camera's 200 rows, without the extra row that the
  // first camera's creation added.
  EXPECT_EQ(zt_dos_depth_buffer.height, 200);
  ZtCameraDestroy(c);
}

TEST_F(DosDevice, CameraRasterRowsFollowThePixels) {
  ZtCamera* c = ZtCameraCreate(33, 10, nullptr);
  ASSERT_NE(c, nullptr);
  ZtRaster* r = c->raster;
  EXPECT_EQ(r->width, 33);
  EXPECT_EQ(r->height, 10);
  EXPECT_EQ(r->depth, 8);
  // Rows are padded to a multiple of four bytes, so 33 pixels take 36. Code that steps by the
  // width instead of the stride would drift three bytes per row.
  EXPECT_EQ(r->stride, 36);
  ASSERT_NE(r->pixels, nullptr);
  ZtCameraSetViewport(c, 0, 0, 33, 10);
  ZtCameraBeginUpdate(c);
  auto rows = reinterpret_cast<uint8_t**>(c->deviceData);
  ASSERT_NE(rows, nullptr);
  // The row table has one more entry than the raster has rows: rows[10] points just past the last
  // one. The loop bound includes it on purpose.
  for (int32_t i = 0; i <= 10; ++i) EXPECT_EQ(rows[i], r->pixels + i * 36) << i;
  EXPECT_FALSE(r->flags & ZT_RASTER_ROWS_CHANGED);
  ZtCameraEndUpdate(c);
  // A camera over a caller raster draws into the caller's pixels.
  std::vector<uint8_t> mine(64 * 4, 0);
  ZtRaster* caller = ZtRasterCreateFromMemory(64, 4, 64, mine.data());
  ZtCamera* d = ZtCameraCreate(64, 4, caller);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(caller->pixels, mine.data());
  ZtCameraBeginUpdate(d);
  // Row 3 of a 64-byte stride begins at byte 192 of the caller's memory, so the row table points
  // into that memory and not into a copy.
  EXPECT_EQ(reinterpret_cast<uint8_t**>(d->deviceData)[3], mine.data() + 192);
  ZtCameraEndUpdate(d);
  ZtCameraDestroy(d);
  // The camera does not own a raster it was given. Destroying the camera leaves the raster and its
  // pixels to the caller, who destroys the raster separately.
  EXPECT_EQ(caller->pixels, mine.data());
  ZtRasterDestroy(caller);
  ZtCameraDestroy(c);
}

TEST_F(DosDevice, FillAndShowKeepThePointerOnTop) {
  ZtCamera* c = ZtCameraCreate(320, 200, nullptr);
  ASSERT_NE(c, nullptr);
  ZtCameraSetViewport(c, 0, 0, 320, 200);
  ZtDevice& d = zt_globals->device;
  c->backPixel = 0;
  ZtRect all = {0, 0, 320, 200};
  // The whole raster is cleared to 0 first, so the second fill's edges can be checked against
  // known pixels on all sides.
  d.fillRect(c, &all);
  c->backPixel = 5;
  ZtRect part = {10, 10, 20, 5};
  d.fillRect(c, &part);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 10 && y < 15;
      ASSERT_EQ(c->raster->pixels[y * c->raster->stride + x], inside ? 5 : 0);
    }
  uint8_t* s = screen();
  paint_screen(s, pitch());
  // At 15, 8 the arrow's cell starts above the shown rectangle and overlaps its columns 15 to 29
  // and rows 10 to 14. The show has to work around a pointer that lies partly inside its area.
  int32_t xy[3] = {15, 8, 0};
  control(kZtDosControlShowPointerAt, 0, xy, sizeof xy);
  const ZtRaster* image = zt_pointer.image;
  d.cameraShow(c, &part, nullptr);
  // Under the pointer the arrow still shows; elsewhere in the rectangle the
  // camera's pixels.
  for (int32_t y = 10; y < 15; ++y)
    for (int32_t x = 10; x < 30; ++x) {
      // No lower limit on iy is needed in the test below, since y starts at 10 and iy is therefore
      // at least 2.
      int32_t ix = x - 15, iy = y - 8;
      uint8_t arrow = ix >= 0 && ix < 16 && iy < 16 ? image->pixels[iy * image->stride + ix] : 0;
      ASSERT_EQ(pixel(x, y), arrow ? arrow : 5) << x << ", " << y;
    }
  // Once hidden, the camera's pixels are what the pointer covered.
  control(kZtDosControlHidePointer);
  // The show must also have refreshed the pointer's saved background. With the old one, hiding
  // would bring back the painted pattern instead of colour 5.
  for (int32_t y = 10; y < 15; ++y)
    for (int32_t x = 10; x < 30; ++x) ASSERT_EQ(pixel(x, y), 5) << x << ", " << y;
  // This pixel lies just outside the shown rectangle and must still have its painted value, 181.
  EXPECT_EQ(pixel(9, 9), ((9 * 7 + 9 * 13) & 0xFF) | 1);
  // Background refresh from the device colour.
  c->backColor = 0xF8000000u;
  // The refresh turns the camera's device colour into a palette index and stores it in backPixel,
  // replacing the 5 set by hand above.
  d.cameraRefresh(c);
  const uint8_t red[3] = {255, 0, 0};
  EXPECT_EQ(c->backPixel, ZtPaletteMatchColor(red));
  // The image copy takes the viewport's top-left block.
  ZtRaster* copy = ZtRasterCreate(320, 200);
  ZtCameraSetViewport(c, 0, 0, 40, 20);
  ASSERT_EQ(ZtCameraCopyImage(c, copy), copy);
  // Pixel 11, 12 lies inside both the 40 x 20 viewport and the rectangle filled with 5 earlier.
  EXPECT_EQ(copy->pixels[12 * copy->stride + 11], 5);
  ZtRasterDestroy(copy);
  ZtCameraDestroy(c);
}

TEST_F(DosDevice, BankWindowWritesLandAtTheirFrameBufferOffsets) {
  ASSERT_TRUE(reopen("DOS", HOST_VIDEO_VESA12_BANKED));
  ASSERT_EQ(control(kZtDosControlModeSet, 2), 1);  // 640 x 480 through 64 KB windows of 4 KB steps
  ZtRaster* r = ZtRasterCreate(640, 120);
  ASSERT_NE(r, nullptr);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 640; ++x) r->pixels[y * 640 + x] = static_cast<uint8_t>(((x + 3 * y) & 0xFF) | 1);
  ZtRect from = {0, 0, 640, 120}, screen = {0, 0, 640, 480};
  // Rows 100..219 span offsets 64000..140799, crossing two bank ends inside rows.
  ZtBlitSurfacesSet(8, r->pixels, nullptr, r->stride, 0, &from, &screen, kZtBlitDestinationScreen);
  // With 640-byte rows the 64 KB boundary at 65536 falls in row 102 at column 256, and the one at
  // 131072 in row 204 at column 512. A copy that changed banks only between rows would misplace
  // the rest of those two rows.
  ZtBlitRectCopy(0, 0, 0, 100, 640, 120);
  // From column 600 only 40 of the 100 columns fit. Without the cut the other 60 would run on into
  // the start of the next row.
  ZtBlitRectCopy(0, 0, 600, 300, 100, 10);  // cut at the right edge
  ZtBlitSurfacesSet(8, nullptr, nullptr, 0, 0, nullptr, &screen, kZtBlitDestinationScreen);
  // A fill needs no source, so the surfaces were set again with null in its place. The rectangle
  // covers columns 5 to 634 and leaves five untouched at each side.
  ZtBlitRectFill(5, 400, 630, 8, 0x42);
  ZtBlitEnd();
  size_t size = 0;
  // The check reads the video memory directly instead of through the bank window, so a wrong bank
  // in the writes cannot be hidden by the same mistake in the reads.
  const uint8_t* vram = host_video_memory(&size);
  ASSERT_GE(size, 640u * 480u);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      uint8_t expected = 0;
      if (y >= 100 && y < 220) expected = r->pixels[(y - 100) * 640 + x];
      if (y >= 300 && y < 310 && x >= 600) expected = r->pixels[(y - 300) * 640 + x - 600];
      if (y >= 400 && y < 408 && x >= 5 && x < 635) expected = 0x42;
      ASSERT_EQ(vram[y * 640 + x], expected) << x << ", " << y;
    }
  // Reading back through the read window gives the same rectangle.
  ZtRaster* back = ZtRasterCreate(640, 120);
  // The roles are now swapped: the screen is the source, so the null, the pitch of 0 and the clip
  // rectangles change sides.
  ZtBlitSurfacesSet(8, nullptr, back->pixels, 0, back->stride, &screen, &from, kZtBlitSourceScreen);
  ZtBlitRectCopy(0, 100, 0, 0, 640, 120);
  EXPECT_EQ(std::memcmp(back->pixels, r->pixels, 640 * 120), 0);
  ZtRasterDestroy(back);
  ZtRasterDestroy(r);
}

TEST_F(DosDevice, MouseControlsReadTheHandlersState) {
  ASSERT_TRUE(reopen(""));
  host_mouse_input(2, 2, 0, host_time_ns() + 1000);
  host_mouse_input(20, 10, 4, host_time_ns() + 2000);
  // The two inputs are stamped slightly ahead of the host's clock, so the host is advanced before
  // the handler's state is read.
  host_headless_advance(1000000);
  int32_t pos[3];
  ASSERT_EQ(control(kZtDosControlMouseRead, 0, pos, sizeof pos), 1);
  EXPECT_EQ(pos[0], 10);
  EXPECT_EQ(pos[1], 10);
  EXPECT_EQ(pos[2], 0x20);
  int32_t motion[3];
  ASSERT_EQ(control(kZtDosControlMouseMotion, 0, motion, sizeof motion), 1);
  EXPECT_EQ(motion[0], 10);
  EXPECT_EQ(motion[1], 10);
  // Reading the motion also resets it. A second read with no movement in between gives 0, so two
  // readers would take counts from each other.
  control(kZtDosControlMouseMotion, 0, motion, sizeof motion);
  EXPECT_EQ(motion[0], 0);
  int32_t to[3] = {300, 190, 0};
  control(kZtDosControlMousePosition, 0, to, sizeof to);
  ASSERT_EQ(control(kZtDosControlShowPointerAtMouse, 0, pos, sizeof pos), 1);  // and the pointer goes there
  EXPECT_EQ(pos[0], 300);
  EXPECT_EQ(zt_pointer.x, 300);
  EXPECT_EQ(zt_pointer.drawn, 1);
  ASSERT_EQ(control(kZtDosControlMouseScale, 1), 1);
  control(kZtDosControlMouseRead, 0, pos, sizeof pos);
  EXPECT_EQ(pos[0], 300);
  EXPECT_EQ(control(kZtDosControlMouse, 0), 1);
  EXPECT_EQ(query_word(kZtDosQueryMouseOn), 0);
  host_inject(HOST_INJECT_NO_MOUSE);
  EXPECT_EQ(control(kZtDosControlMouse, 1), 1);  // still 1, but no mouse
  // The control's result does not tell whether a mouse was found. A caller has to ask this query
  // after switching it on.
  EXPECT_EQ(query_word(kZtDosQueryMouseOn), 0);
  host_inject(0);
  EXPECT_EQ(control(kZtDosControlMouse, 1), 1);
  EXPECT_EQ(query_word(kZtDosQueryMouseOn), 1);
}

TEST_F(DosDevice, RasterControlsServeTheColourModel) {
  float rgb[3] = {1.0f, -0.5f, 0.0f};
  // The index is a ramp of 32 shades plus a position within it. Here the ramp is 3 and runs
  // downwards: 96 + 31 - 10 = 117. The negative green is clamped to 0 and written back into the
  // caller's array, as the next check shows.
  EXPECT_EQ(control(kZtDosControlShadeIndex, 10, rgb, sizeof rgb), 3 * 32 + 31 - 10);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(control(kZtDosControlShadeIndex, 32, rgb, sizeof rgb), 0);
  float grey[3] = {0.5f, 0.5f, 0.5f};
  // Greys use the ramp that starts at 4608 and runs upwards, so shade 7 is entry 4615.
  EXPECT_EQ(control(kZtDosControlShadeIndex, 7, grey, sizeof grey), 4608 + 7);
  uint8_t byte[4] = {99, 0, 0, 0};
  ASSERT_EQ(control(kZtDosControlShadeEntrySet, 5, byte, 4), 1);
  EXPECT_EQ(zt_shade_table[5], 99);
  // Entry 0 cannot be set, and 4640 is 4608 + 32, one past the last grey shade.
  EXPECT_EQ(control(kZtDosControlShadeEntrySet, 0, byte, 4), 0);
  EXPECT_EQ(control(kZtDosControlShadeEntrySet, 4640, byte, 4), 0);
  ASSERT_EQ(control(kZtDosControlShadeCurve, 1), 1);
  EXPECT_EQ(query_word(kZtDosQueryShadeCurve), 1);
  EXPECT_NE(zt_shade_table[5], 99);  // rebuilt
  control(kZtDosControlShadeCurve, 0);
  float w = 0.5f;
  ASSERT_EQ(control(kZtDosControlWhitePoint, 0, &w, 4), 1);
  float got = 0;
  ZtDeviceGetInfo(kZtDosQueryWhitePoint, &got, 4);
  EXPECT_EQ(got, 0.5f);
  // NaN compares false against any limit, so a check that merely rejects values below or above a
  // range would accept it.
  w = NAN;
  EXPECT_EQ(control(kZtDosControlWhitePoint, 0, &w, 4), 0);
  // The white point goes back to 0.75, the value a newly opened device reports, before the
  // remaining checks.
  w = 0.75f;
  control(kZtDosControlWhitePoint, 0, &w, 4);
  int32_t word = 0;
  ASSERT_EQ(control(kZtDosControlMatchableSet, 3, &word, 4), 1);
  int32_t answer = -1;
  ASSERT_EQ(control(kZtDosControlMatchableGet, 3, &answer, 4), 1);
  EXPECT_EQ(answer, 0);
  word = 1;
  control(kZtDosControlMatchableSet, 3, &word, 4);
  control(kZtDosControlMatchableGet, 3, &answer, 4);
  EXPECT_EQ(answer, 1);
  control(kZtDosControlMatchableGet, 0, &answer, 4);
  EXPECT_EQ(answer, 0);  // entry 0 is never matchable
  EXPECT_EQ(control(kZtDosControlMatchableGet, 256, &answer, 4), 0);
  float white[3] = {1.0f, 1.0f, 1.0f};
  const uint8_t white_bytes[3] = {255, 255, 255};
  EXPECT_EQ(control(kZtDosControlColourFromFloats, 0, white, sizeof white), ZtPaletteMatchColor(white_bytes));
  EXPECT_EQ(control(kZtDosControlShadeTablesBuild), 1);
  int32_t number = 0;
  ASSERT_EQ(control(kZtDosControlVesaModeNumber, 0, &number, 4), 1);
  // Mode 13h is reported by its BIOS number, 19 in decimal. Index 5 below is one past the last of
  // the five modes.
  EXPECT_EQ(number, 19);
  ASSERT_EQ(control(kZtDosControlVesaModeNumber, 2, &number, 4), 1);
  EXPECT_EQ(number, 0x101);
  EXPECT_EQ(control(kZtDosControlVesaModeNumber, 5, &number, 4), 0);
}

TEST_F(DosDevice, CloseReturnsToTextModeAndOpensAgain) {
  ZtDeviceClose(device_);
  EXPECT_EQ(zt_dos_device_is_open(), 0);
  EXPECT_EQ(host_visible_page().pixels, nullptr);
  // Closing a device that is already closed is refused with 0 and does not release anything twice.
  EXPECT_EQ(zt_dos_device_close(device_), 0);
  EXPECT_EQ(zt_persp_exp_table, nullptr);
  EXPECT_EQ(zt_pointer.image, nullptr);
  // The handle from the load survives the close, so the device can be opened again without another
  // load.
  ASSERT_EQ(ZtDeviceOpen(device_, nullptr), 1);
  EXPECT_EQ(zt_dos_device_is_open(), 1);
  EXPECT_NE(host_visible_page().pixels, nullptr);
  EXPECT_EQ(ZtDeviceOpen(device_, nullptr), 0);  // the open slot is empty while open
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_NO_OPEN);
  rebase();
}

TEST_F(DosDevice, PageFlippedCameraDrawsIntoTheVideoPages) {
  close_device();
  host_reset();
  host_video_profile(HOST_VIDEO_VESA20_LINEAR);
  device_ = ZtDeviceLoad("DOS", "DOS");
  ASSERT_NE(device_, nullptr);
  ASSERT_EQ(control(kZtDosControlDoubleBuffer, 1), 1);
  EXPECT_EQ(query_word(kZtDosQueryDoubleBuffered), 1);
  // Page flipping needs a mode with room for two linear pages: not 13h.
  int32_t failure = 0;
  // With no options the request is for 320 x 200, which would select mode 13h.
  EXPECT_EQ(ZtDeviceOpenWithOptions(device_, &failure, 0, nullptr), 0);
  EXPECT_EQ(failure, kZtDosFailureNoMode);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_OPEN_FAILED);
  ZtDeviceOption options[2] = {{kZtDosOptionWidth, 640}, {kZtDosOptionHeight, 480}};
  ASSERT_EQ(ZtDeviceOpenWithOptions(device_, nullptr, 2, options), 1);
  rebase();
  size_t size = 0;
  uint8_t* vram = host_video_memory(&size);
  ZtCamera* c = ZtCameraCreate(640, 480, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->flags & kZtCameraDoubleBuffered);
  // The camera has no pixels of its own here: its raster points straight at the first page of
  // video memory.
  EXPECT_EQ(c->raster->pixels, vram);
  EXPECT_EQ(c->raster->stride, 640);
  ZtCameraSetViewport(c, 8, 4, 600, 400);
  ZtCameraBeginUpdate(c);
  auto rows = reinterpret_cast<uint8_t**>(c->deviceData);
  // The row table starts at the viewport's corner, not at the page's: 4 rows of 640 plus 8 gives
  // byte 2568.
  EXPECT_EQ(rows[0], vram + 4 * 640 + 8);
  EXPECT_EQ(rows[10], vram + 14 * 640 + 8);
  EXPECT_EQ(c->raster->pixels, rows[0]);
  c->backPixel = 33;
  // Fill coordinates are relative to the viewport, so this two-pixel rectangle covers screen
  // columns 8 and 9 of row 4. The check reads the second of them.
  ZtRect r = {0, 0, 2, 1};
  zt_globals->device.fillRect(c, &r);
  ZtCameraEndUpdate(c);
  EXPECT_EQ(vram[4 * 640 + 9], 33);
  // The pointer is drawn into each page as it is shown.
  int32_t xy[3] = {100, 100, 0};
  ASSERT_EQ(control(kZtDosControlShowPointerAt, 0, xy, sizeof xy), 1);
  // Showing the pointer just records its place while pages are flipped. The page in memory stays
  // unchanged until the next camera show.
  EXPECT_EQ(vram[100 * 640 + 100], 0);
  host_video_log_enable(true);
  ZtRect flip = {0, 0, 0, 0};
  zt_globals->device.cameraShow(c, &flip, nullptr);
  ASSERT_FALSE(host_video_log().empty());
  EXPECT_EQ(host_video_log().back().call, HOST_LOG_DISPLAY_START);
  // In the VBE display start call, 0x80 asks for the change during vertical retrace, which avoids
  // a torn picture.
  EXPECT_EQ(host_video_log().back().a, 0x80u);
  EXPECT_EQ(host_video_log().back().b, 0u);
  EXPECT_EQ(vram[100 * 640 + 100], zt_pointer.image->pixels[0]);
  // The camera now draws into page 1, and the next flip shows it.
  ZtCameraBeginUpdate(c);
  // The second page begins right after the first, at 640 * 480 = 307200 bytes, and the viewport
  // offset is added to that.
  EXPECT_EQ(reinterpret_cast<uint8_t**>(c->deviceData)[0], vram + 640 * 480 + 4 * 640 + 8);
  ZtCameraEndUpdate(c);
  zt_globals->device.cameraShow(c, &flip, nullptr);
  EXPECT_EQ(host_video_log().back().b, 640u * 480u);
  EXPECT_EQ(vram[640 * 480 + 100 * 640 + 100], zt_pointer.image->pixels[0]);
  // Hiding takes it off both pages; the pointer stays shown for the next flip.
  ASSERT_EQ(control(kZtDosControlHidePointer), 1);
  // Each page keeps its own saved background, so hiding has to restore both. Restoring just the
  // visible one would leave an arrow that reappears at the next flip.
  EXPECT_EQ(vram[100 * 640 + 100], 0);
  EXPECT_EQ(vram[640 * 480 + 100 * 640 + 100], 0);
  EXPECT_EQ(zt_pointer.drawn, 1);
  ZtCameraDestroy(c);
  // Destroying the camera gives its video pages back, so the request no longer counts them as
  // allocated.
  EXPECT_EQ(zt_dos_mode_request_get()->pagesAllocated, 0);
}

TEST_F(DosDevice, MemoryDeviceDrawsIntoRastersOnly) {
  ASSERT_TRUE(reopen("MEMORY"));
  ASSERT_EQ(zt_font_builtin_load(), 1);
  rebase();
  // There is no video hardware behind this device, yet a mode set succeeds, so a program can run
  // the same start-up calls on both kinds of device.
  EXPECT_EQ(control(kZtDosControlModeSet, 0), 1);
  ZtCamera* c = ZtCameraCreate(64, 32, nullptr);
  ASSERT_NE(c, nullptr);
  ZtCameraSetViewport(c, 0, 0, 64, 32);
  c->backPixel = 12;
  ZtRect all = {0, 0, 64, 32};
  zt_globals->device.fillRect(c, &all);
  EXPECT_EQ(c->raster->pixels[31 * c->raster->stride + 63], 12);
  zt_globals->device.cameraShow(c, &all, nullptr);  // no screen: nothing happens
  ZtDosTextRecord t = {0, 0, 'A', 0, {}, nullptr, 1, 2};
  // Text meant for the screen is accepted with a null raster, and the control still reports
  // success.
  EXPECT_EQ(control(kZtDosControlText, 0, &t, sizeof t), 1);
  ZtCameraDestroy(c);
}

}  // namespace
