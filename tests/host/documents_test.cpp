// The documents that repeat the command line's options and the configuration's
// keys: the manual page, the README and the guide's table of keys say exactly
// what the tables of cli.cpp and config.cpp hold.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/cli.h"
#include "host/config.h"

namespace zav::test {
namespace {

std::string read_text(const std::string& relative) {
  std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text between the first line starting with `from` and the next line
// starting with `to` (or the end).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find("\n" + from);
  if (a == std::string::npos) return "";
  size_t b = text.find("\n" + to, a + 1 + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::set<std::string> long_options() {
  std::set<std::string> names;
  for (const host::OptionName& o : host::option_names())
    if (o.name.rfind("--", 0) == 0) names.insert(o.name);
  return names;
}

TEST(DocumentsTest, TheManualPageDescribesEveryOptionAndNoOther) {
  std::string page = section(read_text("packaging/man/zav.1"), ".SH OPTIONS", ".SH ");
  ASSERT_FALSE(page.empty());
  // Each option is the first line after a .TP: `.B \-\-name`, `.BI \-\-name " ARG"`.
  std::map<std::string, std::string> described;  // name -> its value's placeholder
  std::regex item(R"(\n\.TP\n\.B[IR]? ((?:\\-)+[a-z\\-]+)(?: \"? ?([A-Z.a-z|]*)\"?)?)");
  for (std::sregex_iterator i(page.begin(), page.end(), item), end; i != end; ++i) {
    std::string name = std::regex_replace((*i)[1].str(), std::regex(R"(\\-)"), "-");
    described[name] = (*i)[2].str();
  }
  for (const host::OptionName& o : host::option_names()) {
    if (o.name == "-h") continue;  // on the --help line
    ASSERT_TRUE(described.count(o.name)) << "zav.1 does not describe " << o.name;
    EXPECT_EQ(described[o.name], o.arg ? o.arg : "") << o.name;
    described.erase(o.name);
  }
  for (const auto& [name, arg] : described)
    ADD_FAILURE() << "zav.1 describes " << name << ", which zav does not take";
}

TEST(DocumentsTest, TheReadmeListsEveryOptionAndNoOther) {
  // The indented lines of "Running games" are the list.
  std::string part = section(read_text("README.md"), "## Running games", "## ");
  ASSERT_FALSE(part.empty());
  std::set<std::string> listed;
  std::istringstream lines(part);
  std::regex option("--[a-z][a-z-]*");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) != 0) continue;
    for (std::sregex_iterator i(line.begin(), line.end(), option), end; i != end; ++i)
      listed.insert(i->str());
  }
  EXPECT_EQ(listed, long_options());
}

TEST(DocumentsTest, TheGuideTablesEveryConfigurationKeyAndNoOther) {
  std::string table = section(read_text("docs/getting-started.md"), "| Key | Default |", "\n");
  ASSERT_FALSE(table.empty());
  // The first column of each row: one or more keys in backquotes.
  std::set<std::string> documented;
  std::istringstream rows(table);
  std::regex key("`([A-Za-z-]+)`");
  for (std::string row; std::getline(rows, row);) {
    if (row.rfind("| `", 0) != 0) continue;
    std::string first = row.substr(0, row.find('|', 1));
    for (std::sregex_iterator i(first.begin(), first.end(), key), end; i != end; ++i)
      documented.insert((*i)[1].str());
  }
  std::vector<std::string> names = host::config_key_names();
  EXPECT_EQ(documented, std::set<std::string>(names.begin(), names.end()));
}

}  // namespace
}  // namespace zav::test
