// Fuzzes translated code against the interpreter. The input is a prefix that
// chooses the starting flag bytes and registers, then the program's bytes.
// Jump and call targets and address constants are moved into the program and
// absolute data addresses into the data area (unless their top bit is set),
// so most jumps land somewhere and most accesses are not wild. The program
// runs on both engines for at most kMaxSlices slices; any difference aborts
// with a listing on standard error. A bit of the prefix chooses whether code
// is translated on first use or only once reached twice, so that runs also
// go over from the interpreter to translated code mid-program. Its code is writable: a program that
// changes its own code must see the change on both engines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine_compare.h"

namespace {

using zav::Addr;
using namespace zav::test;

constexpr size_t kPrefix = 9;  // flag bytes, then one selector per register
constexpr size_t kMaxProgram = 4096;
constexpr int kMaxSlices = 2000;

constexpr uint32_t kFloats[] = {0x7FC00000, 0xFF800000, 0x00000001, 0x3FC00000,
                                0x4F000000, 0xCF000001, 0x80000000, 0x7F7FFFFF};

// A starting register value: selector's low four bits the kind, high four a
// small number.
uint32_t register_value(uint8_t selector, const Machine& m, Addr program, uint32_t size) {
  uint32_t k = selector >> 4;
  switch (selector & 15) {
    case 0: return 0;
    case 1: return 1 + k;
    case 2: return 0u - 1 - k;
    case 3: return 0x80000000u + k;
    case 4: return 0x7FFFFFFFu - k;
    case 5: return m.data() + k * 255;
    case 6: return m.stack_top() - 4 - 64 * k;
    case 7: return program + k * size / 16;
    case 8: return 31 + k;
    case 9: return kFloats[k & 7];
    default: return (selector * 0x9E3779B1u) >> (selector & 7);
  }
}

void relocate(std::vector<uint8_t>& code, Addr program, Addr data) {
  using namespace zav;
  uint32_t size = static_cast<uint32_t>(code.size());
  for (size_t i = 0; i < code.size();) {
    uint8_t op = code[i];
    size_t len = op < kOpcodeCount ? kOpInfo[op].length : 1;
    if (i + len > code.size()) break;
    if (len < 5) {  // no address operand
      i += len;
      continue;
    }
    uint32_t imm;
    uint8_t* at = &code[i + len - 4];
    std::memcpy(&imm, at, 4);
    bool abs = (op >= OP_LDB_ABS && op <= OP_LDL_ABS) || (op >= OP_STB_ABS && op <= OP_STL_ABS) ||
               (op >= OP_ZEROB_ABS && op <= OP_ZEROL_ABS);
    if ((op >= OP_JMP && op <= OP_JBE) || op == OP_CALL || op == OP_MOVA)
      imm = program + imm % size;
    else if (abs && !(imm & 0x80000000u))
      imm = data + imm % Machine::kDataSize;
    else if ((op == OP_ENTER || op == OP_LEAVE) && !(imm & 0x80000000u))
      imm %= 256;
    std::memcpy(at, &imm, 4);
    i += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine(Machine::Code::kWritable);
  uint8_t prefix[kPrefix] = {};
  std::memcpy(prefix, data, std::min(size, kPrefix));
  if (size <= kPrefix) return 0;
  std::vector<uint8_t> code(data + kPrefix, data + std::min(size, kPrefix + kMaxProgram));

  Addr program = machine.origin(static_cast<uint32_t>(code.size()));
  if (!program) std::abort();
  relocate(code, program, machine.data());
  if (!machine.load(code)) std::abort();

  Start start;
  start.z = prefix[0] & 3;
  start.l = (prefix[0] >> 2) & 3;
  start.b = (prefix[0] >> 4) & 3;
  for (int i = 0; i < 8; ++i)
    start.r[i] =
        register_value(prefix[1 + i], machine, program, static_cast<uint32_t>(code.size()));
  start.set_r7 = true;
  const int hot = prefix[0] & 0x40 ? 2 : 1;
  HotThreshold scope(hot);
  start.r[7] = machine.stack_top() - 4 * (prefix[8] & 0x7F);

  std::string diff = compare_engines(machine, start, kMaxSlices);
  if (!diff.empty()) {
    std::fprintf(stderr,
                 "translated code differs from the interpreter:\n%sstart: flags %d %d %d, r0..r7",
                 diff.c_str(), start.z, start.l, start.b);
    for (uint32_t r : start.r) std::fprintf(stderr, " %x", r);
    std::fprintf(stderr, "\n%s", machine.listing().c_str());
    std::abort();
  }
  if (hot == 1 && !machine.translating()) {
    // The translator's address space is used up: what would run now is the
    // interpreter twice, which proves nothing.
    std::fprintf(stderr, "jit_fuzz: no room left for translated code; stopping\n");
    std::exit(0);
  }
  return 0;
}
