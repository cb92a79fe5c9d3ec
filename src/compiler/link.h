// The compiler's frame: compiling a path into an image (or measuring it),
// the link check at the end of a unit, and the program loader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "compiler.h"
#include "files/atomic_file.h"
#include "vm/context.h"

namespace zav::cc {

// What one compilation produced.
struct CompileResult {
  bool ok = false;
  uint32_t code = 0;  // bytes of code
  uint32_t data = 0;  // bytes of data at the image top
  uint32_t ext = 0;   // bytes of external data
  // With `reserve`: the block reserved (0 if none), which the caller owns
  // whatever the outcome, and whether the program must be emitted again into
  // an exact image (it outgrew the block, or exporting a function failed,
  // which an exact image reports): then it was only measured from there on.
  uint32_t image = 0;
  bool emit_again = false;
};

struct CompileRequest {
  uint32_t image_base = 0;  // script address of the image; 0 = measuring pass
  uint32_t capacity = 0;    // image bytes (0 while measuring)
  // Instead of an image: reserve a block sized from the main file and
  // compile into it, the data moved down at the end so the image is exactly
  // code + data bytes, as a measured one is. `room` (0: from the file) sets
  // the block's size.
  bool reserve = false;
  uint32_t room = 0;
  bool shown_before = false;  // messages shown only on failure (see CompileOptions)
  ListingOutput* listing = nullptr;
  bool echo_source = false;
  std::string* messages = nullptr;  // also receives the collected messages
  // When set, receives a warning line (cp932) for each built-in called with
  // the wrong number of arguments.
  std::string* warnings = nullptr;
};

// Compiles the cp932 script path once.
CompileResult compile(std::string_view path, const CompileRequest& request);

// The end of a unit: `.comm` lines, the link check against the export table
// (patching calls to exported functions), and the summary. False when a
// function or label is missing.
bool link_unit(Compiler& c);

// Loads a program: ".c" paths only; with `image_size` 0 the image is exactly
// as large as the program: compiled once into a larger block (of `room`
// bytes, 0: sized from the source) and cut down, or when the program
// outgrows that block, measured and compiled again at its size. Either way
// the image is the same. nullptr on failure (reported by the compiler).
// With DebugMode on, calls of built-ins with the wrong argument count are
// warned about in the debug output.
VmContext* load_program_source(const std::string& path, uint32_t image_size, uint32_t stack_size,
                               uint32_t room = 0);

// Installs the loader that `jump`, `call` and the host use: the configured
// ProgramSize and StackSize of g_settings.
void install_compiler();

// The listing file "<base name>.txt" in the current directory, for the host's
// syntax check. It is written through the file layer as one whole file when
// the listing ends, so an interrupted check never leaves half a listing in
// place of the previous one.
struct FileListing : ListingOutput {
  explicit FileListing(std::string_view script_path);
  ~FileListing() override;
  void write(const char* text, size_t len) override;
  bool is_open() const { return open; }
  files::AtomicFile file;
  std::string text;
  bool open = false;
};

}  // namespace zav::cc
