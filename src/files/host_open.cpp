// Opening host files for scripts: regular files only, without blocking, and
// writes only where the sandbox's fence allows (host_open.h).
#include "host_open.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "save_folder.h"

namespace zav::files {
namespace {

// As many links as the system itself follows before giving up.
constexpr int kMaxLinks = 40;

// Non-blocking, so a FIFO or a device answers at once; kept only when it is
// a regular file, then made blocking again for ordinary reads and writes.
int keep_regular(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;  // no data file, whatever it is
    return -1;
  }
  return fd;
}

}  // namespace

std::string folder_of(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string name_of(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string resolve_links(const std::string& host) {
  std::string path = host;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    // The folder is resolved by the system; the last name by hand, since a
    // dangling link names a file that does not exist yet.
    char real[PATH_MAX];
    std::string folder = folder_of(path);
    std::string name = name_of(path);
    if (!realpath(folder.c_str(), real)) return path;  // a missing folder: nothing opens there
    std::string here = std::string(real) == "/" ? std::string("/") : std::string(real) + "/";
    if (name.empty() || name == "." || name == "..") {
      return realpath(path.c_str(), real) ? std::string(real) : here + name;
    }
    char target[PATH_MAX];
    ssize_t n = readlink((here + name).c_str(), target, sizeof target - 1);
    if (n < 0) return here + name;  // not a link
    target[n] = 0;
    path = target[0] == '/' ? std::string(target) : here + target;
  }
  return {};
}

int open_data(const std::string& host) {
  return keep_regular(open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

namespace {

void (*g_race_hook)() = nullptr;

// The fence on a path whose links are followed: where they lead, or "".
std::string fenced(const std::string& host) {
  std::string where = resolve_links(host);
  if (where.empty() || !write_allowed(where)) {
    errno = EACCES;
    return {};
  }
  return where;
}

// The fence on a name itself (the link, not its target): its folder
// resolved, or "" when refused.
std::string name_fenced(const std::string& host) {
  char real[PATH_MAX];
  if (!realpath(folder_of(host).c_str(), real)) return {};  // errno set
  std::string folder = real;
  std::string name = (folder == "/" ? folder : folder + "/") + name_of(host);
  if (!write_allowed(name)) {
    errno = EACCES;
    return {};
  }
  return name;
}

// The folder of a checked path and its last name. The folder is opened from
// the root one name at a time, following no link, so what is changed is
// what was checked even if a folder on the way became a link since.
struct Held {
  int dir = -1;
  std::string name;
  explicit Held(const std::string& checked_path) {
    if (checked_path.empty()) return;
    dir = open_folder_no_links(folder_of(checked_path));
    name = name_of(checked_path);
  }
  ~Held() {
    if (dir >= 0) close(dir);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool ok() const { return dir >= 0; }
};

// Non-blocking and not through a link; kept only when a regular file.
int open_regular_at(const Held& at, int flags) {
  if (!at.ok()) return -1;
  return keep_regular(
      openat(at.dir, at.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
}

}  // namespace

int open_folder_no_links(const std::string& folder) {
  if (g_race_hook) g_race_hook();  // between the fence's check and the change
  if (folder.empty() || folder[0] != '/') {
    errno = ENOENT;  // resolving leaves a path relative only when its folder is missing
    return -1;
  }
  int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t at = 1;
  while (dir >= 0 && at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    std::string part = folder.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." would climb past what was checked; resolved paths have none.
    int next = part == ".."
                   ? (errno = EACCES, -1)
                   : openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    dir = next;
  }
  return dir;
}

void set_race_hook_for_tests(void (*hook)()) { g_race_hook = hook; }

int open_in_place(const std::string& host, InPlace how) {
  static constexpr int kFlags[] = {O_WRONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT,
                                   O_RDWR | O_APPEND | O_CREAT};
  Held at(fenced(host));
  return open_regular_at(at, kFlags[static_cast<int>(how)]);
}

bool make_empty_file(const std::string& host) {
  Held at(fenced(host));
  int fd = open_regular_at(at, O_WRONLY | O_CREAT);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

bool make_folder(const std::string& host) {
  Held at(name_fenced(host));
  return at.ok() && mkdirat(at.dir, at.name.c_str(), 0777) == 0;
}

bool make_folders(const std::string& path) {
  std::string host = path;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  if (stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = folder_of(host);
  if (parent != host && parent != "." && parent != "/" && !make_folders(parent)) return false;
  return make_folder(host) || errno == EEXIST;
}

bool remove_folder(const std::string& host) {
  Held at(name_fenced(host));
  return at.ok() && unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) == 0;
}

bool remove_file(const std::string& host) {
  Held at(name_fenced(host));
  return at.ok() && unlinkat(at.dir, at.name.c_str(), 0) == 0;
}

bool move_file(const std::string& from, const std::string& to) {
  Held a(name_fenced(from));
  if (!a.ok()) return false;
  Held b(name_fenced(to));
  if (!b.ok()) return false;
  if (renameat2(a.dir, a.name.c_str(), b.dir, b.name.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Some file systems have no NOREPLACE.
  return errno == EINVAL && renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str()) == 0;
}

bool copy_to_new_file(const std::string& from, const std::string& to) {
  int in = open_data(from);
  if (in < 0) return false;
  Held at(fenced(to));
  int out = open_regular_at(at, O_WRONLY | O_CREAT | O_EXCL);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  int saved = errno;
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  if (!ok && out >= 0) unlinkat(at.dir, at.name.c_str(), 0);  // no half copy left behind
  errno = saved;
  return ok;
}

bool set_mode(const std::string& host, mode_t mode) {
  Held at(fenced(host));
  if (!at.ok()) return false;
  // Linux cannot change a mode without following a link: hold the file
  // itself, refuse a link, and change it through its descriptor.
  int fd = openat(at.dir, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode);
  if (ok)
    ok = chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0;
  else
    errno = EACCES;
  close(fd);
  return ok;
}

bool set_write_time(const std::string& host, const timespec& written) {
  Held at(fenced(host));
  const timespec times[2] = {{0, UTIME_OMIT}, written};
  return at.ok() && utimensat(at.dir, at.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace zav::files
