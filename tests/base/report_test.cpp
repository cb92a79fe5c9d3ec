#include "base/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zav {
namespace {

struct Sink final : ReportSink {
  std::vector<std::pair<int, std::string>> seen;
  void show_report(int level, const char* text) override { seen.emplace_back(level, text); }
};

class ReportTest : public ::testing::Test {
 protected:
  Sink sink;
  void SetUp() override { set_report_sink(&sink); }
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
  EXPECT_EQ(sink.seen[0].second.size(), static_cast<size_t>(kReportTextSize - 1));
}

TEST_F(ReportTest, CompleteTextIsShownWhole) {
  set_report_threshold(1);
  std::string collected(8000, 'm');
  report_text(1, collected.c_str());
  report_text(2, "filtered");
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].second, collected);
}

}  // namespace
}  // namespace zav
