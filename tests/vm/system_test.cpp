// System variables, the script clock and debug output.
#include <sys/utsname.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime_fixture.h"
#include "vm/clock.h"
#include "vm/log.h"
#include "vm/sysvars.h"
#include "vm/vm_builtins.h"
#include "vm_msg.h"

namespace zav::test {
namespace {

// Each test drives a built-in the way a script would: its arguments are laid out as consecutive
// 32-bit words in arena memory, and the handler runs while the builtin lock is held.
class System : public RuntimeTest {
 protected:
  // Calls a handler with argument words; strings given as "@text".
  int32_t call(int32_t (*handler)(Addr), std::vector<std::string> words) {
    // The block is zeroed and holds one word more than the arguments, so the word after the last
    // argument reads 0; with no words it is a single zero word.
    Addr args = arena::alloc_zeroed(4 * (words.size() + 1));
    std::vector<Addr> strings;
    for (size_t k = 0; k < words.size(); ++k) {
      uint32_t w;
      if (words[k][0] == '@') {
        // The '@' is dropped and its byte holds the terminator instead: for "@abc" size() is 4,
        // and the copy from c_str() + 1 writes 'a', 'b', 'c' and the NUL.
        w = arena::alloc(static_cast<uint32_t>(words[k].size()));
        std::memcpy(arena::host(w), words[k].c_str() + 1, words[k].size());
        strings.push_back(w);
      } else {
        // Base 0 lets a word be decimal, hex such as "0x30", or negative; "-1" wraps to 0xFFFFFFFF
        // in the cast.
        w = static_cast<uint32_t>(std::stoll(words[k], nullptr, 0));
      }
      poke32(args + 4 * k, w);
    }
    int32_t r;
    {
      // The lock covers only the handler call, not the allocations around it.
      std::lock_guard lock(builtin_lock());
      r = handler(args);
    }
    // The strings and the argument block live only for the call.
    for (Addr a : strings) arena::free(a);
    arena::free(args);
    return r;
  }
};

TEST_F(System, NamesIgnoreCaseAndUnknownNamesReadZero) {
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  int major = 0, minor = 0;
  // A release such as "6.5.0" gives major 6 and minor 5, the values getsystem must return.
  std::sscanf(u.release, "%d.%d", &major, &minor);
  EXPECT_EQ(call(bi::getsystem, {"@os_major"}), major);
  EXPECT_EQ(call(bi::getsystem, {"@OS_Major"}), major);
  EXPECT_EQ(call(bi::getsystem, {"@os_minor"}), minor);
  EXPECT_EQ(call(bi::getsystem, {"@os_platform"}), 2);
  EXPECT_EQ(call(bi::getsystem, {"@mouse"}), 0);
  EXPECT_EQ(call(bi::getsystem, {"0"}), 0);
  // A name pointer into memory the script cannot read gives 0 rather than a fault.
  EXPECT_EQ(call(bi::getsystem, {"0x30"}), 0);  // wild name pointer
  EXPECT_EQ(call(bi::getsystem, {"@sp_count"}), 0);
}

TEST_F(System, ProcessorIdentification) {
  const CpuInfo& cpu = cpu_info();
#if defined(__x86_64__)
  ASSERT_TRUE(cpu.has_cpuid);
  EXPECT_TRUE(cpu.features & (1u << 23));  // every x86-64 processor has MMX
  int expected = std::strcmp(cpu.vendor, "GenuineIntel") == 0   ? 1
                 : std::strcmp(cpu.vendor, "AuthenticAMD") == 0 ? 2
                                                                : cpu.vendor_code;
  EXPECT_EQ(call(bi::getsystem, {"@cpu_vender"}), expected);
  EXPECT_EQ(static_cast<uint32_t>(call(bi::getsystem, {"@CPU_SUPPORT"})), cpu.features);
#elif defined(__aarch64__)
  // The counter and Advanced SIMD, which every ARM64 Linux processor has.
  ASSERT_TRUE(cpu.has_cpuid);
  // These are the same two bits the x86 tests read: bit 23 as MMX, and bit 4 as the time-stamp
  // counter the cycle test needs.
  EXPECT_EQ(static_cast<uint32_t>(call(bi::getsystem, {"@CPU_SUPPORT"})), (1u << 23) | (1u << 4));
  EXPECT_EQ(call(bi::getsystem, {"@cpu_vender"}), 0);
#endif
  EXPECT_EQ(system_variable_index("CPU_CLOCK"), 4);
}

// setsystem answers 0 for read-only and unknown names and 1 for the switches it stores.
TEST_F(System, SwitchesAreWritableAndFactsAreNot) {
  EXPECT_EQ(call(bi::setsystem, {"@width", "800"}), 0);
  EXPECT_EQ(call(bi::setsystem, {"@cpu_vender", "3"}), 0);
  EXPECT_EQ(call(bi::setsystem, {"@nonsense", "3"}), 0);
  EXPECT_EQ(call(bi::setsystem, {"@global_focus", "1"}), 1);
  EXPECT_EQ(call(bi::getsystem, {"@global_focus"}), 1);
  EXPECT_EQ(g_settings.global_focus.load(), 1);
  EXPECT_EQ(call(bi::setsystem, {"@Global_Sound", "1"}), 1);
  EXPECT_EQ(g_settings.global_sound.load(), 1);
  EXPECT_EQ(call(bi::setsystem, {"@color_mapping", "1"}), 1);
  EXPECT_EQ(call(bi::getsystem, {"@color_mapping"}), 1);
  // g_settings outlives the test, so each switch set here is put back to 0.
  g_settings.global_focus.store(0);
  g_settings.global_sound.store(0);
  call(bi::setsystem, {"@color_mapping", "0"});
}

TEST_F(System, WithoutADisplayTheWindowValuesSaySo) {
  EXPECT_EQ(call(bi::getsystem, {"@fullscreen"}), 0);
  char expected[128];
  std::snprintf(expected, sizeof expected, vm_msg::kNoDisplayYet, "fullscreen");
  // only_report() must equal this one message, formatted with the variable's name.
  EXPECT_EQ(only_report(), expected);
}

// Counts set_fullscreen calls, so a test can tell whether setsystem reached the display at all.
struct FakeDisplay final : DisplayInfo {
  int32_t full = 1, switches = 0;
  int32_t fullscreen() override { return full; }
  int32_t set_fullscreen(int32_t on) override {
    ++switches;
    full = on;
    return 1;
  }
  int32_t screen_width() override { return 1920; }
  int32_t screen_height() override { return 1080; }
  int32_t screen_depth() override { return 32; }
};

TEST_F(System, FullscreenSwitchesOnlyOnChange) {
  FakeDisplay d;
  set_display_info(&d);
  EXPECT_EQ(call(bi::getsystem, {"@WIDTH"}), 1920);
  EXPECT_EQ(call(bi::getsystem, {"@depth"}), 32);
  // The fake starts in full screen, so asking for 1 returns 0 and never calls set_fullscreen.
  EXPECT_EQ(call(bi::setsystem, {"@fullscreen", "1"}), 0);  // already
  EXPECT_EQ(d.switches, 0);
  EXPECT_EQ(call(bi::setsystem, {"@fullscreen", "0"}), 1);
  EXPECT_EQ(d.switches, 1);
  // d lives on this test's stack, so it is removed before the test returns.
  set_display_info(nullptr);
}

#if defined(__x86_64__) || defined(__i386__)
TEST_F(System, CpuClockCountsCyclesOverASecond) {
  if (!(cpu_info().features & (1u << 4))) GTEST_SKIP() << "no time-stamp counter";
  auto t0 = std::chrono::steady_clock::now();
  uint64_t tsc0 = __rdtsc();
  // The built-in takes at least a second, which the elapsed time checked below confirms.
  uint32_t cycles = static_cast<uint32_t>(call(bi::getsystem, {"@cpu_clock"}));
  uint64_t outside = __rdtsc() - tsc0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(seconds, 0.99);
  EXPECT_NE(cycles, 0u);
  // The counter's own count over the call holds the built-in's second: no
  // more than it, and at least a second's worth of it however long a busy
  // machine made the call (the value is 32 bits: only while the count fits).
  if (outside < (uint64_t{1} << 32)) {
    EXPECT_LE(cycles, outside);
    // A second's worth at the rate seen over the whole call, less 1%: 3.3e9 counts over 1.1 s is
    // 3e9 a second, so at least 2.97e9.
    EXPECT_GE(cycles, static_cast<double>(outside) / seconds * 0.99);
  }
}
#endif

TEST_F(System, CountersMeasureFromTheirSetting) {
  // 100 plus the script time between the two calls, however long a busy
  // machine makes it.
  uint32_t before = script_clock();
  EXPECT_EQ(call(bi::setcount, {"5", "100"}), 1);
  int32_t v = call(bi::getcount, {"5"});
  uint32_t between = script_clock() - before;
  EXPECT_GE(v, 100);
  EXPECT_LE(v, 100 + static_cast<int32_t>(between));
  // Index 256 reads 0, and setcount refuses index -1 with 0.
  EXPECT_EQ(call(bi::getcount, {"256"}), 0);
  EXPECT_EQ(call(bi::setcount, {"-1", "0"}), 0);
}

TEST_F(System, ThePausedClockStandsStill) {
  // Pauses nest: the clock moves again only after as many resumes as pauses, and further resumes
  // change nothing.
  pause_script_clock();
  pause_script_clock();  // nested
  uint32_t a = script_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(script_clock(), a);
  resume_script_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(script_clock(), a);  // still paused once
  auto resumed = std::chrono::steady_clock::now();
  resume_script_clock();
  resume_script_clock();  // one too many: ignored
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t b = script_clock();
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - resumed);
  // It moves on from where it stood: the paused time does not count.
  EXPECT_GE(b - a, 15u);
  // One millisecond is allowed for rounding between the script clock and steady_clock.
  EXPECT_LE(b - a, static_cast<uint32_t>(since.count()) + 1);
}

TEST_F(System, GettimeFillsTheLocalTime) {
  // The record is eight 16-bit fields: year, month, weekday, day, hour, minute, second and
  // millisecond.
  Addr rec = arena::alloc_zeroed(16);
  EXPECT_EQ(call(bi::gettime, {std::to_string(rec)}), 1);
  uint16_t f[8];
  std::memcpy(f, arena::host(rec), 16);
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  EXPECT_EQ(f[0], local.tm_year + 1900);
  EXPECT_EQ(f[1], local.tm_mon + 1);
  EXPECT_EQ(f[3], local.tm_mday);
  EXPECT_EQ(f[2], local.tm_wday);
  EXPECT_LT(f[7], 1000);
  // A record at an address the script cannot write is refused with 0.
  EXPECT_EQ(call(bi::gettime, {"0x20"}), 0);
  arena::free(rec);
}

// On the fixed clock the counters and the calendar read that clock: the
// calendar starts at 2000-01-01 00:00:00.000, a Saturday.
TEST_F(System, OnTheFixedClockCountersAndTheCalendarFollowIt) {
  // Restores the real clock on every way out of the test.
  struct Guard {
    Guard() { set_fixed_clock(true); }
    ~Guard() { set_fixed_clock(false); }
  } fixed;
  struct Case {
    uint64_t us;
    uint16_t record[8];  // year, month, weekday, day, hour, minute, second, ms
  } cases[] = {
      {0, {2000, 1, 6, 1, 0, 0, 0, 0}},
      {90061001999, {2000, 1, 0, 2, 1, 1, 1, 1}},  // a day, an hour, a minute, a second, 1.999 ms
      {31622400000000, {2001, 1, 1, 1, 0, 0, 0, 0}},  // 2000 had 366 days
  };
  // Counter 3 starts at 0 on the fixed clock, so it must read the same as tick_count.
  EXPECT_EQ(call(bi::setcount, {"3", "0"}), 1);
  Addr rec = arena::alloc_zeroed(16);
  for (const Case& c : cases) {
    // The cases are in increasing order, and after each call the clock reads c.us, so the value is
    // the time to move to, not a step.
    advance_fixed_clock(c.us);
    // In milliseconds the third case, 31622400000, does not fit in 32 bits: it wraps to
    // 1557628928, and tick_count and getcount must wrap alike.
    EXPECT_EQ(tick_count(), static_cast<uint32_t>(c.us / 1000)) << c.us;
    EXPECT_EQ(call(bi::getcount, {"3"}), static_cast<int32_t>(c.us / 1000)) << c.us;
    EXPECT_EQ(call(bi::gettime, {std::to_string(rec)}), 1);
    uint16_t f[8];
    std::memcpy(f, arena::host(rec), 16);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], c.record[i]) << c.us << " field " << i;
  }
  arena::free(rec);
}

TEST_F(System, FpsCountsCallsPerSecond) {
  // The bounds leave one call of slack either way around the five calls.
  for (int i = 0; i < 5; ++i) call(bi::fps, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(1010));
  int32_t last = call(bi::fps, {});  // closes the period
  EXPECT_GE(last, 4);
  EXPECT_LE(last, 6);
}

// Keeps each line the built-ins add, so the test can compare the whole output.
struct Lines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.push_back(text); }
  void clear() override { lines.clear(); }
};

TEST_F(System, LogOutWritesFormattedLinesOnlyWithAWindow) {
  // With no debug output set, both log_out and log_clear return 0.
  EXPECT_EQ(call(bi::log_out, {"@%d:%s", "5", "@abc"}), 0);
  EXPECT_EQ(call(bi::log_clear, {}), 0);
  Lines lines;
  set_debug_output(&lines);
  EXPECT_EQ(call(bi::log_out, {"@%d:%s", "5", "@abc"}), 1);
  EXPECT_EQ(call(bi::log_out, {"@second"}), 1);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"5:abc", "second"}));
  EXPECT_EQ(call(bi::log_clear, {}), 1);
  EXPECT_TRUE(lines.lines.empty());
  std::string long_format(5000, 'x');
  EXPECT_EQ(call(bi::log_out, {"@" + long_format}), 1);
  // A 5000-character line comes out one character shorter than kLogLineSize.
  EXPECT_EQ(lines.lines[0].size(), static_cast<size_t>(kLogLineSize - 1));
  // lines is a local, so the output is removed before the test returns.
  set_debug_output(nullptr);
}

}  // namespace
}  // namespace zav::test
