// Stores in a translated loop that need no check each round: a store through
// `counter * scale + offset`, where the counter is a held slot that the
// loop's head compares with a constant bound and steps up once a round,
// reaches only [first * scale + offset, (bound - 1) * scale + offset + width)
// from the counter's value `first` where the loop is entered (plus a
// multiple of a held slot the loop never writes, such as the row of an
// inner loop over a column, whose value the entry reads); one through
// `x * scale + offset`, where x is a zero-extended byte or word just loaded
// or a value masked by a constant, only [offset, max * scale + offset +
// width). The entry compares those ranges with the image's translated code
// and the slots' window once; when one may meet either, the interpreter
// runs the loop's first instruction instead, and the stores stay checked
// that way.
//
// Loads through such sums (values pushed and popped back followed too) are
// shown the same way to stay clear of the words the loop's pushes write:
// the constants pushed may then wait past them (see Emit::deferred).
#include "jit_x64_translator.h"

#if defined(__x86_64__)

#include <climits>

namespace zav::jit::x64 {

namespace {

constexpr uint32_t kNoSlot = ~0u;

// What a script register holds, as far as the proof follows it.
struct Val {
  enum Kind {
    kUnknown,
    kConst,
    kFrame,
    kLinear,   // counter * scale + a (mod 2^32), plus slot `inv` * iscale if any
    kBounded,  // x * scale + a (mod 2^32), with x in [0, max]
    kSlot,
    kCounterPlusSlot,
  } kind = kUnknown;
  uint32_t a = 0;  // the constant, frame offset, linear offset or slot offset
  uint32_t scale = 0;
  uint32_t max = 0;
  uint32_t inv = kNoSlot;  // a slot the loop leaves alone (kLinear)
  uint32_t iscale = 0;
};

constexpr uint32_t kMaxScale = 1u << 16;
constexpr size_t kMaxProven = 4;
// Loads with the same terms share one check while their hull stays this small.
constexpr uint64_t kLoadHull = 1u << 16;

Val constant(uint32_t v) { return {Val::kConst, v, 0, 0}; }
// A slot's value as a linear term of its own, to scale or add to the counter.
Val as_linear(const Val& x) {
  if (x.kind != Val::kSlot) return x;
  return x.a == kNoSlot ? Val{} : Val{Val::kLinear, 0, 0, 0, x.a, 1};
}
Val bounded(uint32_t max) { return {Val::kBounded, 0, 1, max}; }

Val sum(const Val& x, const Val& y) {
  if (x.kind == Val::kConst && y.kind == Val::kConst) return constant(x.a + y.a);
  if (x.kind == Val::kConst && y.kind != Val::kConst) return sum(y, x);
  if (y.kind == Val::kConst &&
      (x.kind == Val::kLinear || x.kind == Val::kBounded || x.kind == Val::kFrame))
    return {x.kind, x.a + y.a, x.scale, x.max, x.inv, x.iscale};
  if (x.kind == Val::kSlot && y.kind == Val::kLinear) return sum(y, x);
  if (x.kind == Val::kLinear && x.scale == 1 && x.a == 0 && x.inv == kNoSlot &&
      y.kind == Val::kSlot)
    return {Val::kCounterPlusSlot, y.a, 0, 0};
  Val l = as_linear(x), r = as_linear(y);
  if (l.kind != Val::kLinear || r.kind != Val::kLinear) return {};
  if (l.inv != kNoSlot && r.inv != kNoSlot && l.inv != r.inv) return {};
  if (uint64_t{l.scale} + r.scale > kMaxScale || uint64_t{l.iscale} + r.iscale > kMaxScale)
    return {};
  return {Val::kLinear,       l.a + r.a, l.scale + r.scale, 0, l.inv != kNoSlot ? l.inv : r.inv,
          l.iscale + r.iscale};
}

Val product(const Val& x, const Val& y) {
  if (x.kind == Val::kConst && y.kind == Val::kConst) return constant(x.a * y.a);
  if (x.kind == Val::kConst) return product(y, x);
  if (x.kind == Val::kSlot) return product(as_linear(x), y);
  if ((x.kind != Val::kLinear && x.kind != Val::kBounded) || y.kind != Val::kConst) return {};
  if (y.a == 0 || y.a > kMaxScale || uint64_t{x.scale} * y.a > kMaxScale ||
      uint64_t{x.iscale} * y.a > kMaxScale)
    return {};
  return {x.kind, x.a * y.a, x.scale * y.a, x.max, x.inv, x.iscale * y.a};
}

bool overlaps(uint32_t off, uint32_t width, uint32_t slot) {
  return off - slot < 4 || slot - off < width;
}

}  // namespace

// Looks for the counter and the stores it bounds along loop.path; fills
// loop.range, or leaves it empty when any part of the proof is missing.
void Translator::plan_ranges() {
  const std::vector<Addr>& pcs = loop.path;
  size_t n = pcs.size();
  auto index = [&](Addr pc) {
    return static_cast<size_t>(std::find(pcs.begin(), pcs.end(), pc) - pcs.begin());
  };
  // (Called while the loop is planned: slot_at and is_join do not answer yet.)
  auto held = [&](uint32_t off) {
    for (int k = 0; k < loop.count; ++k)
      if (loop.off[k] == off) return k;
    return -1;
  };
  auto join = [&](Addr pc) {
    return std::find(loop.joins.begin(), loop.joins.end(), pc) != loop.joins.end();
  };
  auto decode = [&](size_t i, uint8_t& op, int& d, int& s, uint32_t& imm) {
    op = M[pcs[i]];
    uint32_t len = kOpInfo[op].length;
    d = len >= 2 ? M[pcs[i] + 1] & 7 : 0;
    s = len >= 2 ? M[pcs[i] + 1] >> 4 & 7 : 0;
    imm = 0;
    if (len == 5) std::memcpy(&imm, M + pcs[i] + 1, 4);
    if (len == 6) std::memcpy(&imm, M + pcs[i] + 2, 4);
  };
  // Pass 1 finds the counter (`counter_off`, unknown while ~0u) from the
  // first conditional jump; pass 2 follows it. Rounds run the path in
  // order: every jump within it goes forwards.
  uint32_t counter_off = ~0u;
  size_t guard = n;
  bool looked = false;  // at the first conditional jump
  LoopSlots::RangeProof proof;
  bool unproven = false;  // a store that may meet the window stays checked
  // Loads shown clear of the pushes' words, by hull (pass 2).
  std::vector<std::pair<Addr, size_t>> load_at;
  bool pushes = loop.push_lo < loop.push_hi;
  for (int pass = 0; pass < 2; ++pass) {
    Val v[8];
    // The words pushed, from r7 at the head, while no store may have changed them.
    int32_t sp = 0;
    std::vector<std::pair<int32_t, Val>> pushed;
    Val cmp_l, cmp_r;
    bool compared = false;
    size_t step_at = n;
    std::vector<std::pair<uint32_t, uint32_t>> frame_writes;  // offset, width
    // Held slots stored to earlier in the round, with what was stored.
    std::vector<std::pair<uint32_t, Val>> stored;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (i > 0 && join(pcs[i])) {
        for (Val& x : v) x = Val{};
        stored.clear();
        pushed.clear();
        for (size_t k = 0; k < loop.joins.size(); ++k)
          if (loop.joins[k] == pcs[i]) sp = loop.join_r7[k];
      }
      uint8_t op;
      int d, s;
      uint32_t imm;
      decode(i, op, d, s, imm);
      auto slot_value = [&](uint32_t off) {
        for (const auto& [at, value] : stored)
          if (at == off) return value;
        return off == counter_off ? Val{Val::kLinear, 0, 1, 0} : Val{Val::kSlot, off, 0, 0};
      };
      // The frame bytes written, or the store proven; false: no proof.
      auto frame_write = [&](uint32_t off, uint32_t width, bool dword_store, const Val& value,
                             int64_t added) {
        frame_writes.push_back({off, width});
        std::erase_if(stored, [&](const auto& r) { return overlaps(off, width, r.first); });
        if (dword_store && held(off) >= 0 && off != counter_off) stored.push_back({off, value});
        if (pass == 0 || guard == n || !overlaps(off, width, counter_off)) return true;
        if (step_at != n || off != counter_off || width != 4) return false;
        step_at = i;
        if (!dword_store) {
          proof.step = added;
        } else if (value.kind == Val::kLinear && value.scale == 1 && value.inv == kNoSlot) {
          proof.step = static_cast<int32_t>(value.a);
        } else if (value.kind == Val::kCounterPlusSlot) {
          proof.step_slot = held(value.a);
          if (proof.step_slot < 0) return false;
        } else {
          return false;
        }
        return true;
      };
      // A store through `p` is proven, or stays checked.
      auto prove = [&](const Val& p, uint32_t width) {
        bool counted = p.kind == Val::kLinear && guard < n && i > guard && step_at == n;
        bool bounded = p.kind == Val::kBounded &&
                       uint64_t{p.scale} * p.max + p.a + width <= uint64_t{UINT32_MAX};
        if ((counted || bounded) && proof.stores.size() < kMaxProven)
          proof.stores.push_back({pcs[i], p.scale, p.a, width, counted, p.max,
                                  counted && p.inv != kNoSlot ? held(p.inv) : -1, p.iscale});
        else
          unproven = true;
        return true;
      };
      // A load through `p` may be shown clear of the pushes' words: one
      // that a constant pushed may be waiting for (a loop whose check fails
      // runs in the interpreter, so no more loads are shown than pay).
      auto prove_load = [&](const Val& p, uint32_t width) {
        if (std::none_of(pushed.begin(), pushed.end(),
                         [](const auto& w) { return w.second.kind == Val::kConst; }))
          return;
        bool counted = p.kind == Val::kLinear && guard < n && i > guard && step_at == n;
        bool bounded = p.kind == Val::kBounded &&
                       uint64_t{p.scale} * p.max + p.a + width <= uint64_t{UINT32_MAX};
        int inv = counted && p.inv != kNoSlot ? held(p.inv) : -1;
        if (!pushes || !(counted || bounded) || (counted && p.inv != kNoSlot && inv < 0)) return;
        LoopSlots::RangeProof::Store st{pcs[i], p.scale, p.a, width, counted, p.max, inv, p.iscale};
        for (size_t h = 0; h < proof.loads.size(); ++h) {
          LoopSlots::RangeProof::Store& x = proof.loads[h];
          if (x.scale != st.scale || x.counted != st.counted || x.max != st.max ||
              x.inv != st.inv || x.iscale != st.iscale)
            continue;
          // Offsets as the 32-bit sums have them: the hull must not wrap.
          uint64_t lo = std::min(x.offset, st.offset);
          uint64_t hi = std::max(uint64_t{x.offset} + x.width, uint64_t{st.offset} + st.width);
          if (hi - lo > kLoadHull) continue;
          x.offset = static_cast<uint32_t>(lo);
          x.width = static_cast<uint32_t>(hi - lo);
          load_at.push_back({pcs[i], h});
          return;
        }
        if (proof.loads.size() == kMaxProven) return;
        proof.loads.push_back(st);
        load_at.push_back({pcs[i], proof.loads.size() - 1});
      };
      bool ok = true;
      uint32_t width = 0;
      if (op >= OP_STB_FR && op <= OP_STL_FR) {
        width = op == OP_STB_FR ? 1 : op == OP_STW_FR ? 2 : 4;
        ok = frame_write(imm, width, op == OP_STL_FR, v[s], 0);
      } else if (op >= OP_STB_IND && op <= OP_STL_IND) {
        width = op == OP_STB_IND ? 1 : op == OP_STW_IND ? 2 : 4;
        if (v[d].kind == Val::kFrame) {
          ok = frame_write(v[d].a, width, op == OP_STL_IND, v[s], 0);
        } else if (pass == 1) {
          ok = prove(v[d], width);
        }
      } else if (op >= OP_PREOP && op <= OP_POSTDECW) {
        width = op <= OP_POSTOP ? 4 : op <= OP_POSTDECB ? 1 : 2;
        if (v[s].kind == Val::kFrame)
          ok = frame_write(v[s].a, width, false, Val{}, static_cast<int32_t>(imm));
        else if (pass == 1)
          ok = prove(v[s], width);
      } else if (op >= OP_STB_ABS && op <= OP_STL_ABS) {
        unproven = true;  // may meet the window: the slots are loaded again
      } else if (op >= OP_LDB_IND && op <= OP_LDL_IND) {
        static const uint32_t kLoadWidth[] = {1, 1, 2, 2, 4};
        if (pass == 1 && v[s].kind != Val::kFrame) prove_load(v[s], kLoadWidth[op - OP_LDB_IND]);
      } else if (op >= OP_JE && op <= OP_JBE) {
        size_t t = index(imm);
        if (t < n && t <= i) return;  // backwards: a round may run a part twice
        // The head's jump out while the counter is not below the bound.
        if (pass == 0 && !looked && compared && cmp_l.kind == Val::kSlot &&
            cmp_r.kind == Val::kConst && t == n && held(cmp_l.a) >= 0 &&
            (op == OP_JG || op == OP_JGE)) {
          guard = i;
          counter_off = cmp_l.a;
          proof.bound = int64_t{static_cast<int32_t>(cmp_r.a)} + (op == OP_JG ? 1 : 0);
          proof.counter = held(counter_off);
        }
        looked = true;
      }
      if (!ok) return;
      // Flags and registers.
      if (op == OP_CMP || op == OP_SUB || op == OP_CMPI || op == OP_SUBI) {
        cmp_l = v[d];
        cmp_r = op == OP_CMP || op == OP_SUB ? v[s] : constant(imm);
        compared = true;
      } else if (op == OP_FSUB || (op >= OP_ZEROB_ABS && op <= OP_ZEROL_FR)) {
        compared = false;
      }
      // Any store may change a word pushed.
      if ((op >= OP_STB_ABS && op <= OP_STL_IND) || (op >= OP_PREOP && op <= OP_POSTDECW) ||
          (op >= OP_ZEROB_ABS && op <= OP_ZEROL_FR))
        pushed.clear();
      Val popped;
      if (op == OP_PUSH || op == OP_PUSHI) {
        sp -= 4;
        std::erase_if(pushed, [&](const auto& w) { return w.first - sp < 4 && sp - w.first < 4; });
        pushed.push_back({sp, op == OP_PUSH ? v[s] : constant(imm)});
      } else if (op == OP_POP) {
        for (const auto& [at, value] : pushed)
          if (at == sp) popped = value;
        sp += 4;
      } else if ((op == OP_ADDI || op == OP_SUBI) && d == 7) {
        sp += static_cast<int32_t>(op == OP_ADDI ? imm : 0u - imm);
      }
      Val out;
      switch (op) {
        case OP_POP: out = popped; break;
        case OP_MOVI:
        case OP_MOVA: out = constant(imm); break;
        case OP_LEA: out = {Val::kFrame, imm, 0}; break;
        case OP_MOV: out = v[s]; break;
        case OP_LDL_FR: out = slot_value(imm); break;
        case OP_LDL_IND:
          if (v[s].kind == Val::kFrame) out = slot_value(v[s].a);
          break;
        case OP_ADD: out = sum(v[d], v[s]); break;
        case OP_AND:
          if (v[s].kind == Val::kConst || v[d].kind == Val::kConst)
            out = bounded(v[s].kind == Val::kConst ? v[s].a : v[d].a);
          break;
        case OP_LDB_ABS:
        case OP_LDB_FR:
        case OP_LDB_IND: out = bounded(0xFF); break;
        case OP_LDW_ABS:
        case OP_LDW_FR:
        case OP_LDW_IND: out = bounded(0xFFFF); break;
        case OP_ADDI: out = sum(v[d], constant(imm)); break;
        case OP_SUB:
          if (v[s].kind == Val::kConst) out = sum(v[d], constant(0u - v[s].a));
          break;
        case OP_SUBI: out = sum(v[d], constant(0u - imm)); break;
        case OP_MUL: out = product(v[d], v[s]); break;
        case OP_SHL:
          if (v[s].kind == Val::kConst) out = product(v[d], constant(1u << (v[s].a & 31)));
          break;
        default: break;
      }
      if (op == OP_XCHG) {
        std::swap(v[d], v[s]);
      } else {
        uint32_t mask = written(op, d);
        for (int r = 0; r < 8; ++r)
          if (mask >> r & 1) v[r] = Val{};
        if (mask >> d & 1) v[d] = out;
      }
    }
    if (pass == 1) {
      // The counter moves only by its step, and nothing that may meet the
      // window stays checked (its reload could change the counter or step).
      bool counts = guard < n && step_at != n && !unproven;
      // Nothing else in the loop writes the step's slot.
      if (counts && proof.step_slot >= 0) {
        uint32_t off = loop.off[proof.step_slot];
        counts = off != counter_off;
        for (auto [o, w] : frame_writes) counts = counts && !overlaps(o, w, off);
      }
      // The counter never wraps: below the bound, plus the step, it stays an int.
      int64_t max_step = int64_t{INT32_MAX} - (proof.bound - 1);
      if (proof.step_slot < 0 && (proof.step < 0 || proof.step > max_step)) counts = false;
      if (max_step < 0 || proof.bound <= INT32_MIN + 1) counts = false;
      for (const auto& st : proof.stores)
        if (st.counted && st.inv < 0 &&
            int64_t{st.scale} * (proof.bound - 1) + st.offset + st.width > int64_t{UINT32_MAX})
          counts = false;
      // A store through a slot the loop leaves alone (one such slot, beside
      // no step's slot: the entry's check needs a register of its own) ends
      // within reach of an immediate past its first address.
      for (const auto& st : proof.stores) {
        if (!st.counted || st.iscale == 0) continue;
        if (st.inv < 0 || proof.step_slot >= 0 || loop.off[st.inv] == counter_off ||
            (proof.inv_slot >= 0 && proof.inv_slot != st.inv) ||
            int64_t{st.scale} * (proof.bound - 1) + st.width > INT32_MAX)
          counts = false;
        for (auto [o, w] : frame_writes)
          if (st.inv >= 0 && overlaps(o, w, loop.off[st.inv])) counts = false;
        proof.inv_slot = st.inv;
      }
      if (!counts) {
        std::erase_if(proof.stores, [](const auto& st) { return st.counted; });
        proof.counter = proof.step_slot = proof.inv_slot = -1;
      }
      // Counted loads as the stores, but one that does not fit is only not shown.
      std::vector<bool> keep(proof.loads.size(), true);
      for (size_t h = 0; h < proof.loads.size(); ++h) {
        const auto& st = proof.loads[h];
        if (!st.counted) continue;
        int64_t reach = int64_t{st.scale} * (proof.bound - 1) + st.width;
        if (!counts || reach + (st.inv < 0 ? st.offset : 0) > int64_t{UINT32_MAX}) {
          keep[h] = false;
          continue;
        }
        if (st.inv < 0) continue;
        bool fits = proof.step_slot < 0 && loop.off[st.inv] != counter_off &&
                    (proof.inv_slot < 0 || proof.inv_slot == st.inv) && reach <= INT32_MAX;
        for (auto [o, w] : frame_writes) fits = fits && !overlaps(o, w, loop.off[st.inv]);
        if (fits)
          proof.inv_slot = st.inv;
        else
          keep[h] = false;
      }
      std::vector<LoopSlots::RangeProof::Store> loads;
      for (size_t h = 0; h < proof.loads.size(); ++h) {
        if (!keep[h]) continue;
        for (const auto& [pc, at] : load_at)
          if (at == h) proof.load_pcs.push_back(pc);
        loads.push_back(proof.loads[h]);
      }
      proof.loads = loads;
    }
  }
  if (ic->base - kStoreReach >= 0x80000000u || (proof.stores.empty() && proof.loads.empty()))
    return;
  loop.range = proof;
}

// At the loop's entry, with the counter's and step's slots loaded and the
// others not yet: a step within [0, max_step], and each proven store's
// range clear of the code and the window. Uses rax and one slot register
// that is neither the counter's nor the step's.
// The first half of a store range's check against the slots' window
// [w, w + size), with the first address in rax: rax at or above the window's
// end passes (the jump returned, to be patched past the check); otherwise t
// is left holding w, for the caller to compare the range's end with.
uint8_t* Translator::emit_window_start(int t) {
  uint32_t size = static_cast<uint32_t>(loop.hi - loop.lo);
  e.lea32(t, Mem{R14, -1, loop.lo});
  e.rr(0, true, {0x81}, 0, t);  // add t, size
  e.d(size);
  e.rr(0, true, {0x39}, t, RAX);  // cmp rax, t
  uint8_t* above = e.jcc8(CC_GE);
  e.rr(0, true, {0x81}, 5, t);  // sub t, size
  e.d(size);
  return above;
}

void Translator::emit_range_checks(Addr start) {
  const LoopSlots::RangeProof& p = loop.range;
  int creg = p.counter >= 0 ? loop.reg[p.counter] : -1;
  int sreg = p.step_slot >= 0 ? loop.reg[p.step_slot] : -1;
  int ireg = p.inv_slot >= 0 ? loop.reg[p.inv_slot] : -1;
  int t = RDI;
  for (int r : kSlotRegs)
    if (r != creg && r != sreg && r != ireg) t = r;
  auto fail = [&](int cc) { exit_stub(e.jcc(cc), start, kExitInterpret); };
  if (sreg >= 0) {
    int64_t max_step = int64_t{INT32_MAX} - (p.bound - 1);
    e.alu_imm(7, sreg, 0);
    fail(CC_L);
    if (max_step < INT32_MAX) {
      e.alu_imm(7, sreg, static_cast<uint32_t>(max_step));
      fail(CC_G);
    }
  }
  uint32_t code_base = ic->base - kStoreReach;
  for (const auto& st : p.stores) {
    if (st.inv >= 0) {
      emit_range_check_through_slot(start, st, creg, t);
      continue;
    }
    // The last store's address, and the first in rax.
    int64_t last = int64_t{st.scale} * (st.counted ? p.bound - 1 : st.max) + st.offset;
    if (st.counted) {
      e.rr(0, true, {0x63}, RAX, creg);  // movsxd rax, counter
      e.rr(0, true, {0x69}, RAX, RAX);   // imul rax, rax, scale
      e.d(st.scale);
      e.mov_imm(t, st.offset);
      e.rr(0, true, {0x01}, t, RAX);  // add rax, t
      e.rr(0, true, {0x85}, RAX, RAX);
      fail(CC_L);
    } else {
      e.mov_imm(RAX, st.offset);
    }
    if (last >= code_base) {                         // the code ends below the first address
      e.rip(false, 0x8B, t, &ic->header_x()->span);  // mov t, [span]
      e.rr(0, true, {0xF7}, 3, t);                   // neg t
      e.rr(0, true, {0x01}, RAX, t);                 // add t, rax
      e.rr(0, true, {0x81}, 7, t);                   // cmp t, code_base
      e.d(code_base);
      fail(CC_L);
    }
    // [first, last + width) against the window [w, w + size).
    uint8_t* above = emit_window_start(t);
    e.mov_imm(RAX, static_cast<uint32_t>(last + st.width));
    e.rr(0, true, {0x39}, RAX, t);  // cmp t, rax
    fail(CC_B);
    e.patch8(above, e.p);
  }
  for (const auto& st : p.loads) emit_load_check(start, st, creg, t);
}

// The first address of a counted access through a held slot: rax =
// counter * scale + slot * iscale + offset, in 64 bits; t keeps the
// slot's part.
void Translator::emit_first_through_slot(const LoopSlots::RangeProof::Store& st, int creg, int t) {
  e.rr(0, true, {0x63}, t, loop.reg[st.inv]);  // movsxd t, slot
  e.rr(0, true, {0x69}, t, t);                 // imul t, t, iscale
  e.d(st.iscale);
  e.mov_imm(RAX, st.offset);
  e.rr(0, true, {0x01}, RAX, t);     // add t, rax
  e.rr(0, true, {0x63}, RAX, creg);  // movsxd rax, counter
  e.rr(0, true, {0x69}, RAX, RAX);   // imul rax, rax, scale
  e.d(st.scale);
  e.rr(0, true, {0x01}, t, RAX);  // add rax, t: the first address
}

// A hull of proven loads: its first address in rax and its end in t, as
// 64-bit sums, lie in [0, 4 GiB) (the script's 32-bit sums do not wrap) and
// clear of the pushes' words [r15 + push_lo, r15 + push_hi).
void Translator::emit_load_check(Addr start, const LoopSlots::RangeProof::Store& st, int creg,
                                 int t) {
  const LoopSlots::RangeProof& p = loop.range;
  auto fail = [&](int cc) { exit_stub(e.jcc(cc), start, kExitInterpret); };
  int64_t reach = int64_t{st.scale} * (st.counted ? p.bound - 1 : st.max) + st.width;
  if (st.counted && st.inv >= 0) {
    emit_first_through_slot(st, creg, t);
    e.rr(0, true, {0x81}, 0, t);  // add t, reach: the end
    e.d(static_cast<uint32_t>(reach));
  } else if (st.counted) {
    e.rr(0, true, {0x63}, RAX, creg);  // movsxd rax, counter
    e.rr(0, true, {0x69}, RAX, RAX);   // imul rax, rax, scale
    e.d(st.scale);
    e.mov_imm(t, st.offset);
    e.rr(0, true, {0x01}, t, RAX);  // add rax, t
    e.mov_imm(t, static_cast<uint32_t>(reach + st.offset));
  } else {
    e.mov_imm(RAX, st.offset);
    e.mov_imm(t, static_cast<uint32_t>(reach + st.offset));
  }
  e.rr(0, true, {0x85}, RAX, RAX);
  fail(CC_L);
  e.rr(0, true, {0x29}, R15, t);  // sub t, r15
  e.rr(0, true, {0x81}, 7, t);    // cmp t, push_lo: ends below the pushes
  e.d(static_cast<uint32_t>(loop.push_lo));
  uint8_t* below = e.jcc8(CC_LE);
  e.rr(0, true, {0x29}, R15, RAX);  // sub rax, r15
  e.rr(0, true, {0x81}, 7, RAX);    // cmp rax, push_hi: starts above them
  e.d(static_cast<uint32_t>(loop.push_hi));
  fail(CC_L);
  e.rr(0, true, {0x01}, R15, t);  // add t, r15
  e.rr(0, true, {0xC1}, 5, t);    // shr t, 32
  e.b(32);
  fail(CC_NE);
  e.patch8(below, e.p);
}

// The check of a counted store that adds `iscale` times a held slot the
// loop leaves alone (in its register now): its first address in rax, the
// end of its last on the host stack while the check runs, so that t stays
// free. [first, end) must lie below 4 GiB, clear of the code (wholly below
// its reach, or above its span) and of the window.
void Translator::emit_range_check_through_slot(Addr start, const LoopSlots::RangeProof::Store& st,
                                               int creg, int t) {
  const LoopSlots::RangeProof& p = loop.range;
  auto fail = [&](int cc) { exit_stub(e.jcc(cc), start, kExitInterpret); };
  emit_first_through_slot(st, creg, t);
  e.rr(0, true, {0x85}, RAX, RAX);
  fail(CC_L);
  e.rr(0, true, {0x81}, 0, t);  // add t, (bound - 1) * scale + width: the end
  e.d(static_cast<uint32_t>(int64_t{st.scale} * (p.bound - 1) + st.width));
  e.push(t);
  std::vector<uint8_t*> popped;  // jumps to the failure, which drops the end first
  e.rr(0, true, {0xC1}, 5, t);   // shr t, 32
  e.b(32);
  popped.push_back(e.jcc(CC_NE));
  uint32_t code_base = ic->base - kStoreReach;
  e.rm(0, true, {0x81}, 7, Mem{RSP});  // cmp qword [rsp], code_base
  e.d(code_base);
  uint8_t* below = e.jcc8(CC_BE);
  e.rip(false, 0x8B, t, &ic->header_x()->span);  // mov t, [span]
  e.rr(0, true, {0x81}, 0, t);                   // add t, code_base
  e.d(code_base);
  e.rr(0, true, {0x39}, t, RAX);  // cmp rax, t
  popped.push_back(e.jcc(CC_L));
  e.patch8(below, e.p);
  uint8_t* above = emit_window_start(t);
  e.rm(0, true, {0x39}, t, Mem{RSP});  // cmp [rsp], t
  popped.push_back(e.jcc(CC_A));
  e.patch8(above, e.p);
  e.rm(0, true, {0x8D}, RSP, Mem{RSP, -1, 8});  // lea rsp, [rsp + 8]
  uint8_t* passed = e.jmp8();
  for (uint8_t* j : popped) e.patch(j, e.p);
  e.rm(0, true, {0x8D}, RSP, Mem{RSP, -1, 8});
  exit_stub(e.jmp(), start, kExitInterpret);
  e.patch8(passed, e.p);
}

}  // namespace zav::jit::x64

#endif
