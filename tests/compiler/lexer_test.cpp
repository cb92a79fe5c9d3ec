#include "front_fixture.h"

namespace zav::cc::test {
namespace {

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

using LexerTest = FrontTest;

TEST_F(LexerTest, TokenStreams) {
  expect_streams({
      {"a+++b", "a #25 #43 b"},
      {"a->b", "a #89 b"},
      {"x>>=1", "x #145 1"},
      {"a<<=b<<c<=d<e", "a #147 b #47 c #58 d #55 e"},
      {"p-->q--- -r", "p #26 #49 q #26 #44 #44 r"},
      {"! != ~ ++ -- * *= / /= % %= + += - -= >> >>= << <<= > >= < <= ==",
       "#23 #62 #24 #25 #26 #37 #137 #39 #139 #41 #141 #43 #143 #44 #144 #45 #145 #47 #147 "
       "#49 #52 #55 #58 #61"},
      {"& &= | |= ^ ^= && || ? = , ( ) [ ] { } : ; . ->",
       "#63 #163 #64 #164 #65 #165 #66 #67 #68 #69 #79 #80 #81 #82 #83 #84 #85 #86 #87 #88 #89"},
      {"int void char short long float signed unsigned struct union static extern",
       "#-37 #-37 #-3 #-2 #-1 #-7 #-38 #-39 #-10 #-11 #-14 #-41"},
      {"typedef sizeof goto return break continue if else for do while switch case default",
       "#-35 #-36 #-15 #-16 #-17 #-18 #-19 #-20 #-21 #-22 #-23 #-24 #-25 #-26"},
      {"If INT const double enum", "If INT const double enum"},
      {"_a1 b_2c", "_a1 b_2c"},
      {"/* a /* b */ c */ d", "d"},
      {"a // b c\nd", "a d"},
      {"a/**/b", "a b"},
      {"x /* \x81*/ is one character */ y", "x y"},
      {"a\r\nb\r\n", "a b"},
      // lines read a word at a time: the line feed, a carriage return or a
      // double-byte character in a later word, at its first or last byte
      {"alpha_beta gamma\nd\n", "alpha_beta gamma d"},
      {"abcdefg\nhijklmn\nop", "abcdefg hijklmn op"},
      {"alpha_beta\r\ngamma_delta_epsilo\r\nz", "alpha_beta gamma_delta_epsilo z"},
      {"abcdefgh /* \x95\x5C */ ijklmnop\nq", "abcdefgh ijklmnop q"},
      {"s = \"abcdefgh\x95\x5Cn\";\nt", "s #69 \"abcdefgh\x95\x5Cn\" #87 t"},
      {"last", "last"},  // no final line feed
  });
}

TEST_F(LexerTest, Numbers) {
  struct Case {
    const char* source;
    uint32_t value;
    bool is_float;
    const char* rest;  // tokens after the constant
  } cases[] = {
      {"010", 10, false, ""},
      {"0b101", 5, false, ""},
      {"0B12", 1, false, "2"},
      {"0X1f", 31, false, ""},
      {"0x10f", 271, false, ""},
      {"0x", 0, false, ""},
      {"1.25", bits(1.25f), true, ""},
      {"2f", bits(2.0f), true, ""},
      {"3F", bits(3.0f), true, ""},
      {"0.5f", bits(0.5f), true, ""},
      {"1.5e3", bits(1.5f), true, "e3"},
      {"7.", bits(7.0f), true, ""},
      {"4294967297", 1, false, ""},             // wraps at 32 bits
      {"4294967295.5", bits(-1.5f), true, ""},  // "N." with N as a signed word: "-1.5"
      {"0.1", bits(0.1f), true, ""},
      {"1.00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000001",
       bits(1.0f), true, ""},
  };
  for (const Case& k : cases) {
    Result r = run(k.source);
    ASSERT_FALSE(r.tokens.empty()) << k.source;
    EXPECT_EQ(r.tokens[0].code, kTokNumber) << k.source;
    EXPECT_EQ(r.tokens[0].value, k.value) << k.source;
    EXPECT_EQ(r.tokens[0].is_float, k.is_float) << k.source;
    EXPECT_EQ(render({r.tokens.begin() + 1, r.tokens.end()}), k.rest) << k.source;
  }
}

TEST_F(LexerTest, CharacterConstants) {
  struct Case {
    std::string source;
    uint32_t value;
  } cases[] = {
      {"'a'", 'a'},         {"'\\65'", 65},  // decimal after \1-\9
      {"'\\101'", 101},     {"'\\x41'", 65},        {"'\\x4'", 4},    {"'\\x'", 0},
      {"'\\0101'", 65},  // octal after \0
      {"'\\0'", 0},         {"'\\n'", 10},          {"'\\t'", 9},     {"'\\r'", 13},
      {"'\\b'", 8},         {"'\\f'", 12},          {"'\\''", 39},    {"'\\\"'", 34},
      {"'\\\\'", 92},       {"'\\a'", 'a'},         {"'\\400'", 144},  // truncated to a byte
      {"'\\\nz'", 'z'},                              // backslash-newline stands for nothing
      {sj("'あ'"), 0x82A0}, {"'\x95\x5C'", 0x955C},  // trail byte 0x5C is no backslash
  };
  for (const Case& k : cases) {
    Result r = run(k.source);
    ASSERT_EQ(r.tokens.size(), 1u) << k.source;
    EXPECT_EQ(r.tokens[0].code, kTokNumber) << k.source;
    EXPECT_EQ(r.tokens[0].value, k.value) << k.source;
    EXPECT_FALSE(r.tokens[0].is_float);
  }
}

TEST_F(LexerTest, StringLiterals) {
  struct Case {
    std::string source;
    std::string bytes;
  } cases[] = {
      {"\"a\\tb\"", "a\tb"},
      {"\"\\x41\\0102\\66\"", "ABB"},
      {"\"ab\\\ncd\"", "abcd"},
      {"\"\x95\x5C\"", "\x95\x5C"},    // 表: trail 0x5C kept
      {"\"\x95\x5Cn\"", "\x95\x5Cn"},  // ...and does not escape the n
      {sj("\"日本語\""), sj("日本語")},
      {"\"\"", ""},
  };
  for (const Case& k : cases) {
    Result r = run(k.source);
    ASSERT_EQ(r.tokens.size(), 1u) << k.source;
    EXPECT_EQ(r.tokens[0].code, kTokString);
    EXPECT_EQ(r.tokens[0].text, k.bytes) << k.source;
    EXPECT_EQ(r.tokens[0].value, k.bytes.size() + 1) << k.source;
  }
}

TEST_F(LexerTest, AdjacentLiteralsJoinOverTheTerminator) {
  int32_t first = -1;
  std::string joined;
  Result r = run("\"ab\" \"cd\" \"e\" x", [&](Compiler& c) {
    if (c.lex.token == kTokString) {
      if (first < 0) first = c.lex.string_start;
      c.lex.join_string = true;
      joined = block_text(c, first);
    }
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(joined, "abcde");
  ASSERT_EQ(r.tokens.size(), 4u);
  EXPECT_EQ(r.tokens[0].value + r.tokens[1].value + r.tokens[2].value - 2, 6u);
}

TEST_F(LexerTest, LexicalErrors) {
  expect_errors({
      {"'ab'", kErrQuote},
      {"'a\n'", kErrQuote},
      {"\"abc\ndef\"", kErrStringLine},
      {"'\n'", kErrStringLine},
      {"a @ b", kErrSyntax},
      {"$", kErrSyntax},
      {"`", kErrSyntax},
      {"\xA1", kErrSyntax},     // half-width katakana has no class
      {"'\\1234'", kErrQuote},  // three decimal digits at most: '4' is no quote
  });
}

TEST_F(LexerTest, LongIdentifierKeepsItsFirst4094Bytes) {
  // Lines hold at most 4094 bytes, so a longer name is made by splicing.
  std::string body = "#define F(x,y) p##x##y\n";
  Result r = run(body + "F(" + std::string(3000, 'q') + ",\n" + std::string(2000, 'r') + ") z");
  ASSERT_EQ(r.tokens.size(), 2u) << r.messages;
  EXPECT_EQ(r.tokens[0].text, "p" + std::string(3000, 'q') + std::string(1093, 'r'));
  EXPECT_EQ(r.tokens[1].text, "z");
  // A double-byte character is never cut at the limit, and nothing after it is kept.
  r = run(body + "F(" + std::string(3000, 'q') + ",\n" + std::string(1092, 'r') + sj("あ") +
          "rrr) z");
  ASSERT_EQ(r.tokens.size(), 2u) << r.messages;
  EXPECT_EQ(r.tokens[0].text, "p" + std::string(3000, 'q') + std::string(1092, 'r'));
}

TEST_F(LexerTest, DoubleByteIdentifiers) {
  // 0x95 0x5C is 表; its trail must not act as a backslash or end the name.
  Result r = run(sj("表示 あx1") + " \x95\x5C");
  ASSERT_EQ(r.tokens.size(), 3u);
  EXPECT_EQ(r.tokens[0].text, sj("表示"));
  EXPECT_EQ(r.tokens[1].text, sj("あx1"));
  EXPECT_EQ(r.tokens[2].text, "\x95\x5C");
}

TEST_F(LexerTest, NamesResolveByCompilerState) {
  struct Seen {
    int32_t sym, global;
  };
  std::vector<Seen> seen;
  int32_t state = kStateTop;
  auto record = [&](Compiler& c) {
    c.state = state;
    if (c.lex.token == kTokIdent) seen.push_back({c.lex.sym, c.lex.global_sym});
  };
  state = kStateTop;
  run("a b", record);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].sym, seen[0].global);
  EXPECT_LT(seen[0].sym, kGlobalSymbols);

  // Declarations inside a function get the local entry.
  seen.clear();
  state = kStateLocal;
  run("a b", record);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GE(seen[0].sym, kGlobalSymbols);
  EXPECT_LT(seen[0].global, kGlobalSymbols);

  // Statements use the global entry while the local one is undeclared.
  seen.clear();
  state = kStateBody;
  run("a b", record);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].sym, seen[0].global);
}

TEST_F(LexerTest, LocalNameSharesTheGlobalText) {
  bool checked = false;
  run("count x", [&](Compiler& c) {
    c.state = kStateLocal;
    if (c.lex.token == kTokIdent && !checked) {
      EXPECT_EQ(c.work.symbols[c.lex.sym].name, c.work.symbols[c.lex.global_sym].name);
      EXPECT_STREQ(symbol_name(c, c.lex.sym), "count");
      checked = true;
    }
  });
  EXPECT_TRUE(checked);
}

TEST_F(LexerTest, RenamingSuffixMakesMembersDistinct) {
  int n = 0;
  Result r = run("a a int a", [&](Compiler& c) {
    ++n;
    c.lex.rename_suffix = n == 1 ? 0 : n;  // keywords are found before renaming
  });
  EXPECT_EQ(render(r.tokens), "a a_2 #-37 a_4");
}

TEST_F(LexerTest, ExpectReportsAndGoesOn) {
  Result r = run("a b ) c", [&](Compiler& c) {
    if (c.lex.token == kTokIdent && std::string(symbol_name(c, c.lex.sym)) == "a") {
      next_token(c);             // now at b
      expect(c, kTokSemicolon);  // missing: reported, b stays current
      EXPECT_EQ(c.lex.token, kTokIdent);
      expect(c, kTokIdent);  // present: consumed
      EXPECT_EQ(c.lex.token, kTokRParen);
      expect(c, kTokWhile);
      expect(c, kTokLBrace);
    }
  });
  EXPECT_TRUE(r.ok);
  std::string file = path();
  EXPECT_EQ(r.messages, file + "(1) : ';'" + sj(" がありません\n") + file + "(1) : 'while'" +
                            sj(" がありません\n") + file + "(1) : " + sj("識別子 がありません\n"));
  ASSERT_EQ(sink.reports.size(), 1u);  // shown once, at the end
  EXPECT_EQ(sink.reports[0].level, 1);
}

}  // namespace
}  // namespace zav::cc::test
