// Shared by the fuzz targets: each target names a function that writes its
// seed corpus with our own writers. Run with THALWICK_FUZZ_SEEDS=<dir>, the
// binary writes the seeds there and exits before fuzzing starts.
//
// The common checks after every input: FuzzPools::check() aborts when a
// pool's free chain has a cycle or has lost an item, or when any pool holds
// more or fewer items in use than before the first input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "game/core/mem_aligned.h"
#include "game/core/object_types.h"
#include "video/smk_player.h"
#include "zt/core/freelist.h"

// A scratch directory of this process's own under /tmp (fuzz targets of two
// checkouts, and the workers of one, run side by side), removed at exit;
// empty when none can be made.
inline std::string fuzz_scratch_dir(const char* prefix) {
  static std::vector<std::string> made;
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  if (made.empty())
    std::atexit([] {
      for (const std::string& d : made) std::system(("rm -rf '" + d + "'").c_str());
    });
  made.push_back(tmpl);
  return tmpl;
}

class FuzzSeeds {
 public:
  explicit FuzzSeeds(const char* dir) : dir_(dir) {}
  void add(const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/seed" + std::to_string(count_++);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  void add(const std::string& text) { add(std::vector<uint8_t>(text.begin(), text.end())); }

 private:
  std::string dir_;
  int count_ = 0;
};

class FuzzPools {
 public:
  // Items in use per pool name; pools with none are left out, so that a pool
  // first made during an input does not count as a change.
  static std::map<std::string, int32_t> counts() {
    std::map<std::string, int32_t> out;
    for (ZtFreeList* p = zt_freelist_chain(); p; p = p->next)
      if (p->inUse != 0) out[p->name ? p->name : "?"] += p->inUse;
    return out;
  }
  // Call before each input (the first call takes the baseline) ...
  static void baseline() { (void)held(); }
  // ... and after it.
  static void check() {
    if (!zt_freelist_check()) {
      std::fprintf(stderr, "a pool's free chain is broken\n");
      std::abort();
    }
    const std::map<std::string, int32_t> now = counts();
    if (now == held()) return;
    for (const auto& [name, n] : now) std::fprintf(stderr, "pool %s: %d in use\n", name.c_str(), n);
    for (const auto& [name, n] : held()) std::fprintf(stderr, "pool %s: %d in use before\n", name.c_str(), n);
    std::abort();
  }

 private:
  static const std::map<std::string, int32_t>& held() {
    static const std::map<std::string, int32_t> first = counts();
    return first;
  }
};

#define THALWICK_FUZZ_SEEDS(writer)                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {               \
    object_types_install();                                          \
    frontend_install();                                              \
    smk_memory_use(mem_alloc_aligned16, mem_free_aligned16);         \
    if (const char* dir = std::getenv("THALWICK_FUZZ_SEEDS")) {      \
      FuzzSeeds seeds(dir);                                          \
      writer(seeds);                                                 \
      std::exit(0);                                                  \
    }                                                                \
    return 0;                                                        \
  }
