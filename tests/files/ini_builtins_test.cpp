// ini_seti, ini_sets, ini_geti, ini_gets on the game's configuration file.
#include "files/ini_builtins.h"

#include "files/save_folder.h"
#include "files_fixture.h"

namespace zav::test {
namespace {

class IniBuiltinsTest : public BuiltinTest {
 protected:
  // BuiltinTest::SetUp runs first because it prepares `dir`, and the configuration path is built
  // from it; each test then reads and writes its own game.cfg.
  void SetUp() override {
    BuiltinTest::SetUp();
    files::set_config_file((dir / "game.cfg").string());
  }
  // Clearing the game folder before the base teardown means no configuration path carries into the
  // next test.
  void TearDown() override {
    files::clear_game_folder();
    BuiltinTest::TearDown();
  }
  // The integer travels as a raw 32-bit argument, so -5 arrives as 0xFFFFFFFB; the test below
  // expects "-5" in the file, so the built-in reads it as signed.
  int32_t seti(const char* section, const char* key, int32_t v) {
    return call(bi::ini_seti, {bytes(section), bytes(key), uint32_t(v)});
  }
  int32_t sets(const char* section, const char* key, const char* v) {
    // A null value becomes address 0, which the test below uses to remove a key.
    return call(bi::ini_sets, {bytes(section), bytes(key), v ? bytes(v) : 0});
  }
  int32_t geti(const char* section, const char* key, int32_t fallback) {
    return call(bi::ini_geti, {bytes(section), bytes(key), uint32_t(fallback)});
  }
  // ini_gets into a buffer of `size` bytes (plus a guard) filled with '#';
  // the bytes written up to the guard, and the result.
  std::pair<std::string, int32_t> gets(const char* section, const char* key, const char* fallback,
                                       int32_t size) {
    // The buffer size is clamped at zero, then 4 guard bytes are added: size 5 gives 9 bytes and
    // size 0 gives 4. Any write past `size` shows up as a changed '#'.
    uint32_t room = static_cast<uint32_t>(size > 0 ? size : 0) + 4;
    Addr buf = buffer(room);
    std::memset(arena::host(buf), '#', room);
    // A null section, key or fallback is passed as address 0, which selects the listing and
    // no-fallback cases tested below.
    int32_t n = call(bi::ini_gets, {section ? bytes(section) : 0, key ? bytes(key) : 0,
                                    fallback ? bytes(fallback) : 0, buf, uint32_t(size)});
    return {at(buf, room), n};
  }
};

// The sample holds CRLF lines, comments inside and between sections, spaces around '=', a number
// with a text tail, a negative number and a key the engine does not know, so a rewrite has to keep
// all of them.
const char* const kConfig =
    "; written by hand\r\n"
    "[General]\r\n"
    "Title=My Game\r\n"
    "Width = 800\r\n"
    "Odd=12abc\r\n"
    "Neg=-7\r\n"
    "FutureKey=kept\r\n"
    "\r\n"
    "; scores below\r\n"
    "[Score]\r\n"
    "Best=100\r\n";

TEST_F(IniBuiltinsTest, WritesKeepCommentsOrderAndUnknownKeys) {
  put("game.cfg", kConfig);
  // Section and key are matched ignoring case. The replaced line takes the caller's spelling
  // ("WIDTH=1024") while the "[General]" header keeps its own.
  EXPECT_EQ(seti("general", "WIDTH", 1024), 1);
  // A new key goes after the last line of its section (after Best=100). A new section, like
  // [Player] below, is appended at the end of the file.
  EXPECT_EQ(seti("Score", "Last", -5), 1);
  EXPECT_EQ(sets("Player", "Name", "\x91\xbe\x98\x59"), 1);  // 太郎 in cp932
  EXPECT_EQ(get("game.cfg"),
            "; written by hand\r\n[General]\r\nTitle=My Game\r\nWIDTH=1024\r\nOdd=12abc\r\n"
            "Neg=-7\r\nFutureKey=kept\r\n\r\n; scores below\r\n[Score]\r\nBest=100\r\nLast=-5\r\n"
            "[Player]\r\nName=\x91\xbe\x98\x59\r\n");
  // No string removes the key; no key removes the section.
  EXPECT_EQ(sets("general", "odd", nullptr), 1);
  // Address 0 as the key removes the whole [Score] section with both its keys, but the comment
  // line before the section stays.
  EXPECT_EQ(call(bi::ini_sets, {bytes("score"), 0, bytes("x")}), 1);
  EXPECT_EQ(get("game.cfg"),
            "; written by hand\r\n[General]\r\nTitle=My Game\r\nWIDTH=1024\r\nNeg=-7\r\n"
            "FutureKey=kept\r\n\r\n; scores below\r\n[Player]\r\nName=\x91\xbe\x98\x59\r\n");
  // A null or wild section and a wild value are each refused with 0.
  EXPECT_EQ(call(bi::ini_seti, {0, bytes("k"), 1}), 0);
  EXPECT_EQ(call(bi::ini_sets, {kWild, bytes("k"), bytes("v")}), 0);
  EXPECT_EQ(call(bi::ini_sets, {bytes("s"), bytes("k"), kWild}), 0);
  // Only game.cfg is left in the working folder, so the writes leave no temporary files behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no temporaries
}

TEST_F(IniBuiltinsTest, IntegersAreReadAsThePlatformDid) {
  put("game.cfg", kConfig);
  struct Case {
    const char* section;
    const char* key;
    int32_t fallback, value;
  } cases[] = {
      {"General", "Width", 0, 800}, {"GENERAL", "width", 0, 800}, {"General", "Odd", 5, 12},
      {"General", "Title", 5, 0},   {"General", "Neg", 0, -7},    {"General", "Missing", 33, 33},
      {"Nowhere", "Width", -1, -1}, {"Score", "best", 0, 100},
  };
  // "12abc" reads as 12. "My Game" reads as 0 rather than the fallback, because the key exists. A
  // missing key or section gives the fallback.
  for (const Case& k : cases) EXPECT_EQ(geti(k.section, k.key, k.fallback), k.value) << k.key;
  // A wild key or a null section also gives the fallback.
  EXPECT_EQ(call(bi::ini_geti, {bytes("General"), kWild, 9}), 9);
  EXPECT_EQ(call(bi::ini_geti, {0, bytes("Width"), 9}), 9);
}

TEST_F(IniBuiltinsTest, StringsAreCopiedWithinTheBuffer) {
  put("game.cfg", kConfig);
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    int32_t size;
    std::string bytes;  // what the buffer holds, guard included
    int32_t result;
  } cases[] = {
      {"General", "Title", "", 64, std::string("My Game\0", 8), 7},
      {"general", "TITLE", "", 5, std::string("My G\0####", 9), 4},  // cut to size - 1
      {"General", "Missing", "default", 64, std::string("default\0", 8), 7},
      {"General", "Missing", "pad  \t", 64, std::string("pad\0", 4), 3},  // blanks dropped
      {"General", "Missing", nullptr, 8, std::string("\0", 1), 0},
      {"General", "Title", "", 1, std::string("\0####", 5), 0},
      {"General", "Title", "", 0, "####", 0},  // nothing is written
  };
  // Only the first k.bytes.size() bytes are compared. In the size-5 case that is "My G", the NUL
  // and all four guard bytes, which proves the copy stopped at size - 1.
  for (const Case& k : cases) {
    auto [text, n] = gets(k.section, k.key, k.fallback, k.size);
    EXPECT_EQ(text.substr(0, k.bytes.size()), k.bytes) << k.key << " " << k.size;
    EXPECT_EQ(n, k.result) << k.key << " " << k.size;
  }
  // A double-byte character is never split.
  put("game.cfg", "[J]\r\nName=\x91\xbe\x98\x59\r\n");
  // With size 4 there is room for 3 bytes before the NUL. Taking 3 would split the second
  // character, so only 2 bytes are copied and the result is 2.
  auto [cut, n] = gets("J", "Name", "", 4);
  EXPECT_EQ(cut.substr(0, 3), std::string("\x91\xbe\0", 3));
  EXPECT_EQ(n, 2);
}

TEST_F(IniBuiltinsTest, NamesAreListedWithoutASectionOrKey) {
  put("game.cfg", kConfig);
  // A null section lists the section names, each ending in NUL, plus one more NUL after the list.
  // The result excludes that last NUL: 7 + 1 + 5 + 1 = 14.
  auto [sections, n] = gets(nullptr, "ignored", "", 64);
  EXPECT_EQ(sections.substr(0, 15), std::string("General\0Score\0\0", 15));
  EXPECT_EQ(n, 14);
  // A null key lists the keys of the section, which is matched ignoring case: "Best\0" plus the
  // closing NUL, with result 5.
  auto [keys, k] = gets("score", nullptr, "", 64);
  EXPECT_EQ(keys.substr(0, 6), std::string("Best\0\0", 6));
  EXPECT_EQ(k, 5);
  // With size 6 the list is cut to 4 bytes and closed with two NULs. The result is 6 - 2 = 4, and
  // the guard at index 6 is untouched.
  auto [cut, c] = gets(nullptr, nullptr, "", 6);  // too small: cut, two zeros, size - 2
  EXPECT_EQ(cut.substr(0, 7), std::string("Gene\0\0#", 7));
  EXPECT_EQ(c, 4);
}

TEST_F(IniBuiltinsTest, WithoutAReadableConfigurationNothingIsWritten) {
  // With no configuration path, seti fails, geti gives its fallback and gets copies the fallback
  // "d", returning 1.
  files::clear_game_folder();  // no configuration known (a tool, not a game)
  EXPECT_EQ(seti("General", "A", 1), 0);
  EXPECT_EQ(geti("General", "A", 4), 4);
  EXPECT_EQ(gets("General", "A", "d", 8).second, 1);
  files::set_config_file((dir / "game.cfg").string());
  // A folder at the configuration path cannot be read. The write is refused and the folder is not
  // replaced by a file.
  std::filesystem::create_directory("game.cfg");  // exists, cannot be read
  EXPECT_EQ(seti("General", "A", 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory("game.cfg"));
  // A wild destination buffer makes ini_gets return 0.
  EXPECT_EQ(call(bi::ini_gets, {bytes("General"), bytes("A"), bytes("d"), kWild, 8}), 0);
}

}  // namespace
}  // namespace zav::test
