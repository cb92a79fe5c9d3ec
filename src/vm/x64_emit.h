// A small x86-64 encoder: only the forms the translator (jit_x64_trace.cpp) uses.
// Registers are numbered as the hardware numbers them; 32-bit operations
// unless a function says otherwise.
//
// Code is never writable where it runs: the encoder works with the addresses
// the code will run at (`p`, the executable view, which every displacement is
// relative to) and writes each byte `w` bytes further on, in the writable
// view of the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zav::jit {

// Host registers.
enum : int { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15 };

// x86 condition codes.
enum : int {
  CC_B = 2,
  CC_AE = 3,
  CC_E = 4,
  CC_NE = 5,
  CC_BE = 6,
  CC_A = 7,
  CC_NP = 0xB,
  CC_L = 0xC,
  CC_GE = 0xD,
  CC_LE = 0xE,
  CC_G = 0xF
};

struct Mem {
  int base;  // -1: none (then a disp32 always follows)
  int index = -1;
  int32_t disp = 0;
  int scale = 0;  // index * (1 << scale)
};

struct Emit {
  uint8_t* p;       // the next byte, as the code will run it
  ptrdiff_t w = 0;  // from there to the same byte in the writable view

  // Constant dwords stored at [rbx + r15 + disp] (pushes) not yet emitted:
  // a store to the same dword before anything can see memory makes them
  // dead, so they are never made. Everything that may see memory or leave
  // the code in sight writes them first: any other memory operand, a jump,
  // a call, rip-relative or host stack code, and r15 changing (their
  // address). The translator writes them before code others jump into.
  // (A register's dword instead of the constant, `reg`, only for the
  // element load that pops it: see Translator::sum_load.)
  struct Deferred {
    int32_t disp;
    uint32_t value;
    int reg = -1;
  };
  static constexpr int kDeferredMax = 8;
  Deferred deferred[kDeferredMax] = {};
  int n_deferred = 0;

  [[gnu::noinline]] void defer_store_imm32(int32_t disp, uint32_t value) {
    for (int i = 0; i < n_deferred; ++i)
      if (deferred[i].disp == disp) {
        deferred[i] = {disp, value};
        return;
      }
    if (n_deferred == kDeferredMax || overlaps_deferred(disp)) flush_deferred();
    deferred[n_deferred++] = {disp, value};
  }
  bool overlaps_deferred(int32_t disp) const {
    for (int i = 0; i < n_deferred; ++i)
      if (deferred[i].disp != disp && int64_t{deferred[i].disp} - disp < 4 &&
          int64_t{disp} - deferred[i].disp < 4)
        return true;
    return false;
  }
  void flush_deferred() {
    if (n_deferred) write_deferred();
  }
  [[gnu::noinline]] void write_deferred() {
    int n = n_deferred;
    n_deferred = 0;
    for (int i = 0; i < n; ++i) store_deferred(deferred[i]);
  }
  void store_deferred(const Deferred& x) {
    if (x.reg >= 0)
      store32(Mem{RBX, R15, x.disp}, x.reg);
    else
      store_imm32(Mem{RBX, R15, x.disp}, x.value);
  }
  // Before an instruction with a memory operand (`op`: its one opcode
  // byte, or -1): a dword store at [rbx + r15 + disp] makes the same dword
  // waiting dead and writes one it partly overlaps first; lea reads no
  // memory; anything else writes them all.
  [[gnu::noinline]] void before_access(int prefix, bool w, int op, int reg, const Mem& m) {
    if (prefix == 0 && op == 0x8D && reg != R15) return;
    bool dword_store = prefix == 0 && !w && (op == 0x89 || (op == 0xC7 && reg == 0));
    if (!dword_store || m.base != RBX || m.index != R15 || m.scale != 0 ||
        overlaps_deferred(m.disp)) {
      write_deferred();
      return;
    }
    for (int i = 0; i < n_deferred; ++i)
      if (deferred[i].disp == m.disp) deferred[i] = deferred[--n_deferred];
  }

  // The register whose sign-extended value rax holds from movsxd_rax, or -1:
  // element loads through the same index share one. Anything that writes
  // either register forgets it (a division, which writes eax unnamed, too),
  // and so does any jump or call: code elsewhere may jump in after one.
  // Raw bytes (b) are not followed: code that writes either register that
  // way names it in an encoded instruction first. The translator forgets it
  // at every block's start.
  int sext_rax = -1;
  void movsxd_rax(int r) {
    if (sext_rax == r) return;
    rr(0, true, {0x63}, RAX, r);
    sext_rax = r;
  }
  void forget_sext(int reg) {
    if (reg == RAX || reg == sext_rax) sext_rax = -1;
  }

  uint8_t* wr(uint8_t* at) const {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(at) + w);
  }
  void b(uint8_t v) { *wr(p++) = v; }
  void d(uint32_t v) {
    put32(p, v);
    p += 4;
  }
  void q(uint64_t v) {
    std::memcpy(wr(p), &v, 8);
    p += 8;
  }
  // Rewrites 4 bytes already emitted.
  void put32(uint8_t* at, uint32_t v) const { std::memcpy(wr(at), &v, 4); }

  void rex(bool w, int reg, int index, int base, bool force = false) {
    uint8_t r =
        0x40 | (w << 3) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 | ((base >> 3) & 1);
    if (r != 0x40 || force) b(r);
  }
  void modrm_mem(int reg, const Mem& m) {
    if (m.base < 0) {  // [index * scale + disp32]
      b(static_cast<uint8_t>((reg & 7) << 3 | 4));
      b(static_cast<uint8_t>(m.scale << 6 | (m.index & 7) << 3 | 5));
      d(static_cast<uint32_t>(m.disp));
      return;
    }
    int base = m.base & 7;
    int mod = (m.disp == 0 && base != 5) ? 0 : (m.disp >= -128 && m.disp <= 127) ? 1 : 2;
    if (m.index < 0 && base != 4) {
      b(static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | base));
    } else {
      b(static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | 4));
      b(static_cast<uint8_t>(m.scale << 6 | (m.index < 0 ? 4 : (m.index & 7)) << 3 | base));
    }
    if (mod == 1) b(static_cast<uint8_t>(m.disp));
    if (mod == 2) d(static_cast<uint32_t>(m.disp));
  }
  // [prefix] [rex] opcode bytes, reg, memory operand.
  void rm(int prefix, bool w, std::initializer_list<uint8_t> op, int reg, const Mem& m,
          bool byte_reg = false) {
    if (n_deferred) before_access(prefix, w, op.size() == 1 ? *op.begin() : -1, reg, m);
    forget_sext(reg);
    if (prefix) b(static_cast<uint8_t>(prefix));
    rex(w, reg, m.index < 0 ? 0 : m.index, m.base < 0 ? 0 : m.base,
        byte_reg && (reg & 7) >= 4 && reg < 8);
    for (uint8_t o : op) b(o);
    modrm_mem(reg, m);
  }
  // [prefix] [rex] opcode bytes, reg, register operand.
  void rr(int prefix, bool w, std::initializer_list<uint8_t> op, int reg, int rmreg) {
    if (n_deferred && (reg == R15 || rmreg == R15)) write_deferred();
    forget_sext(reg), forget_sext(rmreg);
    if (*op.begin() == 0xF7) sext_rax = -1;  // mul, div: eax and edx
    if (prefix) b(static_cast<uint8_t>(prefix));
    rex(w, reg, 0, rmreg);
    for (uint8_t o : op) b(o);
    b(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rmreg & 7)));
  }

  void mov(int dst, int src) { rr(0, false, {0x89}, src, dst); }
  void mov_imm(int dst, uint32_t imm) {
    if (n_deferred && dst == R15) write_deferred();
    forget_sext(dst);
    rex(false, 0, 0, dst);
    b(static_cast<uint8_t>(0xB8 + (dst & 7)));
    d(imm);
  }
  void mov_imm64(int dst, uint64_t imm) {
    if (n_deferred && dst == R15) write_deferred();
    forget_sext(dst);
    rex(true, 0, 0, dst);
    b(static_cast<uint8_t>(0xB8 + (dst & 7)));
    q(imm);
  }
  void load32(int dst, const Mem& m) { rm(0, false, {0x8B}, dst, m); }
  void store32(const Mem& m, int src) { rm(0, false, {0x89}, src, m); }
  void store_imm32(const Mem& m, uint32_t imm) {
    rm(0, false, {0xC7}, 0, m);
    d(imm);
  }
  void lea32(int dst, const Mem& m) { rm(0, false, {0x8D}, dst, m); }
  void alu(uint8_t op, int dst, int src) { rr(0, false, {op}, src, dst); }  // add 01, sub 29, ...
  void alu_imm(int ext, int dst, uint32_t imm) {
    rr(0, false, {0x81}, ext, dst);
    d(imm);
  }
  void alu_mem(uint8_t op, int dst, const Mem& m) {
    rm(0, false, {op}, dst, m);
  }  // 2B sub r, m; 3B cmp r, m
  void setcc_mem(int cc, const Mem& m) {
    rm(0, false, {0x0F, static_cast<uint8_t>(0x90 + cc)}, 0, m);
  }
  void setcc_reg(int cc, int reg) { rr(0, false, {0x0F, static_cast<uint8_t>(0x90 + cc)}, 0, reg); }
  // Jumps with a 32-bit displacement; the returned pointer is patched later.
  uint8_t* jcc(int cc) {
    flush_deferred();
    sext_rax = -1;
    b(0x0F);
    b(static_cast<uint8_t>(0x80 + cc));
    d(0);
    return p - 4;
  }
  uint8_t* jmp() {
    flush_deferred();
    sext_rax = -1;
    b(0xE9);
    d(0);
    return p - 4;
  }
  uint8_t* jcc8(int cc) {
    flush_deferred();
    sext_rax = -1;
    b(static_cast<uint8_t>(0x70 + cc));
    b(0);
    return p - 1;
  }
  uint8_t* jmp8() {
    flush_deferred();
    sext_rax = -1;
    b(0xEB);
    b(0);
    return p - 1;
  }
  // Points the rel32 at `at` (which ends `after` bytes before the
  // instruction does) at `target`.
  void patch(uint8_t* at, const void* target, int after = 0) const {
    put32(at, static_cast<uint32_t>(static_cast<const uint8_t*>(target) - (at + 4 + after)));
  }
  void patch8(uint8_t* at, const void* target) const {
    *wr(at) = static_cast<uint8_t>(static_cast<const uint8_t*>(target) - (at + 1));
  }
  void jmp_to(const void* target) { patch(jmp(), target); }
  void jcc_to(int cc, const void* target) { patch(jcc(cc), target); }
  // [rex] op reg, [rip + target]; `imm` bytes of immediate follow.
  void rip(bool w, uint8_t op, int reg, const void* target, int imm = 0) {
    flush_deferred();
    rex(w, reg, 0, 0);
    b(op);
    sext_rax = -1;
    b(static_cast<uint8_t>((reg & 7) << 3 | 5));
    d(0);
    patch(p - 4, target, imm);
  }
  void jmp_slot(const void* slot) { rip(false, 0xFF, 4, slot); }  // jmp qword [rip + slot]
  void cmp_rip(int reg, const void* target) { rip(false, 0x3B, reg, target); }
  void cmp_rip_imm(const void* target, uint32_t imm) {
    rip(false, 0x81, 7, target, 4);
    d(imm);
  }
  void lea_rip(int dst, const void* target) { rip(true, 0x8D, dst, target); }
  // [rex.w] op reg, fs:[off]: a 64-bit operand of this thread's own (off is
  // from the thread pointer).
  void fs_op(uint8_t op, int reg, int32_t off) {
    flush_deferred();
    b(0x64);
    sext_rax = -1;
    rex(true, reg, 0, 0);
    b(op);
    b(static_cast<uint8_t>((reg & 7) << 3 | 4));
    b(0x25);  // no base, no index: disp32
    d(static_cast<uint32_t>(off));
  }
  // call rel32 to be patched, and call qword [rip + slot].
  uint8_t* call() {
    flush_deferred();
    sext_rax = -1;
    b(0xE8);
    d(0);
    return p - 4;
  }
  void call_to(const void* target) { patch(call(), target); }
  void call_slot(const void* slot) { rip(false, 0xFF, 2, slot); }
  void push(int r) {
    flush_deferred();
    sext_rax = -1;
    rex(false, 0, 0, r);
    b(static_cast<uint8_t>(0x50 + (r & 7)));
  }
  void pop(int r) {
    flush_deferred();
    sext_rax = -1;
    rex(false, 0, 0, r);
    b(static_cast<uint8_t>(0x58 + (r & 7)));
  }
  // SSE: movd xmm, r32 / movd r32, xmm / scalar ops between xmm0 and xmm1.
  void movd_to_xmm(int x, int r) { rr(0x66, false, {0x0F, 0x6E}, x, r); }
  void movd_from_xmm(int r, int x) { rr(0x66, false, {0x0F, 0x7E}, x, r); }
  void sse(uint8_t op, int x, int y) { rr(0xF3, false, {0x0F, op}, x, y); }
  void ucomiss(int x, int y) { rr(0, false, {0x0F, 0x2E}, x, y); }
};

}  // namespace zav::jit
