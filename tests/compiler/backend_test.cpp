// The back half through the real entry: byte-exact listings, emitted
// encodings, both passes agreeing, an image cut to size equal to the measured
// one, the export table, and the script-side header against the built-in
// table.
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "builtins/builtin_table.h"
#include "compiler/link.h"
#include "front_fixture.h"
#include "vm/arena.h"
#include "vm/dispatch.h"
#include "vm/program.h"

namespace zav::cc::test {
namespace {

class BackTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    ASSERT_TRUE(arena::init());
    ASSERT_TRUE(create_external_area(4096));
    clear_exports();
  }
  void TearDown() override {
    clear_exports();
    free_external_area();
    FrontTest::TearDown();
  }

  std::string reported() {
    std::string all;
    for (const auto& r : sink.reports) all += r.text;
    return all;
  }

  // The listing of a measuring pass of `source`.
  std::string listing_of(const std::string& source, bool* ok = nullptr) {
    write("main.c", source);
    CaptureListing out;
    CompileRequest r;
    r.listing = &out;
    bool done = compile(path(), r).ok;
    if (ok) *ok = done;
    return out.text;
  }

  // Measures, then emits into an exact image; the image bytes.
  std::vector<uint8_t> image_of(const std::string& source, VmContext** keep = nullptr) {
    write("main.c", source);
    CompileResult m = compile(path(), {});
    EXPECT_TRUE(m.ok);
    VmContext* ctx = load_program_source(path(), 0, 4096);
    EXPECT_NE(ctx, nullptr);
    if (!ctx) return {};
    EXPECT_EQ(ctx->image_size, m.code + m.data);
    std::vector<uint8_t> bytes(arena::host(ctx->image_base),
                               arena::host(ctx->image_base) + ctx->image_size);
    if (keep)
      *keep = ctx;
    else
      free_context(ctx);
    return bytes;
  }
};

// Running out of label numbers is the program's size, not a compiler fault:
// the internal-error text stays and the reason follows on its own line.
TEST_F(BackTest, TooManyLabelsSaysWhyUnderTheInternalError) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "if (a) a = 0; else a = 1;\n";
  write("main.c", "int a;\nint main() {\n" + body + "return 0;\n}\n");
  EXPECT_FALSE(compile(path(), {}).ok);
  std::string text = reported();
  std::string internal = sj("内部エラー。\n");
  std::string reason =
      sj("ラベルの数が上限（8191）を超えました（関数や制御文を複数のファイルに分けてください）\n");
  size_t at = text.find(internal);
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_GE(text.size(), reason.size());
  EXPECT_EQ(text.substr(text.size() - reason.size()), reason);
  EXPECT_LT(at, text.size() - reason.size());
}

TEST_F(BackTest, ListingOfSmallFunctionIsExact) {
  std::string text = listing_of("int f(){return 1;}\nint main(){return f();}\n");
  EXPECT_EQ(text,
            ".file \"main.c\"\n.text\n\n"
            "\tjmp\t\t_1\n"
            "_2:\n.global f, @function\n\tenter\n\tmovl\tr0, $1\n_3:\n\tleave\n\tret\n\n"
            "_1:\n.global main, @function\n\tenter\n\tcall\tf\n_4:\n\tleave\n\tret\n\n"
            "\n;==================================================\n"
            "; Compiled 3 lines.\n"
            "; Total internal labels  : 4.\n"
            "; Total program size : 38 bytes.\n"
            "; Total data size : 0 bytes.\n"
            "; Total external data size : 0 bytes.\n\n");
}

TEST_F(BackTest, ListingOfDataStringsAndSwitch) {
  std::string text = listing_of(
      "static int n = 3;\nint a[3] = { 1, 2 };\nchar *s = \"a\\\"b\\n\\t\";\n"
      "extern int e;\nint main(){ switch (n) { case 1: case 2: return 5; default: return e; } }\n");
  EXPECT_NE(text.find("n:\n\t.long 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("a:\n\t.long 1\n\t.long 2\n\t.byte ? dup(4)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t.ascii \"a\\\"b\\n\\x09\\0\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tcmp\t\tr0, $2\n\tje\t\t_"), std::string::npos) << text;
  EXPECT_NE(text.find("\tcmp\t\tr0, $1\n\tjne\t\t_"), std::string::npos) << text;
  // Externs are listed in both passes; image variables only when emitting.
  EXPECT_NE(text.find(".comm e, 4\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(".comm n,"), std::string::npos) << text;
  EXPECT_NE(text.find("; Total external data size : 4 bytes."), std::string::npos);
}

// The `.ascii` line of a string literal: line feeds and quotes escaped,
// other bytes below 0x20 as \xNN, every other byte as it is (a backslash,
// 0x7F, bytes above it, double-byte characters whose trail byte is a
// backslash), up to the first NUL.
TEST_F(BackTest, AsciiLinesEscapeControlBytesOnly) {
  struct Case {
    const char* literal;  // as written in the script
    std::string listed;   // between `.ascii "` and `\0"`
  } cases[] = {
      {"\\x01\\x1f", "\\x01\\x1f"}, {"\\t\\r\\033\\b", "\\x09\\x0d\\x1b\\x08"},
      {"\\n\\\"", "\\n\\\""},       {" ~\\x7f\\x80\\xff", " ~\x7f\x80\xff"},
      {"a\\\\b", "a\\b"},           {"\x83\x5c\x82\xa0", "\x83\x5c\x82\xa0"},
      {"ab\\0cd\\x01", "ab"},
  };
  for (const Case& k : cases) {
    std::string text =
        listing_of(std::string("char *s = \"") + k.literal + "\";\nint main(){return 0;}\n");
    EXPECT_NE(text.find("_s0:\n\t.ascii \"" + k.listed + "\\0\"\n"), std::string::npos)
        << k.literal << "\n"
        << text;
  }
}

// Escaping can make the line longer than one listing text: it is cut at
// 1023 characters like any other, and the next text follows on.
TEST_F(BackTest, LongAsciiLineIsCutAtTheListingLimit) {
  std::string literal, escaped;
  for (int i = 0; i < 300; ++i) {
    literal += "\\x01";
    escaped += "\\x01";
  }
  std::string text = listing_of("char *s = \"" + literal + "\";\nint main(){return 0;}\n");
  std::string line = ("\t.ascii \"" + escaped).substr(0, 1023);
  EXPECT_NE(text.find("_s0:\n" + line + "\t.long $_s0\n"), std::string::npos) << text;
}

TEST_F(BackTest, CallEncodingPushesLastArgumentFirst) {
  std::vector<uint8_t> img =
      image_of("int f(int a, int b){return a;}\nint main(){int x; x = 2; return f(1, x);}\n");
  // movl r0, -24(r6); push r0; push $1; call f; add r7, $8
  const uint8_t want[] = {0x10, 0x60, 0xE8, 0xFF, 0xFF, 0xFF, 0x1F, 0x07, 0x20, 1, 0, 0, 0, 0x24};
  auto at = std::search(img.begin(), img.end(), std::begin(want), std::end(want));
  ASSERT_NE(at, img.end());
  const uint8_t add[] = {0x3B, 0x77, 8, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(add), std::end(add), at + sizeof want + 4));
}

TEST_F(BackTest, StringsAndStaticsLieAtTheImageTop) {
  VmContext* ctx = nullptr;
  std::vector<uint8_t> img = image_of("char *s = \"abc\";\nint main(){return 0;}\n", &ctx);
  ASSERT_NE(ctx, nullptr);
  // s (4 bytes) at the very end, the copy of "abc" below it.
  uint32_t s;
  std::memcpy(&s, &img[img.size() - 4], 4);
  EXPECT_EQ(s, ctx->image_base + ctx->image_size - 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&img[img.size() - 8])), "abc");
  free_context(ctx);
}

TEST_F(BackTest, ForwardCallsArePatchedAndJmpMainComesFirst) {
  VmContext* ctx = nullptr;
  std::vector<uint8_t> img = image_of("int main(){return g();}\nint g(){return 4;}\n", &ctx);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(img[0], 73);  // jmp main
  uint32_t main_at;
  std::memcpy(&main_at, &img[1], 4);
  EXPECT_EQ(main_at, ctx->image_base + 5);
  size_t call = 5 + 5;  // after main's enter
  ASSERT_EQ(img[call], 36);
  uint32_t target;
  std::memcpy(&target, &img[call + 1], 4);
  EXPECT_GT(target, main_at);
  EXPECT_EQ(img[target - ctx->image_base], 34);  // g starts with enter
  free_context(ctx);
}

TEST_F(BackTest, ExternFunctionsAreExportedAndResolveLaterPrograms) {
  VmContext* first = nullptr;
  image_of("extern int helper(int x){return x;}\nint main(){return 0;}\n", &first);
  ASSERT_NE(first, nullptr);
  const ExportEntry* x = find_export("helper");
  ASSERT_NE(x, nullptr);
  write("second.c", "int main(){return helper(2);}\n");
  VmContext* second = load_program_source(path("second.c"), 0, 4096);
  EXPECT_NE(second, nullptr);
  free_context(second);
  free_context(first);
  std::string name(40, 'n');
  write("long.c", "extern int " + name + "(){return 0;}\nint main(){return 0;}\n");
  EXPECT_EQ(load_program_source(path("long.c"), 0, 4096), nullptr);
}

TEST_F(BackTest, LoaderChecksExtensionAndProgramSize) {
  write("p.C", "int main(){return 0;}\n");
  write("p.txt", "int main(){return 0;}\n");
  VmContext* ok = load_program_source(path("p.C"), 0, 4096);
  EXPECT_NE(ok, nullptr);
  free_context(ok);
  EXPECT_EQ(load_program_source(path("p.txt"), 0, 4096), nullptr);
  std::string big = "int main(){int a;\n";
  for (int i = 0; i < 200; ++i) big += "a = a + 1;\n";
  write("big.c", big + "return a;}\n");
  EXPECT_EQ(load_program_source(path("big.c"), 1024, 4096), nullptr);
  EXPECT_NE(reported().find(utf8_to_cp932("プログラム領域が足りません")), std::string::npos)
      << reported();
}

// A program is compiled once into a block larger than itself, its data then
// moved down to follow the code; one that outgrows the block (at once, or
// half-way) is measured and compiled again at its size. Every way gives the
// same image at the same place: the words holding data addresses (in code
// and in data) follow the data, code addresses (calls, function pointers in
// data, forward jumps) and addresses in the external area stay.
TEST_F(BackTest, ImageCutToSizeIsTheMeasuredImage) {
  const std::string statics =
      "int n = 3; short h = -2; char flag; unsigned char bytes[5] = {1, 2, 3};\n"
      "int sum(){ int i, s; s = 0; for (i = 0; i < 5; i++) s = s + bytes[i];\n"
      "  if (flag) s = s + h; n += s; bytes[1] = n; return n; }\n";
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"statics loaded, stored, tested and addressed in code",
       statics + "int main(){ int *p; p = &n; flag = !flag; while (!flag) flag++;\n"
                 "  *p = sum(); return *p + h; }\n"},
      {"pointers to statics and into arrays in data",
       "int x = 7; int arr[4] = {1, 2, 3, 4}; int *px = &x; int *pa = arr;\n"
       "int *table[3] = {&x, arr, &x};\n"
       "int main(){ return *px + *pa + *table[1] + table[2][0]; }\n"},
      {"string literals in code and in data",
       "char *greeting = \"hello\"; char *names[3] = {\"a\", \"bc\", \"def\"};\n"
       "char *pick(int i){ if (i) return \"yes\"; return names[i]; }\n"
       "int main(){ char *s; s = \"in code\"; return s[0] + greeting[1] + pick(1)[0]; }\n"},
      {"function pointers in data, defined before and after",
       "int before(int a){ return a + 1; }\n"
       "int after();\n"
       "int (*one)() = after; int (*two)() = before; int (*three)() = after;\n"
       "int after(int a){ return a * 2; }\n"
       "int main(){ return one(1) + two(2) + three(3); }\n"},
      {"a switch, loops and labels",
       "int hits[8];\n"
       "int main(){ int i, t; t = 0;\n"
       "  for (i = 0; i < 20; i++) { switch (i & 7) { case 0: t++; break; case 3: t += 2;\n"
       "    case 5: hits[i & 7]++; break; default: hits[0] += i; } }\n"
       "  if (t > 3) goto out; t = 99; out: return t + hits[3]; }\n"},
      {"static locals beside globals",
       "int g = 1;\n"
       "int counter(){ static int calls = 5; static char *tag = \"c\"; calls++; return calls + "
       "tag[0]; }\n"
       "int main(){ return counter() + counter() + g; }\n"},
      {"an extern variable lives in the external area",
       "extern int shared; int local = 4; int *to_local = &local;\n"
       "int main(){ int *p; p = &shared; shared = local; return *p + *to_local; }\n"},
      {"a large zero array between initialised data",
       "int first = 1; char big[300000]; char *last = \"end\"; int *to_first = &first;\n"
       "int main(){ big[299999] = last[0]; return big[299999] + *to_first; }\n"},
  };
  for (const Case& k : cases) {
    write("main.c", k.source);
    VmContext* ctx = load_program_source(path(), 0, 4096);
    ASSERT_NE(ctx, nullptr) << k.what << reported();
    const Addr base = ctx->image_base;
    const uint32_t size = ctx->image_size;
    const std::vector<uint8_t> once(arena::host(base), arena::host(base) + size);
    free_context(ctx);
    CompileResult m = compile(path(), {});
    EXPECT_EQ(m.code + m.data, size) << k.what;
    for (uint32_t room : {16u, size / 2, size - 1}) {
      VmContext* again = load_program_source(path(), 0, 4096, room);
      ASSERT_NE(again, nullptr) << k.what << " room " << room;
      EXPECT_EQ(again->image_base, base) << k.what << " room " << room;
      ASSERT_EQ(again->image_size, size) << k.what << " room " << room;
      std::vector<uint8_t> measured(arena::host(again->image_base),
                                    arena::host(again->image_base) + size);
      EXPECT_TRUE(measured == once) << k.what << " room " << room;
      free_context(again);
    }
    EXPECT_EQ(reported(), "") << k.what;
  }
}

// Errors are those of a measuring pass however much room the first
// compilation had, after data that outgrew it or not: the place of the
// fault, one report; a function refused by the export table (its name too
// long) is reported where it is defined, once the rest compiles.
TEST_F(BackTest, ErrorsAfterDataAreReportedOnceAtTheirPlace) {
  std::string data = "char pad[200000]; char *s1 = \"one\"; int v = 2; int *pv = &v;\n";
  struct Case {
    const char* what;
    std::string source;
    int line;
    std::string message;  // after "path(line) : ", up to the line end
  } cases[] = {
      {"a global without its ';'", data + "int lives = 3\nint main(){ return 0; }\n", 2,
       sj("変数（関数）の宣言に誤りがあります。 ';' がありません")},
      {"an undefined name in a function", data + "int main(){\n  return nope;\n}\n", 3,
       sj("定義されていない文字列です。 'nope'")},
      {"an exported name too long",
       data + "extern int " + std::string(40, 'x') + "(){ return 0; }\nint main(){ return 0; }\n",
       2, sj("変数（関数）の宣言に誤りがあります。")},
      // the export table is left as the failed load found it
      {"an exported function, then an undefined name",
       data + "extern int helper(){ return 0; }\nint main(){ return nope; }\n", 3,
       sj("定義されていない文字列です。 'nope'")},
      // the measuring pass exports nothing, so an error after it is found first
      {"an exported name too long, then an undefined name",
       data + "extern int " + std::string(40, 'x') +
           "(){ return 0; }\nint main(){ return nope; }\n",
       3, sj("定義されていない文字列です。 'nope'")},
  };
  for (const Case& k : cases) {
    write("main.c", k.source);
    for (uint32_t room : {0u, 16u, 100000u}) {
      sink.reports.clear();
      EXPECT_EQ(load_program_source(path(), 0, 4096, room), nullptr) << k.what;
      std::string want = path() + "(" + std::to_string(k.line) + ") : " + k.message;
      std::string got = reported();
      EXPECT_EQ(got.substr(0, want.size()), want) << k.what << " room " << room;
      EXPECT_EQ(sink.reports.size(), 1u) << k.what << " room " << room;
      EXPECT_EQ(find_export(std::string(40, 'x').c_str()), nullptr);
      EXPECT_EQ(find_export("helper"), nullptr) << k.what << " room " << room;
    }
  }
}

// A report that does not stop the compilation (a missing ';' in a
// statement) is shown once per load, however the image was made.
TEST_F(BackTest, ANonStoppingReportIsShownOncePerLoad) {
  write("main.c", "char pad[100000];\nint main() {\n  int x;\n  x = 3\n  return x;\n}\n");
  for (uint32_t room : {0u, 16u}) {
    sink.reports.clear();
    VmContext* ctx = load_program_source(path(), 0, 4096, room);
    EXPECT_NE(ctx, nullptr);
    free_context(ctx);
    EXPECT_EQ(reported(), path() + "(4) : " + sj("';' がありません\n")) << "room " << room;
  }
}

TEST_F(BackTest, LabelsRunOutWithAnError) {
  std::string src = "int main(){int i;\n";
  for (int i = 0; i < 8200; ++i) src += "if (i) i = 0;\n";
  bool ok = true;
  listing_of(src + "return 0;}\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(reported().find(utf8_to_cp932("内部エラー")), std::string::npos);
}

std::string read_header() {
  std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/include/zav/zav.h");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A stopping error names the place of the fault: something missing after a
// token at the end of a line is reported on that line with the marker after
// the token, however far the next token is; an undefined name follows the
// message text. The message texts themselves stay as they are.
TEST_F(BackTest, CompileErrorsPointAtTheFault) {
  const std::string declaration = sj("変数（関数）の宣言に誤りがあります。 ';' がありません\n");
  const std::string undefined = sj("定義されていない文字列です。 ");
  struct Case {
    const char* what;
    std::string source;
    int line;
    std::string message;  // after "path(line) : "
    std::string marked;   // the echoed line
  } cases[] = {
      {"a global without its ';'", "int lives = 3\nint main() {\n  return 0;\n}\n", 1, declaration,
       "int lives = 3■\n"},
      {"a local without its ';'", "int main() {\n  int a = 1\n  int b;\n  return 0;\n}\n", 2,
       declaration, "  int a = 1■\n"},
      {"blank lines and a comment before the next token", "int x = 1\n\n// note\n\nint y;\n", 1,
       declaration, "int x = 1■\n"},
      {"a member without its ';'", "struct s {\n  int a\n  int b;\n};\n", 2, declaration,
       "  int a■\n"},
      {"on the same line: after the token", "int a b;\n", 1, declaration, "int a■ b;\n"},
      {"an undefined variable", "int main() {\n  return scroe + 1;\n}\n", 2,
       undefined + "'scroe'\n", "  return scroe + ■1;\n"},
      {"an undefined struct tag", "int main() {\n  struct nope *p;\n  return 0;\n}\n", 2,
       undefined + "'nope'\n", "  struct nope *p■;\n"},
      {"after lines with a carriage return or a double-byte character past their first word",
       "char *s = \"abcdefgh\x95\x5C\";\r\nint alpha_beta_gamma;\r\nint main() {\n"
       "  return scroe + 1;\n}\n",
       4, undefined + "'scroe'\n", "  return scroe + ■1;\n"},
  };
  for (const Case& k : cases) {
    sink.reports.clear();
    write("main.c", k.source);
    EXPECT_FALSE(compile(path(), {}).ok) << k.what;
    EXPECT_EQ(reported(),
              path() + "(" + std::to_string(k.line) + ") : " + k.message + sj(k.marked.c_str()))
        << k.what;
  }
}

// A missing ';' in a statement is only reported (the compilation goes on),
// also on the line where it is missing.
TEST_F(BackTest, AMissingSemicolonReportIsOnItsOwnLine) {
  write("main.c", "int main() {\n  int x;\n  x = 3\n  x = 4;\n  return x;\n}\n");
  EXPECT_TRUE(compile(path(), {}).ok);
  EXPECT_EQ(reported(), path() + "(3) : " + sj("';' がありません\n"));
}

// Calls of a built-in's stub with a count other than the built-in's are
// warned about, with the place; the compilation is not affected.
TEST_F(BackTest, BuiltinCallsWithTheWrongCountAreWarned) {
  static const BuiltinEntry kTable[kBuiltinCount] = {{"two", nullptr, 2}, {"any", nullptr, -1}};
  const BuiltinEntry* saved = builtin_table();
  set_builtin_table(kTable);
  const std::string head = "#trap\nint two(int a, int b);\n#trap\nint any(int a);\n";
  struct Case {
    const char* what;
    std::string body;  // line 6 is the first of main's body
    std::string warnings;
  } cases[] = {
      {"too few", "  two(1);\n",
       path() + sj("(6) : 警告 : two の引数は 2 個です（1 個で呼び出し）\n")},
      {"too many, on a later line", "  two(1, 2);\n  return two(1, 2, 3);\n",
       path() + sj("(7) : 警告 : two の引数は 2 個です（3 個で呼び出し）\n")},
      {"the right count", "  two(1, 2);\n", ""},
      {"a built-in taking any count", "  any(1, 2, 3);\n", ""},
      {"through a pointer", "  int (*f)() = two;\n  f(1);\n", ""},
  };
  for (const Case& k : cases) {
    write("main.c", head + "int main() {\n" + k.body + "  return 0;\n}\n");
    std::string warnings;
    CompileRequest r;
    r.warnings = &warnings;
    EXPECT_TRUE(compile(path(), r).ok) << k.what << reported();
    EXPECT_EQ(warnings, k.warnings) << k.what;
  }
  set_builtin_table(saved);
}

TEST_F(BackTest, HeaderDeclaresEveryBuiltinInSlotOrder) {
  std::istringstream in(read_header());
  std::vector<std::string> declared;
  std::string line;
  bool after_trap = false;
  while (std::getline(in, line)) {
    if (after_trap) {
      size_t open = line.find('(');
      size_t start = line.find_last_of(" *", open) + 1;
      declared.push_back(line.substr(start, open - start));
    }
    after_trap = line == "#trap";
  }
  static constexpr const char* kNames[] = {
#define X(name, handler, ret, params, comment) #name,
      ZAV_BUILTINS(X)
#undef X
  };
  std::vector<std::string> table(std::begin(kNames), std::end(kNames));
  EXPECT_EQ(declared, table);
}

// Float constants folded at compile time keep the bits the instructions
// would give at run time (the interpreter's and translators' rule, which is
// x86-64's), whichever machine compiles: a NaN made from numbers is the
// negative default one.
TEST_F(BackTest, FoldedFloatNansHaveTheRunTimeBits) {
  const char* inits[] = {
      "0.0f / 0.0f", "1.0f / 0.0f - 1.0f / 0.0f", "0.0f * (-1.0f / 0.0f)",
      "5.5f % 0.0f", "0.0f / 0.0f + 1.0f",
  };
  std::string source;
  for (const char* init : inits)
    source += "float v" + std::to_string(source.size()) + " = " + init + ";\n";
  write("main.c", source + "int main() { return 0; }\n");
  CompileResult m = compile(path(), {});
  ASSERT_TRUE(m.ok) << reported();
  VmContext* ctx = load_program_source(path(), 0, 4096);
  ASSERT_NE(ctx, nullptr);
  for (size_t i = 0; i < std::size(inits); ++i) {
    uint32_t bits;
    std::memcpy(&bits, arena::host(ctx->image_base + m.code + 4 * static_cast<uint32_t>(i)), 4);
    EXPECT_EQ(bits, 0xFFC00000u) << inits[i];
  }
  free_context(ctx);
}

// The header compiles, its constants are usable, and a float built-in's
// result is converted as a float while an int one's is not.
TEST_F(BackTest, ScriptsCompileWithTheHeaderAndFloatResultsAreFloats) {
  write("zav.h", read_header());
  bool ok = false;
  std::string text = listing_of(
      "#include \"zav.h\"\n"
      "char mode[BM_SIZE];\n"
      "int main(){int r; mode[BM_MODE] = BLEND_ALPHA; r = sqrt(2.0f); r = abs(r);\n"
      "return r + SP_SIZE + WHITE;}\n",
      &ok);
  ASSERT_TRUE(ok) << reported();
  size_t sqrt_call = text.find("call\tsqrt");
  size_t abs_call = text.find("call\tabs");
  ASSERT_NE(sqrt_call, std::string::npos);
  ASSERT_NE(abs_call, std::string::npos);
  EXPECT_NE(text.substr(sqrt_call, abs_call - sqrt_call).find("ftoi"), std::string::npos);
  EXPECT_EQ(text.substr(abs_call).find("ftoi"), std::string::npos);
}

}  // namespace
}  // namespace zav::cc::test
