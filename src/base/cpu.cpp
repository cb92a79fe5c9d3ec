/*
 * Answers x86-64 feature queries from the C library's startup feature data when
 * <sys/platform/x86.h> exists, or otherwise from the compiler's __builtin_cpu_supports. MMX asks
 * whether the feature is present. The rest ask whether it is active, although the fallback uses
 * one builtin for both.
 */
#include "cpu.h"

#if defined(__x86_64__)

#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ZAV_CPU_PRESENT(glibc, gcc) CPU_FEATURE_PRESENT(glibc)
#define ZAV_CPU_ACTIVE(glibc, gcc) CPU_FEATURE_ACTIVE(glibc)
#else  // a C library without the query: the compiler runtime's own detection
#define ZAV_CPU_PRESENT(glibc, gcc) __builtin_cpu_supports(gcc)
#define ZAV_CPU_ACTIVE(glibc, gcc) __builtin_cpu_supports(gcc)
#endif

namespace zav::cpu {

bool has_mmx() { return ZAV_CPU_PRESENT(MMX, "mmx"); }
bool has_ssse3() { return ZAV_CPU_ACTIVE(SSSE3, "ssse3"); }
bool has_sse41() { return ZAV_CPU_ACTIVE(SSE4_1, "sse4.1"); }
bool has_popcnt() { return ZAV_CPU_ACTIVE(POPCNT, "popcnt"); }
bool has_avx2() { return ZAV_CPU_ACTIVE(AVX2, "avx2"); }

}  // namespace zav::cpu

#endif
