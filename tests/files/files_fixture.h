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
#include "vm/arena.h"
#include "vm/builtin.h"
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

// Built-in handlers called directly, with arguments and buffers in script
// memory that the fixture frees afterwards.
class BuiltinTest : public FilesTest {
 protected:
  std::vector<Addr> blocks;

  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(arena::init());
  }
  void TearDown() override {
    for (Addr a : blocks) arena::free(a);
    FilesTest::TearDown();
  }

  // A zero-terminated copy of `s` in script memory.
  Addr bytes(const std::string& s) {
    Addr a = arena::alloc(static_cast<uint32_t>(s.size() + 1));
    std::memcpy(arena::host(a), s.c_str(), s.size() + 1);
    blocks.push_back(a);
    return a;
  }
  Addr buffer(uint32_t n) {
    Addr a = arena::alloc_zeroed(n);
    blocks.push_back(a);
    return a;
  }
  // Calls a handler with argument words laid out as a script pushes them.
  int32_t call(BuiltinHandler h, std::initializer_list<uint32_t> words) {
    Addr args = buffer(static_cast<uint32_t>(4 * words.size() + 4));
    uint32_t k = 0;
    for (uint32_t w : words) std::memcpy(arena::host(args + 4 * k++), &w, 4);
    return h(args);
  }
  static std::string at(Addr a, size_t n) {
    return std::string(reinterpret_cast<char*>(arena::host(a)), n);
  }
  static std::string cstring(Addr a) { return reinterpret_cast<char*>(arena::host(a)); }

  // One call and the result it must give.
  struct Case {
    const char* what;
    BuiltinHandler handler;
    std::vector<uint32_t> args;
    int32_t expected;
  };
  void expect_results(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      Addr args = buffer(static_cast<uint32_t>(4 * c.args.size() + 4));
      std::memcpy(arena::host(args), c.args.data(), 4 * c.args.size());
      EXPECT_EQ(c.handler(args), c.expected) << c.what;
    }
  }
};

// An address below the arena's first block: never mapped.
constexpr Addr kWild = 0x20;

// Reads what is left of a FastFile.
inline std::string read_rest(files::FastFile* f) {
  std::string out;
  char buf[4096];
  int64_t n;
  while ((n = files::fast_read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A compressed file written code by code: header, then each {code, width}.
inline std::string hand_stream(uint32_t length,
                               const std::vector<std::pair<uint32_t, int>>& codes) {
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
