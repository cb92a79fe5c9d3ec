// The dispatcher: number and argument-count checks, the table's rows, the
// lock, results into the current context, faults inside handlers.
#include <algorithm>
#include <cstring>

#include "runtime_fixture.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

using Dispatch = RuntimeTest;

// Runs `body` as main on the calling thread (no script thread needed).
uint32_t run_main(RuntimeTest& t, VmContext*& ctx, const std::string& body) {
  free_context(ctx);
  ctx = t.build("enter 0\n" + body + "\nleave 0");
  while (ctx->status == kRunning && !g_stop_flag.load()) run_slice(ctx);
  return ctx->r[0];
}

TEST_F(Dispatch, EveryRowHasItsHandler) {
  // The dispatcher calls a row's handler without looking: none may be missing.
  const BuiltinEntry* table = builtin_table();
  for (int n = 0; n < kBuiltinCount; ++n) EXPECT_NE(table[n].handler, nullptr) << table[n].name;
}

TEST_F(Dispatch, NumbersPastTheTableStopTheScripts) {
  run_main(*this, ctx, "trap 314\nmovl r0, $1");
  EXPECT_EQ(ctx->status, kFailed);
  EXPECT_EQ(g_stop_flag.load(), 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, vm_msg::kInvalidBuiltin, 314);
  EXPECT_EQ(only_report(), expected);
}

struct ArgcCase {
  int debug_mode;
  const char* call;
  bool fails;
};

TEST_F(Dispatch, DebugModeChecksTheArgumentCount) {
  const ArgcCase cases[] = {
      {1, "push $1\npush $5\ncall getcount_\nadd r7, $8", true},  // one too many
      {1, "call getcount_", true},                                // none at all
      {1, "push $5\ncall getcount_\nadd r7, $4", false},
      {1, "call fps_", false},                                              // no add r7 counts as 0
      {1, "push $1\npush $2\npush $3\ncall log_out_\nadd r7, $12", false},  // variadic
      {0, "push $1\npush $5\ncall getcount_\nadd r7, $8", false},
  };
  for (const ArgcCase& c : cases) {
    sink.reports.clear();
    g_stop_flag.store(0);
    g_settings.debug_mode.store(c.debug_mode);
    run_main(*this, ctx, c.call);
    EXPECT_EQ(ctx->status, c.fails ? kFailed : kEnded) << c.call;
    if (c.fails) {
      char expected[128];
      std::snprintf(expected, sizeof expected, vm_msg::kWrongArgumentCount, "getcount");
      EXPECT_EQ(only_report(), expected) << c.call;
    } else {
      EXPECT_TRUE(sink.reports.empty()) << c.call;
    }
  }
}

// A table of our own to look at results and the current context.
VmContext* g_other = nullptr;
int32_t returns_float(Addr) { return float_result(1.5f); }
int32_t switches_context(Addr) {
  set_current_context(g_other);
  return 77;
}
int32_t reads_wild_pointer(Addr args) {
  return static_cast<int32_t>(*arena::host_as<volatile uint32_t>(arg_u32(args, 0)));
}
int32_t adds_arguments(Addr args) { return arg_i32(args, 0) + arg_i32(args, 1); }

const BuiltinEntry kTestTable[kBuiltinCount] = {
    {"returns_float", returns_float, 0},
    {"switches_context", switches_context, 0},
    {"reads_wild_pointer", reads_wild_pointer, 1},
    {"adds_arguments", adds_arguments, 2},
};

TEST_F(Dispatch, ResultsGoToTheCurrentContext) {
  set_builtin_table(kTestTable);
  uint32_t f = run_main(*this, ctx, "trap 0");
  float got;
  std::memcpy(&got, &f, 4);
  EXPECT_EQ(got, 1.5f);

  EXPECT_EQ(run_main(*this, ctx,
                     "push $40\npush $2\ncall add\nadd r7, $8\njmp done\nadd: trap 3\nret\ndone:"),
            42u);

  g_other = create_context(16, 64);
  run_main(*this, ctx, "movl r0, $5\ntrap 1");
  EXPECT_EQ(g_other->r[0], 77u);  // the handler made g_other current
  EXPECT_EQ(ctx->r[0], 5u);
  free_context(g_other);
  install_builtins();
}

TEST_F(Dispatch, AFaultInAHandlerFailsTheScriptAndFreesTheLock) {
  set_builtin_table(kTestTable);
  run_main(*this, ctx, "push $0x30\ncall wild\nadd r7, $4\njmp done\nwild: trap 2\nret\ndone:");
  EXPECT_EQ(ctx->status, kFailed);
  EXPECT_EQ(only_report(), vm_msg::kErrMemoryAccess);
  // The lock was released: another built-in runs.
  g_stop_flag.store(0);
  EXPECT_TRUE(builtin_lock().try_lock());
  builtin_lock().unlock();
  EXPECT_EQ(run_main(*this, ctx, "trap 0"), static_cast<uint32_t>(float_result(1.5f)));
  install_builtins();
}

TEST_F(Dispatch, CallerArgumentCountReadsTheAddAfterTheCall) {
  struct Case {
    const char* code;
    int32_t count;
  } cases[] = {
      {"add r7, $12", 3}, {"add r7, $-8", -2}, {"add r7, $6", 1}, {"nop", 0}, {"add r6, $12", 0}};
  for (const Case& c : cases) {
    free_context(ctx);
    ctx = build(std::string("ret_here: ") + c.code);
    ctx->r[7] -= 4;
    poke32(ctx->r[7], label("ret_here"));
    EXPECT_EQ(caller_argument_count(ctx), c.count) << c.code;
  }
  ctx->r[7] = 0x10;  // a stack pointer gone wild reads as no arguments
  EXPECT_EQ(caller_argument_count(ctx), 0);
}

}  // namespace
}  // namespace zav::test
