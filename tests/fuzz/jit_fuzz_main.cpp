// A driver for jit_fuzz.cpp where libFuzzer is not there: the ARM64 cross
// build, whose compiler has no fuzzer runtime for that machine. Without
// coverage to guide it, it mutates the seed inputs at random (byte and bit
// changes, opcode bytes, insertions, cuts, pieces of other inputs) and keeps
// some of the results as further starting points. The generator's seed is
// printed, so a run can be repeated; an input that makes the engines differ
// is written to ./jit_fuzz-failure before the target aborts.
//   jit_fuzz_a64 SECONDS [RANDOM_SEED] SEED_FILE...
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "vm/opcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> g_current;  // the input being run, for the abort handler

void save_current(int) {
  int fd = open("jit_fuzz-failure", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, g_current.data(), g_current.size());
    (void)ignored;
    close(fd);
  }
  signal(SIGABRT, SIG_DFL);  // abort() raises it again
}

constexpr size_t kMaxInput = 4096 + 9;

void mutate(std::vector<uint8_t>& in, const std::vector<std::vector<uint8_t>>& pool,
            std::mt19937& rng) {
  auto below = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    if (in.empty()) in.push_back(0);
    size_t at = below(in.size());
    switch (rng() % 7) {
      case 0: in[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: in[at] = static_cast<uint8_t>(rng()); break;
      case 2: in[at] = static_cast<uint8_t>(rng() % zav::kOpcodeCount); break;
      case 3: in[at] = static_cast<uint8_t>(in[at] + 1 - static_cast<int>(rng() % 3)); break;
      case 4:  // insert a few bytes
        if (in.size() < kMaxInput)
          in.insert(in.begin() + static_cast<ptrdiff_t>(at), 1 + rng() % 6,
                    static_cast<uint8_t>(rng()));
        break;
      case 5:  // cut a few bytes
        in.erase(in.begin() + static_cast<ptrdiff_t>(at),
                 in.begin() + static_cast<ptrdiff_t>(std::min(in.size(), at + 1 + rng() % 6)));
        break;
      default: {  // a piece of another input
        const std::vector<uint8_t>& other = pool[below(pool.size())];
        if (other.empty()) break;
        size_t from = below(other.size()),
               len = 1 + below(std::min<size_t>(64, other.size() - from));
        in.insert(in.begin() + static_cast<ptrdiff_t>(at),
                  other.begin() + static_cast<ptrdiff_t>(from),
                  other.begin() + static_cast<ptrdiff_t>(from + len));
        break;
      }
    }
  }
  if (in.size() > kMaxInput) in.resize(kMaxInput);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SECONDS [RANDOM_SEED] SEED_FILE...\n", argv[0]);
    return 2;
  }
  double seconds = std::atof(argv[1]);
  int first_file = 2;
  uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  char* end = nullptr;
  unsigned long given = std::strtoul(argv[2], &end, 0);
  if (end && *end == 0) {
    seed = static_cast<uint32_t>(given);
    first_file = 3;
  }
  std::vector<std::vector<uint8_t>> pool;
  for (int i = first_file; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    pool.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (pool.empty()) {
    std::fprintf(stderr, "no seed inputs\n");
    return 2;
  }
  signal(SIGABRT, save_current);
  std::printf("jit_fuzz: random seed %u, %zu seed inputs, %.0f s\n", seed, pool.size(), seconds);
  std::fflush(stdout);
  std::mt19937 rng(seed);
  auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  for (const std::vector<uint8_t>& in : pool) {  // the seeds as they are first
    g_current = in;
    LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
    ++runs;
  }
  while (std::chrono::steady_clock::now() < stop) {
    g_current = pool[rng() % pool.size()];
    mutate(g_current, pool, rng);
    LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
    ++runs;
    if (runs % 16 == 0 && pool.size() < 4096) pool.push_back(g_current);
  }
  std::printf("jit_fuzz: %llu inputs, no difference\n", static_cast<unsigned long long>(runs));
  return 0;
}
