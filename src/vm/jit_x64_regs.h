// What the translator knows of the script registers along a trace, and
// what each instruction makes it forget.
//
// Facts hold from the trace's start (where nothing is known) along the
// path that falls through, and are forgotten as soon as an instruction may
// make them false. Every fact is also true in memory: stores are never
// delayed, so exits, traps and errors need nothing written back.
//
// Aliasing: a fact `slot` says a register holds the dword at r6 + slot.
// A store forgets the slots it may overlap: a frame store, or a store
// through a register known to hold r6 + n, those its bytes overlap (32-bit
// offsets, wrapping as addresses do); any other store (absolute, through
// an unknown pointer, push, enter, call) may reach the frame and forgets
// every slot. Writing r6 forgets every slot and frame address.
//
// Frame stores: one check against the image covers the frame stores that
// follow it while r6 is not written (`frame_check`, see the translator).
//
// The stack: while r7 moves only by push, pop and add/sub of constants,
// it is known as `sp` bytes from its value where the facts began (the
// "base" below). A fact `stk` says a register holds the dword at base +
// stk; pushes forget exactly the stack words they overlap, but any frame
// slot (r6 and r7 are unrelated here), and stores elsewhere forget every
// stack word. A word pushed as a known constant is known as such until then,
// so that popping it gives a constant again. The stack check of an r7 that
// already passed it here passes again (the stack bounds do not change within
// a trace), so it is left out.
#pragma once

#if defined(__x86_64__)

#include <bitset>
#include <cstdint>

#include "context.h"

namespace zav::jit::x64 {

// Script registers an instruction writes, one bit each; instructions that
// end the trace count as writing all.
uint32_t written(uint8_t op, int d);

// The facts of one trace so far; the translator holds them as its base.
struct RegisterFacts {
  struct Known {
    bool has_slot = false, has_addr = false, has_const = false, has_stk = false;
    uint32_t slot = 0;  // holds the dword at [r6 + slot]
    uint32_t addr = 0;  // holds r6 + addr
    uint32_t value = 0;
    uint32_t stk = 0;  // holds the dword at [base + stk]
    // The translator's: the register owes a constant (not yet in its host
    // register), and the host register still holds the dword at [base +
    // host_stk], pushed from it before the constant was moved in.
    bool has_host_stk = false;
    uint32_t host_stk = 0;
  };
  Known known[8];
  // The frame check (the translator's) that frame stores from here on widen,
  // or -1; an r6 written needs a new one.
  int frame_check = -1;
  bool has_sp = true;  // r7 = base + sp
  int32_t sp = 0;
  // The base is r7 where the trace starts (where a host call lands): set
  // at the trace's first block, kept across returns from balanced callees.
  bool from_entry = false;
  // r6 = base + r6_sp, from an enter followed here (a leave finds the saved
  // registers still held in theirs through the slot facts).
  bool has_r6_sp = false;
  int32_t r6_sp = 0;
  // The host's stack had room for a shadow frame at a call made here: a call
  // back at the same depth (after a return, on from the same block) has it too.
  bool shadow_room = false;
  // base + 4 * (i - kCheckedMid) has passed the stack check, for bit i.
  static constexpr int kCheckedMid = 128;
  std::bitset<256> checked;
  // The dword at base + 4 * (i - kCheckedMid) holds stack_value[i] (pushed
  // as a known constant), for bit i.
  std::bitset<256> stack_const;
  uint32_t stack_value[256] = {};

  bool knows_anything() const {
    for (const Known& k : known)
      if (k.has_slot || k.has_addr || k.has_const || k.has_stk) return true;
    return checked.any() || stack_const.any() || frame_check >= 0;
  }
  // At a block others may enter, the base is r7 as it is there.
  void rebase() {
    has_sp = true;
    sp = 0;
    has_r6_sp = false;
    from_entry = false;
  }
  static int checked_bit(int32_t off) {
    if (off % 4 != 0 || off < -4 * kCheckedMid || off >= 4 * kCheckedMid) return -1;
    return off / 4 + kCheckedMid;
  }
  bool passed_check(int32_t off) const {
    int bit = checked_bit(off);
    return has_sp && bit >= 0 && checked[static_cast<size_t>(bit)];
  }
  int stack_holder(int32_t off) const {
    for (int i = 0; i < 8; ++i)
      if (known[i].has_stk && known[i].stk == static_cast<uint32_t>(off)) return i;
    return -1;
  }
  void forget_stack() {
    for (Known& k : known) k.has_stk = k.has_host_stk = false;
    stack_const.reset();
  }
  // Whether the dword at base + off is known to hold a constant (in `value`).
  bool stack_constant(int32_t off, uint32_t& value) const {
    int bit = checked_bit(off);
    if (bit < 0 || !stack_const[static_cast<size_t>(bit)]) return false;
    value = stack_value[bit];
    return true;
  }
  // [base + off, + 4) was written by a push.
  void wrote_stack(int32_t off) {
    auto overlaps = [off](uint32_t stk) {
      return static_cast<uint32_t>(off) - stk < 4 || stk - off < 4;
    };
    for (Known& k : known) {
      if (k.has_stk && overlaps(k.stk)) k.has_stk = false;
      if (k.has_host_stk && overlaps(k.host_stk)) k.has_host_stk = false;
    }
    for (Known& k : known) k.has_slot = false;
    int bit = checked_bit(off);
    if (bit < 0)
      stack_const.reset();  // unaligned: may overlap two words
    else
      stack_const.reset(static_cast<size_t>(bit));
  }
  // A register holding the dword at [r6 + off], or -1.
  int slot_holder(uint32_t off) const {
    for (int i = 0; i < 8; ++i)
      if (known[i].has_slot && known[i].slot == off) return i;
    return -1;
  }
  // [r6 + off, + width) was written.
  void wrote_frame(uint32_t off, uint32_t width) {
    for (Known& k : known)
      if (k.has_slot && (off - k.slot < 4 || k.slot - off < width)) k.has_slot = false;
    forget_stack();
  }
  void wrote_anywhere() {
    for (Known& k : known) k.has_slot = false;
    forget_stack();
  }
  // The frame address a store's pointer register is known to hold.
  bool frame_pointer(int reg, uint32_t& off) const {
    off = known[reg].addr;
    return known[reg].has_addr;
  }
  // Updates the facts for the instruction op d, s, imm just emitted.
  void learn(uint8_t op, int d, int s, uint32_t imm);
};

}  // namespace zav::jit::x64

#endif
