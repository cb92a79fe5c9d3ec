// Reading a source file whole.
//
// Sources go through the file layer, so a program may live in a pack archive
// or be stored compressed; the layer maps the Windows-style cp932 path to a
// host path and reports a file it cannot open.
#include "source_file.h"

#include <new>

#include "files/exp_file.h"

namespace zav::cc {

SourceRead read_source_file(const std::string& script_path, std::string& out) {
  out.clear();
  if (script_path.empty()) return SourceRead::kOpenFailed;
  try {
    if (!files::load_exp_file(script_path, out)) {
      out.clear();
      return SourceRead::kOpenFailed;
    }
    if (out.size() > kSourceSizeLimit) {
      std::string().swap(out);
      return SourceRead::kNoMemory;
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(out);
    return SourceRead::kNoMemory;
  }
  return SourceRead::kOk;
}

}  // namespace zav::cc
