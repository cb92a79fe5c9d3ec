// A loop in the shape the compiler gives `for (i = 0; i < rounds; i++)
// s += i;`, with i at -24(r6) and s at -28(r6): the frame slots translated
// code keeps in host registers while it loops. `before` runs ahead of the
// slots being set, `middle` inside the loop after the sum's update, `after`
// once the loop is left (labels `top`, `out` and, at the very end, `end`).
// The program ends with s in r0, i in r1 and r6 as it was after `enter`.
#pragma once

#include <cstdint>
#include <string>

namespace zav::test {

inline std::string slot_loop(uint32_t rounds, const std::string& before = "",
                             const std::string& middle = "", const std::string& after = "") {
  return "enter 16\nmovl r5, r6\n" + before +
         "\nmovl r1, $0\nmovl -24(r6), r1\nmovl -28(r6), r1\n"
         "top:\nmovl r2, -24(r6)\ncmp r2, $" +
         std::to_string(rounds) +
         "\njge out\n"
         "lea r1, -28(r6)\nmovl r1, (r1)\nmovl r2, -24(r6)\nadd r1, r2\n"
         "lea r0, -28(r6)\nmovl (r0), r1\n" +
         middle +
         "\nlea r0, -24(r6)\npostop r0, (r0), 1\njmp top\n"
         "out:\n" +
         after + "\nmovl r0, -28(r6)\nmovl r1, -24(r6)\nmovl r6, r5\nleave 16\nend:\n";
}

}  // namespace zav::test
