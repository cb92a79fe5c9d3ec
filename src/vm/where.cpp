// Walking a script's frames for an error report.
//
// A call pushes its return address; `enter` then saves r1..r6 below it and
// points r6 at the saved r6, so from a frame register f the return address
// is at f + 4 and the caller's frame register at f. The bottom frame (main)
// has no return address above it: f + 4 is the end of the stack area.
#include "where.h"

#include <cstdio>
#include <cstring>

#include "line_table.h"
#include "opcodes.h"
#include "vm_msg.h"

namespace zav {
namespace {

// Frames listed; a deeper stack (endless recursion) ends with a "more" line.
constexpr int kMaxFrames = 12;

bool read32(Addr a, uint32_t* v) {
  if (!arena::is_committed(a, 4)) return false;
  std::memcpy(v, arena::host(a), 4);
  return true;
}

bool in_stack(const VmContext* ctx, uint32_t a, uint32_t size) {
  return a >= ctx->stack_base && uint64_t{a} + size <= uint64_t{ctx->stack_base} + ctx->stack_size;
}

// Adds the line for the code just before `after`; true when a source line made it.
bool add_place(std::string& out, const char* format, Addr after) {
  SourcePlace p = find_source_place(after - 1);
  char line[600];
  if (p.line > 0) {
    std::snprintf(line, sizeof line, format, p.file.c_str(), static_cast<int>(p.line),
                  p.function.c_str());
  } else {
    std::snprintf(line, sizeof line, vm_msg::kPlaceUnknown, static_cast<unsigned>(after - 1));
  }
  out += '\n';
  out += line;
  return p.line > 0;
}

// pc just past a built-in's `trap n`, in its stub (`trap n`, `ret`).
bool in_stub(Addr pc) {
  uint8_t code[4];
  if (!arena::is_committed(pc - 3, 4)) return false;
  std::memcpy(code, arena::host(pc - 3), 4);
  return code[0] == OP_TRAP && code[3] == OP_RET;
}

}  // namespace

std::string where_text(const VmContext* ctx, Addr pc, uint32_t frame, uint32_t sp) {
  std::string out;
  if (pc == 0) return out;  // not known
  uint32_t ret;
  if (in_stub(pc) && in_stack(ctx, sp, 4) && read32(sp, &ret)) pc = ret;
  bool known = add_place(out, vm_msg::kPlaceAt, pc);
  int listed = 1;
  for (uint32_t f = frame; in_stack(ctx, f, 8);) {
    uint32_t caller;
    if (!read32(f + 4, &ret) || !read32(f, &caller) || ret == 0xFFFFFFFFu) break;
    if (listed == kMaxFrames) {
      out += '\n';
      out += vm_msg::kMoreFrames;
      break;
    }
    known |= add_place(out, vm_msg::kPlaceCalledFrom, ret);
    ++listed;
    if (caller <= f) break;  // frames only go up the stack: anything else is wreckage
    f = caller;
  }
  // Code no compiler made (hand-assembled): addresses alone would only puzzle.
  return known ? out : std::string();
}

}  // namespace zav
