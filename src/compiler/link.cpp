// The compiler's frame: one compilation of a path, the link check that ends
// it, and the program loader built on two passes.
//
// A program is compiled twice: first with no image, to measure its code and
// data, then into an image of exactly that size at its final address in the
// script address space (every address in code and data is absolute, so the
// image is never moved). Functions a program calls but does not define are
// looked up at the end in the export table, where `extern` functions of
// programs loaded earlier (still alive beneath a `call`) are registered.
#include "link.h"

#include <cstring>
#include <functional>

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
#include "vm/log.h"
#include "vm/program.h"
#include "vm/runtime.h"
#include "vm/settings.h"

namespace zav::cc {

bool link_unit(Compiler& c) {
  const Back& b = c.back;
  for (int32_t i = 0; i < kGlobalSymbols; ++i) {
    const Symbol& s = c.work.symbols[i];
    if (s.kind == kSymStatic && s.value >= 0) {
      listing(c, ".comm %s, %d\n", symbol_name(c, i), type_size(c, s.type));
    }
  }
  bool ok = true;
  for (int32_t i = 0; i < kGlobalSymbols; ++i) {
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

CompileResult compile(std::string_view path, const CompileRequest& request) {
  CompileResult result;
  CompileOptions options{request.listing, request.echo_source, request.messages};
  result.ok = run_compilation(path, options, [&](Compiler& c) {
    Back& b = c.back;
    b.image_base = request.image_base;
    b.capacity = request.capacity;
    b.ext_base = external_area();
    b.ext_size = external_area_size();
    b.warnings = request.warnings;
    bool ok = compile_unit(c);
    if (ok && emitting(c)) {
      b.lines.code_size = b.code;
      set_line_table(b.image_base, std::move(b.lines));
    }
    result.code = b.code;
    result.data = b.data;
    result.ext = b.ext;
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

}  // namespace

VmContext* load_program_source(const std::string& path, uint32_t image_size, uint32_t stack_size) {
  if (!has_c_extension(path)) return nullptr;
  bool measured_size = image_size == 0;
  if (measured_size) {
    CompileResult measured = compile(path, {});
    if (!measured.ok) return nullptr;
    image_size = measured.code + measured.data;
  }
  VmContext* ctx = create_context(image_size, stack_size);
  if (!ctx) return nullptr;
  CompileRequest emit;
  emit.image_base = ctx->image_base;
  emit.capacity = image_size;
  std::string warnings;
  if (g_settings.debug_mode.load()) emit.warnings = &warnings;
  CompileResult emitted = compile(path, emit);
  for (size_t at = 0; at < warnings.size();) {
    size_t end = warnings.find('\n', at);
    if (end == std::string::npos) end = warnings.size();
    debug_line(warnings.substr(at, end - at).c_str());
    at = end + 1;
  }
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
