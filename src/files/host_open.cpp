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

#include "save_folder.h"

namespace zav::files {
namespace {

// As many links as the system itself follows before giving up.
constexpr int kMaxLinks = 40;

// Non-blocking, so a FIFO or a device answers at once; kept only when it is
// a regular file, then made blocking again for ordinary reads and writes.
int open_regular_fd(const std::string& host, int flags, mode_t mode = 0666) {
  int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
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

int open_data(const std::string& host) { return open_regular_fd(host, O_RDONLY); }

namespace {

// The fence on a path whose links are followed: where they lead, or "".
std::string fenced(const std::string& host) {
  std::string where = resolve_links(host);
  if (where.empty() || !write_allowed(where)) {
    errno = EACCES;
    return {};
  }
  return where;
}

// The fence on a name itself (the link, not its target): its folder resolved.
bool name_allowed(const std::string& host) {
  char real[PATH_MAX];
  std::string folder = folder_of(host);
  std::string name =
      realpath(folder.c_str(), real) ? std::string(real) + "/" + name_of(host) : host;
  if (write_allowed(name)) return true;
  errno = EACCES;
  return false;
}

}  // namespace

int open_in_place(const std::string& host, InPlace how) {
  static constexpr int kFlags[] = {O_WRONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT,
                                   O_RDWR | O_APPEND | O_CREAT};
  std::string where = fenced(host);
  if (where.empty()) return -1;
  return open_regular_fd(where, kFlags[static_cast<int>(how)] | O_NOFOLLOW);
}

bool make_empty_file(const std::string& host) {
  std::string where = fenced(host);
  if (where.empty()) return false;
  int fd = open_regular_fd(where, O_WRONLY | O_CREAT | O_NOFOLLOW);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

bool make_folder(const std::string& host) {
  return name_allowed(host) && mkdir(host.c_str(), 0777) == 0;
}

bool remove_folder(const std::string& host) {
  return name_allowed(host) && rmdir(host.c_str()) == 0;
}

bool remove_file(const std::string& host) {
  return name_allowed(host) && unlink(host.c_str()) == 0;
}

bool move_file(const std::string& from, const std::string& to) {
  if (!name_allowed(from) || !name_allowed(to)) return false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  return errno == EINVAL && rename(from.c_str(), to.c_str()) == 0;  // no NOREPLACE here
}

bool set_mode(const std::string& host, mode_t mode) {
  std::string where = fenced(host);
  return !where.empty() && chmod(where.c_str(), mode) == 0;
}

bool set_write_time(const std::string& host, const timespec& written) {
  std::string where = fenced(host);
  const timespec times[2] = {{0, UTIME_OMIT}, written};
  return !where.empty() && utimensat(AT_FDCWD, where.c_str(), times, 0) == 0;
}

}  // namespace zav::files
