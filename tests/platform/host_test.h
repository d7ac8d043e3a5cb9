// Fixture of the host-layer tests: the shared fixture, with the host brought
// back to its power-on state (headless, virtual time 0) before and after.
#pragma once

#include <time.h>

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

// A wait on the real clock: starts a 200 Hz timer and polls until it has
// ticked `ticks` times. The time it took, the number of polls and the
// processor time this thread spent meanwhile.
struct HostSpin {
  uint64_t ns = 0;
  int polls = 0;
  uint64_t cpu_ns = 0;
};
inline uint64_t host_test_thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
inline int host_test_spin_ticks = 0;
inline HostSpin host_test_spin(int ticks) {
  host_test_spin_ticks = 0;
  HostSpin out;
  int h = host_timer_register([](intptr_t) { ++host_test_spin_ticks; }, 0);
  if (h < 0 || !host_timer_set_rate(h, 200) || !host_timer_start(h)) return out;
  uint64_t t0 = host_time_ns();
  const uint64_t cpu0 = host_test_thread_cpu_ns();
  while (host_test_spin_ticks < ticks) {
    host_poll();
    ++out.polls;
  }
  out.cpu_ns = host_test_thread_cpu_ns() - cpu0;
  out.ns = host_time_ns() - t0;
  host_timer_release(h);
  return out;
}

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
