// A small ARM64 encoder: only the forms the translator (jit_a64_trace.cpp)
// uses. Registers are numbered as the hardware numbers them (31 is the zero
// register, or sp where an instruction says so); 32-bit operations unless a
// function's name ends in x.
//
// As in x64_emit.h, `p` is where the code will run (the executable view,
// which every branch offset is relative to) and each instruction is written
// `w` bytes further on, in the writable view of the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zav::jit {

namespace a64 {

constexpr int ZR = 31, SP = 31;

// Condition codes.
enum Cond : int {
  EQ = 0,
  NE = 1,
  HS = 2,
  LO = 3,
  MI = 4,
  VS = 6,
  VC = 7,
  HI = 8,
  LS = 9,
  GE = 10,
  LT = 11,
  GT = 12,
  LE = 13
};

// Loads and stores with a register offset [Xn, Wm, UXTW], by kind.
enum Access : uint32_t {
  kLdrW = 0xB8604800,
  kLdrB = 0x38604800,
  kLdrSB = 0x38E04800,
  kLdrH = 0x78604800,
  kLdrSH = 0x78E04800,
  kStrW = 0xB8204800,
  kStrB = 0x38204800,
  kStrH = 0x78204800,
};

}  // namespace a64

struct A64Emit {
  uint8_t* p;       // the next instruction, as the code will run it
  ptrdiff_t w = 0;  // from there to the same byte in the writable view

  uint32_t* wr(uint8_t* at) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(at) + w);
  }
  void put(uint8_t* at, uint32_t insn) const { std::memcpy(wr(at), &insn, 4); }
  uint32_t get(uint8_t* at) const {
    uint32_t v;
    std::memcpy(&v, wr(at), 4);
    return v;
  }
  uint8_t* op(uint32_t insn) {
    put(p, insn);
    p += 4;
    return p - 4;
  }
  static uint32_t r3(uint32_t base, int d, int n, int m) {
    return base | uint32_t(m) << 16 | uint32_t(n) << 5 | uint32_t(d);
  }

  // ---- moves and constants ----
  void mov(int d, int m) {
    if (d != m) op(r3(0x2A000000, d, a64::ZR, m));  // orr wd, wzr, wm
  }
  void movx(int d, int m) { op(r3(0x91000000, d, m, 0)); }  // add xd, xm, #0 (sp allowed)
  void mov_imm(int d, uint32_t v) {
    if ((v & 0xFFFF0000u) == 0) {
      op(0x52800000 | (v & 0xFFFF) << 5 | uint32_t(d));  // movz
    } else if ((v & 0xFFFF) == 0) {
      op(0x52A00000 | (v >> 16) << 5 | uint32_t(d));  // movz, lsl 16
    } else if ((~v & 0xFFFF0000u) == 0) {
      op(0x12800000 | (~v & 0xFFFF) << 5 | uint32_t(d));  // movn
    } else {
      op(0x52800000 | (v & 0xFFFF) << 5 | uint32_t(d));
      op(0x72A00000 | (v >> 16) << 5 | uint32_t(d));  // movk, lsl 16
    }
  }
  void mov_imm64(int d, uint64_t v) {
    op(0xD2800000 | uint32_t(v & 0xFFFF) << 5 | uint32_t(d));
    for (uint32_t hw = 1; hw < 4; ++hw)
      if (uint32_t part = uint32_t(v >> (16 * hw)) & 0xFFFF)
        op(0xF2800000 | hw << 21 | part << 5 | uint32_t(d));
  }

  // ---- arithmetic (register operands) ----
  void add(int d, int n, int m) { op(r3(0x0B000000, d, n, m)); }
  void sub(int d, int n, int m) { op(r3(0x4B000000, d, n, m)); }
  void subs(int d, int n, int m) { op(r3(0x6B000000, d, n, m)); }
  void cmp(int n, int m) { subs(a64::ZR, n, m); }
  void and_(int d, int n, int m) { op(r3(0x0A000000, d, n, m)); }
  void orr(int d, int n, int m) { op(r3(0x2A000000, d, n, m)); }
  void eor(int d, int n, int m) { op(r3(0x4A000000, d, n, m)); }
  void mvn(int d, int m) { op(r3(0x2A200000, d, a64::ZR, m)); }
  void neg(int d, int m) { sub(d, a64::ZR, m); }
  void mul(int d, int n, int m) { op(r3(0x1B007C00, d, n, m)); }
  void msub(int d, int n, int m, int a) { op(r3(0x1B008000, d, n, m) | uint32_t(a) << 10); }
  void sdiv(int d, int n, int m) { op(r3(0x1AC00C00, d, n, m)); }
  void udiv(int d, int n, int m) { op(r3(0x1AC00800, d, n, m)); }
  void lslv(int d, int n, int m) { op(r3(0x1AC02000, d, n, m)); }
  void lsrv(int d, int n, int m) { op(r3(0x1AC02400, d, n, m)); }
  void asrv(int d, int n, int m) { op(r3(0x1AC02800, d, n, m)); }
  void uxtb(int d, int n) { op(r3(0x53001C00, d, n, 0)); }
  void uxth(int d, int n) { op(r3(0x53003C00, d, n, 0)); }
  // xd = xn | xm << shift
  void orrx_lsl(int d, int n, int m, int shift) {
    op(r3(0xAA000000, d, n, m) | uint32_t(shift) << 10);
  }
  // xd = xn + (xm >> shift)
  void addx_lsr(int d, int n, int m, int shift) {
    op(r3(0x8B400000, d, n, m) | uint32_t(shift) << 10);
  }

  // ---- arithmetic with a 12-bit immediate ----
  void add_imm(int d, int n, uint32_t imm12) { op(r3(0x11000000, d, n, 0) | imm12 << 10); }
  void sub_imm(int d, int n, uint32_t imm12) { op(r3(0x51000000, d, n, 0) | imm12 << 10); }
  void subs_imm(int d, int n, uint32_t imm12) { op(r3(0x71000000, d, n, 0) | imm12 << 10); }
  void cmp_imm(int n, uint32_t imm12) { subs_imm(a64::ZR, n, imm12); }
  void cmn_imm(int n, uint32_t imm12) { op(r3(0x31000000, a64::ZR, n, 0) | imm12 << 10); }
  // wd = wn & 0xFFF
  void and_fff(int d, int n) { op(r3(0x12002C00, d, n, 0)); }
  // ccmp wn, #imm5, #nzcv, cond
  void ccmp_imm(int n, uint32_t imm5, uint32_t nzcv, int cond) {
    op(r3(0x7A400800, int(nzcv), n, int(imm5)) | uint32_t(cond) << 12);
  }
  void cset(int d, int cond) { op(0x1A9F07E0 | uint32_t(cond ^ 1) << 12 | uint32_t(d)); }

  // wd = cond ? wn : wm
  void csel(int d, int n, int m, int cond) { op(r3(0x1A800000, d, n, m) | uint32_t(cond) << 12); }

  // ---- single-precision floating point (s registers) ----
  void fmov_to_s(int s, int n) { op(r3(0x1E270000, s, n, 0)); }
  void fmov_from_s(int d, int s) { op(r3(0x1E260000, d, s, 0)); }
  void fadd(int d, int n, int m) { op(r3(0x1E202800, d, n, m)); }
  void fsub(int d, int n, int m) { op(r3(0x1E203800, d, n, m)); }
  void fmul(int d, int n, int m) { op(r3(0x1E200800, d, n, m)); }
  void fdiv(int d, int n, int m) { op(r3(0x1E201800, d, n, m)); }
  void fcmp(int n, int m) { op(r3(0x1E202000, 0, n, m)); }
  void fcvtzs(int d, int s) { op(r3(0x1E380000, d, s, 0)); }  // toward zero, saturating
  void scvtf(int s, int n) { op(r3(0x1E220000, s, n, 0)); }

  // ---- memory ----
  // [xn, wm, uxtw] of the kind given
  void access(a64::Access kind, int t, int n, int m) { op(r3(kind, t, n, m)); }
  // [xn, #off]: 32-bit words (off a multiple of 4), bytes, 64-bit words (of 8)
  void ldr_imm(int t, int n, uint32_t off) { op(r3(0xB9400000, t, n, 0) | (off / 4) << 10); }
  void str_imm(int t, int n, uint32_t off) { op(r3(0xB9000000, t, n, 0) | (off / 4) << 10); }
  void ldrb_imm(int t, int n, uint32_t off) { op(r3(0x39400000, t, n, 0) | off << 10); }
  void strb_imm(int t, int n, uint32_t off) { op(r3(0x39000000, t, n, 0) | off << 10); }
  void ldrx_imm(int t, int n, uint32_t off) { op(r3(0xF9400000, t, n, 0) | (off / 8) << 10); }
  // ldr xt, [xn, xm, lsl 3]
  void ldrx_scaled(int t, int n, int m) { op(r3(0xF8607800, t, n, m)); }
  // stp / ldp of x registers at [sp + off]; `pre` / `post` move sp by off.
  void stpx(int a, int b, int n, int off, bool pre) {
    op((pre ? 0xA9800000 : 0xA9000000) | (uint32_t(off / 8) & 0x7F) << 15 | uint32_t(b) << 10 |
       uint32_t(n) << 5 | uint32_t(a));
  }
  void ldpx(int a, int b, int n, int off, bool post) {
    op((post ? 0xA8C00000 : 0xA9400000) | (uint32_t(off / 8) & 0x7F) << 15 | uint32_t(b) << 10 |
       uint32_t(n) << 5 | uint32_t(a));
  }
  // xd = the 4 KiB page of `target`
  void adrp(int d, const void* target) {
    int64_t pages = (int64_t(reinterpret_cast<uintptr_t>(target)) >> 12) -
                    (int64_t(reinterpret_cast<uintptr_t>(p)) >> 12);
    uint32_t imm = uint32_t(pages) & 0x1FFFFF;
    op(0x90000000 | (imm & 3) << 29 | (imm >> 2) << 5 | uint32_t(d));
  }

  // ---- branches ----
  // Forward branches return their address for patch() once the target is known.
  uint8_t* b() { return op(0x14000000); }
  uint8_t* b_cond(int cond) { return op(0x54000000 | uint32_t(cond)); }
  uint8_t* cbz(int t) { return op(0x34000000 | uint32_t(t)); }
  uint8_t* cbnz(int t) { return op(0x35000000 | uint32_t(t)); }
  void br(int n) { op(0xD61F0000 | uint32_t(n) << 5); }
  void ret() { op(0xD65F03C0); }
  // Whether a conditional branch at `at` reaches `target` (within 1 MiB).
  static bool near(const uint8_t* at, const void* target) {
    ptrdiff_t delta = static_cast<const uint8_t*>(target) - at;
    return delta >= -(1 << 20) && delta < (1 << 20);
  }
  // Points the branch at `at` at `target`: b (26-bit offset) or the
  // conditional ones (19-bit, which must be near()).
  void patch(uint8_t* at, const void* target) const {
    uint32_t insn = get(at);
    int64_t words = (static_cast<const uint8_t*>(target) - at) / 4;
    if ((insn & 0xFC000000) == 0x14000000)
      insn = (insn & 0xFC000000) | (uint32_t(words) & 0x3FFFFFF);
    else
      insn = (insn & 0xFF00001F) | (uint32_t(words) & 0x7FFFF) << 5;
    put(at, insn);
  }
  void b_to(const void* target) { patch(b(), target); }
};

}  // namespace zav::jit
