// A scratch folder that is the current directory for the test, a capturing
// report sink at level 2, and helpers to lay files and archives out in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/archive.h"
#include "files/fast_file.h"
#include "files/lzw.h"
#include "files/path_map.h"
#include "vm_fixture.h"

namespace zav::test {

class FilesTest : public ::testing::Test {
 protected:
  CaptureSink sink;
  std::filesystem::path dir;
  std::filesystem::path old_cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/zav-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    files::clear_path_cache();
    files::set_cd_directory("");
    set_report_sink(&sink);
    set_report_threshold(2);
  }
  void TearDown() override {
    set_report_sink(nullptr);
    set_report_threshold(0);
    files::set_cd_directory("");
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }

  // Writes `data` at the host path `rel` (UTF-8, `/`), making folders.
  static void put(const std::string& rel, const std::string& data) {
    std::filesystem::path p(rel);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string get(const std::string& rel) {
    std::ifstream in(rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  using Members = std::vector<std::pair<std::string, std::string>>;  // cp932 name, data

  // An archive as zav-pack lays it out (sorted, names then data).
  static std::string archive_bytes(const Members& members, uint32_t seed = 0x12345678) {
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (const auto& [n, d] : members) {
      names.push_back(n);
      sizes.push_back(d.size());
    }
    files::ArchivePlan plan;
    std::string error;
    EXPECT_TRUE(files::plan_archive(names, sizes, seed, plan, error)) << error;
    std::string out = plan.head;
    for (size_t i : plan.order) out += members[i].second;
    return out;
  }

  std::string reports_text() const {
    std::string all;
    for (const auto& r : sink.reports) all += r.text + "\n";
    return all;
  }
};

// Reads what is left of a FastFile.
inline std::string read_rest(files::FastFile* f) {
  std::string out;
  char buf[4096];
  int64_t n;
  while ((n = files::fast_read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A compressed file written code by code: header, then each {code, width}.
inline std::string hand_stream(uint32_t length, const std::vector<std::pair<uint32_t, int>>& codes) {
  std::string out;
  files::BitWriter w;
  EXPECT_TRUE(files::bit_writer_open(
      w,
      [](void* ctx, const uint8_t* d, size_t n) {
        static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(d), n);
        return true;
      },
      &out));
  files::bit_put(w, files::kCompressedMagic, 32);
  files::bit_put(w, length, 32);
  for (auto [code, width] : codes) files::bit_put(w, code, width);
  EXPECT_TRUE(files::bit_writer_close(w));
  return out;
}

}  // namespace zav::test
