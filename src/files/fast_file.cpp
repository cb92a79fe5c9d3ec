/*
 * Opens game data for reading. It tries the game's own or saved copy first, then the same path
 * under the CD root. Failing both, it tries an archive named after each enclosing folder with
 * ".bin" appended, nearest first, and looks up the rest of the path as a member. A FastFile is
 * either a whole file or a window of an archive starting at base and running size bytes, whose
 * position is tracked in pos. The CD root and CD folder are globals set by set_cd_directory and
 * guarded by one mutex.
 */
#include "fast_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "archive.h"
#include "base/report.h"
#include "files_msg.h"
#include "host_open.h"
#include "path_map.h"
#include "save_folder.h"

namespace zav::files {
namespace {

// Guards both g_cd_root and g_cd_dir.
std::mutex g_cd_mutex;
std::string g_cd_root;  // host folder, UTF-8
std::string g_cd_dir;   // cp932, ends in a separator when not empty

std::string cd_root() {
  std::lock_guard lock(g_cd_mutex);
  return g_cd_root;
}

// Opens a regular file for reading; -1 for anything else (a directory opens
// on this platform but is no data file, and a FIFO would wait for a writer).
int open_regular(const std::string& host) {
  int fd = open_data(host);
  // A read-ahead hint only; its result is ignored.
  if (fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// The path moved onto the CD: its drive is dropped and a directory that does
// not start at the root goes below the CD directory.
std::string cd_path(std::string_view path) {
  // Example: "D:\data\x" becomes "\data\x", which starts at the CD root; "data\x" with the CD
  // folder "game\" becomes "game\data\x".
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    path.remove_prefix(2);
  std::lock_guard lock(g_cd_mutex);
  std::string rel;
  if (path.empty() || !is_separator(path[0])) rel = g_cd_dir;
  rel += path;
  return host_path(rel, g_cd_root);
}

int open_step(std::string_view path, const std::string& cd) {
  int fd = open_regular(read_path(path));  // a game's own copy first (save_folder.h)
  // The CD is tried only when a root has been set.
  if (fd < 0 && !cd.empty()) fd = open_regular(cd_path(path));
  return fd;
}

FastFile* new_fast_file(int fd, bool in_archive, uint32_t base, uint32_t size) {
  auto* f = new (std::nothrow) FastFile{in_archive, fd, base, size, 0};
  if (!f) {
    // On allocation failure the descriptor is closed here, so callers never close it themselves.
    close(fd);
    report(2, files_msg::kFastOutOfMemory);
  }
  return f;
}

// The member lookup in an archive that opened; takes ownership of `fd`.
FastFile* open_member(int fd, std::string_view member, std::string_view path) {
  std::string shown(path);
  struct stat st;
  ArchiveDirectory dir;
  // Every failure below closes fd and reports against the script path.
  if (fstat(fd, &st) != 0 || !read_archive_directory(fd, static_cast<uint64_t>(st.st_size), dir)) {
    close(fd);
    report(2, files_msg::kReadFailed, shown.c_str());
    return nullptr;
  }
  int64_t i = find_member(dir, member);
  if (i < 0) {
    close(fd);
    report(2, files_msg::kNotFound, shown.c_str());
    return nullptr;
  }
  const ArchiveEntry& e = dir.entries[static_cast<size_t>(i)];
  // The file offset is placed at the member's first byte, because fast_read reads from the current
  // offset.
  if (lseek(fd, e.data_offset, SEEK_SET) < 0) {
    close(fd);
    report(2, files_msg::kSeekFailed, shown.c_str());
    return nullptr;
  }
  return new_fast_file(fd, true, e.data_offset, e.data_size);
}

}  // namespace

void set_cd_directory(std::string_view root, std::string_view cd_dir) {
  std::lock_guard lock(g_cd_mutex);
  g_cd_root = root;
  g_cd_dir = cd_dir;
  // The trailing separator lets cd_path append a relative path directly; an empty string means no
  // CD folder.
  if (!g_cd_dir.empty() && !is_separator(g_cd_dir.back())) g_cd_dir += '\\';
}

FastFile* OpenFastFile(std::string_view path) {
  // The root is read once, so every attempt below uses the same root.
  std::string cd = cd_root();
  if (int fd = open_step(path, cd); fd >= 0) return new_fast_file(fd, false, 0, 0);

  // Archives standing for the path's directories, nearest first.
  std::vector<size_t> seps;
  for_each_separator(path, [&](size_t i) { seps.push_back(i); });
  // Example: "a\b\c.txt" tries "a\b.bin" with member "c.txt", then "a.bin" with member "b\c.txt".
  for (size_t k = seps.size(); k-- > 0;) {
    size_t cut = seps[k];
    std::string archive(path.substr(0, cut));
    archive += ".bin";
    if (int fd = open_step(archive, cd); fd >= 0)
      return open_member(fd, path.substr(cut + 1), path);
  }
  std::string shown(path);
  report(2, files_msg::kOpenFailed, shown.c_str());
  return nullptr;
}

void fast_close(FastFile* f) {
  if (!f) return;
  close(f->fd);
  delete f;
}

int64_t fast_read(FastFile* f, void* buf, size_t count) {
  // In an archive, a read is capped at the member's remaining bytes, so it never runs into the
  // next member.
  if (f->in_archive) count = std::min<size_t>(count, f->size - f->pos);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = read(f->fd, p + done, count - done);
    // Reads interrupted by a signal are retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (f->in_archive) f->pos += static_cast<uint32_t>(done);
  // When a read fails after some bytes, those bytes are returned; -1 comes only when nothing was
  // read.
  return failed && done == 0 ? -1 : static_cast<int64_t>(done);
}

int64_t fast_seek(FastFile* f, int64_t offset, int origin) {
  if (!f->in_archive) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    off_t r = lseek(f->fd, static_cast<off_t>(offset), kWhence[origin]);
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }
  int64_t target = bounded_seek_target(f->pos, f->size, offset, origin);
  if (target < 0) return -1;
  // The position within the member becomes the file offset base + target.
  if (lseek(f->fd, static_cast<off_t>(f->base) + target, SEEK_SET) < 0) return -1;
  f->pos = static_cast<uint32_t>(target);
  return target;
}

int64_t fast_size(FastFile* f) {
  if (f->in_archive) return f->size;
  struct stat st;
  return fstat(f->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

uint8_t fast_read_u8(FastFile* f) {
  // The buffer starts zeroed, so bytes a short read did not deliver come out as 0; values are
  // assembled little-endian.
  uint8_t b[1] = {0};
  fast_read(f, b, 1);
  return b[0];
}

uint16_t fast_read_u16(FastFile* f) {
  uint8_t b[2] = {0, 0};
  fast_read(f, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

float fast_read_f32(FastFile* f) {
  uint8_t b[4] = {0, 0, 0, 0};
  fast_read(f, b, 4);
  uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  float v;
  // memcpy reinterprets the assembled bits as a float without breaking aliasing rules.
  std::memcpy(&v, &u, 4);
  return v;
}

}  // namespace zav::files
