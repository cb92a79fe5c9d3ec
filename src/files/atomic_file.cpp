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

// Removes the stale temporaries of the open folder `d` whose names start
// with `prefix` (every temporary when it is empty); closes `d`.
int sweep(DIR* d, std::string_view prefix, bool recursive, int depth) {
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
    // What the listing already knows is no folder is not opened to find out
    // (a syscall per file of the game at every start); an unknown type is.
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    // A link to a folder is not a folder of the game's: not followed.
    int sub = openat(dir_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    DIR* below = fdopendir(sub);
    if (!below) {
      close(sub);
      continue;
    }
    removed += sweep(below, prefix, true, depth + 1);
  }
  closedir(d);
  return removed;
}

// The held folder `dir` opened for reading (O_PATH descriptors list nothing).
int readable(int dir) { return openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

DIR* open_listing(int fd) {
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (!d) close(fd);
  return d;
}

void sync_folder(int dir) {
  int fd = readable(dir);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse; the rename has happened either way
  close(fd);
}

void release_folder(AtomicFile& f) {
  if (f.dir >= 0) close(f.dir);
  f.dir = -1;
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
  return sweep(opendir(dir.c_str()), {}, recursive, 0);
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
  // What was checked is what is written: the folder is held from here on.
  f.dir = open_folder_no_links(folder_of(f.target));
  if (f.dir < 0) return false;
  const std::string name = name_of(f.target);
  struct stat st;
  if (fstatat(f.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a regular file is replaced: a rename would put a file where a
    // device or a FIFO was. And replacing must not succeed where writing
    // the file in place would fail.
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      release_folder(f);
      return false;
    }
    if (faccessat(f.dir, name.c_str(), W_OK, AT_EACCESS) != 0) {
      release_folder(f);
      return false;
    }
  }
  std::string prefix = temp_prefix(f.target);
  sweep(open_listing(readable(f.dir)), prefix, false, 0);
  std::string stem = f.target.substr(0, f.target.size() - name.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%d-%u", static_cast<int>(getpid()), counter++);
    std::string temp = prefix + numbers;
    // 0666 less the umask, as for any file the program creates; "w+" streams read too.
    f.fd = openat(f.dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f.fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    f.temp = stem + temp;
    // Locked for as long as this writer lives. A sweep may have taken the
    // file between its creation and the lock: then try the next name.
    struct stat mine;
    if (flock(f.fd, LOCK_EX) == 0 && fstat(f.fd, &mine) == 0 && mine.st_nlink > 0) return true;
    close(f.fd);
    f.fd = -1;
  }
  f.temp.clear();
  release_folder(f);
  return false;
}

bool atomic_commit(AtomicFile& f) {
  if (f.fd < 0) return false;
  bool ok = fdatasync(f.fd) == 0;
  const std::string name = name_of(f.target), temp = name_of(f.temp);
  struct stat old;
  if (ok && fstatat(f.dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0)
    ok = fchmod(f.fd, old.st_mode & 07777) == 0;
  // Renamed while still locked, so no sweep can take the finished file first.
  if (ok && renameat(f.dir, temp.c_str(), f.dir, name.c_str()) == 0) {
    close(f.fd);  // the data is on disk already
    f.fd = -1;
    f.temp.clear();
    sync_folder(f.dir);
    release_folder(f);
    return true;
  }
  atomic_abort(f);
  return false;
}

void atomic_abort(AtomicFile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (!f.temp.empty() && f.dir >= 0) unlinkat(f.dir, name_of(f.temp).c_str(), 0);
  f.temp.clear();
  release_folder(f);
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
