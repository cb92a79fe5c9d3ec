// The compiler against its peers, in one run:
//
// 1. Compile throughput: a generated program of about 13,500 lines is loaded
//    by zav (compiled into its image) and compiled by `tcc -c`, taking
//    turns, best of 15 rounds each; lines per second and the ratio. The
//    program then runs on the interpreter, and its checksum must equal what
//    the same source gives compiled by gcc.
// 2. Run time: five compiled scripts (scripts/*.c) against the same work in
//    Lua 5.4, which times itself with os.clock; the ratios.
//
//   compiler_bench [FUNCTIONS [ROUNDS [PROGRAM]]]   (defaults: 320, 15 and 5
//   rounds, every program; PROGRAM: only the run-time rows starting so)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "compiler/link.h"
#include "generate.h"
#include "vm/arena.h"
#include "vm/interp.h"
#include "vm/program.h"

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;

int g_rounds = 0;      // rounds of both parts; 0: their own defaults
bool g_wrong = false;  // a checksum differed or a program failed

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Runs a shell command; its first line of output, or "" when it failed.
std::string command_output(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[256] = {};
  bool got = std::fgets(line, sizeof line, p) != nullptr;
  int rc = pclose(p);
  return got && rc == 0 ? line : "";
}

// Runs a loaded program to its end; false on a run-time error.
bool run_to_end(VmContext* ctx, uint32_t* result) {
  // as a script thread runs it: several slices per call where translated
  while (ctx->status == kRunning) run_slices(ctx, 64);
  *result = ctx->r[0];
  return ctx->status == kEnded;
}

// ---- 1. compile throughput ----

void throughput(const std::string& dir, int functions) {
  int lines = 0;
  std::string source = bench::generate_program(functions, &lines);
  std::string path = dir + "/big.c";
  if (!write_text(path, source)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }

  // The two compilers take turns, best of many rounds each, so that load
  // from other work on a shared machine falls on both alike.
  const int kRounds = g_rounds ? g_rounds : 15;
  double zav_best = 1e30, tcc_best = 1e30;
  bool tcc_ok = true;
  std::string tcc = "tcc -c " + path + " -o " + dir + "/big.o";
  VmContext* ctx = nullptr;
  for (int round = 0; round < kRounds; ++round) {
    free_context(ctx);
    auto start = Clock::now();
    ctx = cc::load_program_source(path, 0, 64 * 1024);
    double s = seconds_since(start);
    if (!ctx) {
      std::fprintf(stderr, "zav could not compile the generated program (%s)\n", path.c_str());
      std::exit(1);
    }
    if (s < zav_best) zav_best = s;
    if (!tcc_ok) continue;
    start = Clock::now();
    tcc_ok = std::system(tcc.c_str()) == 0;
    s = seconds_since(start);
    if (tcc_ok && s < tcc_best) tcc_best = s;
  }
  if (!tcc_ok) tcc_best = 1e30;
  uint32_t image = ctx->image_size, zav_sum = 0;
  bool ran = run_to_end(ctx, &zav_sum);
  free_context(ctx);

  // gcc: main renamed, called by a driver that prints the checksum.
  std::string driver = dir + "/driver.c";
  write_text(driver,
             "#include <stdio.h>\nint bench_main(void);\n"
             "int main(void) { printf(\"%u\\n\", (unsigned)bench_main()); return 0; }\n");
  std::string gcc_out = command_output("gcc -O1 -w -Dmain=bench_main -c " + path + " -o " + dir +
                                       "/big_gcc.o && gcc -O1 " + driver + " " + dir +
                                       "/big_gcc.o -o " + dir + "/big_gcc && " + dir + "/big_gcc");

  std::printf("compile throughput: %d lines, %d functions, image %u bytes\n", lines, functions,
              image);
  std::printf("  zav load          %8.2f ms %10.0f lines/s\n", zav_best * 1e3, lines / zav_best);
  if (tcc_best < 1e29) {
    std::printf("  tcc -c            %8.2f ms %10.0f lines/s\n", tcc_best * 1e3, lines / tcc_best);
    std::printf("  zav/tcc speed     %8.2fx\n", tcc_best / zav_best);
  } else {
    std::printf("  tcc -c            (tcc not found or failed)\n");
  }
  if (!ran) {
    g_wrong = true;
    std::printf("  checksum: the program failed on zav\n");
  } else if (gcc_out.empty()) {
    std::printf("  checksum: zav %u (gcc not available)\n", zav_sum);
  } else {
    unsigned long gcc_sum = std::strtoul(gcc_out.c_str(), nullptr, 10);
    if (gcc_sum != zav_sum) g_wrong = true;
    std::printf("  checksum: zav %u, gcc %lu %s\n", zav_sum, gcc_sum,
                gcc_sum == zav_sum ? "(equal)" : "(DIFFERENT!)");
  }
}

// ---- 2. run time against Lua ----

struct Timed {
  double seconds = 1e30;
  uint32_t value = 0;
};

// Processor time of this process, as Lua's os.clock measures it: on a busy
// shared machine wall time would charge other programs' time to ours.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int run_rounds() { return g_rounds ? g_rounds : 5; }

Timed run_script(const std::string& path) {
  Timed best;
  for (int round = 0; round < run_rounds(); ++round) {
    VmContext* ctx = cc::load_program_source(path, 0, 64 * 1024);
    if (!ctx) {
      std::fprintf(stderr, "zav could not compile %s\n", path.c_str());
      std::exit(1);
    }
    uint32_t value = 0;
    double start = cpu_seconds();
    bool ok = run_to_end(ctx, &value);
    double s = cpu_seconds() - start;
    free_context(ctx);
    if (!ok) {
      std::fprintf(stderr, "%s stopped with a run-time error\n", path.c_str());
      std::exit(1);
    }
    if (s < best.seconds) best = {s, value};
  }
  return best;
}

Timed run_lua(const std::string& path) {
  Timed best;
  for (int round = 0; round < run_rounds(); ++round) {
    std::string out = command_output("lua5.4 " + path);
    double s = 0;
    unsigned long long v = 0;
    if (std::sscanf(out.c_str(), "%lf %llu", &s, &v) != 2) return {};
    if (s < best.seconds) best = {s, static_cast<uint32_t>(v)};
  }
  return best;
}

void run_time(const std::string& only) {
  const std::string here = ZAV_BENCH_DIR;
  struct Program {
    const char* name;
    std::string script;
    std::string lua;
  } programs[] = {
      {"fib(30)", here + "/scripts/fib.c", here + "/../vm/fib.lua"},
      {"loop 100M", here + "/scripts/loop.c", here + "/../vm/loop.lua"},
      {"sieve 2M", here + "/scripts/sieve.c", here + "/../vm/sieve.lua"},
      {"512x512 x10", here + "/scripts/matrix.c", here + "/scripts/matrix.lua"},
      {"bytes 10MB", here + "/scripts/bytes.c", here + "/scripts/bytes.lua"},
  };
  std::printf("\nrun time, compiled scripts against Lua 5.4 (processor time, best of %d):\n",
              run_rounds());
  std::printf("  %-12s %10s %10s %9s  %s\n", "program", "zav ms", "lua ms", "lua/zav", "result");
  for (const Program& p : programs) {
    if (std::string(p.name).rfind(only, 0) != 0) continue;
    Timed z = run_script(p.script);
    Timed l = run_lua(p.lua);
    std::printf("  %-12s %10.1f ", p.name, z.seconds * 1e3);
    if (l.seconds < 1e29 && l.value != z.value) g_wrong = true;
    if (l.seconds < 1e29)
      std::printf("%10.1f %8.2fx  %u%s\n", l.seconds * 1e3, l.seconds / z.seconds, z.value,
                  l.value == z.value ? "" : " (lua differs!)");
    else
      std::printf("%10s %9s  %u (lua5.4 not found)\n", "-", "-", z.value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int functions = argc > 1 ? std::atoi(argv[1]) : 320;
  if (functions < 1) functions = 320;
  if (argc > 2) g_rounds = std::max(1, std::atoi(argv[2]));
  const std::string only = argc > 3 ? argv[3] : "";
  if (!arena::init() || !create_external_area(1024 * 1024)) return 1;
  char tmpl[] = "/tmp/zav-ccbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  throughput(dir, functions);
  run_time(only);
  if (!std::getenv("ZAV_BENCH_KEEP")) std::system(("rm -rf " + dir).c_str());
  return g_wrong ? 1 : 0;
}
