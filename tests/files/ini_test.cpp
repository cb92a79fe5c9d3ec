// The INI reader and writer under the configuration and the ini_ built-ins.
#include "files/ini.h"

#include "files_fixture.h"

namespace zav::test {
namespace {

using IniTest = FilesTest;

// parse_int skips leading blanks, takes one sign, then reads digits until the first non-digit.
// "0x10" stops at 'x' and gives 0, and "4294967295" wraps to -1 in 32 bits.
TEST_F(IniTest, IntegersParseLikeThePlatform) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},         {"  7", 7},   {"-3", -3},  {"+5", 5}, {"12abc", 12},
      {"abc", 0},         {"", 0},      {"0x10", 0}, {"-", 0},  {"2147483647", 2147483647},
      {"4294967295", -1}, {"\t-1", -1},
  };
  for (const Case& k : cases) EXPECT_EQ(ini::parse_int(k.text), k.value) << k.text;
}

// find matches the key ignoring case, trims blanks around key and value, and strips one pair of
// matching quotes. An unmatched quote is kept, and a line with no '=' is not a key.
TEST_F(IniTest, ValuesAreTrimmedAndUnquoted) {
  ini::IniFile f;
  f.lines = {"; comment", "[General]", "  Title =  \"Hello World\"  ", "Name='x'", "Odd=\"half",
             "NoEquals",  "Empty="};
  EXPECT_EQ(ini::find(f, "General", "title"), "Hello World");
  EXPECT_EQ(ini::find(f, "General", "Name"), "x");
  EXPECT_EQ(ini::find(f, "General", "Odd"), "\"half");
  EXPECT_EQ(ini::find(f, "General", "Empty"), "");
  EXPECT_EQ(ini::find(f, "General", "NoEquals"), std::nullopt);
  EXPECT_EQ(ini::get_int(f, "General", "Missing", 9), 9);
  // A key that is present but empty gives 0 from get_int, not the fallback.
  EXPECT_EQ(ini::get_int(f, "General", "Empty", 9), 0);  // present but no number
}

TEST_F(IniTest, WritingKeepsTheRestOfTheFile) {
  std::string path = "a.ini";
  put(path, "; top\r\n[General]\r\nWidth=640\r\n\r\n[Save]\r\nSlot=1\r\n");
  ini::IniFile f;
  ASSERT_TRUE(ini::load(path, f));
  // Replacing a line writes the key in the caller's spelling.
  ini::set(f, "general", "WIDTH", "800");   // replaced in place
  // The new line goes after General's last key and before the blank line that ends the section.
  ini::set(f, "General", "Height", "600");  // added at the end of its section
  ini::set(f, "New", "Key", "v");           // a new section at the end
  ASSERT_TRUE(ini::save(path, f));
  EXPECT_EQ(get("a.ini"),
            "; top\r\n[General]\r\nWIDTH=800\r\nHeight=600\r\n\r\n[Save]\r\nSlot=1\r\n"
            "[New]\r\nKey=v\r\n");
  ini::IniFile again;
  ASSERT_TRUE(ini::load(path, again));
  EXPECT_EQ(ini::get_int(again, "General", "Height", 0), 600);
}

// Loading a folder fails, while a missing file loads as an empty file, so a missing configuration
// counts as an empty one.
TEST_F(IniTest, UnreadableFileIsAnError) {
  ini::IniFile f;
  std::filesystem::create_directory("folder.cfg");
  EXPECT_FALSE(ini::load("folder.cfg", f));
  EXPECT_TRUE(ini::load("missing.cfg", f));
  EXPECT_TRUE(f.lines.empty());
}

}  // namespace
}  // namespace zav::test
