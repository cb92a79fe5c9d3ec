#include "base/cpu.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)

namespace zav::cpu {
namespace {

// The answers read from the C library must be the compiler runtime's, which
// the kernels chose by before.
TEST(Cpu, FeaturesAgreeWithTheCompilerRuntime) {
  __builtin_cpu_init();
  struct Case {
    const char* name;
    bool (*ours)();
    bool expected;
  };
  const Case cases[] = {
      {"mmx", has_mmx, static_cast<bool>(__builtin_cpu_supports("mmx"))},
      {"ssse3", has_ssse3, static_cast<bool>(__builtin_cpu_supports("ssse3"))},
      {"sse4.1", has_sse41, static_cast<bool>(__builtin_cpu_supports("sse4.1"))},
      {"popcnt", has_popcnt, static_cast<bool>(__builtin_cpu_supports("popcnt"))},
      {"avx2", has_avx2, static_cast<bool>(__builtin_cpu_supports("avx2"))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours(), c.expected) << c.name;
}

}  // namespace
}  // namespace zav::cpu

#endif
