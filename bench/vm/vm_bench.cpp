// Runs four hand-assembled programs on the interpreter and the same
// algorithms on Lua 5.4 in the same run, and prints the speed ratios. The
// last calls a built-in in a loop: the dispatcher's cost per call (argument
// checks, the built-in lock, the last-resort net) against Lua calling a C
// function of its library.
//
//   vm_bench [ROUNDS, default 5] [PROGRAM: only the programs whose name starts so]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "assembler.h"
#include "builtins/builtin_table.h"
#include "builtins/builtins.h"
#include "vm/interp.h"
#include "vm/jit.h"
#include "vm/program.h"
#include "vm/runtime.h"

namespace {

using namespace zav;

int g_rounds = 5;  // each figure is the best of this many runs

// fib(30), recursive, with the calling convention the compiler uses.
const char* kFib = R"(
    jmp main
  fib:
    enter 0
    movl r1, 8(r6)
    cmp r1, $2
    jge recurse
    movl r0, r1
    leave 0
    ret
  recurse:
    movl r2, r1
    sub r2, $1
    push r2
    call fib
    add r7, $4
    movl r3, r0
    movl r1, 8(r6)
    sub r1, $2
    push r1
    call fib
    add r7, $4
    add r0, r3
    leave 0
    ret
  main:
    enter 0
    push $30
    call fib
    add r7, $4
    leave 0
)";

// 100M iterations of s += i, counting down.
const char* kLoop = R"(
    enter 0
    movl r0, $0
    movl r2, $100000000
  loop:
    add r0, r2
    sub r2, $1
    jne loop
    leave 0
)";

// abs(-i) for i below 10,000,000 through the built-in, summed.
const char* kBuiltinCalls = R"(
    enter 0
    movl r1, $0
    movl r3, $0
  loop:
    movl r2, $0
    sub r2, r1
    push r2
    call abs
    add r7, $4
    add r3, r0
    add r1, $1
    cmp r1, $10000000
    jl loop
    movl r0, r3
    leave 0
  abs:
    trap 194
    ret
)";
static_assert(kBi_abs == 194);

// Sieve of Eratosthenes over 2,000,000 flag bytes; the buffer's address is
// in the word at `buffer`. Counts the primes below 2,000,000.
const char* kSieve = R"(
    enter 0
    movl r1, buffer
    movl r2, $2000000
    movl r6, $1
    movl r3, $0
    movl r0, $0
  clear:
    movl r4, r1
    add r4, r3
    movb (r4), r0
    add r3, $1
    cmp r3, r2
    jl clear
    movl r3, $2
  outer:
    cmp r3, r2
    jge end
    movl r4, r1
    add r4, r3
    movbl r5, (r4)
    cmp r5, $0
    jne next
    add r0, $1
    cmp r3, $1415
    jge next
    movl r4, r3
    mul r4, r3
  inner:
    cmp r4, r2
    jge next
    movl r5, r1
    add r5, r4
    movb (r5), r6
    add r4, r3
    jmp inner
  next:
    add r3, $1
    jmp outer
  end:
    leave 0
  buffer: .long 0
)";

struct Result {
  double seconds = 1e30;
  uint32_t value = 0;
  double instructions = 0;
};

// Processor time, as Lua's os.clock measures it.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// On the interpreter one slice per call, so slices x 255 counts the
// instructions; translated, 64 slices per call as script threads run them.
Result run_zav(const char* source, uint32_t stack_size, bool translated) {
  jit::set_enabled(translated);
  Result best;
  for (int round = 0; round < g_rounds; ++round) {
    VmContext* ctx = create_context(4096, stack_size);
    test::Assembled a = test::assemble(source, ctx->image_base);
    if (!a.error.empty()) {
      std::fprintf(stderr, "assembly failed: %s\n", a.error.c_str());
      std::exit(1);
    }
    std::copy(a.bytes.begin(), a.bytes.end(), arena::host(ctx->image_base));
    Addr buffer = 0;
    if (a.labels.count("buffer")) {
      buffer = arena::alloc(2000000);
      std::memcpy(arena::host(a.labels["buffer"]), &buffer, 4);
    }
    double slices = 0;
    double start = cpu_seconds();
    while (ctx->status == kRunning) {
      if (translated) {
        run_slices(ctx, 64);
      } else {
        run_slice(ctx);
        ++slices;
      }
    }
    double s = cpu_seconds() - start;
    if (ctx->status != kEnded) {
      std::fprintf(stderr, "program failed\n");
      std::exit(1);
    }
    if (s < best.seconds) best = {s, ctx->r[0], slices * kSliceLength};
    arena::free(buffer);
    free_context(ctx);
  }
  return best;
}

Result run_lua(const std::string& script) {
  Result best;
  std::string cmd = "lua5.4 " + std::string(ZAV_BENCH_DIR) + "/" + script;
  for (int round = 0; round < g_rounds; ++round) {
    FILE* p = popen(cmd.c_str(), "r");
    double s = 0;
    unsigned long long v = 0;
    if (!p || std::fscanf(p, "%lf %llu", &s, &v) != 2) {
      if (p) pclose(p);
      return {};
    }
    pclose(p);
    if (s < best.seconds) best = {s, static_cast<uint32_t>(v), 0};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_rounds = std::max(1, std::atoi(argv[1]));
  const std::string only = argc > 2 ? argv[2] : "";
  if (!arena::init()) return 1;
  install_builtins();
  runtime_reset();
  struct Program {
    const char* name;
    const char* source;
    uint32_t stack;
    const char* lua;
    bool full_slices;
  } programs[] = {
      {"fib(30)", kFib, 64 * 1024, "fib.lua", true},
      {"loop 100M", kLoop, 1024, "loop.lua", true},
      {"sieve 2M", kSieve, 1024, "sieve.lua", true},
      {"abs 10M", kBuiltinCalls, 1024, "builtin.lua", false},
  };
  std::printf("processor time, best of %d; interpreted and translated against Lua 5.4\n", g_rounds);
  std::printf("%-10s %10s %10s %10s %10s %10s %10s  %s\n", "program", "interp ms", "Minstr/s",
              "transl ms", "lua ms", "lua/interp", "lua/transl", "result");
  bool wrong = false;
  for (const Program& p : programs) {
    if (std::string(p.name).rfind(only, 0) != 0) continue;
    Result in = run_zav(p.source, p.stack, false);
    Result tr = jit::supported() ? run_zav(p.source, p.stack, true) : Result{};
    Result l = run_lua(p.lua);
    // Slices a trap ends early make slices x 255 no instruction count.
    std::printf("%-10s %10.1f ", p.name, in.seconds * 1e3);
    if (p.full_slices)
      std::printf("%10.0f ", in.instructions / in.seconds / 1e6);
    else
      std::printf("%10s ", "-");
    std::printf("%10.1f ", tr.seconds * 1e3);
    bool same = l.value == in.value && (!jit::supported() || tr.value == in.value);
    if (l.seconds < 1e29 && !same) wrong = true;
    if (l.seconds < 1e29)
      std::printf("%10.1f %9.2fx %9.2fx  %u%s\n", l.seconds * 1e3, l.seconds / in.seconds,
                  l.seconds / tr.seconds, in.value, same ? "" : " (results differ!)");
    else
      std::printf("%10s %10s %10s  %u (lua5.4 not found)\n", "-", "-", "-", in.value);
  }
  return wrong ? 1 : 0;
}
