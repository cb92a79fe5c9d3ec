// A script's wild pointer must become a run-time error of that script, never
// a crash of the process: faults of the script's own loads, stores and jumps,
// and the last-resort net around built-in handlers.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "vm/dispatch.h"
#include "vm/fault.h"
#include "vm_fixture.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

class WildPointer : public VmTest {
 protected:
  void expect_access_violation(const std::string& body) {
    sink.reports.clear();
    g_stop_flag.store(0);
    free_context(ctx);
    ctx = load("enter 0\n" + body + "\nmovl r0, $1\nleave 0");
    run(ctx);
    EXPECT_EQ(ctx->status, kFailed) << body;
    EXPECT_EQ(g_stop_flag.load(), 1) << body;
    EXPECT_EQ(only_report(), vm_msg::kErrMemoryAccess) << body;
  }
};

TEST_F(WildPointer, LoadsStoresAndJumpsOutsideCommittedMemory) {
  const char* cases[] = {
      "movl r0, 0",                           // the null page
      "movl r0, 0xFFFC",                      // the last word below the first block
      "movbl r0, 0xFFFFFFFF",                 // the very last address
      "movl r1, $0xFFFFFFFE\nmovl r0, (r1)",  // a word that would run past 4 GiB
      "movl r1, $0x20\nmovl (r1), r0",
      "movl r1, $0xF0000000\nmovb (r1), r0",
      "movl 0x12345678, r0",
      "movl r6, $0xC0000000\nmovl r0, 8(r6)",
      "movl r1, $0xC0000000\npreop r0, (r1), 1",
      "movl r1, $0xC0000000\npostincw r0, (r1)",
      "zerol 0x100",
      "jmp 0x30",  // executing from nowhere
      "movl r1, $0xE0000000\ncall r1",
  };
  for (const char* body : cases) expect_access_violation(body);
}

TEST_F(WildPointer, FreedLargeBlocksFault) {
  Addr big = arena::alloc(1 << 20);
  ASSERT_NE(big, 0u);
  arena::free(big);
  expect_access_violation("movl r0, " + std::to_string(big + (1 << 19)));
}

TEST_F(WildPointer, TheProcessAndOtherContextsCarryOn) {
  expect_access_violation("movl r0, 0x44");
  g_stop_flag.store(0);
  sink.reports.clear();
  free_context(ctx);
  ctx = load("enter 0\nmovl r0, $5\nleave 0");
  run(ctx);
  EXPECT_EQ(ctx->status, kEnded);
  EXPECT_EQ(ctx->r[0], 5u);
  EXPECT_TRUE(sink.reports.empty());
}

// A built-in reading script memory for the script is covered by the slice's guard.
TEST_F(WildPointer, ABuiltInActingForTheScriptIsCovered) {
  set_trap_dispatcher(
      [](uint32_t, VmContext* c) { c->r[0] = *arena::host_as<volatile uint32_t>(c->r[1]); });
  expect_access_violation("movl r1, $0x9000\ntrap 1");
}

TEST_F(WildPointer, OneThreadsFaultStopsTheOthersCleanly) {
  constexpr int kThreads = 4;
  std::vector<VmContext*> contexts;
  for (int i = 0; i < kThreads; ++i)
    contexts.push_back(
        load("enter 0\nmovl r1, $" + std::to_string(0x1000 * (i + 1)) +
             "\nloop: add r0, $1\ncmp r0, $100000\njl loop\nmovl r0, (r1)\nleave 0"));
  std::vector<std::thread> threads;
  for (VmContext* c : contexts)
    threads.emplace_back([c] {
      while (c->status == kRunning && !g_stop_flag.load()) run_slice(c);
    });
  for (auto& t : threads) t.join();
  int failed = 0;
  for (VmContext* c : contexts) {
    failed += c->status == kFailed;
    free_context(c);
  }
  EXPECT_GE(failed, 1);
  EXPECT_GE(sink.reports.size(), 1u);
  for (const auto& r : sink.reports) EXPECT_EQ(r.text, vm_msg::kErrMemoryAccess);
}

TEST(FaultGuard, EveryThreadCatchesItsOwnFaults) {
  ASSERT_TRUE(arena::init());
  constexpr int kThreads = 4, kFaults = 2000;
  std::atomic<int> caught{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &caught] {
      for (int i = 0; i < kFaults; ++i) {
        Addr where = 0x100 * (t + 1) + i % 64;
        if (guarded_read(where) == where) ++caught;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(caught.load(), kThreads * kFaults);
}

TEST(FaultGuardDeathTest, FaultsOutsideTheArenaStillKill) {
  ASSERT_TRUE(arena::init());
  EXPECT_DEATH(
      {
        FaultGuard guard;
        fault::enter(&guard);
        if (_setjmp(guard.env) == 0) {
          volatile uintptr_t where = 8;  // a host address far from the arena
          *reinterpret_cast<volatile int*>(where) = 1;
        }
      },
      "");
}

TEST(FaultGuard, NestedGuardsUnwindToTheInnermost) {
  ASSERT_TRUE(arena::init());
  FaultGuard outer, inner;
  volatile int reached = 0;
  fault::enter(&outer);
  if (_setjmp(outer.env) == 0) {
    fault::enter(&inner);
    if (_setjmp(inner.env) == 0) {
      reached = *arena::host_as<volatile int>(0x8);
      fault::leave(&inner);
    } else {
      reached = 1;
      EXPECT_EQ(inner.addr, 0x8u);
    }
    // The inner fault left the outer guard in place.
    if (reached == 1) reached = *arena::host_as<volatile int>(0x10) + 100;
    fault::leave(&outer);
  } else {
    EXPECT_EQ(outer.addr, 0x10u);
    reached = reached + 10;
  }
  EXPECT_EQ(reached, 11);
}

// ---- the last-resort net around built-in handlers ----

// Handlers that break the rule on purpose: raw accesses to memory they never
// checked, made with objects alive that a jump out would skip.
// Far above anything the tests allocate, with room below the arena's limit
// for the 48 pages the net test touches at the largest page size (64 KiB).
constexpr Addr kWild = 0xF0000000;
constexpr uint32_t kWildPage = kWild / arena::kPageSize;
std::atomic<int> g_destroyed{0};
int g_most_lent = 0;

struct CountsDestruction {
  ~CountsDestruction() { ++g_destroyed; }
};

int lent_pages(uint32_t first, uint32_t count) {
  int n = 0;
  for (uint32_t p = first; p < first + count; ++p) n += arena::is_lent(p);
  return n;
}

// A frame below the handler's, writing and reading each page once.
uint32_t touch_pages(uint32_t pages) {
  CountsDestruction counted;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < pages; ++i) {
    volatile uint8_t* p = arena::host(kWild + i * arena::kPageSize);
    p[100] = 0xAA;
    sum += p[100] + p[200];
    g_most_lent = std::max(g_most_lent, lent_pages(kWildPage, pages));
  }
  return sum;
}

int32_t touches_wild_pages(Addr args) {
  CountsDestruction counted;
  std::string held(256, 'x');  // heap memory a jump out would leak
  return static_cast<int32_t>(touch_pages(arg_u32(args, 0)) + held.size());
}

const BuiltinEntry kNetTable[kBuiltinCount] = {{"touches_wild_pages", touches_wild_pages, 1}};

class LastResortNet : public WildPointer {
 protected:
  void SetUp() override {
    WildPointer::SetUp();
    saved_ = builtin_table();
    set_builtin_table(kNetTable);
    set_trap_dispatcher(dispatch_builtin);
  }
  void TearDown() override {
    set_current_context(nullptr);
    set_builtin_table(saved_);
    WildPointer::TearDown();
  }
  const BuiltinEntry* saved_ = nullptr;
};

TEST_F(LastResortNet, AHandlerThatFaultsReturnsNormallyAndEndsWithTheMemoryError) {
  // One page, and three times as many as the net lends at once.
  for (uint32_t pages : {1u, 3u * BuiltinNet::kPages}) {
    g_destroyed = 0;
    g_most_lent = 0;
    expect_access_violation("push $" + std::to_string(pages) +
                            "\ncall h\nadd r7, $4\njmp done\nh: trap 0\nret\ndone:");
    EXPECT_EQ(g_destroyed.load(), 2) << "the handler's frames were unwound normally";
    EXPECT_GE(g_most_lent, 1);
    EXPECT_LE(g_most_lent, BuiltinNet::kPages);
    // Every page is as it was: not lent, not committed, faulting again.
    EXPECT_EQ(lent_pages(kWildPage, pages), 0);
    for (uint32_t i = 0; i < pages; ++i) {
      EXPECT_FALSE(arena::is_committed(kWild + i * arena::kPageSize, 1)) << i;
      EXPECT_EQ(guarded_read(kWild + i * arena::kPageSize + 100),
                kWild + i * arena::kPageSize + 100)
          << i;
    }
    EXPECT_TRUE(builtin_lock().try_lock());
    builtin_lock().unlock();
  }
}

// While a handler runs on a lent page, the rest of the process sees the
// scripts stopping (the stop flag is up at the fault, not only when the
// handler returns) and the page lent, not committed: the allocator keeps off
// it (arena tests) and it goes back when the handler ends.
std::atomic<int> g_phase{0};  // 1: the page is lent; 2: the other thread has looked

int32_t faults_then_waits(Addr) {
  uint32_t v = *arena::host_as<volatile uint32_t>(kWild);
  g_phase = 1;
  while (g_phase != 2) std::this_thread::yield();
  return static_cast<int32_t>(v);
}

TEST_F(LastResortNet, OtherThreadsSeeTheScriptsStoppingWhileAPageIsLent) {
  g_phase = 0;
  bool stopping = false, lent = false, committed = true;
  std::thread other([&] {
    while (g_phase != 1) std::this_thread::yield();
    stopping = g_stop_flag.load() == 1;
    lent = arena::is_lent(kWildPage);
    committed = arena::is_committed(kWild, 1);
    g_phase = 2;
  });
  int32_t result = -1;
  ctx = load("enter 0\nleave 0");
  {
    std::lock_guard lock(builtin_lock());
    set_current_context(ctx);
    EXPECT_FALSE(run_handler(faults_then_waits, 0, &result));
  }
  other.join();
  EXPECT_EQ(ctx->status, kFailed);
  EXPECT_EQ(result, 0);  // the lent page read as zeros
  EXPECT_TRUE(stopping);
  EXPECT_TRUE(lent);
  EXPECT_FALSE(committed);
  EXPECT_FALSE(arena::is_lent(kWildPage));
  EXPECT_EQ(only_report(), vm_msg::kErrMemoryAccess);
}

}  // namespace
}  // namespace zav::test
