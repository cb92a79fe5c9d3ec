// zav-cc --check with --listing and --echo, run as a separate process in a
// scratch folder: which source lines the echo writes into the listing file,
// that it adds nothing else, and what a failed compilation leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ZavCcCheck : ::testing::Test {
  std::filesystem::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/zav-cc-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // zav-cc --check NAME plus `options`, in the scratch folder; its exit code.
  int check(const std::string& name, const std::string& options) {
    std::string cmd = "cd '" + dir.string() + "' && '" ZAV_CC "' --check " + name + " " + options +
                      " >stdout.txt 2>stderr.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The listing's lines that start with `*`, the echoed source lines.
std::vector<std::string> echoed(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '*') lines.push_back(line);
  }
  return lines;
}

std::string without_echo(const std::string& listing) {
  std::string out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '*') out += line + "\n";
  }
  return out;
}

// Ordinary lines are echoed as "*\t" and the line, without carriage return,
// double-byte text as it is; empty lines, directives and the lines a block
// comment continues on are not; #asm lines are listed without the `*`.
TEST_F(ZavCcCheck, EchoWritesEachSourceLineIntoTheListing) {
  write("prog.c",
        "// \x83\x5c\x83\x7c comment\n"
        "#define TWO 2\n"
        "\n"
        "int g = TWO;\r\n"
        "/* a block\n"
        "#define NOT_A_DIRECTIVE\n"
        "   comment */\n"
        "int main()\n"
        "{\n"
        "#asm\n"
        "  nop ; by hand\n"
        "#endasm\n"
        "\treturn g + 1;\n"
        "}\n");
  ASSERT_EQ(check("prog.c", "--listing --echo"), 0) << read("stderr.txt");
  std::string with = read("prog.txt");
  std::vector<std::string> want = {
      "*\t// \x83\x5c\x83\x7c comment",
      "*\tint g = TWO;",
      "*\t/* a block",
      "*\tint main()",
      "*\t{",
      "*\t\treturn g + 1;",
      "*\t}",
  };
  EXPECT_EQ(echoed(with), want) << with;
  EXPECT_NE(with.find("\n  nop ; by hand\n"), std::string::npos) << with;
  // Each line is echoed when the lexer first reads from it: the function's
  // code follows its source lines.
  EXPECT_LT(with.find("*\t\treturn g + 1;\n"), with.find("\tmovl\tr2, g\n")) << with;
  EXPECT_NE(with.find("; Compiled 15 lines.\n"), std::string::npos) << with;

  // Without --echo the listing is the same less the echoed lines.
  ASSERT_EQ(check("prog.c", "--listing"), 0);
  EXPECT_EQ(read("prog.txt"), without_echo(with));

  // --echo alone writes no listing and nothing else.
  std::filesystem::remove(dir / "prog.txt");
  ASSERT_EQ(check("prog.c", "--echo"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "prog.txt"));
  EXPECT_EQ(read("stdout.txt"), "");
  EXPECT_EQ(read("stderr.txt"), "");
}

// A failed compilation keeps the listing as far as it got: the echo of the
// line that failed, no summary; the message goes to standard error.
TEST_F(ZavCcCheck, FailedCompilationKeepsTheEchoUpToTheError) {
  write("bad.c", "int main()\n{\n\treturn missing;\n}\n");
  EXPECT_EQ(check("bad.c", "--listing --echo"), 1);
  std::string listing = read("bad.txt");
  std::vector<std::string> want = {"*\tint main()", "*\t{", "*\t\treturn missing;"};
  EXPECT_EQ(echoed(listing), want) << listing;
  EXPECT_EQ(listing.find("; Compiled"), std::string::npos) << listing;
  EXPECT_NE(read("stderr.txt").find("bad.c(3)"), std::string::npos) << read("stderr.txt");
}

}  // namespace
