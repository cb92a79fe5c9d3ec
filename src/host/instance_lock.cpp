#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zav::host {
namespace {

std::string runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return xdg;
  return std::string("/tmp/zav-") + std::to_string(getuid());
}

// FNV-1a: a short stable name for a path of any length or spelling.
uint64_t path_hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::string instance_lock_path(const std::string& config_path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(config_path, ec);
  std::string key = ec ? config_path : p.string();
  char name[40];
  std::snprintf(name, sizeof name, "zav-%016llx.lock",
                static_cast<unsigned long long>(path_hash(key)));
  return runtime_dir() + "/" + name;
}

int take_instance_lock(const std::string& config_path) {
  std::string path = instance_lock_path(config_path);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The holder removes the file as it lets go; a file opened just before
  // that is locked but nameless, so its lock would not exclude the next
  // start: take it again until the locked file is the one the path names.
  for (int tries = 0; tries < 16; ++tries) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      close(fd);
      return err == EWOULDBLOCK ? -1 : -2;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  return -2;
}

void release_instance_lock(int fd, const std::string& config_path) {
  if (fd < 0) return;
  unlink(instance_lock_path(config_path).c_str());  // while still held: see above
  close(fd);
}

}  // namespace zav::host
