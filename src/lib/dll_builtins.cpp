// A library name as a script on Windows writes it ("foo.dll") is tried as
// given, then as libfoo.so and foo.so in the game folder, then, for a name
// without a folder, as given ("libc.so.6") and as those two names through
// the system's search path.
#include "dll_builtins.h"

#include <zav/native.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "files/path_map.h"
#include "platform/native.h"
#include "sandbox.h"
#include "text_arg.h"
#include "vm/builtin.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm/settings.h"

namespace zav {
namespace {

void* g_libraries[kLibrarySlots] = {};

struct Proc {
  void* fn = nullptr;
  int slot = -1;
};
Proc g_procs[kProcHandles];

int32_t g_screen[3] = {640, 480, 8};

int32_t committed(uint32_t addr, uint32_t len) { return script_range_ok(addr, len) ? 1 : 0; }

}  // namespace

void native_host_info(uint32_t record[7]) {
  record[0] = static_cast<uint32_t>(g_stop_flag.load());
  record[1] = static_cast<uint32_t>(g_running_flag.load());
  record[2] = 0;
  record[3] = 0;
  record[4] = static_cast<uint32_t>(g_screen[0]);
  record[5] = static_cast<uint32_t>(g_screen[1]);
  record[6] = static_cast<uint32_t>(g_screen[2]);
}

namespace {

ZavNativeHost g_host;

const ZavNativeHost* native_host() {
  g_host.version = ZAV_NATIVE_VERSION;
  g_host.size = sizeof(ZavNativeHost);
  g_host.arena = arena::g_base;
  g_host.committed = committed;
  // The flags are lock-free 32-bit atomics: their bytes are the value.
  g_host.stop_flag = reinterpret_cast<const volatile int32_t*>(&g_stop_flag);
  g_host.running_flag = reinterpret_cast<const volatile int32_t*>(&g_running_flag);
  g_host.width = g_screen[0];
  g_host.height = g_screen[1];
  g_host.depth = g_screen[2];
  g_host.host_info = native_host_info;
  return &g_host;
}

bool ends_with_dll(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".dll";
}

// The paths to try for a script's library name, in order.
std::vector<std::string> candidates(const std::string& cp932) {
  std::vector<std::string> out;
  std::string given = files::host_path(cp932);
  bool has_dir = cp932.find_first_of("\\/") != std::string::npos;
  // dlopen searches the system for a name without a slash: the game
  // folder's own file is named with "./".
  out.push_back(has_dir ? given : "./" + given);
  std::string base = cp932;
  size_t cut = base.find_last_of("\\/");
  std::string dir = cut == std::string::npos ? "" : base.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? base : base.substr(cut + 1);
  if (ends_with_dll(name)) name.resize(name.size() - 4);
  for (const std::string& so : {"lib" + name + ".so", name + ".so"}) {
    std::string local = files::host_path(dir + so);
    out.push_back(local.find('/') == std::string::npos ? "./" + local : local);
  }
  if (!has_dir) {
    // dlopen looks a bare name up the system's way (the cache, the
    // library path), as the system loader would for a program.
    out.push_back(cp932_to_utf8(cp932));
    out.push_back(cp932_to_utf8("lib" + name + ".so"));
    out.push_back(cp932_to_utf8(name + ".so"));
  }
  return out;
}

void forget_procs(int slot) {
  for (Proc& p : g_procs)
    if (p.slot == slot) p = Proc{};
}

}  // namespace

void set_native_screen(int32_t width, int32_t height, int32_t depth) {
  g_screen[0] = width;
  g_screen[1] = height;
  g_screen[2] = depth;
}

// Runs at every start too: only entries in use are written, so the tables'
// pages are not copied for a program that never loads a library.
void dll_unload_all() {
  for (int s = 0; s < kLibrarySlots; ++s) {
    if (!g_libraries[s]) continue;
    platform::library_close(g_libraries[s]);
    g_libraries[s] = nullptr;
  }
  for (Proc& p : g_procs)
    if (p.fn || p.slot != -1) p = Proc{};
}

namespace bi {

int32_t dll_load(Addr args) {
  std::string name;
  if (!text_arg(arg_u32(args, 0), name)) return -1;
  if (sandbox_refuses("dll_load")) return -1;
  int slot = -1;
  for (int s = 0; s < kLibrarySlots && slot < 0; ++s)
    if (!g_libraries[s]) slot = s;
  if (slot < 0 || name.empty()) return -1;
  void* lib = nullptr;
  std::string error;
  for (const std::string& path : candidates(name))
    if ((lib = platform::library_open(path, error))) break;
  if (!lib) return -1;
  g_libraries[slot] = lib;
  if (void* init = platform::library_symbol(lib, ZAV_NATIVE_INIT_NAME))
    reinterpret_cast<ZavNativeInit>(init)(native_host());
  return slot;
}

int32_t dll_unload(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  if (slot >= kLibrarySlots || !g_libraries[slot]) return 0;
  forget_procs(static_cast<int>(slot));
  platform::library_close(g_libraries[slot]);
  g_libraries[slot] = nullptr;
  return 1;
}

int32_t dll_proc(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  std::string name;
  if (!text_arg(arg_u32(args, 1), name)) return 0;
  if (slot >= kLibrarySlots || !g_libraries[slot]) return 0;
  void* fn = platform::library_symbol(g_libraries[slot], name.c_str());
  if (!fn) return 0;
  int free_index = -1;
  for (int i = 0; i < kProcHandles; ++i) {
    if (g_procs[i].fn == fn && g_procs[i].slot == static_cast<int>(slot))
      return static_cast<int32_t>(kProcHandleBase + i);
    if (!g_procs[i].fn && free_index < 0) free_index = i;
  }
  if (free_index < 0) return 0;
  g_procs[free_index] = {fn, static_cast<int>(slot)};
  return static_cast<int32_t>(kProcHandleBase + free_index);
}

int32_t dll_call(Addr args) {
  // The first word is read even when the count says none: argument words
  // out of committed memory are the script's memory error.
  arg_u32(args, 0);
  int32_t n = caller_argument_count(current_context());
  if (n < 1) return 0;
  if (n > 1 + platform::kMaxNativeArgs) return 0;
  uint32_t words[1 + platform::kMaxNativeArgs];
  if (!arg_words(args, words, n)) return 0;
  uint32_t index = words[0] - kProcHandleBase;
  if (words[0] < kProcHandleBase || index >= kProcHandles || !g_procs[index].fn) return 0;
  return static_cast<int32_t>(platform::native_call(g_procs[index].fn, words + 1, n - 1));
}

}  // namespace bi
}  // namespace zav
