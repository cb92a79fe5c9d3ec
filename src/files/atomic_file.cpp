#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "host_open.h"
#include "save_folder.h"

namespace zav::files {
namespace {

constexpr std::string_view kTempMark = ".zav-tmp-";
// Room for the mark, the numbers and the leading dot below the 255-byte name limit.
constexpr size_t kMaxBaseInName = 200;
// Folders deeper than this are not swept; no game nests its saves so far.
constexpr int kMaxSweepDepth = 16;

// ".<name>.zav-tmp-": the name cut on a UTF-8 character boundary when long.
std::string temp_prefix(const std::string& target) {
  std::string name = name_of(target);
  if (name.size() > kMaxBaseInName) {
    size_t cut = kMaxBaseInName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + std::string(kTempMark);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes the temporary `name` of the folder `dir_fd` when no writer holds
// it. The lock tells a dead writer's file from a live one's, in this process
// as in any other; the inode check makes sure the name still is the file locked.
bool remove_if_stale(int dir_fd, const char* name) {
  int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, now;
  bool removed = false;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino &&
      now.st_dev == held.st_dev)
    removed = unlinkat(dir_fd, name, 0) == 0;
  close(fd);
  return removed;
}

// Removes the stale temporaries in `dir` whose names start with `prefix`
// (every temporary when it is empty).
int sweep(const std::string& dir, std::string_view prefix, bool recursive, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  int dir_fd = dirfd(d);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_temp_name(name) && name.substr(0, prefix.size()) == prefix) {
      removed += remove_if_stale(dir_fd, e->d_name) ? 1 : 0;
      continue;
    }
    if (!recursive || depth >= kMaxSweepDepth) continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) removed += sweep(dir + "/" + e->d_name, prefix, true, depth + 1);
  }
  closedir(d);
  return removed;
}

void sync_folder(const std::string& path) {
  int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse; the rename has happened either way
  close(fd);
}

}  // namespace

bool atomic_write(const std::string& target, const void* data, size_t len) {
  AtomicFile f;
  if (!atomic_create(f, target)) return false;
  if (!write_all(f.fd, data, len)) {
    atomic_abort(f);
    return false;
  }
  return atomic_commit(f);
}

bool writable(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool is_temp_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view numbers = name.substr(mark + kTempMark.size());
  size_t dash = numbers.find('-');
  return dash != std::string_view::npos && all_digits(numbers.substr(0, dash)) &&
         all_digits(numbers.substr(dash + 1));
}

int sweep_stale_temps(const std::string& dir, bool recursive) {
  return sweep(dir, {}, recursive, 0);
}

bool atomic_create(AtomicFile& f, const std::string& target) {
  static std::atomic<unsigned> counter{0};
  f = AtomicFile{};
  // A symbolic link's destination is replaced, so a linked save keeps its
  // link (a dangling one creates its target), where the fence allows.
  f.target = resolve_links(target);
  if (f.target.empty() || !write_allowed(f.target)) {
    errno = EACCES;
    return false;
  }
  struct stat st;
  if (lstat(f.target.c_str(), &st) == 0) {
    // Only a regular file is replaced: a rename would put a file where a
    // device or a FIFO was. And replacing must not succeed where writing
    // the file in place would fail.
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    if (!writable(f.target)) return false;
  }
  std::string prefix = temp_prefix(f.target);
  sweep(folder_of(f.target), prefix, false, 0);
  std::string stem = f.target.substr(0, f.target.size() - name_of(f.target).size()) + prefix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%d-%u", static_cast<int>(getpid()), counter++);
    f.temp = stem + numbers;
    // 0666 less the umask, as for any file the program creates.
    f.fd =
        open(f.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // "w+" streams read too
    if (f.fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    // Locked for as long as this writer lives. A sweep may have taken the
    // file between its creation and the lock: then try the next name.
    struct stat mine;
    if (flock(f.fd, LOCK_EX) == 0 && fstat(f.fd, &mine) == 0 && mine.st_nlink > 0) return true;
    close(f.fd);
    f.fd = -1;
  }
  f.temp.clear();
  return false;
}

bool atomic_commit(AtomicFile& f) {
  if (f.fd < 0) return false;
  bool ok = fdatasync(f.fd) == 0;
  struct stat old;
  if (ok && stat(f.target.c_str(), &old) == 0) ok = fchmod(f.fd, old.st_mode & 07777) == 0;
  // Renamed while still locked, so no sweep can take the finished file first.
  if (ok && rename(f.temp.c_str(), f.target.c_str()) == 0) {
    close(f.fd);  // the data is on disk already
    f.fd = -1;
    f.temp.clear();
    sync_folder(f.target);
    return true;
  }
  atomic_abort(f);
  return false;
}

void atomic_abort(AtomicFile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (!f.temp.empty()) unlink(f.temp.c_str());
  f.temp.clear();
}

bool write_all(int fd, const void* data, size_t len) {
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zav::files
