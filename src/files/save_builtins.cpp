#include "save_builtins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "atomic_file.h"
#include "base/text.h"
#include "exp_file.h"
#include "files_msg.h"
#include "host_open.h"
#include "save_folder.h"
#include "script_args.h"
#include "vm/log.h"
#include "vm/program.h"
#include "vm/script_heap.h"

namespace zav {
namespace {

struct SaveBlock {
  std::string path;  // cp932; empty while no block is recorded
  Addr buffer = 0;
  uint32_t count = 0;
};

// Built-ins take it under the built-in lock; the release watcher takes it
// from whichever thread frees a context.
std::mutex g_mutex;
SaveBlock g_block;

// Reads the file into the buffer, as much of it as there is.
bool read_block(const SaveBlock& b) {
  int fd = files::open_data(files::read_path(b.path));
  std::FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return false;
  }
  uint8_t chunk[16 * 1024];
  bool ok = true;
  for (uint64_t done = 0; ok && done < b.count;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(b.count - done, sizeof chunk));
    size_t got = std::fread(chunk, 1, want, f);
    ok = files::put_script(b.buffer, done, chunk, static_cast<uint32_t>(got));
    done += got;
    if (got < want) break;
  }
  std::fclose(f);
  return ok;
}

// Replaces the file with the buffer; the old file stays whole on any failure.
bool write_block(const SaveBlock& b) {
  std::string host = files::write_path(b.path);
  files::AtomicFile out;
  if (host.empty() || !files::atomic_create(out, host)) return false;
  uint8_t chunk[16 * 1024];
  for (uint64_t done = 0; done < b.count;) {
    auto n = static_cast<uint32_t>(std::min<uint64_t>(b.count - done, sizeof chunk));
    if (!files::get_script(b.buffer, done, chunk, n) || !files::write_all(out.fd, chunk, n)) {
      files::atomic_abort(out);
      return false;
    }
    done += n;
  }
  return files::atomic_commit(out);
}

void write_back_locked() {
  if (!g_block.path.empty()) write_block(g_block);
  g_block = SaveBlock{};
}

// Memory about to be freed: a block inside it is written back while it is whole.
void released(Addr base, uint32_t size) {
  std::lock_guard lock(g_mutex);
  if (g_block.path.empty()) return;
  uint64_t b = g_block.buffer, e = b + g_block.count;
  if (b < uint64_t{base} + size && base < e) write_back_locked();
}

void log_save_folder(const std::string& folder) {
  char line[1024];
  std::snprintf(line, sizeof line, files_msg::kSaveFolder, utf8_to_cp932(folder).c_str());
  debug_line(line);
}

}  // namespace

void save_block_reset() {
  {
    std::lock_guard lock(g_mutex);
    g_block = SaveBlock{};
  }
  set_release_watcher(released);
  files::set_save_notice(log_save_folder);
}

void save_block_write_back() {
  std::lock_guard lock(g_mutex);
  write_back_locked();
}

namespace bi {

int32_t sysfile(Addr args) {
  Addr path = arg_u32(args, 0), buffer = arg_u32(args, 1);
  int32_t count = arg_i32(args, 2);
  SaveBlock b;
  if (path == 0 || buffer == 0 || count <= 0 || !files::script_string(path, b.path) ||
      !files::script_block(buffer, static_cast<uint32_t>(count)))
    return 0;
  b.buffer = buffer;
  b.count = static_cast<uint32_t>(count);
  std::lock_guard lock(g_mutex);
  g_block = b;
  return read_block(b) ? 1 : 0;
}

// Mended: a write that fails answers 0 (the platform answered 1 whatever
// the write did), and leaves the old file as it was.
int32_t sysio(Addr args) {
  std::lock_guard lock(g_mutex);
  if (g_block.path.empty()) return 0;
  return (arg_i32(args, 0) != 0 ? write_block(g_block) : read_block(g_block)) ? 1 : 0;
}

int32_t mload(Addr args) {
  std::string path;
  int32_t offset = arg_i32(args, 1), count = arg_i32(args, 2);
  if (!files::script_string(arg_u32(args, 0), path)) return 0;
  files::ExpFile* f = files::OpenExpFile(path);
  if (!f) return 0;
  int64_t size = files::exp_size(f);
  uint32_t n =
      count > 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(std::max<int64_t>(size, 0));
  Addr block = arena::alloc(n ? n : 1);  // the script heap gives a block for 0 bytes too
  if (block && !record_block(block)) {
    arena::free(block);
    block = 0;
  }
  // A seek past the end reads nothing (rather than the file's start).
  if (block && (offset <= 0 || files::exp_seek(f, offset, 0) >= 0))
    files::exp_read(f, arena::host(block), n);
  files::exp_close(f);
  return static_cast<int32_t>(block);
}

}  // namespace bi
}  // namespace zav
