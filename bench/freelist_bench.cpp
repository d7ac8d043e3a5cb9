// Pool allocation against the heap: allocate a batch of records of one size,
// touch each, free them all. The pool is measured beside malloc/free of the
// same size in the same process, and the ratio is printed as a counter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zt/core/freelist.h"

namespace {

constexpr int32_t kItemSize = 48;  // about a small library record
constexpr int kBatch = 1024;

// The sum every round must produce: each item holds its index.
constexpr uint64_t kExpectedSum = static_cast<uint64_t>(kBatch) * (kBatch - 1) / 2;

uint64_t pool_round(ZtFreeList* pool, std::vector<void*>& items) {
  for (int i = 0; i < kBatch; ++i) {
    void* p = ZtFreeListAlloc(pool);
    auto v = static_cast<uint64_t>(i);
    std::memcpy(static_cast<char*>(p) + 8, &v, sizeof v);
    items[static_cast<size_t>(i)] = p;
  }
  uint64_t sum = 0;
  for (int i = kBatch - 1; i >= 0; --i) {
    uint64_t v;
    std::memcpy(&v, static_cast<char*>(items[static_cast<size_t>(i)]) + 8, sizeof v);
    sum += v;
    ZtFreeListFree(pool, items[static_cast<size_t>(i)]);
  }
  return sum;
}

uint64_t malloc_round(std::vector<void*>& items) {
  for (int i = 0; i < kBatch; ++i) {
    void* p = std::malloc(kItemSize);
    auto v = static_cast<uint64_t>(i);
    std::memcpy(static_cast<char*>(p) + 8, &v, sizeof v);
    items[static_cast<size_t>(i)] = p;
  }
  uint64_t sum = 0;
  for (int i = kBatch - 1; i >= 0; --i) {
    uint64_t v;
    std::memcpy(&v, static_cast<char*>(items[static_cast<size_t>(i)]) + 8, sizeof v);
    sum += v;
    std::free(items[static_cast<size_t>(i)]);
  }
  return sum;
}

void BM_PoolAllocFree(benchmark::State& state) {
  ZtFreeListDestroyAll();
  ZtFreeList* pool = ZtFreeListCreate("benchlist", kItemSize);
  std::vector<void*> items(kBatch);
  for (auto _ : state) {
    uint64_t sum = pool_round(pool, items);
    if (sum != kExpectedSum) state.SkipWithError("pool round lost items");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  ZtFreeListDestroyAll();
}
BENCHMARK(BM_PoolAllocFree);

void BM_MallocFree(benchmark::State& state) {
  std::vector<void*> items(kBatch);
  for (auto _ : state) {
    uint64_t sum = malloc_round(items);
    if (sum != kExpectedSum) state.SkipWithError("malloc round lost items");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree);

// Both in one loop, alternating, so the ratio compares like with like.
void BM_PoolOverMalloc(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  ZtFreeListDestroyAll();
  ZtFreeList* pool = ZtFreeListCreate("benchlist", kItemSize);
  std::vector<void*> items(kBatch);
  double pool_ns = 0;
  double malloc_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint64_t a = pool_round(pool, items);
    auto t1 = Clock::now();
    uint64_t b = malloc_round(items);
    auto t2 = Clock::now();
    if (a != kExpectedSum || b != kExpectedSum) state.SkipWithError("a round lost items");
    pool_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    malloc_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double ops = static_cast<double>(state.iterations()) * kBatch;
  state.counters["pool_ns_per_item"] = pool_ns / ops;
  state.counters["malloc_ns_per_item"] = malloc_ns / ops;
  state.counters["pool_over_malloc"] = malloc_ns > 0 ? pool_ns / malloc_ns : 0;
  ZtFreeListDestroyAll();
}
BENCHMARK(BM_PoolOverMalloc);

}  // namespace
