// Deterministic random-input driver for a libFuzzer-style target, for
// compilers without libFuzzer: feeds the target pseudo-random inputs from a
// fixed seed, or replays the files named on the command line.
//   driver [-seed=S] [-runs=N] [-max_len=L] [file ...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  unsigned long long seed = 1, runs = 10000, max_len = 4096;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "-seed=", 6)) seed = std::strtoull(argv[i] + 6, nullptr, 10);
    else if (!std::strncmp(argv[i], "-runs=", 6)) runs = std::strtoull(argv[i] + 6, nullptr, 10);
    else if (!std::strncmp(argv[i], "-max_len=", 9)) max_len = std::strtoull(argv[i] + 9, nullptr, 10);
    else files.push_back(argv[i]);
  }
  LLVMFuzzerInitialize(&argc, &argv);
  if (!files.empty()) {
    for (const char* name : files) {
      std::FILE* f = std::fopen(name, "rb");
      if (!f) { std::perror(name); return 2; }
      std::vector<uint8_t> data;
      int c;
      while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("driver: replayed %zu input(s)\n", files.size());
    return 0;
  }
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> data(max_len);
  for (unsigned long long r = 0; r < runs; ++r) {
    const size_t len = rng() % (max_len + 1);
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(data.data(), len);
  }
  std::fprintf(stderr, "driver: %llu inputs from seed %llu, no property violated\n", runs, seed);
  return 0;
}
