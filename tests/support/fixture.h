// The shared test fixture: a fresh temporary working directory, the headless
// host, and the library opened on the null device (ZtLibraryOpen, then
// ZtDeviceLoad("NullDevice") and ZtDeviceOpen). The pool baseline is taken
// after that. On teardown the error status must be clear and every pool's
// in-use count back at its baseline; then the device is closed and
// released and the library closed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

struct ZtDevice;

class ZtTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a file in the test's working directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes bytes to a file in the working directory.
  void write_file(const std::string& name, const std::string& bytes) const;

  // Pool in-use counts taken right after set-up, by pool name.
  std::map<std::string, int32_t> pool_baseline_;
  std::string dir_;
  // The null device the fixture opened.
  ZtDevice* device_ = nullptr;

 private:
  std::string old_cwd_;
};

// In-use counts of every pool in the chain, by name.
std::map<std::string, int32_t> zt_test_pool_counts();
