/*
 * Checks the report module through a recording sink: which levels pass the threshold, how long
 * formatted and unformatted texts arrive, how report lines are turned into English, and how the
 * Japanese locale is detected from the environment. The fixture installs the sink before each test
 * and removes it afterwards.
 */
#include "base/report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace zav {
namespace {

// Keeps every level and text in the order received, so a test compares whole sequences.
struct Sink final : ReportSink {
  std::vector<std::pair<int, std::string>> seen;
  void show_report(int level, const char* text) override { seen.emplace_back(level, text); }
};

class ReportTest : public ::testing::Test {
 protected:
  Sink sink;
  void SetUp() override { set_report_sink(&sink); }
  // Resets the threshold to 0, at which the first test shows nothing, so no test's setting reaches
  // the next.
  void TearDown() override {
    set_report_sink(nullptr);
    set_report_threshold(0);
  }
};

TEST_F(ReportTest, LevelsAboveTheThresholdAreNotShown) {
  struct Case {
    int error_key;
    bool shows_level1, shows_level2;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {-3, false, false}};
  for (const Case& c : cases) {
    // The sink lives for the whole test, so each case starts from an empty record.
    sink.seen.clear();
    set_report_threshold(c.error_key);
    report(1, "one");
    report(2, "two");
    std::vector<std::pair<int, std::string>> expected;
    if (c.shows_level1) expected.emplace_back(1, "one");
    if (c.shows_level2) expected.emplace_back(2, "two");
    EXPECT_EQ(sink.seen, expected) << "Error=" << c.error_key;
  }
}

TEST_F(ReportTest, LongTextIsCutToTheBuffer) {
  set_report_threshold(1);
  std::string big(1000, 'x');
  report(1, "%s", big.c_str());
  ASSERT_EQ(sink.seen.size(), 1u);
  // 1000 characters go through the formatted path, and kReportTextSize - 1 arrive, leaving one
  // byte for the terminator.
  EXPECT_EQ(sink.seen[0].second.size(), static_cast<size_t>(kReportTextSize - 1));
}

TEST_F(ReportTest, CompleteTextIsShownWhole) {
  set_report_threshold(1);
  std::string collected(8000, 'm');
  // Unformatted text is not cut: all 8000 bytes arrive, while level 2 above threshold 1 is
  // dropped.
  report_text(1, collected.c_str());
  report_text(2, "filtered");
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].second, collected);
}

// English lines: each line of a report that fills in a known message gets
// the English form with the same arguments; an argument that is a message
// itself is translated too; lines that are no message get nothing.
TEST(EnglishLines, EachKnownLineIsTranslatedWithItsArguments) {
  // The "%%" entry shows that a literal percent in a format matches one percent sign in the text.
  static const MessageTranslation kTable[] = {
      {"%s(%d) : %s\n", "%s(%d) : %s."},    {"bad thing", "broken"},
      {"%s - count %d", "%s - counted %d"}, {"at %08X", "at address %08X"},
      {"100%% sure %s", "certain: %s"},
  };
  add_translations(kTable, std::size(kTable));
  add_translations(kTable, std::size(kTable));  // counted once
  struct Case {
    const char* text;
    const char* english;
  } cases[] = {
      {"a.c(12) : bad thing", "a.c(12) : broken.\n"},
      {"a.c(12) : other", "a.c(12) : other.\n"},  // an unknown argument stays
      {"a.c(x) : bad thing", ""},                 // not a number where one belongs
      {"galloc - count -3", "galloc - counted -3\n"},
      {"at 00C0FFEE", "at address 00C0FFEE\n"},
      {"100% sure yes", "certain: yes\n"},
      {"bad thing\nsource line\nbad thing", "broken\nbroken\n"},
      {"nothing known", ""},
      {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(english_lines(k.text), k.english) << k.text;
}

// The first non-empty of LC_ALL, LC_MESSAGES and LANG decides: an empty LC_ALL falls through to
// LANG "ja", and "C" under LC_ALL wins over a Japanese LANG.
TEST(EnglishLines, JapaneseLocaleIsTheFirstVariableSet) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool japanese;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "C.UTF-8", false},
      {"C", nullptr, "ja_JP.UTF-8", false},
      {nullptr, "ja_JP", "en_US", true},
      {"", nullptr, "ja", true},
      {nullptr, nullptr, nullptr, false},
  };
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3];
  // Saves the caller's environment so it can be put back after the cases change it.
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const Case& k : cases) {
    const char* values[] = {k.lc_all, k.lc_messages, k.lang};
    for (int i = 0; i < 3; ++i) {
      // A null value in a case means the variable is unset.
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(japanese_locale(), k.japanese)
        << (k.lc_all ? k.lc_all : "-") << " " << (k.lc_messages ? k.lc_messages : "-") << " "
        << (k.lang ? k.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace zav
