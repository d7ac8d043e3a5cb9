// Palette matching and the shade-table rebuild on the default palette with
// the game's matchable set (entries 0, 1..9 and 246..255 left out), each
// beside a brute-force nearest search over the same candidates in the same
// loop. Every match must be as near as the brute force's (where two
// entries are equally near, the tree may answer either).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "zt/core/library.h"
#include "zt/dos/colour.h"
#include "zt/dos/palette.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// The match rebuild comes last, after the palette and the flags are final, so that matching works
// from this set. Twenty entries are switched off, which leaves 236.
void game_palette() {
  zt_colour_depth_set(8);
  zt_gamma_set(1.0f);
  zt_default_palette_load();
  zt_palette_matchable_all(true);
  for (int32_t i = 0; i < 10; ++i) ZtPaletteSetMatchable(i, kZtOff);
  for (int32_t i = 246; i < 256; ++i) ZtPaletteSetMatchable(i, kZtOff);
  ZtPaletteMatchRebuild();
}

// The candidates of the tree's root, with their linearised colours.
struct Candidates {
  // Entry k here goes with the three values at 3k, 3k + 1 and 3k + 2 in rgb, so the two vectors
  // must grow together.
  std::vector<int32_t> index;
  std::vector<int32_t> rgb;
};

// Entries whose linearised colours are equal are kept once, under the lowest index; the
// brute-force search then does no repeated work.
Candidates candidates() {
  Candidates c;
  for (int32_t i = 0; i < 256; ++i) {
    if (ZtPaletteGetMatchable(i) != kZtOn) continue;
    int32_t r = zt_linearise[zt_palette.red[i]], g = zt_linearise[zt_palette.green[i]],
            b = zt_linearise[zt_palette.blue[i]];
    // A search through all colours kept so far, which is slow for long lists but runs outside the
    // timing.
    bool same = false;
    for (size_t k = 0; k < c.index.size() && !same; ++k)
      same = c.rgb[3 * k] == r && c.rgb[3 * k + 1] == g && c.rgb[3 * k + 2] == b;
    if (same) continue;
    c.index.push_back(i);
    c.rgb.insert(c.rgb.end(), {r, g, b});
  }
  return c;
}

// The list must not be empty, since the first entry is read before the loop. The strict comparison
// keeps the earliest, and so lowest, index when two are equally near.
int32_t brute(const Candidates& c, const uint8_t* q) {
  int32_t best = c.index[0], best_d = INT32_MAX;
  for (size_t k = 0; k < c.index.size(); ++k) {
    // The query is compared with linearised colours directly, so its bytes are taken as already
    // linear. The differences are signed and may be negative before squaring.
    int32_t d0 = c.rgb[3 * k] - q[0], d1 = c.rgb[3 * k + 1] - q[1], d2 = c.rgb[3 * k + 2] - q[2];
    int32_t d = d0 * d0 + d1 * d1 + d2 * d2;
    if (d < best_d) {
      best_d = d;
      best = c.index[k];
    }
  }
  return best;
}

// Squared distance of palette entry `index`'s linearised colour from q.
int32_t distance(int32_t index, const uint8_t* q) {
  // Reads the palette itself and not the candidate list, so it can also measure an index the list
  // left out as a duplicate.
  int32_t d0 = zt_linearise[zt_palette.red[index]] - q[0], d1 = zt_linearise[zt_palette.green[index]] - q[1],
          d2 = zt_linearise[zt_palette.blue[index]] - q[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// Three bytes per query from a fixed seed, so each run asks the same questions.
std::vector<uint8_t> queries(size_t n) {
  std::vector<uint8_t> q(3 * n);
  uint32_t seed = 12345;
  for (uint8_t& b : q) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return q;
}

// The index goes in as one 32-bit value; the unsigned cast stops a negative one from spreading its
// sign into the upper half.
uint64_t mix(uint64_t h, int32_t v) { return (h ^ static_cast<uint32_t>(v)) * 0x100000001B3ull; }

void BM_PaletteMatchOverBruteForce(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  game_palette();
  const Candidates c = candidates();
  // About a million queries, 1,048,576, so the clock readings weigh nothing per match.
  constexpr size_t kQueries = 1 << 20;
  const std::vector<uint8_t> q = queries(kQueries);
  std::vector<int32_t> nearest(kQueries);
  uint64_t expected = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < kQueries; ++i) {
    // The distance is stored, not the index, which lets the check accept a different entry that is
    // equally near.
    nearest[i] = distance(brute(c, &q[3 * i]), &q[3 * i]);
    expected = mix(expected, brute(c, &q[3 * i]));
  }
  double tree_ns = 0, brute_ns = 0;
  for (auto _ : state) {
    // Done before the first clock reading, so the rebuild is not counted; the timed queries then
    // run against a tree no earlier query has touched.
    if (cold) ZtPaletteMatchRebuild();
    auto t0 = Clock::now();
    uint64_t h = 0xCBF29CE484222325ull;
    // Folding each answer into a hash uses the result of each call, and the brute-force loop pays
    // the same cost.
    for (size_t i = 0; i < kQueries; ++i) h = mix(h, ZtPaletteMatchColor(&q[3 * i]));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(h);
    uint64_t b = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < kQueries; ++i) b = mix(b, brute(c, &q[3 * i]));
    auto t2 = Clock::now();
    // First confirms that the timed brute-force pass gave the same answers as the reference pass.
    bool as_near = b == expected;
    // Asks the tree again outside the clock and stops at the first answer that is too far.
    for (size_t i = 0; i < kQueries && as_near; ++i) as_near = distance(ZtPaletteMatchColor(&q[3 * i]), &q[3 * i]) == nearest[i];
    if (!as_near) state.SkipWithError("a match is farther than the brute-force nearest");
    tree_ns += elapsed_ns(t0, t1);
    brute_ns += elapsed_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * kQueries;
  state.counters["match_ns"] = tree_ns / n;
  state.counters["brute_ns"] = brute_ns / n;
  state.counters["match_over_brute"] = brute_ns > 0 ? tree_ns / brute_ns : 0;
  state.counters["tree_nodes"] = zt_palette_match_node_count();
  state.SetLabel(cold ? "cold tree each round" : "warm tree");
}
BENCHMARK(BM_PaletteMatchOverBruteForce)->Arg(0)->Arg(1);

// The colours of the flat table's rows, in row order.
std::vector<uint8_t> flat_colours() {
  // 36 sectors of 4 ramps plus one last ramp make 145 rows of 32 colours, 4,640 colours or 13,920
  // bytes.
  std::vector<uint8_t> colours;
  uint8_t ramp[32][3];
  for (int32_t sector = 0; sector < 36; ++sector)
    for (int32_t j = 0; j < 4; ++j) {
      // A row's number is sector * 4 + j, so sector 2 with j = 1 is row 9, built from 2 / 36 and
      // 0.5.
      zt_shade_ramp(ramp, static_cast<float>(sector) / 36.0f, static_cast<float>(j + 1) * 0.25f);
      colours.insert(colours.end(), &ramp[0][0], &ramp[0][0] + sizeof ramp);
    }
  // Row 144, the one ramp outside the sectors.
  zt_shade_ramp(ramp, -1.0f, 0.0f);
  colours.insert(colours.end(), &ramp[0][0], &ramp[0][0] + sizeof ramp);
  return colours;
}

// Covers both tables in a fixed order, so one changed entry in either shows up in the comparison
// between rebuilds.
uint64_t hash_tables() {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int32_t i = 0; i < kZtShadeTableEntries; ++i) h = mix(h, zt_shade_table[i]);
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) h = mix(h, zt_lit_texture_table[i]);
  return h;
}

void BM_ShadeTablesRebuildOverBruteForce(benchmark::State& state) {
  game_palette();
  // Set before the first build and held until the end, so each rebuild works from the same ambient
  // values; they go back to 0 after the run.
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0x4000;
  if (!zt_shade_tables_alloc()) {
    state.SkipWithError("no memory for the tables");
    return;
  }
  // This untimed build supplies the hash that later rebuilds must reproduce.
  zt_shade_tables_build();
  const uint64_t expected = hash_tables();
  const Candidates c = candidates();
  // The flat table's rows (odd ones stored mirrored) against the
  // brute-force nearest of their ramp colours.
  const std::vector<uint8_t> colours = flat_colours();
  for (int32_t row = 0; row < 145; ++row)
    for (int32_t k = 0; k < 32; ++k) {
      // The low two bits of the row are j, and odd j means a mirrored row: in row 5 the colour k =
      // 0 is looked up at 5 * 32 + 31 = 191.
      bool odd = row < 144 && ((row & 3) & 1);
      const uint8_t* colour = &colours[3 * (row * 32 + k)];
      // Distances are compared instead of indexes, so equally near entries both pass.
      if (distance(zt_shade_table[row * 32 + (odd ? 31 - k : k)], colour) != distance(brute(c, colour), colour)) {
        state.SkipWithError("a shade row is farther than the brute-force nearest");
        return;
      }
    }
  // The baseline: as many brute-force matches as a rebuild makes.
  constexpr int32_t kMatches = kZtShadeTableEntries + kZtLitTableEntries;
  double build_ns = 0, brute_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    zt_shade_tables_build();
    auto t1 = Clock::now();
    uint64_t h = 0;
    // The colour index wraps round, so the share that stands for the lit table uses the flat
    // table's colours again.
    for (int32_t i = 0; i < kMatches; ++i) h = mix(h, brute(c, &colours[3 * (i % kZtShadeTableEntries)]));
    benchmark::DoNotOptimize(h);
    auto t2 = Clock::now();
    // Hashed after the last clock reading in each round, so it adds to neither time.
    if (hash_tables() != expected) state.SkipWithError("tables changed between rebuilds");
    build_ns += elapsed_ns(t0, t1);
    brute_ns += elapsed_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["rebuild_ms"] = build_ns / n / 1e6;
  state.counters["brute_matches_ms"] = brute_ns / n / 1e6;
  state.counters["rebuild_over_brute_matches"] = brute_ns > 0 ? build_ns / brute_ns : 0;
  zt_shade_tables_free();
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0;
}
BENCHMARK(BM_ShadeTablesRebuildOverBruteForce);

}  // namespace
