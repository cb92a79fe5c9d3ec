// zav: runs a game folder. The compiler is installed here: it loads every
// program (the main one, and those of `jump` and `call`) and checks sources
// named with --check or dropped on the window. The window backend is a
// module loaded when a windowed run starts.
#include <memory>
#include <string>

#include "base/report.h"
#include "compiler/link.h"
#include "platform/window_module.h"
#include "startup.h"
#include "window_proc.h"

namespace {

int check_source(const std::string& path_cp932, bool listing, bool echo) {
  zav::cc::CompileRequest request;
  std::unique_ptr<zav::cc::FileListing> file;
  if (listing) {
    file = std::make_unique<zav::cc::FileListing>(path_cp932);
    if (file->is_open()) request.listing = file.get();
  }
  request.echo_source = echo;
  std::string warnings;
  request.warnings = &warnings;
  bool ok = zav::cc::compile(path_cp932, request).ok;
  // Warnings only: they change nothing about the result.
  zav::warn_text(warnings.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  zav::cc::install_compiler();
  zav::host::set_source_check(check_source);
  return zav::host::run(argc, argv, zav::platform::load_window_backend);
}
