/*
 * Checks the library's open and close sequence, the opening with a device, the information query
 * and the global setting words. A trace callback turns each module's open or close into a signed
 * name in g_trace, which the tests compare with fixed lists. The open and close tests start from a
 * closed library, and where a forced failure leaves some modules open, close_opened() unwinds them
 * by hand because the library's own close refuses to run. The last two tests use the plain
 * fixture, with the library already open.
 */
#include "zt/core/library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/shape_path.h"

namespace {

// Shared by the tests and filled by trace(), so it must be cleared before each sequence that is
// compared as a whole.
std::vector<std::string> g_trace;
// A nonzero opening gives "+math", zero gives "-math".
void trace(const char* module, int32_t opening) { g_trace.push_back(std::string(opening ? "+" : "-") + module); }

// Sixteen names in open order. The position counted from 1 is the number zt_library_fail_open_at()
// takes, so 4 stands for slist.
const std::vector<std::string> kOpens = {
    "+math",   "+binary",   "+matrix",   "+slist", "+material", "+polygon", "+plane",   "+raster",
    "+texture", "+userdraw", "+metarect", "+clump", "+camera",   "+light",   "+builder", "+scene",
};
// Not the exact reverse of kOpens: builder closes before scene although it also opens before it,
// and spline is closed without having an entry among the opens. Hence a separate list with 17
// names.
const std::vector<std::string> kCloses = {
    "-spline",   "-builder", "-scene", "-light",   "-camera",   "-clump", "-metarect", "-userdraw", "-texture",
    "-raster",   "-plane",   "-polygon", "-material", "-slist", "-matrix", "-binary",   "-math",
};

// Each test starts with the library open on the null device (the fixture);
// the tests of open and close close it first and leave it closed.
struct LibraryOpenClose : ZtTest {
  void SetUp() override {
    ZtTest::SetUp();
    ASSERT_EQ(ZtLibraryClose(), 1);
    // Cleared and hooked after the close above, so the fixture's own open and close leave nothing
    // in the trace.
    g_trace.clear();
    zt_library_trace_set(trace);
  }
  void TearDown() override {
    // The callback and the forced failure are global, so both are taken away before the base
    // teardown and cannot reach a later test.
    zt_library_trace_set(nullptr);
    zt_library_fail_open_at(0);
    ZtTest::TearDown();
  }
  // After an open that failed at module `failing` (from 1): closes the
  // modules that did open, in the close order, and frees every pool, as a
  // full close would.
  static void close_opened(int32_t failing) {
    int32_t closes_n = 0;
    int32_t opens_n = 0;
    const ZtModule* closes = zt_library_close_order(&closes_n);
    const ZtModule* opens = zt_library_open_order(&opens_n);
    // Walks the close order and picks out modules by name, because the two orders differ. With
    // failing = 4 the inner loop covers opens 0 to 2, so three modules are closed; with failing =
    // 1 none is.
    for (int32_t i = 0; i < closes_n; ++i)
      for (int32_t k = 0; k + 1 < failing; ++k)
        if (std::strcmp(opens[k].name, closes[i].name) == 0) closes[i].close();
    ZtFreeListDestroyAll();
  }
};

TEST_F(LibraryOpenClose, ModulesOpenInFixedOrderAndCloseInTheirOwnOrder) {
  EXPECT_EQ(ZtLibraryOpen(), 1);
  EXPECT_EQ(zt_library_is_open(), 1);
  EXPECT_EQ(g_trace, kOpens);
  g_trace.clear();
  EXPECT_EQ(ZtLibraryClose(), 1);
  EXPECT_EQ(g_trace, kCloses);
  EXPECT_EQ(zt_library_is_open(), 0);
  EXPECT_EQ(zt_freelist_chain(), nullptr) << "library close frees every pool";
}

TEST_F(LibraryOpenClose, CloseOfAClosedLibraryIsRefused) {
  EXPECT_EQ(ZtLibraryClose(), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LIBRARY_NOT_OPEN);
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(LibraryOpenClose, AFailingModuleOpenStopsTheOpenAndLeavesTheLibraryClosed) {
  // The first, two middle and the last position: the trace must then hold 1, 4, 9 and 16 names,
  // the failing module included.
  for (int32_t failing : {1, 4, 9, 16}) {
    g_trace.clear();
    zt_library_fail_open_at(failing);
    EXPECT_EQ(ZtLibraryOpen(), 0) << failing;
    EXPECT_EQ(ZtErrorGet(), 0) << "the open records no error of its own";
    // Every module up to the failing one was asked, none after it.
    EXPECT_EQ(g_trace, std::vector<std::string>(kOpens.begin(), kOpens.begin() + failing));
    EXPECT_EQ(zt_library_is_open(), 0);
    g_trace.clear();
    EXPECT_EQ(ZtLibraryClose(), 0);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LIBRARY_NOT_OPEN);
    EXPECT_TRUE(g_trace.empty()) << "the modules that opened stay open";
    close_opened(failing);
  }
}

TEST_F(LibraryOpenClose, OpenReadsTheShapePathFromTheEnvironment) {
  char saved[kZtShapePathBytes];
  // The path is global and outlives a close, so the old one is kept and put back before the
  // failing open below.
  ZtShapePathGet(saved);
  setenv("ZTSHAPEPATH", "C:\\MODELS;TEXTURES", 1);
  EXPECT_EQ(ZtLibraryOpen(), 1);
  unsetenv("ZTSHAPEPATH");
  char path[kZtShapePathBytes];
  EXPECT_STREQ(ZtShapePathGet(path), "C:\\MODELS;TEXTURES");
  ZtShapePathSet(saved, ZT_PATH_REPLACE);
  // A failed open does not read it.
  EXPECT_EQ(ZtLibraryClose(), 1);
  setenv("ZTSHAPEPATH", "ELSEWHERE", 1);
  // Fails at the last module, so even an open that got through fifteen modules must leave the path
  // alone.
  zt_library_fail_open_at(16);
  EXPECT_EQ(ZtLibraryOpen(), 0);
  unsetenv("ZTSHAPEPATH");
  EXPECT_STREQ(ZtShapePathGet(path), saved);
  close_opened(16);
}

// One call brings up both the library and the device, and ZtClose() must take down both, leaving
// the library closed as the fixture expects.
TEST_F(LibraryOpenClose, OpenDefaultOnTheNullDeviceAndCloseUndoIt) {
  EXPECT_EQ(ZtOpenDefault("NullDevice", nullptr), 1);
  EXPECT_EQ(zt_library_is_open(), 1);
  EXPECT_EQ(zt_globals->device.maxValue, 255);
  EXPECT_EQ(ZtErrorGet(), 0);
  EXPECT_EQ(ZtClose(), 1);
  EXPECT_EQ(zt_library_is_open(), 0);
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(LibraryOpenClose, OpenWithoutADisplayDriverKeepsTheFirstError) {
  // The built-in lookup lists "DOS" but serves no entry: the load fails with
  // 18 inside the choice, and the later 83 cannot replace it.
  EXPECT_EQ(ZtOpenDefault("DOS", nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
  EXPECT_EQ(zt_library_is_open(), 1) << "nothing done before the failing step is undone";
  EXPECT_EQ(ZtClose(), 1);
}

TEST_F(ZtTest, LibraryInfoAnswersByCode) {
  // Text answers are cut to fit with their terminator: size 4 gives "2.0", size 1 the empty
  // string. Word answers need at least 4 bytes, so size 3 is refused with 71, as are text sizes of
  // 0 and below. Codes 0 and 7 give 56.
  struct Case {
    int32_t code;
    int32_t size;
    int32_t result;
    int32_t error;
    const char* text;  // for the text codes
    int32_t word;      // for the word codes
  } cases[] = {
      {kZtLibraryInfoVersionText, 64, 1, 0, "2.0 MR2", 0},
      {kZtLibraryInfoVersionText, 4, 1, 0, "2.0", 0},
      {kZtLibraryInfoVersionText, 1, 1, 0, "", 0},
      {kZtLibraryInfoReleaseTag, 64, 1, 0, "MR2", 0},
      {kZtLibraryInfoReleaseTag, 3, 1, 0, "MR", 0},
      {kZtLibraryInfoVersion, 4, 1, 0, nullptr, 2},
      {kZtLibraryInfoWord3, 4, 1, 0, nullptr, 0},
      {kZtLibraryInfoWord5, 8, 1, 0, nullptr, 0},
      {kZtLibraryInfoWord6, 4, 1, 0, nullptr, 0},
      {kZtLibraryInfoVersion, 3, 0, 71, nullptr, 0},
      {kZtLibraryInfoVersionText, 0, 0, 71, nullptr, 0},
      {kZtLibraryInfoReleaseTag, -1, 0, 71, nullptr, 0},
      {7, 64, 0, 56, nullptr, 0},
      {0, 64, 0, 56, nullptr, 0},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // The fill makes an unwritten answer visible: an expected word of 0 would read back as
    // 0x55555555.
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(ZtLibraryGetInfo(c.code, buffer, c.size), c.result) << c.code << " " << c.size;
    EXPECT_EQ(ZtErrorGetAndClear(), c.error) << c.code << " " << c.size;
    if (c.result && c.text) {
      EXPECT_STREQ(buffer, c.text);
    }
    if (c.result && !c.text) {
      int32_t word;
      std::memcpy(&word, buffer, sizeof word);
      EXPECT_EQ(word, c.word);
    }
  }
  EXPECT_EQ(ZtLibraryGetInfo(kZtLibraryInfoVersionText, nullptr, 64), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(ZtTest, SettingsWordsAreReadAndWritten) {
  // The words are global. They are saved in the same order as the setters table, since the loop at
  // the end pairs the two by index.
  const int32_t saved[] = {zt_setting1_get(), zt_setting2_get(), zt_setting_trace_get(),
                           zt_setting4_get(), zt_setting5_get(), zt_setting6_get()};
  struct Setter {
    int32_t (*set)(int32_t);
    int32_t (*get)();
  } setters[] = {{zt_setting1_set, zt_setting1_get}, {zt_setting2_set, zt_setting2_get},
                 {zt_setting_trace_set, zt_setting_trace_get}, {zt_setting4_set, zt_setting4_get},
                 {zt_setting5_set, zt_setting5_get}, {zt_setting6_set, zt_setting6_get}};
  int32_t value = 40;
  for (const Setter& s : setters) {
    EXPECT_EQ(s.set(value), value);
    EXPECT_EQ(s.get(), value);
    ++value;
  }
  // The third setter got the third value, 40 + 2, which ties the trace accessor to this field.
  EXPECT_EQ(zt_globals->traceSetting, 42);
  // Set-all writes the four on/off words, not words 5 and 6.
  EXPECT_EQ(zt_settings_set_all(kZtOn), kZtOn);
  EXPECT_EQ(zt_setting1_get(), kZtOn);
  EXPECT_EQ(zt_setting2_get(), kZtOn);
  EXPECT_EQ(zt_setting_trace_get(), kZtOn);
  EXPECT_EQ(zt_setting4_get(), kZtOn);
  EXPECT_EQ(zt_setting5_get(), 44);
  EXPECT_EQ(zt_setting6_get(), 45);
  for (int i = 0; i < 6; ++i) setters[i].set(saved[i]);
}

}  // namespace
