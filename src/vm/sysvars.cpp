/*
 * Serves the getsystem and setsystem built-ins, where a script names a system variable from a
 * fixed list, matched case-insensitively. Values come from host display hooks, CPU identification,
 * the kernel release, the shared runtime settings or getters the graphics side installs. CPU and
 * OS values are worked out once and cached. When a hook is absent, a read is reported or falls
 * back. Only fullscreen, global_focus, global_sound and color_mapping can be set.
 */
#include "sysvars.h"

#include <strings.h>
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/report.h"
#include "script_memory.h"
#include "settings.h"
#include "vm_builtins.h"
#include "vm_msg.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace zav {
namespace {

// Order must match the enum below, since a name's position is its index; system_variable_index
// scans exactly these 15 entries.
const char* const kNames[] = {
    "fullscreen", "width",        "height",       "depth",         "cpu_clock",
    "cpu_vender", "cpu_support",  "os_platform",  "os_major",      "os_minor",
    "os_build",   "global_focus", "global_sound", "color_mapping", "sp_count",
};
enum : int {
  kFullscreen,
  kWidth,
  kHeight,
  kDepth,
  kCpuClock,
  kCpuVender,
  kCpuSupport,
  kOsPlatform,
  kOsMajor,
  kOsMinor,
  kOsBuild,
  kGlobalFocus,
  kGlobalSound,
  kColorMapping,
  kSpCount,
};

std::atomic<DisplayInfo*> g_display{nullptr};
std::atomic<int32_t> g_color_mapping_fallback{0};
int32_t (*g_get_color_mapping)() = nullptr;
void (*g_set_color_mapping)(int32_t) = nullptr;
int32_t (*g_sprite_count)() = nullptr;

CpuInfo identify_cpu() {
  CpuInfo info{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Leaf 0 gives the vendor string spread over EBX, EDX, ECX in that order; leaf 1 gives the
  // signature in EAX and the feature flags in EDX.
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    info.has_cpuid = true;
    std::memcpy(info.vendor, &b, 4);
    std::memcpy(info.vendor + 4, &d, 4);
    std::memcpy(info.vendor + 8, &c, 4);
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      info.signature = a;
      info.features = d;
    }
    const char* const vendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead", "CentaurHauls",
                                   "RiseRiseRise"};
    // vendor_code is the 1-based position in this list, e.g. AuthenticAMD gives 2; any other
    // vendor, or no CPUID, leaves 0.
    for (int i = 0; i < 5; ++i)
      if (std::memcmp(info.vendor, vendors[i], 12) == 0) info.vendor_code = i + 1;
  }
#elif defined(__aarch64__)
  // No vendor a script knows; the two feature bits scripts test stand for
  // their ARM64 counterparts: the system counter (always there) for the
  // time-stamp counter, Advanced SIMD for MMX.
  info.has_cpuid = true;
  std::memcpy(info.vendor, "ARM64", 6);
  info.features = 1u << 4;
  if (getauxval(AT_HWCAP) & HWCAP_ASIMD) info.features |= 1u << 23;
#endif
  return info;
}

// Operating-system values from the kernel: platform 2 (the family of current
// desktop systems), major and minor from the release "6.1.0-...", and its
// third number as the build.
struct OsVersion {
  int32_t platform = 2, major = 0, minor = 0, build = 0;
};
const OsVersion& os_version() {
  static const OsVersion v = [] {
    OsVersion o;
    utsname u;
    // Fields sscanf cannot parse stay 0: a release "6.1-rc" gives major 6, minor 1, build 0.
    if (uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &o.major, &o.minor, &o.build);
    return o;
  }();
  return v;
}

int32_t cpu_clock() {
  const CpuInfo& cpu = cpu_info();
  // Without the counter feature bit there is nothing to measure, so 0 comes back at once.
  if (!cpu.has_cpuid || !(cpu.features & (1u << 4))) return 0;
#if defined(__x86_64__) || defined(__i386__)
  uint64_t t0 = __rdtsc();
  // The calling script thread sleeps a full second on every cpu_clock read; the result is ticks
  // over that second, kept as the low 32 bits of the difference.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return static_cast<int32_t>(static_cast<uint32_t>(__rdtsc() - t0));
#elif defined(__aarch64__)
  // The system counter's ticks over the same second.
  uint64_t t0, t1;
  asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(t0));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(t1));
  return static_cast<int32_t>(static_cast<uint32_t>(t1 - t0));
#else
  return 0;
#endif
}

// Reads the name argument; false for a null or unreadable one.
bool read_name(Addr a, std::string& name) { return a && script_read_cstring(a, name, 64); }

int32_t display_value(int index) {
  DisplayInfo* d = g_display.load();
  if (!d) {
    // With no display info installed, the read is reported with the variable's name and yields 0.
    report(1, vm_msg::kNoDisplayYet, kNames[index]);
    return 0;
  }
  switch (index) {
    case kFullscreen: return d->fullscreen();
    case kWidth: return d->screen_width();
    case kHeight: return d->screen_height();
    default: return d->screen_depth();
  }
}

}  // namespace

void set_display_info(DisplayInfo* info) { g_display.store(info); }

void set_color_mapping_access(int32_t (*get)(), void (*set)(int32_t)) {
  g_get_color_mapping = get;
  g_set_color_mapping = set;
}

void set_sprite_count_access(int32_t (*get)()) { g_sprite_count = get; }

const CpuInfo& cpu_info() {
  static const CpuInfo info = identify_cpu();
  return info;
}

// Case-insensitive, so "Width" matches; -1 for any name not in the list.
int system_variable_index(const char* name) {
  for (int i = 0; i < 15; ++i)
    if (strcasecmp(name, kNames[i]) == 0) return i;
  return -1;
}

namespace bi {

int32_t getsystem(Addr args) {
  std::string name;
  // A null, unreadable or over-64-byte name gives 0, the same as an unknown name.
  if (!read_name(arg_u32(args, 0), name)) return 0;
  switch (system_variable_index(name.c_str())) {
    case kFullscreen:
    case kWidth:
    case kHeight:
    case kDepth: return display_value(system_variable_index(name.c_str()));
    case kCpuClock: return cpu_clock();
    case kCpuVender: return cpu_info().vendor_code;
    case kCpuSupport: return static_cast<int32_t>(cpu_info().features);
    case kOsPlatform: return os_version().platform;
    case kOsMajor: return os_version().major;
    case kOsMinor: return os_version().minor;
    case kOsBuild: return os_version().build;
    case kGlobalFocus: return g_settings.global_focus.load();
    case kGlobalSound: return g_settings.global_sound.load();
    case kColorMapping:
      // Without an installed getter, the value setsystem last stored is returned, so a set
      // followed by a get round-trips.
      return g_get_color_mapping ? g_get_color_mapping() : g_color_mapping_fallback.load();
    case kSpCount: return g_sprite_count ? g_sprite_count() : 0;
    default: return 0;
  }
}

int32_t setsystem(Addr args) {
  std::string name;
  if (!read_name(arg_u32(args, 0), name)) return 0;
  int32_t value = arg_i32(args, 1);
  switch (system_variable_index(name.c_str())) {
    case kFullscreen: {
      DisplayInfo* d = g_display.load();
      if (!d) {
        report(1, vm_msg::kNoDisplayYet, kNames[kFullscreen]);
        return 0;
      }
      // Asking for the current state returns 0 without calling set_fullscreen; otherwise its
      // result is passed back.
      if (value == d->fullscreen()) return 0;
      return d->set_fullscreen(value);
    }
    // These write settings the host also reads, and report success with 1.
    case kGlobalFocus: g_settings.global_focus.store(value); return 1;
    case kGlobalSound: g_settings.global_sound.store(value); return 1;
    case kColorMapping:
      if (g_set_color_mapping)
        g_set_color_mapping(value);
      else
        g_color_mapping_fallback.store(value);
      return 1;
    // Display size, depth, CPU, OS and sp_count are read-only and give 0, like an unknown name.
    default: return 0;  // unknown or read-only
  }
}

}  // namespace bi
}  // namespace zav
