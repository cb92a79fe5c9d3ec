// Opening host files for scripts: regular files only, without blocking, and
// writes only where the sandbox's fence allows (host_open.h).
#include "host_open.h"

#include <fcntl.h>
#include <limits.h>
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

int open_in_place(const std::string& host, int flags) {
  std::string where = resolve_links(host);
  if (where.empty() || !write_allowed(where)) return -1;
  return open_regular_fd(where, flags | O_NOFOLLOW);
}

}  // namespace zav::files
