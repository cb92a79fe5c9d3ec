// A small assembler for tests and benchmarks: turns the machine's mnemonics
// into the exact bytes the interpreter runs, so the interpreter can be tested
// without the compiler.
//
// One instruction per line; `;` starts a comment; `name:` defines a label.
// Operand forms pick the opcode, as in the assembly listing:
//   movl r1, r2        movl r1, $5       movl r1, $label    (address constant)
//   movl r1, 0x2000    movl r1, label    (absolute load)    movl r1, 8(r6)
//   movl r1, (r2)      movl label, r1    movl 8(r6), r1     movl (r2), r1
//   movbl/movsbl/movwl/movswl and movb/movw the same way; lea r1, -4(r6)
//   push r1 | push $5 | pop r1 | enter 8 | leave 8 | call f | call r2 | ret
//   preop r0, (r1), 4  postop r0, (r1), -4
//   preincb/postincb/predecb/postdecb r0, (r1), and ...w for 16-bit words
//   zerob/zerow/zerol label | 8(r6)     cmp r1, r2 | cmp r1, $3
//   add/sub r1, r2 | r1, $3; mul div mod shl shr sar and or xor r1, r2
//   neg/not/set/ftoi/itof/fneg r1 (or rd, rs); fadd fsub fmul fdiv fmod r1, r2
//   jmp/je/jne/jg/jge/jl/jle/ja/jae/jb/jbe label | address
//   trap 9    nop    .byte 1, 2    .word 3    .long 4, label    .asciz "text"    .space 64
// Numbers are decimal, 0x hex or negative; floats may be written as `$1.5f`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zav::test {

struct Assembled {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> labels;  // label addresses
  std::string error;                       // empty on success
};

// Assembles `source` to be placed at script address `origin`.
Assembled assemble(const std::string& source, uint32_t origin);

}  // namespace zav::test
