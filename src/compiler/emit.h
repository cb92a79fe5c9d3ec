// Image emission: code and data bytes, internal labels with their fix-up
// chains, and the instruction forms every stage of the back half writes
// (each one emits its bytes and its listing line together).
#pragma once

#include <cstdint>

#include "compiler.h"
#include "vm/arena.h"

namespace zav::cc {

// ---- raw bytes ----

inline bool emitting(const Compiler& c) { return c.back.capacity != 0; }

// An error only an exact image can have: `error`, or with movable data the
// switch to measuring (`emit_again`). Out of line so the inline writers
// below stay small.
void stop_emitting(Compiler& c, int error);

// In the emitting pass, when `size` more bytes would not fit: error 23, or
// with movable data, nothing more is written (the rest is measured).
inline void check_room(Compiler& c, uint32_t size) {
  const Back& b = c.back;
  if (!emitting(c)) return;
  uint64_t need = static_cast<uint64_t>(b.code) + b.data + size;
  if (need > b.capacity) stop_emitting(c, kErrProgramArea);
}

// In the emitting pass the value is written at image base + code counter
// (error 23 when code and data would pass the image); the counter always
// moves. Inline: every instruction is a few of these.
inline void emit_bytes(Compiler& c, uint32_t v, int bytes) {
  Back& b = c.back;
  check_room(c, static_cast<uint32_t>(bytes));
  if (emitting(c)) {
    uint8_t* p = arena::host(b.image_base + b.code);
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  b.code += static_cast<uint32_t>(bytes);
}
inline void emit_byte(Compiler& c, uint8_t b) { emit_bytes(c, b, 1); }
inline void emit_word(Compiler& c, uint16_t w) { emit_bytes(c, w, 2); }
inline void emit_dword(Compiler& c, uint32_t d) { emit_bytes(c, d, 4); }

// Takes `size` bytes of data at the top of the image; returns its address
// (error 23 when it does not fit). `bytes` (may be null) are copied there in
// the emitting pass.
uint32_t alloc_data(Compiler& c, uint32_t size, const uint8_t* bytes = nullptr);
// Writes into the image in the emitting pass; nothing while measuring.
void poke(Compiler& c, uint32_t address, const void* bytes, uint32_t size);

// The word at script address `at` holds `address`, a static's or a
// literal's: when that is in the image's data (not the external area), the
// word is noted for the data's move.
inline void note_data_ref(Compiler& c, uint32_t at, uint32_t address) {
  Back& b = c.back;
  if (b.movable_data && emitting(c) && address - b.image_base <= b.capacity)
    b.data_refs.push_back(at);
}
// Once the program is compiled: its data moved down to follow the code and
// every noted word patched, so the image is code + data bytes long, as if it
// had been compiled at that size.
void move_data_down(Compiler& c);

// From here on the code comes from the current source line (of the
// function being compiled): a row of the image's line table. Emitting pass
// only; a row with no code of its own is replaced.
void note_line(Compiler& c);

// ---- internal labels ----

// Defines label `n` here (error 0 if it is not an undefined label), patching
// its chain; marks the code reachable and lists "_n:".
void define_label(Compiler& c, int32_t n);
int32_t label_here(Compiler& c);
// The operand for a reference to label `n` made at image offset `at` (the
// operand's own offset): its address, or the chain link when undefined.
uint32_t label_ref_at(Compiler& c, int32_t n, uint32_t at);
inline uint32_t label_ref(Compiler& c, int32_t n) { return label_ref_at(c, n, c.back.code); }
// Rewrites every reference in the chain of an undefined label with `address`.
void patch_chain(Compiler& c, int32_t n, uint32_t address);

// ---- instruction forms ----

// opcode + register byte: rd in the low nibble, rs in the high one.
void emit_rr(Compiler& c, uint8_t op, int rd, int rs);
void emit_rr_imm(Compiler& c, uint8_t op, int rd, int rs, uint32_t imm);
void emit_op_imm(Compiler& c, uint8_t op, uint32_t imm);
// The same with a static's or a literal's address as the operand.
void emit_rr_address(Compiler& c, uint8_t op, int rd, int rs, uint32_t address);
void emit_op_address(Compiler& c, uint8_t op, uint32_t address);

// `jmp` and the conditional jumps to label n, listed "\tjcc\t\t_n".
void emit_jump(Compiler& c, uint8_t op, int32_t n);
// `jmp` to label n; the code after it is unreachable.
void jump(Compiler& c, int32_t n);

}  // namespace zav::cc
