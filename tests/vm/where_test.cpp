// The place and the calls under a run-time error, read from the line table
// and the script's frames: frames that a script has wrecked end the list
// early and never lead the walk outside the stack or round in circles.
#include "vm/where.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "vm/line_table.h"
#include "vm/program.h"

namespace zav {
namespace {

class Where : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena::init());
    ctx = create_context(0x100, 1024);
    ASSERT_NE(ctx, nullptr);
    // Code bytes 0x00-0x3F: f, 0x40-0x7F: g, 0x80-0xFF: main, one line each
    // (lines 10, 20, 30 and 31) of "a.c".
    LineTable t;
    t.files = {"a.c"};
    t.functions = {"f", "g", "main"};
    t.rows = {{0x00, 10, 0, 0}, {0x40, 20, 0, 1}, {0x80, 30, 0, 2}, {0x90, 31, 0, 2}};
    t.code_size = 0x100;
    set_line_table(ctx->image_base, t);
  }
  void TearDown() override { free_context(ctx); }

  // A frame at stack offset `at`: the caller's frame register, then the
  // return address above it.
  uint32_t frame(uint32_t at, uint32_t caller, uint32_t ret) {
    uint32_t a = ctx->stack_base + at;
    std::memcpy(arena::host(a), &caller, 4);
    std::memcpy(arena::host(a + 4), &ret, 4);
    return a;
  }
  std::string where(uint32_t pc_offset, uint32_t fp) {
    return cp932_to_utf8(where_text(ctx, ctx->image_base + pc_offset, fp, ctx->r[7]));
  }

  VmContext* ctx = nullptr;
};

TEST_F(Where, NamesThePlaceAndEachCallerInnermostFirst) {
  uint32_t base = ctx->image_base;
  // main's frame: its return address would lie past the stack's end.
  uint32_t main_fp = ctx->stack_base + 1024 - 4;
  uint32_t g_fp = frame(900, main_fp, base + 0x95);  // called from line 31
  uint32_t f_fp = frame(800, g_fp, base + 0x50);     // called from g, line 20
  EXPECT_EQ(where(0x11, f_fp),
            "\n  場所 a.c(10) 関数 f\n  呼び出し元 a.c(20) 関数 g\n  呼び出し元 a.c(31) 関数 main");
}

TEST_F(Where, WreckedFramesEndTheWalk) {
  uint32_t base = ctx->image_base;
  const std::string at_f = "\n  場所 a.c(10) 関数 f";
  const std::string from_g = "\n  呼び出し元 a.c(20) 関数 g";
  struct Case {
    const char* what;
    uint32_t fp;
    std::string expected;
  } cases[] = {
      {"frame register outside the stack", ctx->image_base + 8, at_f},
      {"frame register at 0", 0, at_f},
      {"a frame naming itself as its caller", frame(700, ctx->stack_base + 700, base + 0x50),
       at_f + from_g},
      {"a caller below its callee", frame(600, ctx->stack_base + 100, base + 0x50), at_f + from_g},
      {"a caller past the stack's end", frame(500, ctx->stack_base + 4096, base + 0x50),
       at_f + from_g},
      {"a return address no table knows", frame(400, 0, 0x10), at_f + "\n  場所 0000000F"},
  };
  for (const Case& k : cases) EXPECT_EQ(where(0x11, k.fp), k.expected) << k.what;
}

TEST_F(Where, EndlessRecursionIsCutShort) {
  uint32_t base = ctx->image_base;
  uint32_t fp = ctx->stack_base + 1024 - 4;
  for (uint32_t at = 1000; at >= 200; at -= 16) fp = frame(at, fp, base + 0x10);
  std::string text = where(0x11, fp);
  size_t callers = 0;
  for (size_t at = 0; (at = text.find("呼び出し元 a.c(10) 関数 f", at)) != std::string::npos; ++at)
    ++callers;
  EXPECT_EQ(callers, 11u);
  EXPECT_EQ(text.substr(text.size() - 6), "\n  ...");
}

TEST_F(Where, CodeNoTableKnowsGivesNothing) {
  forget_line_table(ctx->image_base);
  EXPECT_EQ(where(0x11, 0), "");
  EXPECT_EQ(where_text(ctx, 0, 0, 0), "");
}

}  // namespace
}  // namespace zav
