#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace zav::files {

bool atomic_create(AtomicFile& f, const std::string& target) {
  static std::atomic<unsigned> counter{0};
  f = AtomicFile{};
  f.target = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(getpid()), counter++);
    f.temp = target + suffix;
    // 0666 less the umask, as for any file the program creates.
    f.fd = open(f.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd >= 0) return true;
    if (errno != EEXIST) break;
  }
  f.temp.clear();
  return false;
}

bool atomic_commit(AtomicFile& f) {
  if (f.fd < 0) return false;
  bool ok = fdatasync(f.fd) == 0;
  ok = close(f.fd) == 0 && ok;
  f.fd = -1;
  if (ok && rename(f.temp.c_str(), f.target.c_str()) == 0) {
    f.temp.clear();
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
