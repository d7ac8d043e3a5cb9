// Fixture of the host-layer tests: the shared fixture, with the host brought
// back to its power-on state (headless, virtual time 0) before and after.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"

class HostTest : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    host_reset();
  }
  void TearDown() override {
    host_reset();
    ZtTest::TearDown();
  }
};

constexpr uint64_t kMs = 1000000ull;
constexpr uint64_t kSec = 1000000000ull;

// Environment variables set (a value) or unset (nullopt) for one scope; the
// old values come back at its end, and the host is reset to pick them up.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    host_backend_reset();
    host_reset();
  }
  ScopedEnv& set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
    return *this;
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};
