// Fuzzes archive lookup: the input is written as an archive and a member is
// opened through the file layer, then sought and read to its end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/archive.h"
#include "files/exp_file.h"
#include "files/fast_file.h"

namespace {

std::string g_dir;  // removed at exit, so runs leave nothing in /tmp

void write_archive(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("fuzz.bin", "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void exercise(zav::files::ExpFile* f) {
  if (!f) return;
  uint8_t buf[4096];
  int64_t size = zav::files::exp_size(f);
  zav::files::exp_seek(f, size / 2, 0);
  zav::files::exp_seek(f, -1, 2);
  zav::files::exp_seek(f, size + 1, 0);
  zav::files::exp_seek(f, 0, 0);
  int64_t total = 0, n;
  while ((n = zav::files::exp_read(f, buf, sizeof buf)) > 0) total += n;
  if (total != size) std::abort();  // a member reads exactly its size
  zav::files::exp_close(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/zav-fuzz-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  g_dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_archive(data, size);
  // Look up every name the directory holds (at most a few), and one it lacks.
  std::string names[4] = {"a", "", "", ""};
  if (FILE* f = std::fopen("fuzz.bin", "rb")) {
    zav::files::ArchiveDirectory dir;
    if (zav::files::read_archive_directory(fileno(f), size, dir))
      for (size_t i = 0; i < dir.entries.size() && i < 3; ++i) names[i + 1] = dir.name(i);
    std::fclose(f);
  }
  for (const std::string& name : names) exercise(zav::files::OpenExpFile("fuzz\\" + name));
  return 0;
}
