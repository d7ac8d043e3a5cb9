/*
 * Gives a test an empty working directory and a library running on the null device, and checks on
 * the way out that the test put everything back. SetUp takes the pool counts as its last step, so
 * items the open device holds belong to the baseline. TearDown therefore compares them before it
 * closes the device, and skips that part when the test has closed the library itself.
 */
#include "tests/support/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "zt/core/error.h"
#include "zt/core/device.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"

// Pools that share a name are added together, and those without one are summed under "?".
std::map<std::string, int32_t> zt_test_pool_counts() {
  std::map<std::string, int32_t> counts;
  for (ZtFreeList* p = zt_freelist_chain(); p; p = p->next) counts[p->name ? p->name : "?"] += p->inUse;
  return counts;
}

void ZtTest::SetUp() {
  char tmpl[] = "/tmp/thalwick-test-XXXXXX";
  char* d = mkdtemp(tmpl);
  ASSERT_NE(d, nullptr);
  dir_ = d;
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  host_reset();  // power-on state: virtual time 0, no timers, empty input queues
  ZtErrorGetAndClear();
  ASSERT_EQ(ZtLibraryOpen(), 1) << "library open failed";
  device_ = ZtDeviceLoad("NullDevice", nullptr);
  ASSERT_NE(device_, nullptr) << "null device load failed";
  ASSERT_NE(ZtDeviceOpen(device_, nullptr), 0) << "null device open failed";
  ASSERT_EQ(ZtErrorGet(), 0) << "library start-up left an error";
  pool_baseline_ = zt_test_pool_counts();
}

void ZtTest::TearDown() {
  EXPECT_EQ(ZtErrorGetAndClear(), 0) << "error status left set";
  // A test of library close itself may have closed it (and freed every pool).
  if (zt_library_is_open()) {
    EXPECT_EQ(zt_test_pool_counts(), pool_baseline_) << "pool in-use counts differ from the baseline";
    EXPECT_EQ(zt_freelist_check(), 1) << "a pool's free chain is broken";
    if (device_) {
      ZtDeviceClose(device_);
      ZtDeviceRelease(device_);
    }
    ZtLibraryClose();
  }
  device_ = nullptr;
  ZtErrorGetAndClear();
  // Leaves the temporary directory before deleting it, so the process never stands in a removed
  // directory.
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  // With the error code overload a failed removal does not throw out of teardown.
  std::filesystem::remove_all(dir_, ec);
}

void ZtTest::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(path(name), std::ios::binary) << bytes;
}
