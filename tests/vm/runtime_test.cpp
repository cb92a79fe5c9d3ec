// Reset and teardown around every run, and the host's pause of threads.
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "vm/program.h"
#include "vm/vm_builtins.h"

namespace zav::test {
namespace {

std::vector<std::string> g_calls;

const FamilyHooks kRecordingFamilies[] = {
    {"a", [] { g_calls.push_back("reset a"); }, [] { g_calls.push_back("teardown a"); }},
    {"b", nullptr, [] { g_calls.push_back("teardown b"); }},
    {"c", [] { g_calls.push_back("reset c"); }, nullptr},
};

TEST(Runtime, ResetTearsDownThenResetsEveryFamilyInOrder) {
  ASSERT_TRUE(arena::init());
  set_families(kRecordingFamilies, 3);
  export_function("left_over", 0, 0x1234);
  set_trap_dispatcher(nullptr);
  g_calls.clear();
  runtime_reset();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"teardown b", "teardown a", "reset a", "reset c"}));
  EXPECT_EQ(export_count(), 0);
  g_calls.clear();
  runtime_teardown();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"teardown b", "teardown a"}));
  install_builtins();
}

using HostControl = RuntimeTest;

TEST_F(HostControl, SuspendedThreadsRunNoInstructions) {
  int index = start("enter 0\nloop: movl r0, {OUT}\nadd r0, $1\nmovl {OUT}, r0\njmp loop");
  ASSERT_EQ(index, 0);
  while (out_word(0) < 100) std::this_thread::yield();
  suspend_thread(index);
  suspend_thread(index);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t frozen = out_word(0);
  resume_thread(index);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(out_word(0), frozen);  // still suspended once
  resume_thread(index);
  while (out_word(0) == frozen) std::this_thread::yield();
}

TEST_F(HostControl, LongjmpRefusesABufferFilledOnAnotherThread) {
  // Thread 0 fills the buffer and publishes it; thread 1 tries to use it.
  ASSERT_EQ(start(R"(
      enter 0
      movl r1, $buf
      push r1
      call setjmp_
      add r7, $4
      movl r1, $buf
      movl {OUT}+8, r1
    wait:
      zerol {OUT}+4
      je wait
      leave 0
    buf: .space 64
  )"),
            0);
  while (out_word(2) == 0) std::this_thread::yield();
  ASSERT_EQ(start(R"(
      enter 0
      push $3
      movl r1, {OUT}+8
      push r1
      call longjmp_
      add r7, $8
      movl {OUT}, r0
      movl r0, $1
      movl {OUT}+4, r0
      leave 0
  )"),
            1);
  ASSERT_TRUE(wait_all());
  EXPECT_EQ(out_word(0), 0u);
}

TEST_F(HostControl, JumpFreesTheImageItReplaces) {
  programs["next.c"] =
      "enter 0\nmovl r0, $1\nmovl {OUT}, r0\nwait: zerol {OUT}+4\nje wait\nleave 0";
  VmContext* first = build(
      "enter 0\nmovl r1, $next\npush r1\ncall jump_\nadd r7, $4\nleave 0\nnext: .asciz \"next.c\"");
  Addr first_image = first->image_base;
  ASSERT_EQ(start_script_thread(first), 0);
  while (out_word(0) == 0) std::this_thread::yield();
  {
    std::lock_guard lock(builtin_lock());  // the thread changes its contexts under it
    EXPECT_EQ(arena::size_of(first_image) == 0 || thread_context(0, 0)->image_base == first_image,
              true);
    EXPECT_NE(thread_context(0, 0)->image_base, first_image);
  }
  poke32(out + 4, 1);
  ASSERT_TRUE(wait_all());
}

// Built-ins writing into the program's own code (memcpy, memmove): the
// loop's first instruction gets a new immediate on the second pass, and the
// third pass must load it on both engines (the ctest variants run this
// translated and interpreted).
TEST_F(HostControl, CodeABuiltInRewritesRunsAsRewritten) {
  struct Case {
    const char* name;
    const char* patch;
  } cases[] = {
      {"memcpy", "push $4\npush $value\npush $again+2\ncall memcpy_\nadd r7, $12"},
      {"memmove", "push $4\npush $value\npush $again+2\ncall memmove_\nadd r7, $12"},
  };
  for (const Case& c : cases) {
    VmContext* ctx = build(std::string(R"(
        enter 0
        movl r2, $0
      again:
        movl r0, $1
        add r2, $1
        cmp r2, $3
        jge done
        cmp r2, $2
        jne again
      )") + c.patch + R"(
        jmp again
      done:
        movl {OUT}, r0
        leave 0
      value: .long 11
    )");
    poke32(out, 0);
    ASSERT_EQ(start_script_thread(ctx), 0);
    ASSERT_TRUE(wait_all());
    EXPECT_EQ(out_word(0), 11u) << c.name;
    stop_all_scripts();
  }
}

}  // namespace
}  // namespace zav::test
