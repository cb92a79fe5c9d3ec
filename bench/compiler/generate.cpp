// The throughput program: many small functions with locals, loops, ifs,
// globals and strings, in the subset of C that both zav and a C compiler
// accept with the same meaning (unsigned arithmetic only, ASCII strings, no
// built-ins). main calls every function and returns a checksum.
#include "generate.h"

#include <cstdio>
#include <string>

namespace zav::bench {
namespace {

void appendf(std::string& out, const char* format, int a, int b = 0, int c = 0) {
  char line[256];
  int n = std::snprintf(line, sizeof line, format, a, b, c);
  out.append(line, static_cast<size_t>(n));
}

// About 45 lines and 14 labels per function.
void function(std::string& out, int k) {
  appendf(out, "unsigned int g%d = %d;\n", k, k * 7 + 1);
  appendf(out, "unsigned int tab%d[16];\n", k);
  appendf(out, "char *str%d = \"function %d of the benchmark\";\n", k, k);
  out += "\n";
  appendf(out, "unsigned int f%d(unsigned int a, unsigned int b)\n", k);
  out += "{\n";
  out += "    unsigned int i, j, s, t, u;\n";
  out += "    char *p;\n";
  appendf(out, "    s = a ^ %d;\n", k * 2654435 + 11);
  out += "    t = b + 7;\n";
  out += "    u = 0;\n";
  appendf(out, "    p = str%d;\n", k);
  out += "    for (i = 0; i < 8; i++) {\n";
  out += "        s = s * 31 + i;\n";
  out += "        if (s & 1) {\n";
  out += "            t = t + (s >> 3);\n";
  out += "        } else {\n";
  out += "            t = t ^ s;\n";
  out += "        }\n";
  appendf(out, "        tab%d[i & 15] = tab%d[i & 15] + t;\n", k, k);
  out += "    }\n";
  out += "    j = 0;\n";
  out += "    while (p[j]) {\n";
  out += "        u = u * 5 + p[j];\n";
  out += "        j++;\n";
  out += "    }\n";
  out += "    if (u > t) {\n";
  out += "        s = s - u;\n";
  out += "    } else if (u == t) {\n";
  out += "        s = s + 1;\n";
  out += "    } else {\n";
  out += "        s = s + ((t - u) >> 1) / 3;\n";  // below 2^31: signed and unsigned division agree

  out += "    }\n";
  out += "    do {\n";
  out += "        u = u >> 2;\n";
  out += "        t = t + u;\n";
  out += "    } while (u > 100);\n";
  appendf(out, "    g%d = g%d + s + t;\n", k, k);
  out += "    return s ^ t ^ (u << 4);\n";
  out += "}\n";
  out += "\n";
}

}  // namespace

std::string generate_program(int functions, int* lines) {
  std::string out = "/* generated: compile throughput */\n\n";
  for (int k = 0; k < functions; ++k) function(out, k);
  out += "int main()\n{\n    unsigned int sum;\n    sum = 1;\n";
  for (int k = 0; k < functions; ++k) appendf(out, "    sum = sum * 3 + f%d(sum, %d);\n", k, k);
  out += "    return sum;\n}\n";
  int n = 0;
  for (char ch : out) n += ch == '\n';
  *lines = n;
  return out;
}

}  // namespace zav::bench
