/*
 * Runs sources with directives through the real compile entry and compares either the rendered
 * token stream or the error code the scan stops with. The cases cover object-like and
 * function-like macros, `##` splicing, bounds on expansion, directive parsing, `#trap` numbering,
 * `#asm` and source echo sent to the listing, including each file once, paths relative to the main
 * file, nesting and name-list limits, line length, and line numbers kept per include frame.
 */
#include "front_fixture.h"

namespace zav::cc::test {
namespace {

using PreprocessorTest = FrontTest;

TEST_F(PreprocessorTest, MacroExpansion) {
  // In render form, numbers show by value and punctuators by code, so 0x1F becomes 31 and `(`
  // becomes #80; the G case shows body text V matching parameter v.
  expect_streams({
      {"#define N 10\nN", "10"},
      {"#define N+1\nN", "1"},  // the character after the name is skipped
      {"#define E\nx E y", "x y"},
      {"#define N 10\n#define M N+N\nM", "10 #43 10"},
      {"#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(x, y+1)",
       "#80 #80 x #81 #49 #80 y #43 1 #81 #68 #80 x #81 #86 #80 y #43 1 #81 #81"},
      {"#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX x, y;",
       "#80 #80 x #81 #49 #80 y #81 #68 #80 x #81 #86 #80 y #81 #81 #87"},
      {"#define ADD(a,b) a+b\nADD(f(1,2), (3,4))", "f #80 1 #79 2 #81 #43 #80 3 #79 4 #81"},
      {"#define ADD(a,b) a+b\nADD\n(1,\n2)", "1 #43 2"},  // arguments across lines
      {"#define F() 42\nF() F;", "42 42 #87"},
      {"#define G(v) V+1\nG(2)", "2 #43 1"},  // parameters match in any case
      {"#define H(x) 0x1F+\"x\"+x\nH(5)", "31 #43 \"x\" #43 5"},
      {"#define S(a) a+\\\n a\nS(1)", "1 #43 1"},  // continued body
      {"#define SP(x) sp_##x##_draw\nSP(bg)", "sp_bg_draw"},
      {"#define SP(x) sp_##x\nSP(bg) z", "sp_bg z"},
      {"#define J(a,b) v##a##b##_end\nJ(x,y)", "vxy_end"},  // consecutive splices
      {"#define T 5\n#define C(x) v##T\nC(1)", "v5"},       // any object-like macro splices
      {"#define T 5\n#define C(x) x ##T\nC(1)", "1 5"},     // a splice after a blank
      {"#define A(x) B(x)+x\n#define B(y) [y]\nA(1)", "#82 1 #83 #43 1"},
      {"#define ONE 1 // comment\nONE+ONE", "1 #43 1"},
  });
}

TEST_F(PreprocessorTest, MacroInsideItsOwnArgumentKeepsItsArguments) {
  // The inner MAX expands in full at each of the two places its parameter b appears, so the inner
  // stream shows up twice in the outer one.
  Result r = run("#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(MAX(p,q),r)");
  std::string inner = "#80 #80 p #81 #49 #80 q #81 #68 #80 p #81 #86 #80 q #81 #81";
  EXPECT_EQ(render(r.tokens),
            "#80 #80 " + inner + " #81 #49 #80 r #81 #68 #80 " + inner + " #81 #86 #80 r #81 #81");
}

TEST_F(PreprocessorTest, DirectiveRules) {
  // Directive lines and `#asm` blocks produce no tokens; only the words after them reach the unit.
  expect_streams({
      {"# a comment line\nx", "x"},
      {"#\nx", "x"},
      {"/*\n#define N 1\n*/ N", "N"},  // directives are off inside comments
      {"#defineN 3\nN", "3"},          // directive words are prefixes
      {"#asm\n\tmov r0\n#define N 4\n#endasm\nN", "4"},
  });
}

TEST_F(PreprocessorTest, Errors) {
  expect_errors({
      {"#define\n", kErrDirective},
      {"#define 9x\n", kErrDirective},
      {"#define int 1\n", kErrDirective},
      {"#define N 1\n#define N 2\n", kErrDirective},
      {"#foo\n", kErrDirective},
      {"#endasm\n", kErrDirective},
      {"#asm\n#asm\n", kErrDirective},
      {" #define N 1\n", kErrSyntax},  // not in column 1: plain text
      {"#define F(a,) x\n", kErrSyntax},
      {"#define F(a b) x\n", kErrSyntax},
      {"#define F(a\n", kErrSyntax},
      {"#define F(a) a\n#define F_0 1\n", kErrDirective},  // parameter names are taken
      {"#define F_0 1\n#define F(a) a\n", kErrSyntax},
      {"#define MAX(a,b) a\nMAX(1)", kErrSyntax},  // too few arguments
      {"#define MAX(a,b) a\nMAX 1;", kErrSyntax},
      {"#define F() 1\nF(2)", kErrSyntax},
      {"#define X X\nX", kErrMacroDepth},
      {"#define A B\n#define B A\nA", kErrMacroDepth},
      {"#define F(x) F(x)\nF(1)", kErrMacroDepth},
      {"#define G(y) y\n#define F(x) a##G\nF(1)", kErrDirective},  // `##` before function-like
      {"#define F(x) a##b\nF(1)", kErrSyntax},  // `##` before no macro: plain `#`s
  });
}

TEST_F(PreprocessorTest, ExponentialExpansionIsBounded) {
  // Each level uses the next ten times: 10^15 tokens if nothing stopped it.
  std::string source;
  // Defines A through O, each as ten copies of the next letter, so fully expanding A would give
  // 10^15 copies of P's x.
  for (char m = 'A'; m < 'P'; ++m) {
    source += std::string("#define ") + m + " ";
    for (int i = 0; i < 10; ++i) source += std::string(1, static_cast<char>(m + 1)) + " ";
    source += "\n";
  }
  source += "#define P x\nA\n";
  Result r = run(source);
  // The scan stops with the macro depth error instead of expanding without end.
  EXPECT_EQ(r.error, kErrMacroDepth);
  // Few expansions of long texts: bounded by the characters read.
  source = "#define B " + std::string(3000, ' ') + "\n#define A";
  for (int i = 0; i < 1000; ++i) source += " B";
  source += "\n#define C";
  for (int i = 0; i < 1000; ++i) source += " A";
  r = run(source + "\nC\n");
  EXPECT_EQ(r.error, kErrMacroDepth);
}

TEST_F(PreprocessorTest, TrapCounterNumbersEveryTrapLine) {
  write("traps.h", "#trap\nb\n");
  std::vector<std::pair<std::string, int32_t>> seen;
  // Traps are numbered 0, 1, 2 in reading order across the main file and the include; clearing
  // pending_trap to -1 after each name means d sees -1 because no trap line comes before it.
  run("#trap\na\n#include \"traps.h\"\n#trap\nc\nd", [&](Compiler& c) {
    if (c.lex.token == kTokIdent) {
      seen.emplace_back(symbol_name(c, c.lex.sym), c.src.pending_trap);
      c.src.pending_trap = -1;  // as a declaration would
    }
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{
                      {"a", 0}, {"b", 1}, {"c", 2}, {"d", -1}}));
}

TEST_F(PreprocessorTest, AsmLinesAndSourceEchoGoToTheListing) {
  CaptureListing out;
  CompileOptions options;
  options.listing = &out;
  // Lines between `#asm` and `#endasm` go to the listing as they stand, without the empty line,
  // and never become tokens.
  Result r = run("a\n#asm\n\tmov r0, r1\n\n; note\n#endasm\n\nb\n", nullptr, options);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(render(r.tokens), "a b");
  EXPECT_EQ(out.text, "\tmov r0, r1\n; note\n");

  out.text.clear();
  options.echo_source = true;
  r = run("a\n\n/* c\n#x */ b\n", nullptr, options);
  // Echoed lines carry a "*\t" prefix.
  EXPECT_EQ(out.text, "*\ta\n*\t/* c\n");  // comment lines and empty lines are not echoed
}

TEST_F(PreprocessorTest, EachFileIsIncludedOnce) {
  write("a.h", "in_a\n");
  write("b.h", "#include \"A.H\"\nin_b\n");
  // b.h's "A.H" matches the already included a.h despite the case, and the main file counts as
  // included, so including main.c adds nothing.
  Result r = run("#include \"a.h\"\n#include \"a.h\"\n#include \"b.h\"\n#include \"main.c\"\nend");
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(render(r.tokens), "in_a in_b end");
}

TEST_F(PreprocessorTest, IncludeNamesAreRelativeToTheMainFile) {
  write("lib/x.h", "#include \"lib/y.h\"\nx\n");  // not relative to lib/
  write("lib/y.h", "y\n");
  // The backslash works as a separator, and lib/x.h's "lib/y.h" resolves from the main file's
  // directory, not from lib/.
  Result r = run("#include \"lib\\x.h\"\nz");
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(render(r.tokens), "y x z");
}

TEST_F(PreprocessorTest, FifteenNestedIncludesAreTheLimit) {
  auto chain = [&](int files) {
    // File i includes file i+1 before its own v token; the last file holds only its token.
    for (int i = 1; i <= files; ++i) {
      std::string next = i < files ? "#include \"f" + std::to_string(i + 1) + ".h\"\n" : "";
      write("f" + std::to_string(i) + ".h", next + "v" + std::to_string(i) + "\n");
    }
    return run("#include \"f1.h\"\nmain_end");
  };
  Result r = chain(15);
  EXPECT_TRUE(r.ok) << r.messages;
  // Fifteen v tokens plus main_end make 16; v15 comes first because every include precedes its own
  // token.
  EXPECT_EQ(r.tokens.size(), 16u);
  EXPECT_EQ(r.tokens.front().text, "v15");

  // The directory is emptied and made again so the 16-file chain starts from fresh files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  r = chain(16);
  EXPECT_EQ(r.error, kErrIncludeDepth);
  EXPECT_NE(r.messages.find("f15.h(1) : " + sj("インクルードファイルのネスト回数が多すぎます")),
            std::string::npos);
}

TEST_F(PreprocessorTest, IncludeErrors) {
  std::filesystem::create_directories(dir + "/sub");
  expect_errors({
      {"#include a.h\n", kErrIncludeSpec},
      {"#include \"a.h\n", kErrIncludeSpec},
      {"#include \"\"\n", kErrIncludeSpec},
      {"#include \"missing.h\"\n", kErrOpen},
      {"#include \"sub\"\n", kErrOpen},  // a directory
  });
  // The failing file is named, with no source line yet.
  Result r = run("#include \"missing.h\"\n");
  EXPECT_EQ(r.messages, path("missing.h") + "(0) : " + sj("ファイルのオープンに失敗しました。\n"));
}

TEST_F(PreprocessorTest, IncludedNamesListHasAFixedSize) {
  // 4096 bytes of names: about 40 names of 100 bytes fit, then error 6.
  std::string source;
  for (int i = 0; i < 60; ++i) {
    // Each name is 96 + 3 + 2 = 101 bytes, so 60 distinct includes overflow the fixed list well
    // before the loop ends.
    std::string name = std::string(96, 'n') + std::to_string(100 + i) + ".h";
    write(name, "\n");
    source += "#include \"" + name + "\"\n";
  }
  Result r = run(source);
  EXPECT_EQ(r.error, kErrIncludeDepth);
}

TEST_F(PreprocessorTest, LineLengthLimit) {
  // 4094 bytes with the line feed fit; 4095 stop with error 21.
  Result r = run(std::string(4093, 'a') + "\nb");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.tokens.size(), 2u);
  r = run(std::string(4094, 'a') + "\nb");
  EXPECT_EQ(r.error, kErrLineTooLong);
  // The 4000 spaces and 4000 carriage returns exceed the limit raw, so the line fits only because
  // carriage returns are dropped before the length is counted.
  r = run("x\n" + std::string(4000, ' ') + std::string(4000, '\r') + "y\n");  // CRs are dropped
  EXPECT_TRUE(r.ok);
  r = run(std::string(5000, ' '));  // no line feed at all
  EXPECT_EQ(r.error, kErrLineTooLong);
}

TEST_F(PreprocessorTest, EndOfSourceOutsideTheTopLevelIsError24) {
  // before_each sets the body state before every token, so the source ends mid-function.
  Result r = run("a b", [](Compiler& c) { c.state = kStateBody; });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kErrEndOfFile);
  r = run("/* never closed\n");  // at the top level the end is the end
  EXPECT_TRUE(r.ok);
}

TEST_F(PreprocessorTest, LineNumbersFollowTheFiles) {
  write("a.h", "a1\na2\n");
  std::vector<std::pair<std::string, int>> seen;
  run("m1\n#include \"a.h\"\n#include \"a.h\"\nm4\n", [&](Compiler& c) {
    if (c.lex.token == kTokIdent) {
      const IncludeFrame& f = c.src.frames[c.src.frame_count - 1];
      std::string file = std::filesystem::path(f.path).filename();
      seen.emplace_back(file + ":" + symbol_name(c, c.lex.sym), f.line);
    }
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"main.c:m1", 1}, {"a.h:a1", 1}, {"a.h:a2", 2}, {"main.c:m4", 4}}));
}

}  // namespace
}  // namespace zav::cc::test
