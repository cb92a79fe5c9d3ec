/*
 * Turns line-based assembly text into interpreter bytes in two passes over the same source. The
 * first pass only learns label addresses: unknown labels read as 0 without error. The second pass,
 * with final_pass set, emits every byte again with resolved addresses and reports any label still
 * unknown. Each line goes through line, which strips the comment and any labels, hands
 * dot-directives to directive, and parses operands with operand before instruction picks the
 * opcode from the operand kinds. Bytes go into out through byte, word and dword in little-endian
 * order, and only the first error is kept.
 */
#include "assembler.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "vm/opcodes.h"

namespace zav::test {
namespace {

// Operand shapes: register, $immediate, bare number or label (absolute), n(r6) frame slot, and
// (rn) indirect.
enum class Kind { Reg, Imm, Abs, Frame, Ind };

// A parsed operand. reg and value are read according to kind, and symbolic lets movl choose
// OP_MOVA for a label address over OP_MOVI.
struct Operand {
  Kind kind;
  int reg = 0;            // Reg, Ind, Frame base
  uint32_t value = 0;     // Imm, Abs, Frame offset
  bool symbolic = false;  // the value came from a label
};

// Returns "" for an all-blank string. Otherwise a and b bound the text with surrounding spaces,
// tabs and carriage returns removed.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Assembler {
  uint32_t origin = 0;
  // Not cleared between passes. The first pass fills it, so forward references resolve in the
  // second.
  std::map<std::string, uint32_t> labels;
  bool final_pass = false;
  std::vector<uint8_t> out;
  std::string error;
  int line_no = 0;

  // Only the first failure is kept, prefixed with its line. Callers keep going after fail, so
  // later errors are dropped.
  void fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line_no) + ": " + what;
  }

  // The cast keeps bytes above 127 from reaching isalpha as negative values.
  bool is_ident(const std::string& s) {
    return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
  }

  // A number, a float (`1.5f`) or a label.
  uint32_t value(const std::string& text, bool* symbolic = nullptr) {
    std::string s = trim(text);
    if (symbolic) *symbolic = false;
    if (is_ident(s)) {  // a label, optionally with a +n or -n offset
      if (symbolic) *symbolic = true;
      size_t sign = s.find_first_of("+-");
      // The offset keeps its sign, so "-4" parses to -4 and wraps to 0xFFFFFFFC. A label at 0x100
      // with "-4" thus gives 0xFC modulo 2^32.
      uint32_t offset = sign == std::string::npos ? 0 : value(s.substr(sign));
      std::string name = trim(s.substr(0, sign));
      auto it = labels.find(name);
      if (it != labels.end()) return it->second + offset;
      // A first-pass miss is expected for forward references, so only the final pass reports it.
      if (final_pass) fail("unknown label " + name);
      return 0;
    }
    // A float needs both a dot and a trailing f, so hex such as "0xf" stays an integer. "1.5f"
    // returns the float's bit pattern.
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F') && s.find('.') != std::string::npos) {
      float f = std::strtof(s.c_str(), nullptr);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    }
    // The search starts at index 1, so a leading sign is not split: "4096+8" gives 4104, while
    // "+8" is parsed by strtoll.
    if (size_t plus = s.find('+', 1); plus != std::string::npos)  // 4096+8
      return value(s.substr(0, plus)) + value(s.substr(plus + 1));
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and a leading-0 octal form.
    long long v = std::strtoll(s.c_str(), &end, 0);
    // Empty text or trailing characters record an error, but the partial value is still returned.
    if (s.empty() || *end) fail("bad number '" + s + "'");
    // Negative numbers wrap to two's complement, so -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(v);
  }

  Operand operand(const std::string& text) {
    std::string s = trim(text);
    Operand o{Kind::Abs};
    // A register is 'r' followed only by digits. A bare "r" or "rax" falls through as a label. The
    // limit of 15 is what regs' 4-bit field can hold.
    if (s.size() >= 2 && s[0] == 'r' && s.find_first_not_of("0123456789", 1) == std::string::npos) {
      o.kind = Kind::Reg;
      o.reg = std::atoi(s.c_str() + 1);
      if (o.reg > 15) fail("bad register " + s);
      return o;
    }
    if (!s.empty() && s[0] == '$') {
      o.kind = Kind::Imm;
      o.value = value(s.substr(1), &o.symbolic);
      return o;
    }
    // "(r2)" becomes Ind and "8(r6)" becomes Frame. The base must parse as a register, and frame
    // slots must use r6.
    size_t open = s.find('(');
    if (open != std::string::npos && s.back() == ')') {
      Operand base = operand(s.substr(open + 1, s.size() - open - 2));
      if (base.kind != Kind::Reg) fail("bad base in " + s);
      o.reg = base.reg;
      if (open == 0) {
        o.kind = Kind::Ind;
      } else {
        o.kind = Kind::Frame;
        o.value = value(s.substr(0, open));
        if (o.reg != 6) fail("frame operands are relative to r6");
      }
      return o;
    }
    // Anything else is an absolute operand: a number or a label.
    o.value = value(s, &o.symbolic);
    return o;
  }

  void byte(uint32_t b) { out.push_back(static_cast<uint8_t>(b)); }
  // Little-endian: dword(0x11223344) emits 44 33 22 11.
  void word(uint32_t w) {
    byte(w);
    byte(w >> 8);
  }
  void dword(uint32_t d) {
    word(d);
    word(d >> 16);
  }
  // rd goes in the low nibble and rs in the high one, so rd=1, rs=2 packs to 0x21.
  uint8_t regs(int rd, int rs) { return static_cast<uint8_t>((rs << 4) | rd); }

  // Layouts: r_form is 2 bytes, ri_form 6 (opcode, registers, 32-bit immediate), i_form 5.
  void r_form(Opcode op, int rd, int rs) {
    byte(op);
    byte(regs(rd, rs));
  }
  void ri_form(Opcode op, int rd, int rs, uint32_t imm) {
    r_form(op, rd, rs);
    dword(imm);
  }
  void i_form(Opcode op, uint32_t imm) {
    byte(op);
    dword(imm);
  }

  // The load/store family: `base` is the byte form of the absolute, frame and
  // indirect variants (loads: abs, fr, ind opcodes; stores likewise).
  void load(const std::vector<Operand>& ops, Opcode abs, Opcode fr, Opcode ind) {
    // The destination register comes first. An absolute load repeats rd in the rs field, and a
    // frame load encodes r6 as rs.
    if (ops.size() != 2 || ops[0].kind != Kind::Reg) return fail("load needs rd, source");
    int rd = ops[0].reg;
    const Operand& s = ops[1];
    if (s.kind == Kind::Abs)
      ri_form(abs, rd, rd, s.value);
    else if (s.kind == Kind::Frame)
      ri_form(fr, rd, 6, s.value);
    else if (s.kind == Kind::Ind)
      r_form(ind, rd, s.reg);
    else
      fail("bad load source");
  }
  void store(const std::vector<Operand>& ops, Opcode abs, Opcode fr, Opcode ind) {
    // The value register comes second. A frame store puts r6 in the rd field, and an indirect
    // store puts the address register there.
    if (ops.size() != 2 || ops[1].kind != Kind::Reg) return fail("store needs destination, rs");
    int rs = ops[1].reg;
    const Operand& d = ops[0];
    if (d.kind == Kind::Abs)
      ri_form(abs, rs, rs, d.value);
    else if (d.kind == Kind::Frame)
      ri_form(fr, 6, rs, d.value);
    else if (d.kind == Kind::Ind)
      r_form(ind, d.reg, rs);
    else
      fail("bad store destination");
  }
  // rd, rs or a single register standing for both.
  void unary(const std::vector<Operand>& ops, Opcode op) {
    // A single register fills both fields, so "neg r1" encodes rd=rs=1.
    if (ops.empty() || ops.size() > 2 || ops[0].kind != Kind::Reg || ops.back().kind != Kind::Reg)
      return fail("needs registers");
    r_form(op, ops[0].reg, ops.back().reg);
  }
  void binary(const std::vector<Operand>& ops, Opcode op, Opcode imm_op) {
    // An imm_op of OP_NOP marks operations with no immediate form, so a $n operand fails for them.
    // The immediate form repeats rd as rs.
    if (ops.size() != 2 || ops[0].kind != Kind::Reg) return fail("needs rd, operand");
    if (ops[1].kind == Kind::Reg)
      r_form(op, ops[0].reg, ops[1].reg);
    else if (ops[1].kind == Kind::Imm && imm_op != OP_NOP)
      ri_form(imm_op, ops[0].reg, ops[0].reg, ops[1].value);
    else
      fail("bad operand");
  }
  void step(const std::vector<Operand>& ops, Opcode op) {  // preinc etc: rd, (rs)
    if (ops.size() != 2 || ops[0].kind != Kind::Reg || ops[1].kind != Kind::Ind)
      return fail("needs rd, (rs)");
    r_form(op, ops[0].reg, ops[1].reg);
  }
  void target(const std::vector<Operand>& ops, Opcode op) {
    // Only absolute operands are taken, so "jmp label" works and "jmp $label" fails.
    if (ops.size() != 1 || ops[0].kind != Kind::Abs) return fail("needs a target");
    i_form(op, ops[0].value);
  }

  void instruction(const std::string& mn, const std::vector<Operand>& ops) {
    // The tables are built once and shared by every call. Names tested before them take priority.
    static const std::map<std::string, Opcode> kBinary = {
        {"mul", OP_MUL},   {"div", OP_DIV},   {"mod", OP_MOD},   {"shl", OP_SHL},
        {"divu", OP_DIVU}, {"modu", OP_MODU}, {"shr", OP_SHR},   {"sar", OP_SAR},
        {"and", OP_AND},   {"or", OP_OR},     {"xor", OP_XOR},   {"fadd", OP_FADD},
        {"fsub", OP_FSUB}, {"fmul", OP_FMUL}, {"fdiv", OP_FDIV}, {"fmod", OP_FMOD},
        {"xchg", OP_XCHG}};
    static const std::map<std::string, Opcode> kUnary = {{"neg", OP_NEG},   {"not", OP_NOT},
                                                         {"set", OP_SET},   {"ftoi", OP_FTOI},
                                                         {"itof", OP_ITOF}, {"fneg", OP_FNEG}};
    static const std::map<std::string, Opcode> kJumps = {
        {"jmp", OP_JMP}, {"je", OP_JE}, {"jne", OP_JNE}, {"jg", OP_JG},
        {"jge", OP_JGE}, {"jl", OP_JL}, {"jle", OP_JLE}, {"ja", OP_JA},
        {"jae", OP_JAE}, {"jb", OP_JB}, {"jbe", OP_JBE}};
    static const std::map<std::string, Opcode> kSteps = {
        {"preincb", OP_PREINCB},   {"postincb", OP_POSTINCB}, {"predecb", OP_PREDECB},
        {"postdecb", OP_POSTDECB}, {"preincw", OP_PREINCW},   {"postincw", OP_POSTINCW},
        {"predecw", OP_PREDECW},   {"postdecw", OP_POSTDECW}};

    if (mn == "nop" || mn == "ret") {
      if (!ops.empty()) return fail(mn + " takes no operands");
      return byte(mn == "nop" ? OP_NOP : OP_RET);
    }
    if (mn == "trap") {
      if (ops.size() != 1 || ops[0].kind != Kind::Abs) return fail("trap needs a number");
      byte(OP_TRAP);
      // Only the low 16 bits of the trap number are emitted.
      return word(ops[0].value);
    }
    if (mn == "movl") {
      if (ops.size() != 2) return fail("movl needs two operands");
      if (ops[0].kind == Kind::Reg && ops[1].kind == Kind::Reg)
        return r_form(OP_MOV, ops[0].reg, ops[1].reg);
      if (ops[0].kind == Kind::Reg && ops[1].kind == Kind::Imm)
        return ri_form(ops[1].symbolic ? OP_MOVA : OP_MOVI, ops[0].reg, ops[0].reg, ops[1].value);
      // A register destination means a load from memory. Any other shape is treated as a store,
      // which then requires a register source.
      if (ops[0].kind == Kind::Reg) return load(ops, OP_LDL_ABS, OP_LDL_FR, OP_LDL_IND);
      return store(ops, OP_STL_ABS, OP_STL_FR, OP_STL_IND);
    }
    if (mn == "movbl") return load(ops, OP_LDB_ABS, OP_LDB_FR, OP_LDB_IND);
    if (mn == "movsbl") return load(ops, OP_LDSB_ABS, OP_LDSB_FR, OP_LDSB_IND);
    if (mn == "movwl") return load(ops, OP_LDW_ABS, OP_LDW_FR, OP_LDW_IND);
    if (mn == "movswl") return load(ops, OP_LDSW_ABS, OP_LDSW_FR, OP_LDSW_IND);
    if (mn == "movb") return store(ops, OP_STB_ABS, OP_STB_FR, OP_STB_IND);
    if (mn == "movw") return store(ops, OP_STW_ABS, OP_STW_FR, OP_STW_IND);
    if (mn == "lea") {
      if (ops.size() != 2 || ops[0].kind != Kind::Reg || ops[1].kind != Kind::Frame)
        return fail("lea needs rd, n(r6)");
      return ri_form(OP_LEA, ops[0].reg, 6, ops[1].value);
    }
    if (mn == "push") {
      if (ops.size() != 1) return fail("push needs one operand");
      // r7 is written into the rd field for push and into rs for pop.
      if (ops[0].kind == Kind::Reg) return r_form(OP_PUSH, 7, ops[0].reg);
      if (ops[0].kind == Kind::Imm) return i_form(OP_PUSHI, ops[0].value);
      return fail("bad push operand");
    }
    if (mn == "pop") {
      if (ops.size() != 1 || ops[0].kind != Kind::Reg) return fail("pop needs a register");
      return r_form(OP_POP, ops[0].reg, 7);
    }
    if (mn == "enter" || mn == "leave") {
      if (ops.size() != 1 || ops[0].kind != Kind::Abs) return fail(mn + " needs a size");
      return i_form(mn == "enter" ? OP_ENTER : OP_LEAVE, ops[0].value);
    }
    if (mn == "call") {
      if (ops.size() == 1 && ops[0].kind == Kind::Reg)
        return r_form(OP_CALLR, ops[0].reg, ops[0].reg);
      return target(ops, OP_CALL);
    }
    if (mn == "preop" || mn == "postop") {
      if (ops.size() != 3 || ops[0].kind != Kind::Reg || ops[1].kind != Kind::Ind ||
          ops[2].kind != Kind::Abs)
        return fail(mn + " needs rd, (rs), n");
      return ri_form(mn == "preop" ? OP_PREOP : OP_POSTOP, ops[0].reg, ops[1].reg, ops[2].value);
    }
    if (mn == "zerob" || mn == "zerow" || mn == "zerol") {
      // k selects among three consecutive byte, word and long opcodes, both after OP_ZEROB_ABS and
      // after OP_ZEROB_FR.
      int k = mn == "zerob" ? 0 : mn == "zerow" ? 1 : 2;
      if (ops.size() != 1) return fail(mn + " needs one operand");
      if (ops[0].kind == Kind::Abs)
        return i_form(static_cast<Opcode>(OP_ZEROB_ABS + k), ops[0].value);
      if (ops[0].kind == Kind::Frame)
        return i_form(static_cast<Opcode>(OP_ZEROB_FR + k), ops[0].value);
      return fail("bad zero-test operand");
    }
    if (mn == "cmp") return binary(ops, OP_CMP, OP_CMPI);
    if (mn == "add") return binary(ops, OP_ADD, OP_ADDI);
    if (mn == "sub") return binary(ops, OP_SUB, OP_SUBI);
    // The table operations get OP_NOP as imm_op, so they accept only register operands.
    if (auto it = kBinary.find(mn); it != kBinary.end()) return binary(ops, it->second, OP_NOP);
    if (auto it = kUnary.find(mn); it != kUnary.end()) return unary(ops, it->second);
    if (auto it = kJumps.find(mn); it != kJumps.end()) return target(ops, it->second);
    if (auto it = kSteps.find(mn); it != kSteps.end()) return step(ops, it->second);
    fail("unknown mnemonic " + mn);
  }

  void directive(const std::string& name, const std::string& rest) {
    if (name == ".asciz") {  // "text" with \n and \" escapes, zero-terminated
      if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
        return fail(".asciz needs a string");
      for (size_t i = 1; i + 1 < rest.size(); ++i) {
        char c = rest[i];
        // A backslash escapes only when the next character is not the closing quote. \n becomes a
        // newline, and any other escaped character stands for itself, so \" gives ".
        if (c == '\\' && i + 2 < rest.size()) c = rest[++i] == 'n' ? '\n' : rest[i];
        byte(static_cast<uint8_t>(c));
      }
      return byte(0);
    }
    if (name == ".space") {
      // n zero bytes. With a forward label, n is 0 in the first pass.
      for (uint32_t n = value(rest); n > 0; --n) byte(0);
      return;
    }
    std::stringstream ss(rest);
    std::string item;
    // Items are split at commas, and each is evaluated by value, so ".long 4, label" emits two
    // dwords.
    while (std::getline(ss, item, ',')) {
      uint32_t v = value(item);
      if (name == ".byte")
        byte(v);
      else if (name == ".word")
        word(v);
      else if (name == ".long")
        dword(v);
      else
        return fail("unknown directive " + name);
    }
  }

  void line(std::string text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      // Each quote toggles the state, so a ';' inside a string does not start a comment.
      if (text[i] == '"') quoted = !quoted;
      if (text[i] == ';' && !quoted) {
        text.resize(i);
        break;
      }
    }
    text = trim(text);
    // Labels.
    for (;;) {
      // Several labels may lead a line, as in "a: b: nop". The loop stops when the text before the
      // colon is not a plain identifier.
      size_t colon = text.find(':');
      if (colon == std::string::npos) break;
      std::string name = trim(text.substr(0, colon));
      if (!is_ident(name) || name.find_first_of(" \t(") != std::string::npos) break;
      // A label's address is origin plus the bytes emitted so far in this pass.
      uint32_t here = origin + static_cast<uint32_t>(out.size());
      // Duplicates are checked only in the first pass, because the second sees every label already
      // present.
      if (!final_pass && labels.count(name)) fail("label defined twice: " + name);
      labels[name] = here;
      text = trim(text.substr(colon + 1));
    }
    if (text.empty()) return;
    size_t sp = text.find_first_of(" \t");
    std::string mn = text.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : trim(text.substr(sp));
    // text is not empty here, so mn has at least one character. Directives bypass operand
    // splitting, which keeps commas inside .asciz strings intact.
    if (mn[0] == '.') return directive(mn, rest);
    std::vector<Operand> ops;
    if (!rest.empty()) {
      std::stringstream ss(rest);
      std::string item;
      while (std::getline(ss, item, ',')) ops.push_back(operand(item));
    }
    instruction(mn, ops);
  }

  void pass(const std::string& source) {
    // out and line_no restart each pass, while labels persist.
    out.clear();
    line_no = 0;
    std::stringstream ss(source);
    std::string text;
    while (std::getline(ss, text)) {
      ++line_no;
      line(text);
    }
  }
};

}  // namespace

Assembled assemble(const std::string& source, uint32_t origin) {
  Assembler a;
  a.origin = origin;
  // If the first pass fails, the second is skipped. The returned bytes then hold zeros wherever a
  // forward label was referenced.
  a.pass(source);  // sizes and label addresses
  if (a.error.empty()) {
    a.final_pass = true;
    a.pass(source);
  }
  // Bytes and labels are returned even when error is set, so callers must check error first.
  return {std::move(a.out), std::move(a.labels), std::move(a.error)};
}

}  // namespace zav::test
