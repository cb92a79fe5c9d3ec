/*
 * Checks what a failed compilation leaves in the messages string and the report sink: the file
 * path, the line number in parentheses, the error text, and the echoed source line with a marker
 * at the point the scan reached. Each failing case produces exactly one report at level 1, while a
 * threshold of 0 records nothing and a success records nothing. The buffer limits are checked on a
 * bare compiler state through append_message directly, and error_text is checked for its fallback
 * on unknown codes.
 */
#include "front_fixture.h"

namespace zav::cc::test {
namespace {

using MessagesTest = FrontTest;

TEST_F(MessagesTest, ErrorShowsFileLineAndMarkedSourceLine) {
  struct Case {
    std::string source;
    int line;
    std::string marked;  // the echoed source line
  } cases[] = {
      {"int x;\n  y @ z\n", 2, "  y @ ■z\n"},
      {"\tab\t@\n", 1, "    ab  @■\n"},      // tabs to multiples of 4
      {"@" + sj("表") + "\n", 1, "@表■\n"},  // never inside a double-byte character
      {"#define BAD @\nx = BAD + 1;\n", 2, "x = BAD ■+ 1;\n"},  // where the macro was used
      {"#define F(a) a @\nF(1) + 2\n", 2, "F(1) ■+ 2\n"},
      {"x = 'ab';\n", 1, "x = 'ab■';\n"},
  };
  for (const Case& k : cases) {
    Result r = run(k.source);
    EXPECT_FALSE(r.ok);
    // Only the quote error has its own text; every other case here is expected to stop with the
    // syntax error text, and the marked line passes through sj because its marker is written in
    // UTF-8.
    std::string expected =
        path() + "(" + std::to_string(k.line) +
        ") : " + (r.error == kErrQuote ? sj("クォーテーションがありません") : sj("文法エラー")) +
        sj("。\n") + sj(k.marked.c_str());
    EXPECT_EQ(r.messages, expected) << k.source;
    // The sink is cleared after each case, so this count of one holds per compilation rather than
    // adding up across the loop.
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].level, 1);
    sink.reports.clear();
  }
}

TEST_F(MessagesTest, ErrorInsideAnIncludeNamesThatFile) {
  write("inc.h", "a\nb\n\n  c @\n");
  Result r = run("first\n#include \"inc.h\"\nlast\n");
  EXPECT_EQ(r.error, kErrSyntax);
  EXPECT_EQ(r.messages, path("inc.h") + "(4) : " + sj("文法エラー。\n") + sj("  c @■\n"));
}

TEST_F(MessagesTest, LineTooLongIsShownWithoutOverrun) {
  Result r = run("ok\n" + std::string(5000, 'z') + "\n");
  EXPECT_EQ(r.error, kErrLineTooLong);
  std::string head = path() + "(2) : " + sj("一行の長さが長すぎます。\n");
  ASSERT_EQ(r.messages.compare(0, head.size(), head), 0) << r.messages;
  // The echo stops at the 4094 bytes the line can hold, with the marker placed right after them.
  EXPECT_EQ(r.messages.substr(head.size()), std::string(4094, 'z') + sj("■\n"));
}

TEST_F(MessagesTest, MissingMainFile) {
  Result r = run_file("absent.c");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, path("absent.c") + "(0) : " + sj("ファイルのオープンに失敗しました。\n"));
}

TEST_F(MessagesTest, NothingIsRecordedWhileErrorBoxesAreOff) {
  set_report_threshold(0);
  Result r = run("@");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kErrSyntax);
  EXPECT_EQ(r.messages, "");
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(MessagesTest, SuccessfulCompilationShowsNothing) {
  Result r = run("a b c\n");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(MessagesTest, BufferStopsAt8192BytesWithoutCuttingCharacters) {
  Bare b;
  std::string chunk = sj("あいうえお") + "abc";  // 13 bytes: the cut falls everywhere
  for (int i = 0; i < 1000; ++i) append_message(*b.c, "%s", chunk.c_str());
  Messages& m = b.c->msg;
  // Fill ends one or two bytes short of the buffer, so a NUL still fits and a double-byte
  // character that would cross the limit is left out whole.
  EXPECT_LE(m.fill, kMessageBufferSize - 1);
  EXPECT_GT(m.fill, kMessageBufferSize - 3);
  EXPECT_EQ(m.buffer[m.fill], '\0');
  std::string all(m.buffer.get(), m.fill);
  std::string whole;
  for (int i = 0; i < 1000; ++i) whole += chunk;
  EXPECT_EQ(all, whole.substr(0, all.size()));
  // A round trip through UTF-8 comes back unchanged only if no lead byte is left without its trail
  // byte.
  EXPECT_EQ(utf8_to_cp932(cp932_to_utf8(all)), all);  // no half character at the end

  // One message is cut at 1024 characters before it is appended.
  Bare fresh;
  std::string big(3000, 'x');
  append_message(*fresh.c, "%s", big.c_str());
  // A 3000-byte message adds only kMessageTextMax bytes.
  EXPECT_EQ(fresh.c->msg.fill, kMessageTextMax);
}

TEST_F(MessagesTest, ErrorTextsByCode) {
  EXPECT_EQ(std::string(error_text(kErrInternal)), sj("内部エラー"));
  EXPECT_EQ(std::string(error_text(kErrDivideByZero)), sj("０で除算しました"));
  EXPECT_EQ(std::string(error_text(kErrEndOfFile)), sj("コンパイル途中で EOF が現れました"));
  // Code 99 has no entry of its own and falls back to the internal error text.
  EXPECT_EQ(std::string(error_text(99)), sj("内部エラー"));
}

}  // namespace
}  // namespace zav::cc::test
