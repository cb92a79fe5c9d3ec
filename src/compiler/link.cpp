// The compiler's frame: one compilation of a path, the link check that ends
// it, and the program loader.
//
// Every address in code and data is absolute, so an image is written at its
// final address in the script address space, and its size (code + data,
// data at the end) must be known to place the data. A program is compiled
// once into a block larger than itself at its final address; the data is
// then moved down to follow the code and the words that hold data addresses
// are patched, which gives the image a compilation at the exact size would
// have. A program that outgrows the block is compiled twice as before: the
// first compilation measures it, the second writes an image of exactly that
// size. Functions a program calls but does not define are looked up at the
// end in the export table, where `extern` functions of programs loaded
// earlier (still alive beneath a `call`) are registered.
#include "link.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "compiler_msg.h"
#include "decl.h"
#include "driver.h"
#include "emit.h"
#include "files/path_map.h"
#include "listing.h"
#include "messages.h"
#include "source.h"
#include "symbols.h"
#include "vm/arena.h"
#include "vm/line_table.h"
#include "vm/log.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"

namespace zav::cc {

bool link_unit(Compiler& c) {
  const Back& b = c.back;
  // Entries never filled (tag 0) hold no kind; skipping them leaves the pages
  // of the table no name reached untouched.
  const uint16_t* tags = c.work.name_tags.data();
  for (int32_t i = 0; i < kGlobalSymbols; ++i) {
    if (tags[i] == 0) continue;
    const Symbol& s = c.work.symbols[i];
    if (s.kind == kSymStatic && s.value >= 0) {
      listing(c, ".comm %s, %d\n", symbol_name(c, i), type_size(c, s.type));
    }
  }
  bool ok = true;
  for (int32_t i = 0; i < kGlobalSymbols; ++i) {
    if (tags[i] == 0) continue;
    const Symbol& s = c.work.symbols[i];
    if (s.kind == kSymFunction && c.labels.state[s.value] != Labels::kDefined) {
      const ExportEntry* x = find_export(symbol_name(c, i));
      if (x) {
        patch_chain(c, s.value, x->address);
      } else {
        append_message(c, compiler_msg::kFunctionUndefined, symbol_name(c, i));
        ok = false;
      }
    } else if (s.kind == kSymLabelPending) {
      append_message(c, compiler_msg::kLabelUndefined, symbol_name(c, i));
      ok = false;
    }
  }
  if (!ok) return false;
  listing(c, "\n;==================================================\n");
  listing(c, "; Compiled %u lines.\n", static_cast<unsigned>(c.src.frames[0].line));
  listing(c, "; Total internal labels  : %u.\n", static_cast<unsigned>(c.labels.count));
  listing(c, "; Total program size : %u bytes.\n", b.code);
  listing(c, "; Total data size : %u bytes.\n", b.data);
  listing(c, "; Total external data size : %u bytes.\n\n", b.ext);
  return true;
}

namespace {

// The block for a program whose size is not known yet: code and data come
// to about the size of the source or less, so twice that and a margin hold
// nearly every program (one that outgrows it is compiled again, measured).
// Pages are committed only where written, so room costs nothing but
// address space.
uint32_t room_for(uint32_t source_bytes) {
  constexpr uint32_t kMargin = 1u << 20, kMost = 1u << 28;
  uint64_t room = uint64_t{source_bytes} * 2 + kMargin;
  return static_cast<uint32_t>(room < kMost ? room : kMost);
}

}  // namespace

CompileResult compile(std::string_view path, const CompileRequest& request) {
  CompileResult result;
  CompileOptions options{request.listing, request.echo_source, request.messages,
                         request.shown_before};
  result.ok = run_compilation(path, options, [&](Compiler& c) {
    Back& b = c.back;
    b.image_base = request.image_base;
    b.capacity = request.capacity;
    if (request.reserve) {
      uint32_t room = request.room ? request.room : room_for(c.src.frames[0].size);
      b.image_base = result.image = reserve_image(room);
      b.capacity = b.image_base ? room : 0;
      b.movable_data = true;
      b.emit_again = b.image_base == 0;  // no block: measured only
    }
    b.ext_base = external_area();
    b.ext_size = external_area_size();
    b.warnings = request.warnings;
    // Rows come about one per source line of code: room for as many as the
    // main file could have spares the copies of a growing table (untouched
    // room costs no memory).
    if (emitting(c)) b.lines.rows.reserve(c.src.frames[0].size / 16);
    bool ok = compile_unit(c);
    if (ok && emitting(c)) {
      move_data_down(c);
      b.lines.code_size = b.code;
      set_line_table(b.image_base, std::move(b.lines));
    }
    result.code = b.code;
    result.data = b.data;
    result.ext = b.ext;
    result.emit_again = b.emit_again;
    return ok;
  });
  return result;
}

namespace {

bool has_c_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.size() - dot != 2) return false;
  return path[dot + 1] == 'c' || path[dot + 1] == 'C';
}

// Built-in calls with the wrong argument count, to the debug output.
void show_warnings(const std::string& warnings) {
  for (size_t at = 0; at < warnings.size();) {
    size_t end = warnings.find('\n', at);
    if (end == std::string::npos) end = warnings.size();
    debug_line(warnings.substr(at, end - at).c_str());
    at = end + 1;
  }
}

// One compilation into a block larger than the program, cut to size at the
// end. Its errors are a measuring pass's, so a failure is final. When the
// program must be emitted again (`again`, with its measured size), nothing
// of this compilation is left: the block is freed, the export table is as
// it was.
VmContext* load_in_one_pass(const std::string& path, uint32_t stack_size, uint32_t room,
                            uint32_t& again) {
  // Not value-initialised: only the saved entries are ever read, and the
  // table's untouched pages then cost nothing.
  std::unique_ptr<ExportSnapshot> exports(new ExportSnapshot);
  save_exports(*exports);
  CompileRequest request;
  request.reserve = true;
  request.room = room;
  std::string warnings;
  if (g_settings.debug_mode.load()) request.warnings = &warnings;
  CompileResult r = compile(path, request);
  if (r.ok && !r.emit_again) {
    show_warnings(warnings);
    VmContext* ctx = adopt_image(r.image, r.code + r.data, stack_size);
    if (ctx) return ctx;
    forget_line_table(r.image);  // the block is gone
  } else {
    arena::free(r.image);
    if (r.ok) again = r.code + r.data;
  }
  restore_exports(*exports);
  return nullptr;
}

}  // namespace

VmContext* load_program_source(const std::string& path, uint32_t image_size, uint32_t stack_size,
                               uint32_t room) {
  if (!has_c_extension(path)) return nullptr;
  // Loads on several script threads (`call`, `jump`) take turns: an
  // abandoned one-pass load puts the export table back as it found it, which
  // must not undo another load's exports.
  static std::mutex load_lock;
  std::lock_guard<std::mutex> lock(load_lock);
  bool measured_size = image_size == 0;
  if (measured_size) {
    VmContext* ctx = load_in_one_pass(path, stack_size, room, image_size);
    if (ctx || image_size == 0) return ctx;
  }
  // An image of exactly the size known.
  VmContext* ctx = create_context(image_size, stack_size);
  if (!ctx) return nullptr;
  CompileRequest emit;
  emit.image_base = ctx->image_base;
  emit.capacity = image_size;
  emit.shown_before = measured_size;
  std::string warnings;
  if (g_settings.debug_mode.load()) emit.warnings = &warnings;
  CompileResult emitted = compile(path, emit);
  show_warnings(warnings);
  // Both passes must agree: a smaller image would leave the data misplaced.
  if (!emitted.ok || (measured_size && emitted.code + emitted.data != image_size)) {
    free_context(ctx);
    return nullptr;
  }
  return ctx;
}

void install_compiler() {
  set_program_loader([](const std::string& path) -> VmContext* {
    return load_program_source(path, g_settings.program_size.load(), g_settings.stack_size.load());
  });
}

FileListing::FileListing(std::string_view script_path) {
  std::string_view dir, name;
  split_source_path(script_path, dir, name);
  size_t dot = name.rfind('.');
  std::string base(name.substr(0, dot));
  open = files::atomic_create(file, files::host_spelling(base + ".txt"));
}

FileListing::~FileListing() {
  if (!open) return;
  if (!files::write_all(file.fd, text.data(), text.size()) || !files::atomic_commit(file))
    files::atomic_abort(file);
}

void FileListing::write(const char* bytes, size_t len) {
  if (open) text.append(bytes, len);
}

}  // namespace zav::cc
