/*
 * Draws a repeatable sequence from one shared state, which the seed, reset, type and draw
 * functions all work on. In the table form a draw adds the word at rear into the word at front,
 * drops the sum's lowest bit and moves both indices round the table. Switching the type leaves the
 * table and indices as they are, so a seed should follow a switch.
 */
#include "game/core/random.h"

namespace {

constexpr int32_t kDegree = 31;
constexpr int32_t kSeparation = 3;

// The table before any seeding.
constexpr uint32_t kInitialTable[kDegree] = {
    0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5, 0xf103bc02, 0x48f340fb,
    0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd, 0x8c2e680f, 0xeb3d799f, 0xb11ee0b7, 0x2d436b86,
    0xda672e2a, 0x1588ca88, 0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96, 0xac94efdc,
    0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b, 0x27fb47b9,
};

struct RandomState {
  uint32_t table[kDegree];
  int32_t type;
  int32_t front;
  int32_t rear;
};

RandomState initial_state() {
  RandomState s{};
  for (int32_t i = 0; i < kDegree; ++i) s.table[i] = kInitialTable[i];
  s.type = 3;
  s.front = kSeparation;
  s.rear = 0;
  return s;
}

RandomState g_random = initial_state();

}  // namespace

void random_reset() { g_random = initial_state(); }

void random_set_type(int32_t type) { g_random.type = type; }

void random_seed(uint32_t seed) {
  RandomState& s = g_random;
  s.table[0] = seed;
  if (s.type == 0) return;
  for (int32_t i = 1; i < kDegree; ++i) s.table[i] = s.table[i - 1] * 1103515245u + 12345u;
  s.front = kSeparation;
  s.rear = 0;
  for (int32_t i = 0; i < 10 * kDegree; ++i) random_next();
}

int32_t random_next() {
  RandomState& s = g_random;
  if (s.type == 0) {
    s.table[0] = (s.table[0] * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return static_cast<int32_t>(s.table[0]);
  }
  s.table[s.front] += s.table[s.rear];
  const int32_t answer = static_cast<int32_t>((s.table[s.front] >> 1) & 0x7FFFFFFFu);
  // The indices stay 3 apart round the 31 words, so both never wrap in one call: when front goes
  // from 30 to 0, rear goes from 27 to 28.
  if (++s.front >= kDegree) {
    s.front = 0;
    ++s.rear;
  } else if (++s.rear >= kDegree) {
    s.rear = 0;
  }
  return answer;
}
