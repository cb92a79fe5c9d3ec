// The pre-decoded form of program images: the tables, their registry and the
// decoder that fills a slot (and fuses the compiler's common sequences).
#include "interp_decoded.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "arena.h"
#include "line_table.h"
#include "opcodes.h"

namespace zav::decoded {
namespace {

// Few images run at once (one per chained program); past this many the
// plain interpreter runs the rest.
constexpr int kMaxTables = 64;

std::mutex g_lock;
Table* g_tables[kMaxTables];
std::atomic<int> g_count{0};
// Bumped whenever a table goes away, so a thread's cached lookup is dropped.
std::atomic<uint32_t> g_generation{1};

struct Cached {
  Addr base = 0;
  uint32_t generation = 0;
  Table* table = nullptr;
};
thread_local Cached t_cached;

// A slot costs about what running its instructions a few dozen times saves
// (mostly the fresh page of slots it lands in): code that runs fewer times,
// start-up code above all, stays with the byte interpreter.
constexpr int kWarmDefault = 50;
std::atomic<int> g_warm{[] {
  const char* v = std::getenv("ZAV_INTERP_WARM");
  int n = v && *v ? std::atoi(v) : kWarmDefault;
  return std::clamp(n, 1, 0xFFFF);
}()};

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Index of `op` among the operations that fuse as ALU steps, or -1.
int alu_index(uint8_t op) {
  static constexpr uint8_t kOps[] = {
#define X(unused, name) OP_##name,
      ZAV_ALU_OPS_OF(X, unused)
#undef X
  };
  for (int i = 0; i < static_cast<int>(sizeof kOps); ++i)
    if (kOps[i] == op) return i;
  return -1;
}
bool is_alu(uint8_t op) { return alu_index(op) >= 0; }
int load_index(uint8_t op) { return op >= OP_LDB_IND && op <= OP_LDL_IND ? op - OP_LDB_IND : -1; }
int store_index(uint8_t op) { return op >= OP_STB_IND && op <= OP_STL_IND ? op - OP_STB_IND : -1; }
// Also asked of slot kinds, which go past a byte: one must not wrap onto a jump.
int jump_index(uint32_t op) { return op >= OP_JE && op <= OP_JBE ? op - OP_JE : -1; }

}  // namespace

Table* table_for(Addr base, uint32_t image_size) {
  uint32_t generation = g_generation.load(std::memory_order_acquire);
  if (t_cached.base == base && t_cached.generation == generation && t_cached.table)
    return t_cached.table;
  std::lock_guard lock(g_lock);
  Table* found = nullptr;
  int free_at = -1;
  for (int i = 0; i < kMaxTables; ++i) {
    if (g_tables[i] && g_tables[i]->base == base) found = g_tables[i];
    if (!g_tables[i] && free_at < 0) free_at = i;
  }
  if (!found) {
    // The context's fields can be overwritten by a script (longjmp): decode
    // only what really is one block of the arena.
    if (free_at < 0 || image_size == 0 || arena::size_of(base) < image_size) return nullptr;
    uint32_t cover = image_size < kMaxCover ? image_size : kMaxCover;
    // calloc of this size maps fresh zero pages: only the code's pages are touched.
    auto* slots = static_cast<Slot*>(std::calloc(cover + 1, sizeof(Slot)));
    if (!slots) return nullptr;
    auto* pages = new std::atomic<uint32_t>[(cover + 1) / kSlotsPerPage / 32 + 1] {};
    found = new Table{base, cover, {0}, slots, {}, pages, {}};
    g_tables[free_at] = found;
    g_count.fetch_add(1, std::memory_order_relaxed);
  }
  t_cached = {base, generation, found};
  return found;
}

int warm_arrivals() { return g_warm.load(std::memory_order_relaxed); }
void set_warm_arrivals(int n) { g_warm.store(std::clamp(n, 1, 0xFFFF), std::memory_order_relaxed); }

void forget(Addr base) {
  if (g_count.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(g_lock);
  for (Table*& t : g_tables) {
    if (t && t->base == base) {
      std::free(t->slots);
      delete[] t->pages;
      delete t;
      t = nullptr;
      g_count.fetch_sub(1, std::memory_order_relaxed);
      g_generation.fetch_add(1, std::memory_order_acq_rel);
    }
  }
}

void note_code_write(Addr a, uint32_t len) {
  if (g_count.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(g_lock);
  for (Table* t : g_tables)
    if (t && a - t->base < t->span.load(std::memory_order_relaxed)) invalidate(t, a, len);
}

void invalidate(Table* t, Addr a, uint32_t len) {
  uint32_t off = a - t->base;
  uint32_t lo = off > kMaxLength ? off - kMaxLength + 1 : 0;
  uint64_t hi = uint64_t{off} + (len ? len : 1);
  if (hi > t->cover) hi = t->cover;
  for (uint32_t i = lo; i < hi; ++i) {
    Slot& s = t->slots[i];
    s.handler.store(0, std::memory_order_relaxed);
    s.count = 0;
  }
}

namespace {

// Whether the xchg c,d of a call's sequence swaps the register it pushed (b)
// with another; turned round so that c is b.
bool swaps_pushed(Slot& s) {
  if (s.d == s.b) std::swap(s.c, s.d);
  return s.c == s.b && s.d != s.b;
}

// decode() without the jump target; with `may_fuse` false, the one
// instruction at `offset` alone.
bool fill_slot(Table* t, uint32_t offset, bool may_fuse) {
  if (offset >= t->cover) return false;
  const uint8_t* p = arena::host(t->base + offset);
  const uint32_t room = t->cover - offset;
  // The opcode at byte k of the sequence, or 0xFF when no whole instruction is there.
  auto op_at = [&](uint32_t k) -> uint8_t {
    if (k >= room || p[k] >= kOpcodeCount || k + kOpInfo[p[k]].length > room) return 0xFF;
    return p[k];
  };
  auto rd = [&](uint32_t k) -> uint8_t { return p[k + 1] & 7; };
  auto rs = [&](uint32_t k) -> uint8_t { return (p[k + 1] >> 4) & 7; };
  auto imm_ri = [&](uint32_t k) { return ld32(p + k + 2); };
  auto imm_i = [&](uint32_t k) { return ld32(p + k + 1); };

  const uint8_t op = op_at(0);
  if (op == 0xFF) return false;
  Slot& s = t->slots[offset];
  s.kind = op;
  s.count = 1;
  s.length = kOpInfo[op].length;
  s.a = s.b = s.c = s.d = 0;
  s.x = s.y = s.z = 0;
  s.target = nullptr;
  switch (kOpInfo[op].format) {
    case OpFormat::N: break;
    case OpFormat::T: s.x = p[1] | (p[2] << 8); break;
    case OpFormat::R:
      s.a = rd(0);
      s.b = rs(0);
      break;
    case OpFormat::I: s.x = imm_i(0); break;
    case OpFormat::RI:
      s.a = rd(0);
      s.b = rs(0);
      s.x = imm_ri(0);
      break;
  }
  if (!may_fuse) return true;
  auto fuse = [&](int kind, int count, int length) {
    s.kind = static_cast<uint16_t>(kind);
    s.count = static_cast<uint8_t>(count);
    s.length = static_cast<uint8_t>(length);
  };

  // Sequences the compiler emits for expressions, conditions and updates. A
  // store or a stack move only ever ends a sequence, so a store into code
  // takes effect at the next slot. The registers a sequence names must
  // differ where the run loop keeps values in host registers instead of
  // reading them back (noted there), and none is r6 or r7.
  auto temp = [](uint8_t r) { return r < 6; };
  auto is_const = [&](uint32_t k) { return op_at(k) == OP_MOVI || op_at(k) == OP_MOVA; };
  // At k: a value in a scaled by the word on the stack, spilled, and taken
  // back as the index of an element (pop b; mul a,b; push a; movl a,$e;
  // pop b; add a,b; movl a,(a)), 18 bytes.
  auto index_tail_at = [&](uint32_t k, uint8_t ra, uint8_t rb) {
    return op_at(k) == OP_POP && rd(k) == rb && op_at(k + 2) == OP_MUL && rd(k + 2) == ra &&
           rs(k + 2) == rb && op_at(k + 4) == OP_PUSH && rs(k + 4) == ra && is_const(k + 6) &&
           rd(k + 6) == ra && op_at(k + 12) == OP_POP && rd(k + 12) == rb &&
           op_at(k + 14) == OP_ADD && rd(k + 14) == ra && rs(k + 14) == rb &&
           op_at(k + 16) == OP_LDL_IND && rd(k + 16) == ra && rs(k + 16) == ra;
  };
  // At k: the element times the word below it (pop b; mul a,b; push a), 6 bytes.
  auto factor_tail_at = [&](uint32_t k, uint8_t ra, uint8_t rb) {
    return op_at(k) == OP_POP && rd(k) == rb && op_at(k + 2) == OP_MUL && rd(k + 2) == ra &&
           rs(k + 2) == rb && op_at(k + 4) == OP_PUSH && rs(k + 4) == ra;
  };
  // A return's value and the jump to the function's end.
  if ((op == OP_MOVI || op == OP_MOVA || op == OP_LDL_FR) && op_at(6) == OP_JMP && temp(s.a)) {
    s.z = imm_i(6);
    fuse(op == OP_LDL_FR ? kValueJump_LDL_FR : kValueJump_MOVI, 2, 11);
    return true;
  }
  if (op == OP_MOVI || op == OP_MOVA) {
    const uint8_t ra = rd(0), op1 = op_at(6);
    if (op1 == OP_LDL_FR && op_at(12) != 0xFF && rd(12) == rd(6) && rs(12) == ra && temp(ra) &&
        temp(rd(6)) && rd(6) != ra) {
      s.b = rd(6);
      s.y = imm_ri(6);
      int j = jump_index(op_at(14));
      if (op_at(12) == OP_SUB && j >= 0) {
        s.z = imm_i(14);
        fuse(kLocalCompare_JE + j, 4, 19);
      } else if (op_at(12) == OP_SUB && op_at(14) == OP_PUSH && rs(14) == s.b &&
                 op_at(16) == OP_XCHG && op_at(18) == OP_CALL) {  // f(n - k)
        s.c = rd(16);
        s.d = rs(16);
        s.z = imm_i(18);
        fuse(kConstLocalCall_CALL, 6, 23);
        if (swaps_pushed(s)) fuse(kConstLocalSwapCall_CALL, 6, 23);
      } else if (alu_index(op_at(12)) >= 0) {
        const int alu = alu_index(op_at(12));
        fuse(kConstLocal_ADD + alu, 3, 14);
        // The result as the index of an element stored to (e[i * s] = v).
        const uint8_t rc = rd(14);
        if (is_const(14) && op_at(20) == OP_ADD && rd(20) == rc && rs(20) == s.b &&
            op_at(22) == OP_STL_IND && rd(22) == rc && rs(22) != rc && rc != s.b && rc != ra &&
            temp(rc)) {
          s.c = rc;
          s.d = rs(22);
          s.z = imm_ri(14);
          fuse(kScaledStore_ADD + alu, 6, 24);
          return true;
        }
        // The term added to a local (s += i & k): the local's own register
        // must differ from the term's, the address's from both loaded ones.
        if (op_at(14) == OP_LEA && op_at(20) == OP_LDL_IND && op_at(22) == OP_ADD &&
            op_at(24) == OP_LEA && op_at(30) == OP_STL_IND) {
          const uint8_t rc = rd(14), rs_ = rd(24);
          if (rd(20) == rc && rs(20) == rc && rd(22) == rc && rs(22) == s.b &&
              imm_ri(24) == imm_ri(14) && rd(30) == rs_ && rs(30) == rc && rc != s.b && rs_ != rc &&
              temp(rc) && temp(rs_)) {
            s.c = rc;
            s.d = rs_;
            s.z = imm_ri(14);
            fuse(kTermAssign_ADD + alu, 8, 32);
          }
        }
      }
      if (s.count > 1) return true;
    }
    if (op1 == OP_ADD && rd(6) == ra && rs(6) != ra && temp(ra) && temp(rs(6)) &&
        op_at(8) != 0xFF) {
      const uint8_t op2 = op_at(8);
      s.b = rs(6);
      if (op2 == OP_LDL_IND && rs(8) == ra && rd(8) == ra && is_alu(op_at(10)) && rd(10) == ra) {
        s.c = rs(10);
        fuse(kIndexOp_ADD + alu_index(op_at(10)), 4, 12);
        return true;
      }
      if (load_index(op2) >= 0 && rs(8) == ra) {
        s.c = rd(8);
        fuse(kIndex_LDB_IND + load_index(op2), 3, 10);
        return true;
      }
      if (store_index(op2) >= 0 && rd(8) == ra && rs(8) != ra) {
        s.c = rs(8);
        fuse(kIndexSt_STB_IND + store_index(op2), 3, 10);
        return true;
      }
      if (op2 == OP_POSTOP && rs(8) == ra) {
        s.c = rd(8);
        s.z = imm_ri(8);
        fuse(kIndexUpdate_POSTOP, 3, 14);
        return true;
      }
    }
    if (is_alu(op1) && rs(6) == ra && rd(6) != ra && temp(ra) && temp(rd(6))) {
      s.b = rd(6);
      fuse(kConstOp_ADD + alu_index(op1), 2, 8);
      return true;
    }
    // A constant spilled across the load of a local (nothing reads the
    // stack in between, so the pop takes the constant back).
    if (op1 == OP_PUSH && rs(6) == ra && op_at(8) == OP_LDL_FR && rd(8) == ra &&
        op_at(14) == OP_POP && is_alu(op_at(16)) && rd(16) == ra && rs(16) == rd(14) &&
        rd(14) != ra && temp(ra) && temp(rd(14))) {
      const uint8_t rb = rd(14);
      const int alu = alu_index(op_at(16));
      s.b = rb;
      s.y = imm_ri(8);
      fuse(kSpillLocalOp_ADD + alu, 5, 18);
      // The result scaled by a word spilled before it and taken back as an
      // index (an array's element term, with the stack holding its scale).
      if (index_tail_at(18, ra, rb)) {
        s.z = imm_ri(24);
        fuse(kSpillLocalIndex_ADD + alu, 12, 36);
        // And the element times the word spilled before that (its factor).
        if (factor_tail_at(36, ra, rb)) fuse(kSpillLocalTerm_ADD + alu, 15, 42);
      }
      return true;
    }
    if (op1 == OP_PUSH && rs(6) == ra && temp(ra)) {
      const uint8_t op2 = op_at(8);
      if ((op2 == OP_MOVI || op2 == OP_MOVA) && rd(8) == ra && op_at(14) == OP_PUSH &&
          rs(14) == ra) {
        s.y = imm_ri(8);
        fuse(kConstPush2_PUSH, 4, 16);
        // The second constant taken back at once as the operand of a local.
        if (op_at(16) == OP_LDL_FR && rd(16) == ra && op_at(22) == OP_POP && is_alu(op_at(24)) &&
            rd(24) == ra && rs(24) == rd(22) && rd(22) != ra && temp(rd(22))) {
          const int alu = alu_index(op_at(24));
          s.b = rd(22);
          s.z = imm_ri(16);
          fuse(kConstPush2PopOp_ADD + alu, 7, 26);
          // Then scaled by the first and taken back as an index (e[i - k]).
          if (index_tail_at(26, ra, s.b)) {
            s.more[0] = imm_ri(32);
            fuse(kPush2Index_ADD + alu, 14, 44);
            if (op_at(44) == OP_PUSH && rs(44) == ra) fuse(kPush2IndexPush_ADD + alu, 15, 46);
          } else if (op_at(26) == OP_PUSH && rs(26) == ra && is_const(28) && rd(28) == ra &&
                     op_at(34) == OP_POP && rd(34) == s.b && op_at(36) == OP_ADD && rd(36) == ra &&
                     rs(36) == s.b && op_at(38) == OP_LDL_IND && rd(38) == ra && rs(38) == ra &&
                     factor_tail_at(40, ra, s.b)) {
            // Or the result spilled as an index, its element times the first (c * e[i * s]).
            s.more[0] = imm_ri(28);
            fuse(kPush2SpillTerm_ADD + alu, 15, 46);
          }
        } else if (is_const(16) && rd(16) == ra && op_at(22) == OP_PUSH && rs(22) == ra &&
                   op_at(24) == OP_LDL_FR && rd(24) == ra && op_at(30) == OP_POP && rd(30) != ra &&
                   temp(rd(30)) && is_alu(op_at(32)) && rd(32) == ra && rs(32) == rd(30) &&
                   index_tail_at(34, ra, rd(30)) && factor_tail_at(52, ra, rd(30))) {
          // A factor and a scale pushed before a whole element term (c * e[i - k]).
          s.b = rd(30);
          s.z = imm_ri(16);
          s.more[0] = imm_ri(24);
          s.more[1] = imm_ri(40);
          fuse(kPush2Term_ADD + alu_index(op_at(32)), 19, 58);
        }
      } else {
        fuse(kConstPush_PUSH, 2, 8);
      }
      return true;
    }
    if (op1 == OP_POP && op_at(8) == OP_ADD && rd(8) == ra && rs(8) == rd(6) &&
        op_at(10) == OP_LDL_IND && rd(10) == ra && rs(10) == ra && rd(6) != ra && temp(ra) &&
        temp(rd(6))) {
      s.b = rd(6);
      fuse(kConstPopIndex_LDL_IND, 4, 12);
      return true;
    }
    // An array element indexed by a local, with a constant at hand (the
    // value stored, or the next operand).
    const uint8_t rb = rd(6), rc = rd(12), op4 = op_at(20);
    if (op1 == OP_LDL_FR && (op_at(12) == OP_MOVI || op_at(12) == OP_MOVA) && op_at(18) == OP_ADD &&
        rd(18) == rc && rs(18) == rb && op4 != 0xFF && rb != ra && rc != ra && rc != rb &&
        temp(ra) && temp(rb) && temp(rc)) {
      s.b = rb;
      s.c = rc;
      s.y = imm_ri(6);
      s.z = imm_ri(12);
      if (load_index(op4) >= 0 && rd(20) == rc && rs(20) == rc) {
        fuse(kLocalIndex_LDB_IND + load_index(op4), 5, 22);
        return true;
      }
      if (store_index(op4) >= 0 && rd(20) == rc && rs(20) == ra) {
        fuse(kLocalIndexSt_STB_IND + store_index(op4), 5, 22);
        return true;
      }
      s.c = 0;
      s.z = 0;
    }
    // An element indexed by a local plus a constant, scaled (e[i + k]).
    if (is_const(6) && op_at(12) == OP_LDL_FR && is_alu(op_at(18)) && rd(18) == rc &&
        rs(18) == rb && op_at(20) == OP_MUL && rd(20) == rc && rs(20) == ra && is_const(22) &&
        op_at(28) == OP_ADD && rd(28) == rd(22) && rs(28) == rc && op_at(30) == OP_LDL_IND &&
        rd(30) == rd(22) && rs(30) == rd(22) && rb != ra && rc != ra && rc != rb && rd(22) != rc &&
        temp(ra) && temp(rb) && temp(rc) && temp(rd(22))) {
      s.b = rb;
      s.c = rc;
      s.d = rd(22);
      s.y = imm_ri(6);
      s.z = imm_ri(12);
      s.more[0] = imm_ri(22);
      fuse(kScaledElement_ADD + alu_index(op_at(18)), 8, 32);
      return true;
    }
    // A factor and a scale, then an element term whose index was spilled,
    // times the factor (c * e[(i + k) * s]).
    if (is_const(6) && op_at(12) == OP_PUSH && rs(12) == rb && is_const(14) && rd(14) == rb &&
        op_at(20) == OP_PUSH && rs(20) == rb && op_at(22) == OP_LDL_FR && rd(22) == rb &&
        op_at(28) == OP_POP && is_alu(op_at(30)) && rd(30) == rb && rs(30) == rd(28) &&
        index_tail_at(32, rb, rd(28)) && op_at(50) == OP_MUL && rd(50) == rb && rs(50) == ra &&
        rb != ra && rd(28) != ra && rd(28) != rb && temp(ra) && temp(rb) && temp(rd(28))) {
      s.a = rb;
      s.b = rd(28);
      s.c = ra;
      s.y = imm_ri(6);
      s.z = imm_ri(14);
      s.more[0] = imm_ri(22);
      s.more[1] = imm_ri(38);
      fuse(kConstSpillTerm_ADD + alu_index(op_at(30)), 16, 52);
      return true;
    }
    if ((op1 == OP_MOVI || op1 == OP_MOVA || op1 == OP_LDL_FR) && rd(6) != ra && temp(ra) &&
        temp(rd(6))) {
      s.b = rd(6);
      s.y = imm_ri(6);
      fuse(op1 == OP_LDL_FR ? kConstLoad_LDL_FR : kConstLoad_MOVI, 2, 12);
      return true;
    }
    return true;
  }
  if (op == OP_LDL_FR) {
    const uint8_t op1 = op_at(6);
    // A local plus a product of a local and a constant, stored (i = j * k + l).
    if (is_const(6) && op_at(12) == OP_LDL_FR && is_alu(op_at(18)) && op_at(20) == OP_ADD &&
        op_at(22) == OP_STL_FR) {
      const uint8_t ra = s.a, rb = rd(6), rc = rd(12);
      if (rd(18) == rc && rs(18) == rb && rd(20) == rc && rs(20) == ra && rs(22) == rc &&
          ra != rb && ra != rc && rb != rc && temp(ra) && temp(rb) && temp(rc)) {
        s.b = rb;
        s.c = rc;
        s.y = imm_ri(6);
        s.z = imm_ri(12);
        s.more[0] = imm_ri(22);
        fuse(kLocalSum_ADD + alu_index(op_at(18)), 6, 28);
        return true;
      }
    }
    // A loop's step by another local (j += i), the local read and written
    // through registers that differ from the step's.
    if (op1 == OP_LEA && op_at(12) == OP_LDL_IND && op_at(14) == OP_ADD && op_at(16) == OP_LEA &&
        op_at(22) == OP_STL_IND && op_at(24) == OP_JMP) {
      const uint8_t ra = rd(6), rc = rd(16);
      if (rd(12) == ra && rs(12) == ra && rd(14) == ra && rs(14) == s.a &&
          imm_ri(16) == imm_ri(6) && rd(22) == rc && rs(22) == ra && ra != s.a && rc != ra &&
          temp(ra) && temp(rc) && temp(s.a)) {
        s.b = s.a;
        s.a = ra;
        s.c = rc;
        s.y = imm_ri(6);
        s.z = imm_i(24);
        fuse(kLocalStepJump_ADD, 7, 29);
        return true;
      }
    }
    // An element indexed by a local, tested for zero (if (!a[i])).
    if ((op1 == OP_MOVI || op1 == OP_MOVA) && op_at(12) == OP_ADD && load_index(op_at(14)) >= 0 &&
        op_at(16) == OP_CMPI && (op_at(22) == OP_JE || op_at(22) == OP_JNE)) {
      const uint8_t rb = rd(6);
      if (rb != s.a && rd(12) == rb && rs(12) == s.a && rd(14) == rb && rs(14) == rb &&
          rd(16) == rb && imm_ri(16) == 0 && temp(s.a) && temp(rb)) {
        s.b = rb;
        s.y = s.x;
        s.x = imm_ri(6);
        s.z = imm_i(22);
        const int first = op_at(22) == OP_JE ? kIndexTestJe_LDB_IND : kIndexTestJne_LDB_IND;
        fuse(first + load_index(op_at(14)), 6, 27);
        return true;
      }
    }
    if (op1 == OP_POP && is_alu(op_at(8)) && rd(8) == s.a && rs(8) == rd(6) && rd(6) != s.a &&
        temp(s.a) && temp(rd(6))) {
      s.b = s.a;
      s.a = rd(6);
      s.y = s.x;
      fuse(kLocalPopOp_ADD + alu_index(op_at(8)), 3, 10);
      return true;
    }
    if (is_alu(op1) && rd(6) == s.a && rs(6) != s.a && temp(s.a) && temp(rs(6))) {
      s.b = s.a;
      s.a = rs(6);
      s.y = s.x;
      fuse(kLocalOp_ADD + alu_index(op1), 2, 8);
    }
    return true;
  }
  if (op == OP_LEA) {
    const uint8_t op1 = op_at(6), ra = s.a;
    s.y = s.x;
    if (op1 == OP_LDL_IND && rd(6) == ra && rs(6) == ra && alu_index(op_at(8)) >= 0 &&
        rd(8) == ra && rs(8) != ra && op_at(10) == OP_LEA && op_at(16) == OP_STL_IND &&
        rd(16) == rd(10) && rs(16) == ra && rd(10) != ra && temp(ra) && temp(rs(8)) &&
        temp(rd(10))) {
      s.b = rs(8);
      s.c = rd(10);
      s.x = imm_ri(10);
      fuse(kLocalAssign_ADD + alu_index(op_at(8)), 5, 18);
      if (op_at(8) == OP_ADD && op_at(18) == OP_JMP) {  // a loop's step, as in j += i
        s.z = imm_i(18);
        fuse(kLocalAssignJump_ADD, 6, 23);
      }
    } else if (op1 == OP_POSTOP && rs(6) == ra && op_at(12) == OP_JMP) {
      s.b = rd(6);
      s.x = imm_ri(6);
      s.z = imm_i(12);
      fuse(kLeaUpdateJump_POSTOP, 3, 17);
    } else if (load_index(op1) >= 0 && rs(6) == ra) {
      s.b = rd(6);
      fuse(kLea_LDB_IND + load_index(op1), 2, 8);
    } else if (store_index(op1) >= 0 && rd(6) == ra && rs(6) != ra) {
      s.b = rs(6);
      fuse(kLeaSt_STB_IND + store_index(op1), 2, 8);
    } else if ((op1 == OP_POSTOP || op1 == OP_PREOP) && rs(6) == ra) {
      s.b = rd(6);
      s.x = imm_ri(6);
      fuse(op1 == OP_POSTOP ? kLeaUpdate_POSTOP : kLeaUpdate_PREOP, 2, 12);
    }
    return true;
  }
  if (op == OP_SUB && jump_index(op_at(2)) >= 0) {
    s.z = imm_i(2);
    fuse(kSubJump_JE + jump_index(op_at(2)), 2, 7);
    return true;
  }
  // A scaled index into an array and the element's load (a[i + k]), and the
  // operation on it that may follow.
  if (op == OP_MUL && (op_at(2) == OP_MOVI || op_at(2) == OP_MOVA) && op_at(8) == OP_ADD &&
      op_at(10) == OP_LDL_IND) {
    const uint8_t rc = rd(2);
    if (rd(8) == rc && rs(8) == s.a && rd(10) == rc && rs(10) == rc && rc != s.a && temp(s.a) &&
        temp(rc)) {
      s.c = rc;
      s.x = imm_ri(2);
      if (is_alu(op_at(12)) && rd(12) == rc) {
        s.d = rs(12);
        fuse(kMulIndexOp_ADD + alu_index(op_at(12)), 5, 14);
      } else {
        fuse(kMulIndex_LDL_IND, 4, 12);
      }
      return true;
    }
  }
  if (is_alu(op) && op_at(2) == OP_ADD && rd(2) == s.a && rs(2) != s.a) {
    s.c = rs(2);
    fuse(kOpAdd_ADD + alu_index(op), 2, 4);
    // Two more registers added (the rest of a sum kept in registers).
    if (op_at(4) == OP_ADD && rd(4) == s.a && rs(4) != s.a && op_at(6) == OP_ADD && rd(6) == s.a &&
        rs(6) != s.a) {
      s.d = rs(4);
      s.x = rs(6);
      fuse(kOpAdd3_ADD + alu_index(op), 4, 8);
    }
    return true;
  }
  if (op == OP_CMPI && jump_index(op_at(6)) >= 0) {
    s.z = imm_i(6);
    fuse(kCmpiJump_JE + jump_index(op_at(6)), 2, 11);
    return true;
  }
  if (op == OP_POP && is_alu(op_at(2)) && rs(2) == s.a && rd(2) != s.a && temp(s.a) &&
      temp(rd(2))) {
    s.b = rd(2);
    const int alu = alu_index(op_at(2));
    if (op_at(4) == OP_PUSH && rs(4) == s.b) {
      // The result spilled across a constant, taken back as an index.
      if ((op_at(6) == OP_MOVI || op_at(6) == OP_MOVA) && rd(6) == s.b && op_at(12) == OP_POP &&
          rd(12) == s.a && op_at(14) == OP_ADD && rd(14) == s.b && rs(14) == s.a &&
          op_at(16) == OP_LDL_IND && rd(16) == s.b && rs(16) == s.b) {
        s.x = imm_ri(6);
        fuse(kPopOpSpillIndex_ADD + alu, 7, 18);
      } else {
        fuse(kPopOpPush_ADD + alu, 3, 6);
      }
    } else if (op_at(4) == OP_POP && rd(4) == s.a && op_at(6) == op_at(2) && rd(6) == s.b &&
               rs(6) == s.a) {
      fuse(kPopOp2_ADD + alu, 4, 8);
      if (op_at(8) == OP_POP && rd(8) == s.a && op_at(10) == op_at(2) && rd(10) == s.b &&
          rs(10) == s.a && op_at(12) == OP_POP && rd(12) == s.a && op_at(14) == op_at(2) &&
          rd(14) == s.b && rs(14) == s.a)
        fuse(kPopOp4_ADD + alu, 8, 16);
    } else {
      fuse(kPopOp_ADD + alu, 2, 4);
    }
    return true;
  }
  if (op == OP_PUSH && (op_at(2) == OP_MOVI || op_at(2) == OP_MOVA) && rd(2) == s.b &&
      op_at(8) == OP_POP && op_at(10) == OP_ADD && rd(10) == s.b && rs(10) == rd(8) &&
      op_at(12) == OP_LDL_IND && rd(12) == s.b && rs(12) == s.b && rd(8) != s.b && temp(s.b) &&
      temp(rd(8))) {
    s.a = rd(8);
    s.x = imm_ri(2);
    fuse(kSpillIndex_LDL_IND, 5, 14);
    return true;
  }
  if (op == OP_ADDI && s.a == 7 && is_alu(op_at(6)) && rd(6) != 7) {
    s.b = rd(6);
    s.c = rs(6);
    fuse(kStackAddOp_ADD + alu_index(op_at(6)), 2, 8);
    // The function's end after it (return f(n - 1) + f(n - 2)).
    if (op_at(8) == OP_LEAVE && op_at(13) == OP_RET) {
      s.y = imm_i(8);
      fuse(kStackAddOpRet_ADD + alu_index(op_at(6)), 4, 14);
    }
    return true;
  }
  // The arguments of one call dropped and the next call made (f(n - 1) +
  // f(n - 2)): the constant, the local and the call's registers as in
  // ConstLocalCall.
  if (op == OP_ADDI && s.a == 7 && is_const(6) && op_at(12) == OP_LDL_FR && op_at(18) == OP_SUB &&
      op_at(20) == OP_PUSH && op_at(22) == OP_XCHG && op_at(24) == OP_CALL) {
    const uint8_t ra = rd(6), rb = rd(12);
    s.a = ra;
    s.b = rb;
    s.c = rd(22);
    s.d = rs(22);
    if (rd(18) == rb && rs(18) == ra && rs(20) == rb && rb != ra && temp(ra) && temp(rb) &&
        swaps_pushed(s)) {
      s.x = imm_ri(6);
      s.y = imm_ri(12);
      s.z = imm_i(24);  // the drop once the target is found
      fuse(kStackAddCall_CALL, 7, 29);
      return true;
    }
    s.a = 7;
    s.b = s.c = s.d = 0;
  }
  // A function's entry and its first test (if (n < 2) ...): its own slot
  // when the test is one.
  if (op == OP_ENTER && is_const(5) && op_at(11) == OP_LDL_FR && op_at(17) == OP_SUB &&
      jump_index(op_at(19)) >= 0) {
    const uint8_t ra = rd(5), rb = rd(11);
    if (rd(17) == rb && rs(17) == ra && rb != ra && temp(ra) && temp(rb)) {
      s.a = ra;
      s.b = rb;
      s.x = imm_ri(5);
      s.y = imm_ri(11);
      s.z = imm_i(19);  // the size of the frame once the target is found
      fuse(kEnterCompare_JE + jump_index(op_at(19)), 5, 24);
      return true;
    }
  }
  if (op == OP_LEAVE && op_at(5) == OP_RET) {
    fuse(kLeaveRet_RET, 2, 6);
    return true;
  }
  if (op == OP_PUSH && op_at(2) == OP_XCHG && op_at(4) == OP_CALL) {
    s.a = s.b;  // the pushed register
    s.b = rd(2);
    s.c = rs(2);
    s.x = imm_i(4);
    fuse(kPushCall_CALL, 3, 9);
    return true;
  }
  return true;
}

// Whether the instruction at p sets r7 through its register fields (push,
// pop, call, enter, leave and ret move it by their meaning).
bool sets_r7(const uint8_t* p) {
  const uint8_t op = p[0], rd = p[1] & 7, rs = (p[1] >> 4) & 7;
  if (op == OP_XCHG) return rd == 7 || rs == 7;
  if (rd != 7 || kOpInfo[op].format == OpFormat::N || kOpInfo[op].format == OpFormat::T ||
      kOpInfo[op].format == OpFormat::I)
    return false;
  return !(op >= OP_STB_ABS && op <= OP_STL_IND) && op != OP_PUSH && op != OP_CMP &&
         op != OP_CMPI && op != OP_CALLR;
}

// Whether an instruction of the slot at `offset` sets r7 through its fields.
bool slot_sets_r7(const Table* t, uint32_t offset) {
  const Slot& s = t->slots[offset];
  const uint8_t* p = arena::host(t->base + offset);
  // StackAddOp's own `add r7,$x` is the run loop's.
  const bool stack_add = (s.kind >= kStackAddOp_ADD && s.kind <= kStackAddOp_SAR) ||
                         (s.kind >= kStackAddOpRet_ADD && s.kind <= kStackAddOpRet_SAR) ||
                         s.kind == kStackAddCall_CALL;
  for (uint32_t k = stack_add ? 6 : 0; k < s.length; k += kOpInfo[p[k]].length)
    if (sets_r7(p + k)) return true;
  return false;
}

// A fault in a slot is reported at the line of its first instruction, so a
// sequence the compiler wrote for two lines runs an instruction at a time.
// The run loop keeps r7 in a host register: an instruction that sets it
// through its fields is run by the byte interpreter, but for `add r7,$n`.
bool fill(Table* t, uint32_t offset) {
  if (!fill_slot(t, offset, true)) return false;
  Slot& s = t->slots[offset];
  // A function's enter faults only by its stack check, which names its own
  // place; the run loop names the test's for a fault after it. A function's
  // end made of register and stack steps cannot fault on the host at all.
  uint32_t from = is_enter_compare(s.kind) ? 5 : 0;
  if (s.kind >= kStackAddOpRet_ADD && s.kind <= kStackAddOpRet_SAR) from = s.length;
  if (s.count > 1 &&
      (!one_source_place(t->base + offset + from, s.length - from) || slot_sets_r7(t, offset)))
    if (!fill_slot(t, offset, false)) return false;
  if (s.kind == OP_ADDI && s.a == 7)
    s.kind = kStackAdd_ADDI;
  else if (slot_sets_r7(t, offset))
    s.kind = kPlain_NOP;
  return true;
}

// The condition of the test at `offset` if it is movl a,$k; movl b,y(r6);
// sub b,a; jcc (a != b) of the local at y, or -1.
int local_test_at(const Table* t, uint32_t offset, uint32_t y) {
  if (offset >= t->cover || t->cover - offset < 19) return -1;
  const uint8_t* p = arena::host(t->base + offset);
  const uint8_t ra = p[1] & 7, rb = p[7] & 7;
  if ((p[0] != OP_MOVI && p[0] != OP_MOVA) || p[6] != OP_LDL_FR || ld32(p + 8) != y ||
      p[12] != OP_SUB || (p[13] & 7) != rb || ((p[13] >> 4) & 7) != ra || ra == rb)
    return -1;
  return jump_index(p[14]);
}

}  // namespace

bool decode(Table* t, uint32_t offset) {
  if (!fill(t, offset)) return false;
  const uint32_t page = offset / kSlotsPerPage;
  t->pages[page / 32].fetch_or(1u << (page % 32), std::memory_order_relaxed);
  Slot& s = t->slots[offset];
  uint32_t to = 0;
  bool jumps = true;
  if (s.kind == OP_JMP || s.kind == OP_CALL || jump_index(s.kind) >= 0 || s.kind == kPushCall_CALL)
    to = s.x;
  else if ((s.kind >= kLocalCompare_JE && s.kind <= kCmpiJump_JBE) ||
           s.kind == kLeaUpdateJump_POSTOP || s.kind == kLocalAssignJump_ADD ||
           s.kind == kValueJump_MOVI || s.kind == kValueJump_LDL_FR ||
           s.kind == kLocalStepJump_ADD || s.kind == kConstLocalCall_CALL ||
           s.kind == kConstLocalSwapCall_CALL ||
           (s.kind >= kIndexTestJe_LDB_IND && s.kind <= kIndexTestJne_LDL_IND) ||
           is_enter_compare(s.kind) || s.kind == kStackAddCall_CALL)
    to = s.z;
  else
    jumps = false;
  // The run loop goes to a slot's target without looking: one outside the
  // table is the byte interpreter's.
  if (jumps && to - t->base >= t->cover) return false;
  if (jumps) s.target = &t->slots[to - t->base];
  // A loop's step whose jump lands on the test of the local it stepped.
  if (s.kind == kLeaUpdateJump_POSTOP && s.a < 6 && s.b < 6) {
    const int j = local_test_at(t, to - t->base, s.y);
    if (j >= 0) s.kind = static_cast<uint16_t>(kStepTest_JE + j);
  }
  // A call pushes the address after it: found here, not on every call.
  if (s.kind == OP_CALL || s.kind == kPushCall_CALL) s.y = t->base + offset + s.length;
  if (s.kind == kConstLocalCall_CALL || s.kind == kConstLocalSwapCall_CALL)
    s.z = t->base + offset + s.length;
  if (is_enter_compare(s.kind)) s.z = ld32(arena::host(t->base + offset + 1));
  if (s.kind == kStackAddCall_CALL) s.z = ld32(arena::host(t->base + offset + 2));
  return true;
}

bool decode_and_publish(Table* t, uint32_t offset, const int32_t* handler_of) {
  std::lock_guard lock(t->decoding);
  Slot& s = t->slots[offset];
  if (s.handler.load(std::memory_order_relaxed) != 0) return true;
  if (!decode(t, offset)) return false;
  uint32_t end = offset + s.length, span = t->span.load(std::memory_order_relaxed);
  while (span < end && !t->span.compare_exchange_weak(span, end, std::memory_order_relaxed)) {
  }
  // The handler the head's slot has while it is the test a step makes.
  if (s.kind >= kStepTest_JE && s.kind <= kStepTest_JBE)
    s.z = static_cast<uint32_t>(handler_of[kLocalCompare_JE + (s.kind - kStepTest_JE)]);
  s.handler.store(handler_of[s.kind], std::memory_order_release);
  return true;
}

}  // namespace zav::decoded
