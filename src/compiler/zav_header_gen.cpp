// zav-header-gen: writes the script-side header from the built-in table.
//
// Reads src/vm/builtin_table.h, the one list of the 314 built-ins in slot
// order, and prints include/zav/zav.h: each built-in declared after its own
// `#trap` (the N-th `#trap` of a compilation binds slot N), with parameter
// names from its argument count and its family as the comment. Variable
// argument counts are declared with an empty list, which takes any call.
//
//   zav-header-gen src/vm/builtin_table.h > include/zav/zav.h
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zav-header-gen builtin_table.h\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "zav-header-gen: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf(
      "// The zav built-in functions, in slot order. Generated from the runtime's\n"
      "// built-in table by zav-header-gen; do not edit.\n"
      "//\n"
      "// Include this first: each `#trap` binds the next built-in slot to the\n"
      "// function declared after it, so the declarations must stay in this order.\n"
      "\n"
      "#define NULL 0\n"
      "#define TRUE 1\n"
      "#define FALSE 0\n"
      "\n");
  const std::regex family(R"(/\*\s*\d+:\s*(.*?)\s*\*/)");
  const std::regex row(R"(X\((\w+),\s*(-?\d+),)");
  std::string line, current = "built-in";
  int slot = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, family)) current = m[1];
    if (!std::regex_search(line, m, row)) continue;
    std::string name = m[1];
    int count = std::stoi(m[2]);
    std::string params;
    for (int i = 0; i < count; ++i) params += (i ? ", int a" : "int a") + std::to_string(i + 1);
    if (count < 0) std::printf("\n// %d: %s (any number of arguments)\n", slot, current.c_str());
    else std::printf("\n// %d: %s\n", slot, current.c_str());
    std::printf("#trap\nint %s(%s);\n", name.c_str(), params.c_str());
    ++slot;
  }
  return slot > 0 ? 0 : 1;
}
