// The library's environment inputs: a ZTSHAPEPATH the shape path cannot hold
// and a ZTDEVICE that names no device of the display driver each give one
// line on standard error naming the variable and what is used instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixture.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/shape_path.h"

namespace {

struct Environment : ZtTest {
  char saved[kZtShapePathBytes] = {};
  void SetUp() override {
    ZtTest::SetUp();
    ZtShapePathGet(saved);
  }
  void TearDown() override {
    unsetenv("ZTSHAPEPATH");
    unsetenv("ZTDEVICE");
    ZtShapePathSet(saved, ZT_PATH_REPLACE);
    ZtTest::TearDown();
  }
};

TEST_F(Environment, ShapePathLongerThanThePathHoldsIsNamedAndTheOldPathKept) {
  ASSERT_EQ(ZtLibraryClose(), 1);
  ASSERT_EQ(ZtShapePathSet("KEPT", ZT_PATH_REPLACE), 1);
  struct Case {
    size_t length;
    bool taken;
  } cases[] = {{1, true}, {1022, true}, {1023, false}, {4000, false}};
  for (const Case& c : cases) {
    std::string value(c.length, 'p');
    setenv("ZTSHAPEPATH", value.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZtLibraryOpen(), 1) << c.length;
    std::string err = testing::internal::GetCapturedStderr();
    char now[kZtShapePathBytes];
    ZtShapePathGet(now);
    if (c.taken) {
      EXPECT_EQ(now, value) << c.length;
      EXPECT_EQ(err, "") << c.length;
      EXPECT_EQ(ZtErrorGetAndClear(), 0) << c.length;
    } else {
      EXPECT_STREQ(now, "KEPT") << c.length;
      EXPECT_EQ(err, "thalwick: ZTSHAPEPATH=\"" + value +
                         "\" is longer than the 1022 characters a shape path holds; using the shape path \"KEPT\"\n")
          << c.length;
      EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_PATH_TOO_LONG) << c.length;
    }
    ASSERT_EQ(ZtLibraryClose(), 1);
    ZtShapePathSet("KEPT", ZT_PATH_REPLACE);
  }
  // The library stays closed: the fixture then skips its pool check.
}

// The built-in display driver lists "DOS" and serves no entry until the
// display device registers: every load here fails with error 18, after the
// name was checked.
TEST_F(Environment, DeviceNameTheDriverDoesNotListIsNamed) {
  struct Case {
    const char* value;
    bool refused;
  } cases[] = {{"DOS", false}, {"VGA", true}, {"dos", true}, {"NullDevice", true}, {"", true}};
  for (const Case& c : cases) {
    setenv("ZTDEVICE", c.value, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZtDeviceLoad(nullptr, "DOS"), nullptr) << c.value;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE) << c.value;
    std::string line = std::string("thalwick: ZTDEVICE=\"") + c.value +
                       "\" names no device of the display driver; using DOS\n";
    EXPECT_EQ(err, c.refused ? line : "") << c.value;
  }
  // A load with a name never reads it.
  setenv("ZTDEVICE", "VGA", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZtDeviceLoad("DOS", "DOS"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
}

}  // namespace
