/*
 * Gives scripts handles to compressed files through a table of 16 ExpFile pointers, handle n being
 * slot n - 1 and a free slot holding null. pack_open fills slots, pack_close and pack_close_all
 * empty them, and read, seek and size reach a file through slot_of.
 */
#include "pack_builtins.h"

#include <algorithm>
#include <string>

#include "exp_file.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav {
namespace {

using files::ExpFile;

// Scripts run one built-in at a time (the built-in lock), so the table needs
// no lock of its own.
ExpFile* g_pack_table[kPackSlots];

// Longest path a script may pass; anything longer is no file name.
constexpr uint32_t kMaxPath = 4096;

// Handles outside 1-16, 0 included, and empty slots give null, which callers answer with -1.
ExpFile* slot_of(int32_t handle) {
  return handle >= 1 && handle <= kPackSlots ? g_pack_table[handle - 1] : nullptr;
}

bool read_path(Addr a, std::string& out) { return a != 0 && script_read_cstring(a, out, kMaxPath); }

}  // namespace

void pack_close_all() {
  for (ExpFile*& f : g_pack_table) {
    files::exp_close(f);
    f = nullptr;
  }
}

namespace bi {

int32_t pack_save(Addr args) {
  std::string path;
  Addr data = arg_u32(args, 1);
  int32_t len = arg_i32(args, 2);
  // A length of zero or less leaves bytes null, so nothing is written and the call answers 0.
  const uint8_t* bytes = len > 0 ? script_span(data, static_cast<uint32_t>(len)) : nullptr;
  if (!read_path(arg_u32(args, 0), path) || !bytes) return 0;
  return files::compress_to_file(path, bytes, static_cast<uint32_t>(len)) ? 1 : 0;
}

int32_t pack_open(Addr args) {
  // The first free slot decides the handle: if the third slot is the first free one, the handle is
  // 3. A failed open leaves the slot null and free.
  ExpFile** free_slot = std::find(std::begin(g_pack_table), std::end(g_pack_table), nullptr);
  std::string path;
  if (free_slot == std::end(g_pack_table) || !read_path(arg_u32(args, 0), path)) return 0;
  *free_slot = files::OpenExpFile(path);
  return *free_slot ? static_cast<int32_t>(free_slot - g_pack_table) + 1 : 0;
}

int32_t pack_close(Addr args) {
  int32_t handle = arg_i32(args, 0);
  if (handle < 1 || handle > kPackSlots) return 0;
  files::exp_close(g_pack_table[handle - 1]);
  g_pack_table[handle - 1] = nullptr;
  return 1;
}

int32_t pack_read(Addr args) {
  ExpFile* f = slot_of(arg_i32(args, 0));
  Addr buf = arg_u32(args, 1);
  int32_t count = arg_i32(args, 2);
  if (!f || count < 0) return -1;
  // Only the bytes that will arrive must fit the script's buffer.
  int64_t left = files::exp_size(f) - files::exp_seek(f, 0, 1);
  // What is left is the size minus the position a zero-offset seek from origin 1 returns, never
  // below 0: size 100, position 90, count 50 gives want 10.
  uint32_t want = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, count));
  uint8_t* to = script_span_w(buf, want);
  if (!to) return -1;
  return static_cast<int32_t>(files::exp_read(f, to, want));
}

int32_t pack_seek(Addr args) {
  ExpFile* f = slot_of(arg_i32(args, 0));
  if (!f) return -1;
  int64_t r = files::exp_seek(f, arg_i32(args, 1), arg_i32(args, 2));
  // Positions outside the signed 32-bit range scripts receive answer -1.
  return r < 0 || r > INT32_MAX ? -1 : static_cast<int32_t>(r);
}

int32_t pack_size(Addr args) {
  ExpFile* f = slot_of(arg_i32(args, 0));
  if (!f) return -1;
  int64_t size = files::exp_size(f);
  return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

}  // namespace bi
}  // namespace zav
