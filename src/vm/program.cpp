#include "program.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "interp_decoded.h"
#include "jit.h"
#include "line_table.h"
#include "script_memory.h"

namespace zav {
namespace {

Addr g_external = 0;
uint32_t g_external_size = 0;

// Compilations on script threads (call, jump) may export while the host
// thread resets; a small lock keeps the table whole.
std::mutex g_export_lock;
ExportEntry g_exports[kExportCapacity];
int g_export_count = 0;
std::atomic<ReleaseWatcher> g_release_watcher{nullptr};

// The count follows the image's last byte, so it is often unaligned. It is
// script memory: a script that wrecked it may have had its image freed under
// it, so it is reached through checked access (a count gone reads as 0).
int32_t read_refcount(const VmContext* ctx) {
  int32_t n = 0;
  script_read(ctx->image_refcount, &n, 4);
  return n;
}
void write_refcount(const VmContext* ctx, int32_t n) { script_write(ctx->image_refcount, &n, 4); }

}  // namespace

void reset_context(VmContext* ctx) {
  ctx->status = kRunning;
  ctx->zf = ctx->lf = ctx->bf = 0;
  ctx->pc = ctx->image_base;
  std::memset(ctx->r, 0, sizeof ctx->r);
  ctx->r[7] = ctx->stack_base + ctx->stack_size;
}

Addr reserve_image(uint32_t room) {
  if (!arena::init() || room > 0xFFFFFFFFu - 4) return 0;
  return arena::alloc_zeroed(room + 4);
}

VmContext* adopt_image(Addr image, uint32_t image_size, uint32_t stack_size) {
  if (!image) return nullptr;
  // Cut in place before the stack is placed, so the stack follows the image
  // as it would a block of the exact size.
  if (image_size > 0xFFFFFFFFu - 4 || arena::size_of(image) < image_size + 4 ||
      arena::realloc(image, image_size + 4) != image) {
    arena::free(image);
    return nullptr;
  }
  Addr stack = stack_size ? arena::alloc_zeroed(stack_size) : 0;
  if (stack_size && !stack) {
    arena::free(image);
    return nullptr;
  }
  auto* ctx = new VmContext{};
  ctx->image_base = image;
  ctx->image_size = image_size;
  ctx->image_refcount = image + image_size;
  ctx->stack_base = stack;
  ctx->stack_size = stack_size;
  write_refcount(ctx, 1);
  reset_context(ctx);
  return ctx;
}

VmContext* create_context(uint32_t image_size, uint32_t stack_size) {
  return adopt_image(reserve_image(image_size), image_size, stack_size);
}

VmContext* share_image(const VmContext* existing, int32_t stack_size) {
  if (!existing) return nullptr;
  uint32_t size = stack_size > 0 ? static_cast<uint32_t>(stack_size) : existing->stack_size;
  Addr stack = size ? arena::alloc_zeroed(size) : 0;
  if (size && !stack) return nullptr;
  auto* ctx = new VmContext{};
  ctx->image_base = existing->image_base;
  ctx->image_size = existing->image_size;
  ctx->image_refcount = existing->image_refcount;
  ctx->stack_base = stack;
  ctx->stack_size = size;
  write_refcount(ctx, read_refcount(ctx) + 1);
  reset_context(ctx);
  return ctx;
}

void set_release_watcher(ReleaseWatcher watcher) { g_release_watcher.store(watcher); }

void free_context(VmContext* ctx) {
  if (!ctx) return;
  ReleaseWatcher watcher = g_release_watcher.load();
  // The count lies in script memory; a script that overwrote it can at worst
  // free its own image early, and arena::free ignores a block freed twice.
  if (arena::is_committed(ctx->image_refcount, 4)) {
    int32_t count = read_refcount(ctx) - 1;
    write_refcount(ctx, count);
    if (count <= 0) {
      if (watcher) watcher(ctx->image_base, ctx->image_size);
      jit::forget_image(ctx->image_base);
      decoded::forget(ctx->image_base);
      forget_line_table(ctx->image_base);
      arena::free(ctx->image_base);
    }
  }
  if (watcher && ctx->stack_base) watcher(ctx->stack_base, ctx->stack_size);
  arena::free(ctx->stack_base);
  delete ctx;
}

int32_t image_refcount(const VmContext* ctx) { return read_refcount(ctx); }

bool create_external_area(uint32_t size) {
  free_external_area();
  if (size == 0) return true;
  if (!arena::init()) return false;
  g_external = arena::alloc_zeroed(size);
  if (!g_external) return false;
  g_external_size = size;
  return true;
}

void free_external_area() {
  arena::free(g_external);
  g_external = 0;
  g_external_size = 0;
}

Addr external_area() { return g_external; }
uint32_t external_area_size() { return g_external_size; }

bool export_function(const char* name, uint32_t type, Addr address) {
  std::lock_guard lock(g_export_lock);
  for (int i = 0; i < g_export_count; ++i) {
    if (std::strcmp(g_exports[i].name, name) == 0) {
      g_exports[i].type = type;
      g_exports[i].address = address;
      return true;
    }
  }
  if (std::strlen(name) > kExportNameMax || g_export_count >= kExportCapacity) return false;
  ExportEntry& e = g_exports[g_export_count++];
  std::strcpy(e.name, name);
  e.type = type;
  e.address = address;
  return true;
}

const ExportEntry* find_export(const char* name) {
  std::lock_guard lock(g_export_lock);
  for (int i = 0; i < g_export_count; ++i)
    if (std::strcmp(g_exports[i].name, name) == 0) return &g_exports[i];
  return nullptr;
}

int export_count() {
  std::lock_guard lock(g_export_lock);
  return g_export_count;
}

void clear_exports() {
  std::lock_guard lock(g_export_lock);
  g_export_count = 0;
}

void save_exports(ExportSnapshot& to) {
  std::lock_guard lock(g_export_lock);
  to.count = g_export_count;
  std::copy(g_exports, g_exports + g_export_count, to.entries);
}

void restore_exports(const ExportSnapshot& from) {
  std::lock_guard lock(g_export_lock);
  g_export_count = from.count;
  std::copy(from.entries, from.entries + from.count, g_exports);
}

}  // namespace zav
