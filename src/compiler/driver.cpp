// The compile entry.
//
// `run_compilation` is the only door into the compiler. It takes the lock
// (one compilation at a time; the state itself lives in a fresh `Compiler`
// per call, so nothing leaks from one compilation into the next), sets up the
// front half, runs the unit and catches the error exit. Because all storage
// belongs to the `Compiler` (include buffers, working block, message buffer),
// destroying it is the whole cleanup, on success and on failure alike; only
// the two largest blocks are first taken back, to be reset and reused by the
// next compilation. The error exit is an exception that never leaves this
// file's `try`.
#include "driver.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/report.h"
#include "lexer.h"
#include "messages.h"
#include "source.h"
#include "symbols.h"

namespace zav::cc {
namespace {

std::mutex g_compile_lock;
// The directory of the last main file: a path without one (a program that
// `jump`s to "next.c") is read from there. Guarded by the compile lock.
std::string g_base_dir;

// Storage passed from one compilation to the next (contents are reset by
// each): fresh blocks would be faulted in page by page every time, which was
// a tenth of the time of a compilation. Guarded by the compile lock.
struct SpareStorage {
  WorkBytes work;         // the working block
  int32_t pool_end = 0;   // how far its pool was filled
  std::string main_text;  // the main file's buffer, for its capacity
};
SpareStorage g_spare;
// A main file buffer larger than this is not kept.
constexpr size_t kSpareTextMax = 4u << 20;

void start_compilation(Compiler& c, std::string_view name) {
  open_main_source(c, name);  // first, so a missing file is the error shown
  init_stores(c);
  init_lexer(c);
  c.state = kStateTop;
}

}  // namespace

bool run_compilation(std::string_view path, const CompileOptions& options,
                     const CompileUnit& unit) {
  std::lock_guard<std::mutex> lock(g_compile_lock);
  std::unique_ptr<Compiler> owned(new (std::nothrow) Compiler);
  if (!owned) {
    report(1, "%s", error_text(kErrNoMemory));
    return false;
  }
  Compiler& c = *owned;
  c.work.bytes = std::move(g_spare.work);
  c.work.reused_pool_end = g_spare.pool_end;
  c.src.frames[0].text = std::move(g_spare.main_text);
  c.src.frames[0].text.clear();
  if (report_threshold() > 0) {
    c.msg.buffer.reset(new (std::nothrow) char[kMessageBufferSize]());
  }
  c.listing = options.listing;
  c.echo_source = options.echo_source;
  std::string_view dir, name;
  split_source_path(path, dir, name);
  if (!dir.empty()) g_base_dir = dir;
  c.src.base_dir = g_base_dir;
  bool ok = false;
  try {
    start_compilation(c, name);
    ok = unit(c);
  } catch (const CompileError&) {
    ok = false;
  } catch (const SourceEnd&) {
    ok = true;
  } catch (const std::bad_alloc&) {
    try {
      fail(c, kErrNoMemory);  // records the message like any other error
    } catch (const CompileError&) {
    }
  }
  if (options.messages && c.msg.buffer) options.messages->assign(c.msg.buffer.get(), c.msg.fill);
  if (!ok || !options.shown_before) show_messages(c);
  g_spare.work = std::move(c.work.bytes);
  // A compilation that stopped before clearing the block leaves it as dirty
  // as it came.
  g_spare.pool_end = std::max(c.work.pool_fill, c.work.reused_pool_end);
  if (c.src.frames[0].text.capacity() <= kSpareTextMax)
    g_spare.main_text = std::move(c.src.frames[0].text);
  return ok;
}

bool scan_all_tokens(Compiler& c) {
  for (;;) next_token(c);
}

}  // namespace zav::cc
