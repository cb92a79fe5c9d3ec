// rex_match on a 1 MB subject for a handful of patterns, and the memcpy and
// strlen built-ins against the host's own functions on the same bytes (the
// difference is the built-in's argument and pointer checks). Each figure is
// the best of several runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "lib/mem_builtins.h"
#include "lib/rex_builtins.h"
#include "lib/str_builtins.h"
#include "vm/arena.h"
#include "vm/builtin.h"

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;

// Returns the shortest wall time of `runs` calls to f, so a run slowed by other work on the
// machine does not count; with zero runs it returns 1e9.
template <typename F>
double best_seconds(int runs, F f) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

Addr put(const std::string& s) {
  Addr a = arena::alloc(static_cast<uint32_t>(s.size()) + 1);
  std::memcpy(arena::host(a), s.c_str(), s.size() + 1);
  return a;
}

Addr g_args;
// Writes each word as four bytes at consecutive offsets of g_args and hands the handler that
// address; g_args holds 64 bytes, so at most 16 words fit.
int32_t call(BuiltinHandler h, std::initializer_list<uint32_t> words) {
  uint32_t k = 0;
  for (uint32_t w : words) std::memcpy(arena::host(g_args + 4 * k++), &w, 4);
  return h(g_args);
}

// About 1 MB of lines of words, with double-byte text, and one address near the end.
std::string subject() {
  static const char* words[] = {"the",   "player", "enters",          "a", "dark", "room",
                                "score", "level",  "\x82\xa0\x82\xa2"};
  std::mt19937 rng(7);
  std::string s;
  // Stops within 64 bytes of 1 MiB, leaving room for the closing address and "level 42" line.
  while (s.size() < (1 << 20) - 64) {
    for (int k = 0; k < 10; ++k) s += std::string(words[rng() % 9]) + " ";
    s += std::to_string(rng() % 1000) + "\r\n";
  }
  return s + "mail: someone@example.com\r\nlevel 42";
}

void bench_regex() {
  std::string text = subject();
  Addr s = put(text), var = arena::alloc(4);
  std::string as(1 << 20, 'a');
  Addr only_a = put(as);
  struct Case {
    const char* name;
    const char* pattern;
    Addr subject;
  } cases[] = {
      {"literal, absent", "zebra", s},
      {"class run to the end", "[a-z]+@[a-z]+\\.com", s},
      {"anchored lines", "^level \\d+$", s},
      {"alternation in a loop", "(dark|room|score)+ \\d\\d\\d\\d", s},
      {"double-byte run", "(\x82\xa0\x82\xa2 ){3}", s},
      {"greedy .* over one line", "^.*$", only_a},
      {"pathological (a*)*b, gives up", "(a*)*b", only_a},
  };
  std::printf("rex_match on %zu bytes\n", text.size());
  for (const Case& c : cases) {
    // The value nfa_compile returns is passed to rex_match as the handle of the compiled pattern.
    uint32_t h = static_cast<uint32_t>(call(bi::nfa_compile, {put(c.pattern)}));
    int32_t n = 0;
    double t = best_seconds(3, [&] {
      n = call(bi::rex_match, {h, c.subject, var, 0});
      // On a match the word rex_match left at var is handed to rex_free inside the timed call, so
      // every run frees what it produced.
      if (n) call(bi::rex_free, {*arena::host_as<uint32_t>(var)});
    });
    std::printf("  %-32s %8.2f ms  %7.1f MB/s  %s\n", c.name, t * 1e3, (1 << 20) / t / 1e6,
                n ? "match" : "no match");
  }
  regex_teardown();
}

void bench_memory() {
  std::printf("memcpy and strlen: built-in against the host\n");
  for (uint32_t size : {64u, 4096u, 1u << 20}) {
    Addr src = arena::alloc(size), dst = arena::alloc(size);
    std::memset(arena::host(src), 'x', size);
    // A zero in the last byte makes strlen of src return size - 1, e.g. 63 for the 64-byte buffer.
    arena::host(src)[size - 1] = 0;
    // Each size moves 256 MiB in all: 4,194,304 reps of 64 bytes, 65,536 of 4096, 256 of 1 MiB.
    uint64_t reps = (256ull << 20) / size;
    volatile size_t sink = 0;
    double builtin = best_seconds(3, [&] {
      for (uint64_t r = 0; r < reps; ++r) call(bi::memcpy_, {dst, src, size});
    });
    double host = best_seconds(3, [&] {
      for (uint64_t r = 0; r < reps; ++r) {
        std::memcpy(arena::host(dst), arena::host(src), size);
        // The empty asm with a memory clobber keeps the compiler from merging or dropping the
        // repeated host copies; the volatile sink does the same for strlen results.
        asm volatile("" ::: "memory");
      }
    });
    double builtin_len = best_seconds(3, [&] {
      for (uint64_t r = 0; r < reps; ++r) sink = sink + call(bi::strlen_, {src});
    });
    double host_len = best_seconds(3, [&] {
      for (uint64_t r = 0; r < reps; ++r) {
        sink = sink + std::strlen(reinterpret_cast<const char*>(arena::host(src)));
        asm volatile("" ::: "memory");
      }
    });
    double mb = reps * double(size) / 1e6;
    std::printf(
        "  %8u bytes  memcpy %8.0f MB/s (host %8.0f, ratio %.2f)  strlen %8.0f MB/s (host %8.0f, "
        "ratio %.2f)\n",
        size, mb / builtin, mb / host, host / builtin, mb / builtin_len, mb / host_len,
        host_len / builtin_len);
    arena::free(src);
    arena::free(dst);
  }
}

}  // namespace

int main() {
  if (!arena::init()) return 1;
  // Allocated once before both benches, since every call writes its arguments here.
  g_args = arena::alloc(64);
  bench_regex();
  bench_memory();
  return 0;
}
