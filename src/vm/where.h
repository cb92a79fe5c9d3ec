// The place of a run-time error and the script calls that led there, as
// lines to put under the error's own text.
#pragma once

#include <string>

#include "context.h"

namespace zav {

// cp932 lines, each starting with a line feed: the place of the code just
// before `pc` (a pc past the start of the failing instruction, or a return
// address), then each caller found through the frame register `frame`,
// innermost first. `sp` is the stack register: inside a built-in's stub the
// place is the stub's caller. Only memory inside `ctx`'s stack area is read
// as frames, and the walk is bounded, so a wrecked stack shortens the list
// and nothing worse. A `pc` of 0 (place not known), or code that no line
// table knows anywhere on the way, gives "".
std::string where_text(const VmContext* ctx, Addr pc, uint32_t frame, uint32_t sp);

}  // namespace zav
