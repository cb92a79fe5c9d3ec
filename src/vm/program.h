// Program images, the contexts that run them, the external-data area and the
// export table.
//
// A program image is one zero-filled arena block of image size + 4 bytes: code
// grows up from offset 0, data down from the end, and the int32 after the
// image counts the contexts that run it. Each context owns its stack area.
#pragma once

#include <cstdint>

#include "context.h"

namespace zav {

// A context with a fresh image (reference count 1) and a fresh stack area,
// ready to run from the image's first byte; nullptr if any allocation fails
// (nothing is left allocated then).
VmContext* create_context(uint32_t image_size, uint32_t stack_size);

// The same in two steps, for an image whose size is known only once it is
// written: a zero-filled block of `room` image bytes (0 on failure), then a
// context on it cut to `image_size` bytes (at most `room`). adopt_image
// frees the block when it fails.
Addr reserve_image(uint32_t room);
VmContext* adopt_image(Addr image, uint32_t image_size, uint32_t stack_size);

// A new context on `existing`'s image with its own stack area; a stack size
// of 0 or less takes the existing context's. Adds one image reference.
VmContext* share_image(const VmContext* existing, int32_t stack_size);

// Drops one image reference (freeing the image at 0 or below), then frees the
// stack area and the context. nullptr is ignored.
void free_context(VmContext* ctx);

// Told of each stretch of script memory a context gives back (its image when
// the last context on it ends, and its stack) just before it is freed, so a
// family that keeps a script buffer can finish with it while it is whole.
using ReleaseWatcher = void (*)(Addr base, uint32_t size);
void set_release_watcher(ReleaseWatcher watcher);

// Puts the context back to its starting state: pc at the image base, r7 at
// the top of its stack, everything else zero.
void reset_context(VmContext* ctx);

int32_t image_refcount(const VmContext* ctx);

// ---- external-data area ----

// Creates the area (zero-filled), freeing any previous one first. Size 0
// creates nothing. False when the allocation fails.
bool create_external_area(uint32_t size);
void free_external_area();
Addr external_area();
uint32_t external_area_size();

// ---- export table ----

constexpr int kExportCapacity = 512;
constexpr int kExportNameMax = 31;  // bytes, without the terminating zero

struct ExportEntry {
  char name[kExportNameMax + 1];
  uint32_t type;  // the function's type word as the compiler records it
  Addr address;
};

// Enters or updates `name` (compared exactly). A new name longer than 31
// bytes, or a new name when the table is full, is refused with false.
bool export_function(const char* name, uint32_t type, Addr address);
const ExportEntry* find_export(const char* name);
int export_count();
void clear_exports();

// The table's contents, saved before a compilation that may be abandoned and
// put back after it.
struct ExportSnapshot {
  ExportEntry entries[kExportCapacity];
  int count = 0;
};
void save_exports(ExportSnapshot& to);
void restore_exports(const ExportSnapshot& from);

}  // namespace zav
