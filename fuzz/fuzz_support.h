// Shared by the fuzz targets: each target names a function that writes its
// seed corpus with our own writers. Run with THALWICK_FUZZ_SEEDS=<dir>, the
// binary writes the seeds there and exits before fuzzing starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

#define THALWICK_FUZZ_SEEDS(writer)                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {               \
    if (const char* dir = std::getenv("THALWICK_FUZZ_SEEDS")) {      \
      FuzzSeeds seeds(dir);                                          \
      writer(seeds);                                                 \
      std::exit(0);                                                  \
    }                                                                \
    return 0;                                                        \
  }
