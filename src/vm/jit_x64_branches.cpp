// How the translator lays out a loop's branches: a short body a jump skips
// goes after the rest of the loop, the head's test is repeated at the back
// edge, and what a join needs of the registers written before it.
#include "jit_x64_translator.h"

#if defined(__x86_64__)

namespace zav::jit::x64 {

// Whether the conditional jump at `pc` skips a body to set aside: a
// forward jump within the loop to one of its joins not yet translated, over
// at most kAsideMax instructions of straight code that nothing else jumps
// into, one of which stores into a frame slot that an operand of the
// compare before the jump was loaded from (`if (s >= m) s -= m;`).
bool Translator::sets_aside(Addr pc, uint32_t len) {
  if (!looping || !loop.top || blocks.empty()) return false;
  Addr join;
  std::memcpy(&join, M + pc + 1, 4);
  Addr body = pc + len;
  if (join <= body || !is_join(join) || own_join(join)) return false;
  // The slot each register was loaded from in this block, if any, up to the compare.
  int64_t from[8];
  std::fill(from, from + 8, -1);
  FrameWalk w;
  Addr q = blocks.back().pc, last = 0;
  for (int steps = 0; q < pc; ++steps) {
    uint8_t op = M[q];
    if (steps == kBlockMax || op >= kOpcodeCount) return false;
    uint32_t n = kOpInfo[op].length, off;
    int d = n >= 2 ? M[q + 1] & 7 : 0, s = n >= 2 ? M[q + 1] >> 4 & 7 : 0;
    int64_t got = from[d];
    if (op == OP_LDL_FR)
      std::memcpy(&off, M + q + 2, 4), got = off;
    else if (op == OP_LDL_IND)
      got = w.ok && w.has[s] ? int64_t{w.addr[s]} : -1;
    else if (op == OP_MOV)
      got = from[s];
    else if (!(op >= OP_CMP && op <= OP_XOR && op != OP_SET && op != OP_DIV && op != OP_MOD))
      got = -1;  // anything else written loses its origin
    uint32_t mask = written(op, d);
    for (int r = 0; r < 8; ++r)
      if (mask >> r & 1) from[r] = -1;
    from[d] = got;
    w.step(M + q, op, n);
    last = q;
    q += n;
  }
  if (q != pc || !last) return false;
  uint8_t cop = M[last];
  int cd = M[last + 1] & 7, cs = M[last + 1] >> 4 & 7;
  bool two = cop == OP_CMP || cop == OP_SUB;
  if (!two && cop != OP_CMPI && cop != OP_SUBI) return false;
  int64_t compared[2] = {from[cd], two ? from[cs] : -1};
  // The body: straight code ending at the join, storing into a compared slot.
  w = frame_walk();
  bool corrects = false;
  q = body;
  for (int steps = 0; q != join; ++steps) {
    if (steps == kAsideMax || q > join || (q != body && is_join(q))) return false;
    if (!in_image(q, 1) || !arena::is_committed(q, 1)) return false;
    uint8_t op = M[q];
    if (!translatable(op)) return false;
    uint32_t n = kOpInfo[op].length, off, width;
    if (!in_image(q, n) || !arena::is_committed(q, n) || hot(q, n)) return false;
    bool straight = op == OP_MOV || op == OP_MOVI || op == OP_MOVA || op == OP_LEA ||
                    (op >= OP_LDB_FR && op <= OP_STL_IND) || (op >= OP_CMP && op <= OP_XOR);
    if (!straight || op == OP_DIV || op == OP_MOD) return false;
    if (w.store(M + q, op, off, width) && width == 4 &&
        (int64_t{off} == compared[0] || int64_t{off} == compared[1]))
      corrects = true;
    w.step(M + q, op, n);
    q += n;
  }
  return corrects && !is_join(body);
}

Addr Translator::resume_aside() {
  Aside a = asides.back();
  asides.pop_back();
  e.patch(a.patch, e.p);
  load_state(a.from);
  if (a.flags != kNone) write_flags(a.flags);  // host flags still the compare's
  aside_join = a.join;
  in_block = blocks.back().count;  // the block before is ended: its charge stays
  return a.body;
}

void Translator::aside_joined(Addr pc) {
  flush_flags();
  lazy &= static_cast<uint8_t>(~dead_at_join(pc));
  trim_lazy();
  end_block();
  if (uint8_t* c = own_join(pc) ? code_of(pc) : nullptr) {
    e.jmp_to(c);
    return;
  }
  if (loop.deferred) write_back_slots();
  jump(pc);
}

uint8_t* Translator::head_test_at(uint8_t op, uint8_t reads) const {
  bool is_jump = op >= OP_JE && op <= OP_JBE;
  bool alone = compare_end && compare_start == body && compare_end == e.p &&
               static_cast<size_t>(compare_end - compare_start) <= sizeof head_test.cmp;
  return looping && blocks.size() == 1 && is_jump && !reads && alone &&
                 head_budget + 1 == stubs.size()
             ? compare_end
             : nullptr;
}

// After the head's jump at `test` was made: it left the loop through one
// stub of its own, and wrote nothing after it.
void Translator::note_head_test(uint8_t* test) {
  if (stubs.size() != head_budget + 2 || stubs.back().patch != test + 2 || e.p != test + 6) return;
  head_test.ok = true;
  head_test.n = static_cast<size_t>(test - compare_start);
  std::memcpy(head_test.cmp, e.wr(compare_start), head_test.n);
  head_test.cc = *e.wr(test + 1) - 0x80;
  head_test.budget = head_budget;
  head_test.exit = stubs.size() - 1;
  align_32();  // where each round after the first starts
  head_test.after = e.p;
}

// The stubs repeat the head's, which owe what the head owed there: the
// same registers hold the same values when the compare is made again.
void Translator::back_edge() {
  static_assert(kBlockMax < 128, "a round's charge is a sign-extended byte");
  ic->host_pcs.push_back({static_cast<uint32_t>(e.p - ic->lo), loop.start, 0});
  e.rr(0, false, {0x83}, 5, RSI);  // sub esi, n
  e.b(static_cast<uint8_t>(blocks[0].count));
  Stub budget = stubs[head_test.budget];
  budget.patch = e.jcc(CC_L);
  stubs.push_back(budget);
  for (size_t i = 0; i < head_test.n; ++i) e.b(head_test.cmp[i]);
  if (e.p + 2 - head_test.after <= 128)
    e.patch8(e.jcc8(head_test.cc ^ 1), head_test.after);
  else
    e.jcc_to(head_test.cc ^ 1, head_test.after);
  Stub out = stubs[head_test.exit];
  out.patch = e.jmp();
  stubs.push_back(out);
}

bool Translator::dead_from(Addr pc, int r, int at, int total, int32_t moved, bool at_join) {
  int32_t r7 = sp + moved;  // as the facts follow it: pushes and pops that passed the check
  FrameWalk w = at_join ? FrameWalk{} : frame_walk();
  for (int step = 0; step < 16; ++step) {
    // It must run in this block and trace, with no way out before it.
    if (!at_join && (at + step + 1 > kBlockMax || total + step + 1 > kTraceMax)) return false;
    if (!in_image(pc, 1) || !arena::is_committed(pc, 1) || (is_join(pc) && !(at_join && !step)))
      return false;
    if (!looping && code_of(pc)) return false;
    uint8_t op = M[pc];
    if (!translatable(op)) return false;
    uint32_t len = kOpInfo[op].length;
    if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return false;
    int d = len >= 2 ? M[pc + 1] & 7 : 0, s = len >= 2 ? M[pc + 1] >> 4 & 7 : 0;
    // From a join, the script's own jumps are followed as the script goes.
    if (op == OP_JMP && at_join) {
      std::memcpy(&pc, M + pc + 1, 4);
      continue;
    }
    // What it reads; only instructions that cannot leave the trace (a
    // fault ends the script) and read at most these.
    uint32_t reads;
    switch (op) {
      case OP_MOVI:
      case OP_MOVA: reads = 0; break;
      case OP_LEA:
      case OP_LDB_FR:
      case OP_LDSB_FR:
      case OP_LDW_FR:
      case OP_LDSW_FR:
      case OP_LDL_FR: reads = 1u << 6; break;
      case OP_LDB_ABS:
      case OP_LDSB_ABS:
      case OP_LDW_ABS:
      case OP_LDSW_ABS:
      case OP_LDL_ABS: reads = 0; break;
      case OP_MOV:
      case OP_NEG:
      case OP_NOT:
      case OP_LDB_IND:
      case OP_LDSB_IND:
      case OP_LDW_IND:
      case OP_LDSW_IND:
      case OP_LDL_IND: reads = 1u << s; break;
      case OP_ADDI:
      case OP_SUBI:
      case OP_CMPI: reads = 1u << d; break;
      case OP_ADD:
      case OP_SUB:
      case OP_AND:
      case OP_OR:
      case OP_XOR:
      case OP_MUL:
      case OP_SHL:
      case OP_SHR:
      case OP_SAR:
      case OP_CMP: reads = 1u << d | 1u << s; break;
      case OP_PUSH:
      case OP_PUSHI:
      case OP_POP: {
        int32_t to = r7 + (op == OP_POP ? 4 : -4);
        if (at_join || (op == OP_POP && d == 7) || !passed_check(to)) return false;
        r7 = to;
        reads = op == OP_PUSH ? 1u << s : 0;
        break;
      }
      case OP_PREOP:
      case OP_POSTOP:  // on a held slot: its register alone, never memory
        if (!looping || !w.ok || !w.has[s] || !held_only(w.addr[s], 4)) return false;
        reads = 1u << s;
        break;
      default: return false;
    }
    w.step(M + pc, op, len);
    if (reads >> r & 1) return false;
    if (written(op, d) >> r & 1) return true;
    pc += len;
  }
  return false;
}

// Whether the stack word at `word` (as the facts count r7), just popped, is
// pushed over by the straight code from `pc` before anything may read
// memory, leave the trace or fail: only moves, arithmetic that cannot
// fault, loads of held slots, and pushes and pops of other words whose
// stack checks passed; `at` and `total` as for dead_from.
bool Translator::pushed_over(Addr pc, int32_t word, int at, int total) {
  int32_t r7 = word + 4;
  for (int step = 0; step < 16; ++step) {
    if (at + step + 1 > kBlockMax || total + step + 1 > kTraceMax) return false;
    if (!in_image(pc, 1) || !arena::is_committed(pc, 1) || is_join(pc)) return false;
    uint8_t op = M[pc];
    if (!translatable(op)) return false;
    uint32_t len = kOpInfo[op].length, imm = 0;
    if (!in_image(pc, len) || !arena::is_committed(pc, len) || hot(pc, len)) return false;
    if (len == 6) std::memcpy(&imm, M + pc + 2, 4);
    int d = len >= 2 ? M[pc + 1] & 7 : 0;
    auto meets = [&](int32_t at_r7) { return at_r7 - word < 4 && word - at_r7 < 4; };
    switch (op) {
      case OP_PUSH:
      case OP_PUSHI:
        if (!passed_check(r7 - 4)) return false;
        r7 -= 4;
        if (r7 == word) return true;
        if (meets(r7)) return false;
        break;
      case OP_POP:
        if (d == 7 || meets(r7) || !passed_check(r7 + 4)) return false;
        r7 += 4;
        break;
      case OP_LDL_FR:
        if (slot_at(imm) < 0) return false;
        break;
      case OP_MOVI:
      case OP_MOVA:
      case OP_MOV:
      case OP_LEA:
      case OP_ADD:
      case OP_ADDI:
      case OP_SUB:
      case OP_SUBI:
      case OP_CMP:
      case OP_CMPI:
      case OP_AND:
      case OP_OR:
      case OP_XOR:
      case OP_MUL:
      case OP_SHL:
      case OP_SHR:
      case OP_SAR:
      case OP_NEG:
      case OP_NOT:
        if (written(op, d) >> 6) return false;  // r6 or r7
        break;
      default: return false;
    }
    pc += len;
  }
  return false;
}

// With the next slice taken, a budget stub goes on at its block with a full
// slice: the loop's head past its entry, where the slots are still loaded.
// A head with a test of its own (see HeadTest) makes the test here and goes
// on into the round as the back edge does, the head's charge taken: each
// slice of a counted loop starts with the one branch a round takes. Only
// the round that ends the loop goes through the head.
void Translator::resume_slice(const Stub& s, bool held) {
  const Block& b = blocks[s.arg];
  bool head = held && s.arg == 0;
  int fresh = kSliceLength - b.prepaid;
  if (head && head_test.ok && fresh >= b.count) {
    e.mov_imm(RSI, static_cast<uint32_t>(fresh - b.count));
    for (size_t i = 0; i < head_test.n; ++i) e.b(head_test.cmp[i]);
    e.jcc_to(head_test.cc ^ 1, head_test.after);
    e.mov_imm(RSI, static_cast<uint32_t>(fresh));
    e.jmp_to(loop.top);
    return;
  }
  e.mov_imm(RSI, static_cast<uint32_t>(fresh));
  e.jmp_to(head ? loop.top : b.code);
}

}  // namespace zav::jit::x64

#endif
