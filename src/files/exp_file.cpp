/*
 * Reads data files through OpenFastFile and checks their first 32 bits for the compressed magic. A
 * compressed file is expanded whole into memory by lzw_expand; any other file is rewound and read
 * straight through its FastFile. The in_memory flag decides which path each read, seek and size
 * call takes, and exp_close frees whatever the ExpFile owns. compress_to_file writes the magic,
 * the length and the LZW stream into an atomic file, which is committed only when every step
 * succeeded.
 */
#include "exp_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "atomic_file.h"
#include "base/report.h"
#include "files_msg.h"
#include "lzw.h"
#include "path_map.h"
#include "save_folder.h"

namespace zav::files {
namespace {

// fast_source and fd_sink adapt a FastFile and a file descriptor to the bit reader's and bit
// writer's void* callbacks.
int64_t fast_source(void* ctx, uint8_t* buf, size_t cap) {
  return fast_read(static_cast<FastFile*>(ctx), buf, cap);
}

bool fd_sink(void* ctx, const uint8_t* data, size_t len) {
  return write_all(*static_cast<int*>(ctx), data, len);
}

// Expands the compressed file whose magic `r` has just read; fills `f`.
bool expand_into(ExpFile* f, BitReader& r, FastFile* fast, std::string_view path) {
  std::string shown(path);
  uint32_t length;
  // A file that has the magic but no length word is reported as a failed expansion.
  if (!bit_get(r, 32, length)) {
    report(2, files_msg::kExpandFailed, shown.c_str());
    return false;
  }
  int64_t packed = fast_size(fast);
  Expanded out;
  ExpandStatus st = lzw_expand(r, length, packed > 0 ? static_cast<size_t>(packed) * 4 : 0, out);
  // Only a corrupt stream is reported here; any other status other than kOk fails without a report
  // from this function.
  if (st == ExpandStatus::kCorrupt) report(2, files_msg::kExpandFailed, shown.c_str());
  if (st != ExpandStatus::kOk) return false;
  *f = ExpFile{true, out.data, static_cast<uint32_t>(out.produced), 0, length, nullptr};
  return true;
}

}  // namespace

ExpFile* OpenExpFile(std::string_view path) {
  auto* f = new (std::nothrow) ExpFile{};
  if (!f) {
    report(2, files_msg::kExpOutOfMemory);
    return nullptr;
  }
  FastFile* fast = OpenFastFile(path);
  BitReader r;
  // When OpenFastFile fails, fast is null, and fast_close returns at once.
  if (!fast || !bit_reader_open(r, fast_source, fast)) {
    fast_close(fast);
    delete f;
    return nullptr;
  }
  uint32_t magic;
  // A file shorter than four bytes fails bit_get and is read as an uncompressed file.
  bool compressed = bit_get(r, 32, magic) && magic == kCompressedMagic;
  bool ok;
  if (compressed) {
    ok = expand_into(f, r, fast, path);
    fast_close(fast);
  } else {
    // Not ours: read the file as it is, from its first byte.
    ok = fast_seek(fast, 0, 0) == 0;
    if (ok) {
      *f = ExpFile{false, nullptr, 0, 0, 0, fast};
    } else {
      std::string shown(path);
      report(2, files_msg::kSeekFailed, shown.c_str());
      fast_close(fast);
    }
  }
  bit_reader_close(r);
  if (!ok) {
    delete f;
    return nullptr;
  }
  return f;
}

void exp_close(ExpFile* f) {
  if (!f) return;
  if (f->in_memory) {
    free_expanded(f->data, f->produced);
  } else {
    fast_close(f->fast);
  }
  delete f;
}

int64_t exp_read(ExpFile* f, void* buf, uint32_t count) {
  if (!f->in_memory) return fast_read(f->fast, buf, count);
  // Example: size 100, produced 80, pos 70, count 50 give n 30: 10 bytes are copied and 20 are
  // zeros.
  uint32_t n = std::min(count, f->size - f->pos);
  uint32_t stored = f->pos < f->produced ? std::min(n, f->produced - f->pos) : 0;
  auto* out = static_cast<uint8_t*>(buf);
  if (stored) std::memcpy(out, f->data + f->pos, stored);
  std::memset(out + stored, 0, n - stored);
  f->pos += n;
  return n;
}

int64_t exp_seek(ExpFile* f, int64_t offset, int origin) {
  if (!f->in_memory) return fast_seek(f->fast, offset, origin);
  int64_t target = bounded_seek_target(f->pos, f->size, offset, origin);
  if (target < 0) return -1;
  f->pos = static_cast<uint32_t>(target);
  return target;
}

int64_t exp_size(ExpFile* f) { return f->in_memory ? f->size : fast_size(f->fast); }

bool load_exp_file(std::string_view path, std::string& out) {
  ExpFile* f = OpenExpFile(path);
  if (!f) return false;
  int64_t size = exp_size(f);
  // The limit keeps the size within uint32_t for exp_read, so the comparison below stays exact.
  bool ok = size >= 0 && size <= 0x7FFFFFFF;
  if (ok) {
    out.reserve(static_cast<size_t>(size) + 1);
    out.resize(static_cast<size_t>(size));
    ok = exp_read(f, out.data(), static_cast<uint32_t>(size)) == size;
  }
  exp_close(f);
  if (!ok) out.clear();
  return ok;
}

bool compress_to_file(std::string_view path, const uint8_t* data, uint32_t len) {
  if (len == 0) return false;
  std::string shown(path);
  AtomicFile file;
  std::string host = write_path(path);  // redirected and fenced as every write
  if (host.empty() || !atomic_create(file, host)) {
    report(2, files_msg::kCreateFailed, shown.c_str());
    return false;
  }
  BitWriter w;
  if (!bit_writer_open(w, fd_sink, &file.fd)) {
    atomic_abort(file);
    return false;
  }
  bit_put(w, kCompressedMagic, 32);
  bit_put(w, len, 32);
  bool ok = lzw_compress(data, len, w);
  // The writer is closed even after a compression failure, and both results must hold.
  ok = bit_writer_close(w) && ok;
  if (ok && !atomic_commit(file)) {
    report(2, files_msg::kWriteFailed);
    ok = false;
  }
  // Any failure discards the temporary file, leaving the old file untouched.
  if (!ok) atomic_abort(file);
  return ok;
}

}  // namespace zav::files
