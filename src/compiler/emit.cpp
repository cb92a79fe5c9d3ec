// Image emission and internal labels.
//
// A measuring pass has no image (capacity 0): only the counters move. An
// emitting pass writes into a block at the image's final address: the exact
// block, or one larger than the program whose data is moved down at the end
// (the words holding data addresses are noted as they are written and
// patched then; code addresses never change). Code grows up from offset 0,
// data down from the block's end. A forward reference cannot wait for a
// later relocation: each undefined label threads a chain through the
// operands that refer to it (each operand holds the offset of the previous
// one, 0 ending the chain), and defining the label walks the chain writing
// its address.
#include "emit.h"

#include <cstring>

#include "listing.h"
#include "messages.h"
#include "symbols.h"
#include "vm/arena.h"
#include "vm/opcodes.h"

namespace zav::cc {
namespace {

uint32_t read32(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, arena::host(address), 4);
  return v;
}

}  // namespace

void stop_emitting(Compiler& c, int error) {
  Back& b = c.back;
  if (!b.movable_data) fail(c, error);
  b.emit_again = true;
  b.capacity = 0;  // measuring from here on
}

uint32_t alloc_data(Compiler& c, uint32_t size, const uint8_t* bytes) {
  Back& b = c.back;
  if (size > 0x7FFFFFFFu - b.data) fail(c, kErrProgramArea);
  check_room(c, size);
  b.data += size;
  uint32_t address = b.image_base + b.capacity - b.data;
  if (bytes) poke(c, address, bytes, size);
  return address;
}

void poke(Compiler& c, uint32_t address, const void* bytes, uint32_t size) {
  if (emitting(c) && size > 0) std::memcpy(arena::host(address), bytes, size);
}

void move_data_down(Compiler& c) {
  Back& b = c.back;
  uint32_t size = b.code + b.data;
  uint32_t shift = b.capacity - size;
  if (!emitting(c) || shift == 0) return;
  for (uint32_t at : b.data_refs) {
    uint32_t v = read32(at) - shift;
    std::memcpy(arena::host(at), &v, 4);
  }
  std::memmove(arena::host(b.image_base + b.code), arena::host(b.image_base + b.capacity - b.data),
               b.data);
  b.capacity = size;
}

void patch_chain(Compiler& c, int32_t n, uint32_t address) {
  if (!emitting(c)) return;
  uint32_t at = c.labels.value[n];
  // Each link is an image offset below the code or data counters; anything
  // else would be a compiler fault, so the walk stops rather than write wild.
  for (int guard = 0; at != 0 && at + 4 <= c.back.capacity && guard < (1 << 24); ++guard) {
    uint32_t host_at = c.back.image_base + at;
    uint32_t link = read32(host_at);
    std::memcpy(arena::host(host_at), &address, 4);
    at = link;
  }
}

void define_label(Compiler& c, int32_t n) {
  Labels& L = c.labels;
  if (n <= 0 || n > L.count || L.state[n] != Labels::kUndefined) fail(c, kErrInternal);
  uint32_t address = c.back.image_base + c.back.code;
  patch_chain(c, n, address);
  L.value[n] = address;
  L.state[n] = Labels::kDefined;
  c.back.reachable = true;
  listing(c, "_%d:\n", n);
}

int32_t label_here(Compiler& c) {
  int32_t n = new_label(c);
  define_label(c, n);
  return n;
}

uint32_t label_ref_at(Compiler& c, int32_t n, uint32_t at) {
  Labels& L = c.labels;
  if (n <= 0 || n > L.count) fail(c, kErrInternal);
  if (L.state[n] == Labels::kDefined) return L.value[n];
  uint32_t link = L.value[n];
  L.value[n] = at;
  return link;
}

void emit_rr(Compiler& c, uint8_t op, int rd, int rs) {
  emit_word(c, static_cast<uint16_t>(op | ((rs & 15) << 12) | ((rd & 15) << 8)));
}

void emit_rr_imm(Compiler& c, uint8_t op, int rd, int rs, uint32_t imm) {
  emit_rr(c, op, rd, rs);
  emit_dword(c, imm);
}

void emit_op_imm(Compiler& c, uint8_t op, uint32_t imm) {
  emit_byte(c, op);
  emit_dword(c, imm);
}

void emit_rr_address(Compiler& c, uint8_t op, int rd, int rs, uint32_t address) {
  note_data_ref(c, c.back.image_base + c.back.code + 2, address);
  emit_rr_imm(c, op, rd, rs, address);
}

void emit_op_address(Compiler& c, uint8_t op, uint32_t address) {
  note_data_ref(c, c.back.image_base + c.back.code + 1, address);
  emit_op_imm(c, op, address);
}

void emit_jump(Compiler& c, uint8_t op, int32_t n) {
  emit_byte(c, op);
  emit_dword(c, label_ref(c, n));
  listing(c, "\t%s\t\t_%d\n", kOpInfo[op].mnemonic, n);
}

void jump(Compiler& c, int32_t n) {
  emit_jump(c, OP_JMP, n);
  c.back.reachable = false;
}

namespace {

// The index of `name` in `names` (the files: few), added when new.
uint16_t name_index(std::vector<std::string>& names, const char* name) {
  for (size_t i = names.size(); i-- > 0;)
    if (names[i] == name) return static_cast<uint16_t>(i);
  if (names.size() >= kNoFunction) return kNoFunction;
  names.emplace_back(name);
  return static_cast<uint16_t>(names.size() - 1);
}

}  // namespace

void note_line(Compiler& c) {
  Back& b = c.back;
  if (!emitting(c) || c.src.frame_count == 0) return;
  const IncludeFrame& f = c.src.frames[c.src.frame_count - 1];
  LineTable& t = b.lines;
  if (b.lines_serial != c.src.file_serial || b.lines_function_sym != b.function_sym) {
    b.lines_serial = c.src.file_serial;
    b.lines_function_sym = b.function_sym;
    b.lines_file = name_index(t.files, f.path);
    b.lines_function = kNoFunction;
    if (b.function_sym >= 0) {  // each function once, found by its symbol
      auto [it, added] = b.line_functions.try_emplace(b.function_sym, kNoFunction);
      if (added && t.functions.size() < kNoFunction) {
        t.functions.emplace_back(symbol_name(c, b.function_sym));
        it->second = static_cast<uint16_t>(t.functions.size() - 1);
      }
      b.lines_function = it->second;
    }
  }
  LineRow row{b.code, f.line, b.lines_file, b.lines_function};
  if (!t.rows.empty()) {
    LineRow& last = t.rows.back();
    if (last.line == row.line && last.file == row.file && last.function == row.function)
      return;                         // the same place goes on
    if (last.offset == row.offset) {  // the last row made no code
      last = row;
      return;
    }
  }
  t.rows.push_back(row);
}

}  // namespace zav::cc
