/*
 * Compares the game's random numbers with independent references: an additive generator that keeps
 * its whole history, and a one-word congruential one. The game's generator is global, so each test
 * resets it before drawing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/random.h"

namespace {

// A plain additive generator written from the description: r[i] = r[i-3] +
// r[i-31] over the whole history, the answer the sum's top 31 bits.
class Reference {
 public:
  Reference() {
    static const uint32_t initial[31] = {
        0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5, 0xf103bc02, 0x48f340fb,
        0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd, 0x8c2e680f, 0xeb3d799f, 0xb11ee0b7, 0x2d436b86,
        0xda672e2a, 0x1588ca88, 0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96, 0xac94efdc,
        0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b, 0x27fb47b9};
    // x[n] = x[n-31] + x[n-3]; table position p holds x[(p - 3) mod 31]
    // before it is first rewritten (the front starts at 3, the rear at 0).
    for (int k = 0; k < 31; ++k) history_.push_back(initial[(k + 3) % 31]);
  }
  // Each word is the previous one times the multiplier plus 12345, modulo 2^32. The first 310
  // answers, ten per word, are then thrown away, so a comparison starts at answer 311.
  void seed(uint32_t s) {
    std::vector<uint32_t> t(31);
    t[0] = s;
    for (int i = 1; i < 31; ++i) t[i] = t[i - 1] * 1103515245u + 12345u;
    history_.clear();
    for (int k = 0; k < 31; ++k) history_.push_back(t[(k + 3) % 31]);
    for (int i = 0; i < 310; ++i) next();
  }
  int32_t next() {
    const size_t n = history_.size();
    // Needs at least 31 entries. The first call adds entries 0 and 28, and unsigned overflow wraps
    // as intended.
    const uint32_t v = history_[n - 31] + history_[n - 3];
    history_.push_back(v);
    return static_cast<int32_t>((v >> 1) & 0x7FFFFFFF);
  }

 private:
  std::vector<uint32_t> history_;
};

TEST(Random, SequencesMatchAPlainAdditiveGenerator) {
  struct Case {
    const char* name;
    bool seeded;
    uint32_t seed;
  };
  for (const Case& c : {Case{"unseeded", false, 0}, Case{"seed 1", true, 1}, Case{"seed 12345", true, 12345}}) {
    SCOPED_TRACE(c.name);
    random_reset();
    Reference ref;
    if (c.seeded) {
      random_seed(c.seed);
      ref.seed(c.seed);
    }
    // 200 draws replace the 31 words more than six times over.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(random_next(), ref.next()) << i;
  }
}

TEST(Random, SameSeedSameSequence) {
  random_reset();
  random_seed(1);
  const int32_t a = random_next();
  // Another seed in between shows that seeding again leaves nothing of the earlier state.
  random_seed(7);
  random_seed(1);
  EXPECT_EQ(random_next(), a);
  EXPECT_GE(a, 0);
}

TEST(Random, TypeZeroIsTheCongruentialForm) {
  random_reset();
  random_set_type(0);
  random_seed(12345);
  uint32_t x = 12345;
  for (int i = 0; i < 50; ++i) {
    // The whole 31-bit state is the answer here, with no low bit dropped and no draws discarded
    // after seeding.
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    ASSERT_EQ(random_next(), static_cast<int32_t>(x)) << i;
  }
  // Leaves the global generator in its reset state for later tests.
  random_reset();
}

}  // namespace
