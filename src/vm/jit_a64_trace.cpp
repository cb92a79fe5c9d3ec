// The ARM64 translation of one trace: script instructions to host code,
// block by block, with the cold paths (budget, exits, stores that may meet
// code) after the trace. Everything but fmod is translated; fmod and what is
// not an instruction go to the interpreter, one instruction at a time.
#include <cstring>
#include <vector>

#include "jit_a64_code.h"

#if defined(__aarch64__)

#include "arena.h"
#include "interp.h"
#include "opcodes.h"

namespace zav::jit::a64 {

namespace {

enum StubKind { kStubBudget, kStubExit, kStubStore, kStubTarget, kStubFlagsTarget };
struct Stub {
  uint8_t* patch;  // the branch to point at the stub
  StubKind kind;
  Addr pc;
  uint32_t arg;  // exit kind, a block's index, or the Pending flags to write
  int done = 0;  // kStubStore: instructions of its block before the store
};

// Host flags that hold what the last instruction compared, not yet written
// to the context.
enum Pending : uint32_t { kNone, kZero, kFull };

struct Translator {
  ImageCode* ic = nullptr;
  A64Emit e{nullptr, 0};
  std::vector<Stub> stubs;
  struct Block {
    Addr pc;
    uint8_t* code;
    uint8_t* charge = nullptr;  // its `subs w12, w12, #n`
    int count = 0;              // n
  };
  std::vector<Block> blocks;
  int in_block = 0;
  Pending pending = kNone;
  const Rewrites* rewrites = nullptr;  // of this image, if any

  const uint8_t* M = arena::g_base;

  uint8_t* code_of(Addr pc) {
    for (const Block& b : blocks)
      if (b.pc == pc && b.charge) return b.code;
    auto it = ic->entries.find(pc);
    if (it != ic->entries.end() && it->second->translated) return it->second->code.load();
    return nullptr;
  }
  bool in_image(Addr pc, uint32_t len) const {
    return pc >= ic->base && pc - ic->base < ic->size && ic->size - (pc - ic->base) >= len;
  }
  bool hot(Addr pc, uint32_t len) const {
    return rewrites && any_bit(rewrites->hot, pc - ic->base, int64_t{pc - ic->base} + len);
  }

  void begin_block(Addr pc) {
    blocks.push_back({pc, e.p});
    blocks.back().charge = e.p;
    e.subs_imm(kBudget, kBudget, 0);  // n patched when the block ends
    stubs.push_back({e.b_cond(LT), kStubBudget, pc, static_cast<uint32_t>(blocks.size() - 1)});
    in_block = 0;
  }
  void end_block() {
    if (blocks.empty() || !blocks.back().charge) return;
    Block& b = blocks.back();
    if (b.count == 0 && in_block > 0) {
      e.put(b.charge, e.get(b.charge) | static_cast<uint32_t>(in_block) << 10);
      b.count = in_block;
    }
    in_block = 0;
  }

  void exit_stub(uint8_t* patch, Addr pc, uint32_t kind) {
    stubs.push_back({patch, kStubExit, pc, kind});
  }
  void error_on(int cond, Addr pc, RuntimeError err) {
    exit_stub(e.b_cond(cond), pc, kExitError | static_cast<uint32_t>(err) << 8);
  }
  // The exit before a store: the store and the rest of its block were
  // charged, but will run after the exit.
  void store_stub(uint8_t* patch, Addr pc) {
    stubs.push_back(
        {patch, kStubStore, pc, static_cast<uint32_t>(blocks.size() - 1), in_block - 1});
  }
  // A store through script address `addr` leaves through kExitStore when the
  // address lies in the header's span of translated bytes.
  void check_store(Addr pc, int addr) {
    e.add(kT1, addr, kReach);
    e.ldr_imm(kT2, kHeader, offsetof(Header, span));
    e.cmp(kT1, kT2);
    store_stub(e.b_cond(LO), pc);
  }
  bool may_reach_image(Addr a) const {
    return a - (ic->base - kStoreReach) < uint64_t{ic->size} + kStoreReach;
  }
  void check_store_abs(Addr pc, Addr a) {
    if (!may_reach_image(a)) return;
    e.mov_imm(kT1, a - (ic->base - kStoreReach));
    e.ldr_imm(kT2, kHeader, offsetof(Header, span));
    e.cmp(kT2, kT1);
    store_stub(e.b_cond(HI), pc);
  }
  // d = n + imm, with 32-bit wrap; n may be d. Uses kK0 for large constants.
  void add_const(int d, int n, uint32_t imm) {
    if (imm < 4096) {
      if (imm || d != n) e.add_imm(d, n, imm);
    } else if (0u - imm < 4096) {
      e.sub_imm(d, n, 0u - imm);
    } else {
      e.mov_imm(kK0, imm);
      e.add(d, n, kK0);
    }
  }
  // The interpreter's stack check of the address in `reg`.
  void stack_check(int reg, Addr pc, bool error = true) {
    e.ldr_imm(kT1, kCtx, kOffStackBase);
    e.ldr_imm(kT2, kCtx, kOffStackSize);
    e.sub(kT1, reg, kT1);
    e.cmp(kT1, kT2);
    if (error) error_on(HS, pc, kErrStackArea);
  }
  // A jump to a script address known now.
  void jump(Addr target) {
    if (uint8_t* c = code_of(target)) {
      e.b_to(c);
      return;
    }
    Entry* en = in_image(target, 1) ? entry_for(ic, target) : nullptr;
    if (en) {
      e.adrp(kT0, &en->code);
      e.ldrx_imm(kT0, kT0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&en->code) & 0xFFF));
      e.br(kT0);
    } else {
      emit_exit(e, ic, target, kExitLookup);
    }
  }
  void jump_if(int cond, Addr target) {
    uint8_t* c = code_of(target);
    if (c && A64Emit::near(e.p, c))
      e.patch(e.b_cond(cond), c);
    else
      stubs.push_back({e.b_cond(cond), kStubTarget, target, 0});
  }
  // Jump to the script address in w11 through the return cache.
  void dispatch_t2() {
    e.and_fff(kT0, kT2);
    e.ldrx_scaled(kT1, kRegion, kT0);
    e.cmp(kT1, kT2);
    uint8_t* miss = e.b_cond(NE);
    e.addx_lsr(kT1, kRegion, kT1, 32);
    e.br(kT1);
    e.patch(miss, e.p);
    e.str_imm(kT2, kCtx, kOffPc);
    e.mov_imm(kKind, kExitLookup);
    e.b_to(ic->exit);
  }
  // Compares n with m as cmp does; the flags stay in the host's until the
  // next instruction shows whether anything reads them.
  void compare(int n, int m) {
    e.cmp(n, m);
    pending = kFull;
  }
  void write_flags(Pending which) {
    e.cset(kT0, EQ);
    e.strb_imm(kT0, kCtx, kOffZ);
    if (which == kFull) {
      e.cset(kT0, LT);
      e.strb_imm(kT0, kCtx, kOffL);
      e.cset(kT0, LO);
      e.strb_imm(kT0, kCtx, kOffB);
    }
  }
  void flush_flags() {
    if (pending != kNone) write_flags(pending);
    pending = kNone;
  }
  // Whether code from `pc` on may read the flags before setting all three:
  // follows straight code and plain jumps a little way; anything that leaves
  // the trace's view (calls, returns, traps, the interpreter, a run-time
  // error, a store that may change the code ahead) counts as a reader. The
  // answer rests on the bytes looked at when it is false, which then count
  // as translated.
  bool flags_read_from(Addr pc) {
    Addr seen[32];
    uint32_t seen_len[32];
    for (int steps = 0; steps < 32; ++steps) {
      if (!in_image(pc, 1) || !arena::is_committed(pc, 1)) return true;
      uint8_t op = M[pc];
      if (op >= kOpcodeCount) return true;
      uint32_t len = kOpInfo[op].length;
      if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return true;
      seen[steps] = pc;
      seen_len[steps] = len;
      switch (op) {
        case OP_CMP:
        case OP_CMPI:
        case OP_SUB:
        case OP_SUBI:
        case OP_FSUB:
          for (int i = 0; i <= steps; ++i) note_source(ic, seen[i], seen_len[i]);
          return false;
        case OP_JMP: std::memcpy(&pc, M + pc + 1, 4); continue;
        case OP_STB_ABS:
        case OP_STW_ABS:
        case OP_STL_ABS: {
          Addr a;
          std::memcpy(&a, M + pc + 2, 4);
          if (may_reach_image(a)) return true;
          pc += len;
          continue;
        }
        default: break;
      }
      if (reads_flags(op)) return true;
      pc += len;
    }
    return true;
  }
  // What flags_read_from stops at besides what it follows: conditional
  // jumps; what leaves the trace's view (traps, calls, returns, the end of
  // the program, fmod's interpreter); what can end the run with a run-time
  // error, when the failed context must hold the compare's flags as the
  // interpreter's does (the stack's and division's checks); and a store,
  // which may change the code ahead into something that reads them. The
  // stores, the stack's instructions and the calls lie together in opcode
  // order.
  static bool reads_flags(uint8_t op) {
    return (op >= OP_JE && op <= OP_JBE) || (op >= OP_STB_FR && op <= OP_POSTDECW) ||
           op == OP_TRAP || op == OP_FMOD || op == OP_DIV || op == OP_MOD || op == OP_DIVU ||
           op == OP_MODU;
  }
  // The address of [r6 + off] in kT0.
  int frame(uint32_t off) {
    add_const(kT0, vr(6), off);
    return kT0;
  }
  int absolute(uint32_t addr) {
    e.mov_imm(kT0, addr);
    return kT0;
  }
  // A conditional jump on the flags in the context. Any nonzero flag byte
  // counts as set, as in the interpreter (longjmp copies the bytes from a
  // buffer the script may have written).
  void jump_on_memory_flags(uint8_t op, Addr target) {
    e.ldrb_imm(kT1, kCtx, kOffZ);
    switch (op) {
      case OP_JE:
      case OP_JNE:
        e.cmp_imm(kT1, 0);
        jump_if(op == OP_JE ? NE : EQ, target);
        return;
      case OP_JG:
      case OP_JLE:
      case OP_JA:
      case OP_JBE:  // (L or B) | Z
        e.ldrb_imm(kT2, kCtx, (op == OP_JG || op == OP_JLE) ? kOffL : kOffB);
        e.orr(kT1, kT1, kT2);
        e.cmp_imm(kT1, 0);
        jump_if((op == OP_JG || op == OP_JA) ? EQ : NE, target);
        return;
      default:  // jl, jge, jb, jae: (L or B) & !Z
        e.ldrb_imm(kT2, kCtx, (op == OP_JL || op == OP_JGE) ? kOffL : kOffB);
        e.cmp_imm(kT1, 0);
        e.ccmp_imm(kT2, 0, 4, EQ);  // Z set, so "ne" fails, when the Z byte is set
        jump_if((op == OP_JL || op == OP_JB) ? NE : EQ, target);
        return;
    }
  }

  // Emits one instruction at pc (length len). Returns false when the trace ends after it.
  bool instruction(Addr pc, uint8_t op, uint32_t len);
  void float_result(int rd, int rs);
  uint8_t* run(Addr start);
};

int cond_of(uint8_t op) {
  switch (op) {
    case OP_JE: return EQ;
    case OP_JNE: return NE;
    case OP_JG: return GT;
    case OP_JGE: return GE;
    case OP_JL: return LT;
    case OP_JLE: return LE;
    case OP_JA: return HI;
    case OP_JAE: return HS;
    case OP_JB: return LO;
    default: return LS;
  }
}

// Access kinds by width: the loads of LDB, LDSB, LDW, LDSW, LDL in opcode order.
constexpr Access kLoads[] = {kLdrB, kLdrSB, kLdrH, kLdrSH, kLdrW};
constexpr Access kStores[] = {kStrB, kStrH, kStrW};

bool Translator::instruction(Addr pc, uint8_t op, uint32_t len) {
  const uint8_t* ip = M + pc;
  uint8_t rb = len >= 2 ? ip[1] : 0;
  int rd = vr(rb), rs = vr(rb >> 4);
  uint32_t imm = 0;
  if (len == 5) std::memcpy(&imm, ip + 1, 4);
  if (len == 6) std::memcpy(&imm, ip + 2, 4);
  Addr next = pc + len;
  Pending flags = pending;  // only a conditional jump finds any here
  pending = kNone;

  switch (op) {
    case OP_NOP: break;
    case OP_TRAP: {
      uint16_t n;
      std::memcpy(&n, ip + 1, 2);
      emit_exit(e, ic, next, kExitTrap | static_cast<uint32_t>(n) << 8);
      return false;
    }
    case OP_XCHG:
      e.mov(kT0, rd);
      e.mov(rd, rs);
      e.mov(rs, kT0);
      break;
    case OP_MOV: e.mov(rd, rs); break;
    case OP_MOVI:
    case OP_MOVA: e.mov_imm(rd, imm); break;
    case OP_LDB_ABS:
    case OP_LDSB_ABS:
    case OP_LDW_ABS:
    case OP_LDSW_ABS:
    case OP_LDL_ABS: e.access(kLoads[op - OP_LDB_ABS], rd, kBase, absolute(imm)); break;
    case OP_LEA: add_const(rd, vr(6), imm); break;
    case OP_LDB_FR:
    case OP_LDSB_FR:
    case OP_LDW_FR:
    case OP_LDSW_FR:
    case OP_LDL_FR: e.access(kLoads[op - OP_LDB_FR], rd, kBase, frame(imm)); break;
    case OP_LDB_IND:
    case OP_LDSB_IND:
    case OP_LDW_IND:
    case OP_LDSW_IND:
    case OP_LDL_IND: e.access(kLoads[op - OP_LDB_IND], rd, kBase, rs); break;
    case OP_STB_ABS:
    case OP_STW_ABS:
    case OP_STL_ABS:
      check_store_abs(pc, imm);
      e.access(kStores[op - OP_STB_ABS], rs, kBase, absolute(imm));
      break;
    case OP_STB_FR:
    case OP_STW_FR:
    case OP_STL_FR: {
      int a = frame(imm);
      check_store(pc, a);
      e.access(kStores[op - OP_STB_FR], rs, kBase, a);
      break;
    }
    case OP_STB_IND:
    case OP_STW_IND:
    case OP_STL_IND:
      check_store(pc, rd);
      e.access(kStores[op - OP_STB_IND], rs, kBase, rd);
      break;
    case OP_PUSH:
    case OP_PUSHI:
      e.sub_imm(vr(7), vr(7), 4);
      stack_check(vr(7), next);
      if (op == OP_PUSH) {
        e.access(kStrW, rs, kBase, vr(7));
      } else {
        e.mov_imm(kT0, imm);
        e.access(kStrW, kT0, kBase, vr(7));
      }
      break;
    case OP_POP:
      e.add_imm(vr(7), vr(7), 4);
      stack_check(vr(7), next);
      e.sub_imm(kT0, vr(7), 4);
      e.access(kLdrW, rd, kBase, kT0);
      break;
    case OP_ENTER:
      add_const(vr(7), vr(7), 0u - (imm + 24));
      stack_check(vr(7), next);
      add_const(kT0, vr(7), imm);
      for (int i = 0; i < 6; ++i) {
        e.add_imm(kT1, kT0, 4 * i);
        e.access(kStrW, vr(1 + i), kBase, kT1);
      }
      e.add_imm(vr(6), kT0, 20);
      break;
    case OP_LEAVE:
      add_const(kT0, vr(7), imm + 24);
      stack_check(kT0, next, false);
      exit_stub(e.b_cond(HS), next, kExitEnded);  // the bottom frame: the program ends
      add_const(vr(7), vr(7), imm);
      for (int i = 0; i < 6; ++i) {
        e.add_imm(kT1, vr(7), 4 * i);
        e.access(kLdrW, vr(1 + i), kBase, kT1);
      }
      e.add_imm(vr(7), vr(7), 24);
      break;
    case OP_CALL:
      e.sub_imm(vr(7), vr(7), 4);
      stack_check(vr(7), next);
      e.mov_imm(kT0, next);
      e.access(kStrW, kT0, kBase, vr(7));
      jump(imm);
      return false;
    case OP_CALLR:
      e.cmp_imm(rs, 0);
      error_on(EQ, next, kErrProgramArea);
      e.mov(kK1, rs);  // rs may be r7
      e.sub_imm(vr(7), vr(7), 4);
      stack_check(vr(7), next);
      e.mov_imm(kT0, next);
      e.access(kStrW, kT0, kBase, vr(7));
      e.mov(kT2, kK1);
      dispatch_t2();
      return false;
    case OP_RET:
      e.add_imm(vr(7), vr(7), 4);
      stack_check(vr(7), next);
      e.sub_imm(kT0, vr(7), 4);
      e.access(kLdrW, kT2, kBase, kT0);
      e.cmn_imm(kT2, 1);
      exit_stub(e.b_cond(EQ), 0xFFFFFFFFu, kExitEnded);
      dispatch_t2();
      return false;
    case OP_PREOP:
    case OP_POSTOP:
      check_store(pc, rs);
      e.access(kLdrW, kT1, kBase, rs);
      add_const(kT2, kT1, imm);
      e.access(kStrW, kT2, kBase, rs);
      e.mov(rd, op == OP_PREOP ? kT2 : kT1);
      break;
    case OP_PREINCB:
    case OP_POSTINCB:
    case OP_PREDECB:
    case OP_POSTDECB:
    case OP_PREINCW:
    case OP_POSTINCW:
    case OP_PREDECW:
    case OP_POSTDECW: {
      int k = op - OP_PREINCB;
      bool word = k >= 4, post = (k & 1) != 0, dec = (k & 2) != 0;
      check_store(pc, rs);
      e.access(word ? kLdrH : kLdrB, kT1, kBase, rs);
      if (dec)
        e.sub_imm(kT2, kT1, 1);
      else
        e.add_imm(kT2, kT1, 1);
      e.access(word ? kStrH : kStrB, kT2, kBase, rs);
      if (post)
        e.mov(rd, kT1);
      else if (word)
        e.uxth(rd, kT2);
      else
        e.uxtb(rd, kT2);
      break;
    }
    case OP_ZEROB_ABS:
    case OP_ZEROW_ABS:
    case OP_ZEROL_ABS:
    case OP_ZEROB_FR:
    case OP_ZEROW_FR:
    case OP_ZEROL_FR: {
      static const Access kWidth[] = {kLdrB, kLdrH, kLdrW};
      int k = op - OP_ZEROB_ABS;
      e.access(kWidth[k % 3], kT1, kBase, k < 3 ? absolute(imm) : frame(imm));
      e.cmp_imm(kT1, 0);
      pending = kZero;
      break;
    }
    case OP_CMP: compare(rd, rs); break;
    case OP_CMPI:
      if (imm < 4096) {
        e.cmp_imm(rd, imm);
        pending = kFull;
      } else {
        e.mov_imm(kK0, imm);
        compare(rd, kK0);
      }
      break;
    case OP_SUB:
      compare(rd, rs);
      e.sub(rd, rd, rs);
      break;
    case OP_SUBI:
      e.mov_imm(kK0, imm);
      compare(rd, kK0);
      e.sub(rd, rd, kK0);
      break;
    case OP_SET:
      e.cmp_imm(rs, 0);
      e.cset(rd, EQ);
      break;
    case OP_ADD: e.add(rd, rd, rs); break;
    case OP_ADDI: add_const(rd, rd, imm); break;
    case OP_AND: e.and_(rd, rd, rs); break;
    case OP_OR: e.orr(rd, rd, rs); break;
    case OP_XOR: e.eor(rd, rd, rs); break;
    case OP_MUL: e.mul(rd, rd, rs); break;
    case OP_DIV:
    case OP_MOD:
    case OP_DIVU:
    case OP_MODU: {
      // The host's division neither traps on zero nor on INT_MIN / -1 (which
      // wraps, as the script machine wants): only zero needs a check.
      bool is_signed = op == OP_DIV || op == OP_MOD, rem = op == OP_MOD || op == OP_MODU;
      exit_stub(e.cbz(rs), next, kExitError | static_cast<uint32_t>(kErrDivideByZero) << 8);
      if (is_signed)
        e.sdiv(kT0, rd, rs);
      else
        e.udiv(kT0, rd, rs);
      if (rem)
        e.msub(rd, kT0, rs, rd);
      else
        e.mov(rd, kT0);
      break;
    }
    case OP_SHL: e.lslv(rd, rd, rs); break;
    case OP_SHR: e.lsrv(rd, rd, rs); break;
    case OP_SAR: e.asrv(rd, rd, rs); break;
    case OP_NEG: e.neg(rd, rs); break;
    case OP_NOT: e.mvn(rd, rs); break;
    case OP_JMP: jump(imm); return false;
    case OP_JE:
    case OP_JNE:
    case OP_JG:
    case OP_JGE:
    case OP_JL:
    case OP_JLE:
    case OP_JA:
    case OP_JAE:
    case OP_JB:
    case OP_JBE:
      if (flags == kNone) {
        jump_on_memory_flags(op, imm);
        break;
      }
      // Straight from the compare: the flags are written on each way only
      // where something reads them.
      if (flags_read_from(imm))
        stubs.push_back({e.b_cond(cond_of(op)), kStubFlagsTarget, imm, flags});
      else
        jump_if(cond_of(op), imm);
      if (flags_read_from(next)) write_flags(flags);
      break;
    case OP_FNEG:
      e.mov_imm(kK0, 0x80000000u);
      e.eor(rd, rs, kK0);
      break;
    case OP_ITOF:
      e.scvtf(0, rs);
      e.fmov_from_s(rd, 0);
      break;
    case OP_FTOI:
      // The host saturates (NaN to 0); the script machine gives 0x80000000
      // for NaN and whatever lies outside int32, and the top saturated value
      // can only come from outside it.
      e.fmov_to_s(0, rs);
      e.fcvtzs(kT0, 0);
      e.mov_imm(kK0, 0x80000000u);
      e.mvn(kK1, kK0);
      e.cmp(kT0, kK1);
      e.csel(kT0, kK0, kT0, EQ);
      e.fcmp(0, 0);
      e.csel(rd, kK0, kT0, VS);
      break;
    case OP_FADD:
    case OP_FMUL:
    case OP_FDIV:
      e.fmov_to_s(0, rd);
      e.fmov_to_s(1, rs);
      if (op == OP_FADD)
        e.fadd(2, 0, 1);
      else if (op == OP_FMUL)
        e.fmul(2, 0, 1);
      else
        e.fdiv(2, 0, 1);
      float_result(rd, rs);
      break;
    case OP_FSUB:
      // Z: equal and ordered; L: less and ordered; B: 0. The host's "lt"
      // holds for unordered too, so no jump fuses with this compare.
      e.fmov_to_s(0, rd);
      e.fmov_to_s(1, rs);
      e.fcmp(0, 1);
      e.cset(kT0, EQ);
      e.strb_imm(kT0, kCtx, kOffZ);
      e.cset(kT0, MI);
      e.strb_imm(kT0, kCtx, kOffL);
      e.strb_imm(ZR, kCtx, kOffB);
      e.fsub(2, 0, 1);
      float_result(rd, rs);
      break;
    default: break;  // not reached: run() sends the rest to the interpreter
  }
  return true;
}

// rd = s2, the result of an operation on s0 (rd) and s1 (rs), with the NaN
// the interpreter gives on every host: a NaN operand quieted, rd's when both
// are; 0xFFC00000 for a NaN made from numbers, where this host makes
// 0x7FC00000 and prefers a signaling operand to the first.
void Translator::float_result(int rd, int rs) {
  e.fmov_from_s(kT0, 2);
  e.fcmp(2, 2);
  uint8_t* number = e.b_cond(VC);
  e.mov_imm(kT0, 0xFFC00000u);
  e.mov_imm(kK0, 0x00400000u);
  e.orr(kT1, rs, kK0);
  e.fcmp(1, 1);
  e.csel(kT0, kT1, kT0, VS);
  e.orr(kT1, rd, kK0);
  e.fcmp(0, 0);
  e.csel(kT0, kT1, kT0, VS);
  e.patch(number, e.p);
  e.mov(rd, kT0);
}

bool translatable(uint8_t op) { return op < kOpcodeCount && op != OP_FMOD; }

// Translates the trace starting at `start` (which has no code yet) and
// publishes its block starts. Returns the code for `start`, or nullptr when
// the region is full.
uint8_t* Translator::run(Addr start) {
  if (static_cast<size_t>(ic->limit - ic->end) < kTraceRoom) return nullptr;
  e = A64Emit{ic->end, ic->w};
  Addr pc = start;
  int count = 0;
  bool need_block = true;
  for (;;) {
    uint8_t* existing = pc != start ? code_of(pc) : nullptr;
    // Bytes that are not there (or not ours) and what is not translated go to
    // the interpreter, which reports or runs them.
    bool readable = in_image(pc, 1) && arena::is_committed(pc, 1);
    uint8_t op = readable ? M[pc] : 0xFF;
    uint32_t len = op < kOpcodeCount ? kOpInfo[op].length : 1;
    bool is_hot = readable && hot(pc, len);
    bool ok = readable && !is_hot && in_image(pc, len) && arena::is_committed(pc, len) &&
              translatable(op) &&
              static_cast<size_t>(e.p - ic->end) + 96 * stubs.size() + 1024 <= kTraceRoom;
    // Flags left in the host flags survive only into a conditional jump
    // translated right here, in the same block.
    bool is_branch = op >= OP_JE && op <= OP_JBE;
    bool fuses = pending == kFull || (pending == kZero && (op == OP_JE || op == OP_JNE));
    // Flags that nothing reads before the next compare are not written.
    if (!(ok && !existing && !need_block && is_branch && fuses)) {
      if (pending != kNone && ok && !existing && !flags_read_from(pc)) pending = kNone;
      flush_flags();
    }
    if (existing) {
      end_block();
      e.b_to(existing);
      break;
    }
    if (!ok) {
      end_block();
      if (readable && !is_hot) note_source(ic, pc, 1);  // code written here later is translated
      if (pc == start) blocks.push_back({pc, e.p});
      emit_exit(e, ic, pc, kExitInterpret);
      break;
    }
    if (need_block) {
      end_block();
      begin_block(pc);  // its charge clobbers the host flags
      pending = kNone;
      need_block = false;
    }
    ++in_block;
    ++count;
    ic->host_pcs.push_back({static_cast<uint32_t>(e.p - ic->lo), pc});
    bool goes_on = instruction(pc, op, len);
    note_source(ic, pc, len);
    pc += len;
    if (!goes_on) {
      end_block();
      break;
    }
    if (is_branch || in_block == kBlockMax) need_block = true;
    if (count >= kTraceMax) {
      flush_flags();
      end_block();
      jump(pc);
      break;
    }
  }
  // Cold paths after the trace.
  for (const Stub& s : stubs) {
    e.patch(s.patch, e.p);
    switch (s.kind) {
      case kStubBudget: {
        e.add_imm(kBudget, kBudget, static_cast<uint32_t>(blocks[s.arg].count));  // give back
        // The slice ends here. With slices to go and no stop, the next one
        // starts at once, at this block, with a full budget.
        uint8_t* last = e.cbz(kSlices);
        e.mov_imm64(kT0, reinterpret_cast<uint64_t>(&g_stop_flag));
        e.ldr_imm(kT0, kT0, 0);
        uint8_t* stop = e.cbnz(kT0);
        e.ldr_imm(kT0, kHeader, offsetof(Header, stale));  // this code was dropped
        uint8_t* dropped = e.cbnz(kT0);
        e.sub_imm(kSlices, kSlices, 1);
        e.mov_imm(kBudget, kSliceLength);
        e.b_to(blocks[s.arg].code);
        e.patch(last, e.p);
        e.patch(stop, e.p);
        e.patch(dropped, e.p);
        emit_exit(e, ic, s.pc, kExitBudget);
        break;
      }
      case kStubExit: emit_exit(e, ic, s.pc, s.arg); break;
      case kStubStore:
        e.add_imm(kBudget, kBudget, static_cast<uint32_t>(blocks[s.arg].count - s.done));
        emit_exit(e, ic, s.pc, kExitStore);
        break;
      case kStubTarget: jump(s.pc); break;
      case kStubFlagsTarget:  // reached straight from the jump: host flags intact
        write_flags(static_cast<Pending>(s.arg));
        jump(s.pc);
        break;
    }
  }
  flush_code(ic->end, e.p);
  g_translated.fetch_add(static_cast<uint64_t>(e.p - ic->end), std::memory_order_relaxed);
  ic->end = e.p;
  publish_span(ic);  // before the code can run
  for (const Block& b : blocks) {
    Entry* en = entry_for(ic, b.pc);
    if (!en) continue;
    Entry* slot = ic->wr(en);
    slot->translated = true;
    slot->code.store(b.code, std::memory_order_release);
  }
  return blocks.front().code;
}

}  // namespace

uint8_t* translate(ImageCode* ic, Addr start, const Rewrites* rewrites) {
  Translator t;
  t.ic = ic;
  if (!t.in_image(start, 1)) return nullptr;
  t.rewrites = rewrites;
  return t.run(start);
}

}  // namespace zav::jit::a64

#endif
