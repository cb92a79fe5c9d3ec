// Source text for the compile-throughput benchmark.
#pragma once

#include <string>

namespace zav::bench {

// A program of `functions` generated functions and a main that returns their
// checksum; `lines` receives its line count.
std::string generate_program(int functions, int* lines);

}  // namespace zav::bench
