// Fuzzes the compiler: the input becomes a main source (and, after a
// "\xFF\xFE" separator, an include file "inc.h" beside it). The first byte
// picks the road. Bit 7 clear: the whole compiler, as the loader runs it
// (compiled once into a larger block and cut to size), with bit 6 adding a
// listing pass with echoed source and bit 5 a second load in a block too
// small for the program (measured, then compiled at its size), whose image
// must be the first one's byte for byte where it lies at the same place. Bit 7 set: the front half
// alone, tokens read to the end in the compiler state of bits 0-1 (bit 2 renaming), so local names,
// renaming suffixes and temporary heap records are exercised too. Every input must end in success
// or a numbered error: a crash, hang or overrun is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/report.h"
#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/link.h"
#include "compiler/symbols.h"
#include "vm/arena.h"
#include "vm/program.h"

namespace {

struct QuietSink final : zav::ReportSink {
  void show_report(int, const char*) override {}
};
QuietSink g_sink;
std::string g_dir;

// Listing text is formatted but dropped.
struct NullListing final : zav::cc::ListingOutput {
  void write(const char*, size_t) override {}
};

void write_file(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

constexpr int32_t kStates[] = {zav::cc::kStateTop, zav::cc::kStateDeclaration, zav::cc::kStateLocal,
                               zav::cc::kStateBody};

// Reads tokens the way a parser would use them: joins adjacent literals,
// expects punctuation, builds and drops type records, and clears the local
// names at every `;`.
bool scan(zav::cc::Compiler& c, uint8_t mode) {
  using namespace zav::cc;
  int32_t state = kStates[mode & 3];
  bool renaming = mode & 4;
  HeapMarks marks = heap_marks(c);
  for (;;) {
    c.state = state;
    c.lex.rename_suffix = renaming && c.lex.token == kTokDot ? 1 + (c.lex.value & 7) : 0;
    switch (c.lex.token) {
      case kTokString: c.lex.join_string = true; break;
      case kTokSemicolon:
        clear_local_symbols(c);
        restore_heap_marks(c, marks);
        break;
      case kTokStar: make_pointer(c, kTypeInt); break;
      case kTokLBracket: make_array(c, kTypeChar, static_cast<int32_t>(c.lex.value)); break;
      case kTokLParen:
        expect(c, kTokLParen);  // present: consumed
        continue;
      case kTokRBrace: expect(c, kTokSemicolon); break;  // missing: reported only
      default: break;
    }
    next_token(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/zav-ccfuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_dir = tmpl;
  std::atexit([] {  // runs leave nothing in /tmp
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  zav::set_report_sink(&g_sink);
  zav::set_report_threshold(2);  // collect messages, so their buffer is exercised
  if (!zav::arena::init() || !zav::create_external_area(64 * 1024)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  size_t main_size = size;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xFE) {
      main_size = i;
      break;
    }
  }
  write_file("main.c", data, main_size);
  size_t rest = main_size + 2 <= size ? main_size + 2 : size;
  write_file("inc.h", data + rest, size - rest);
  std::string path = g_dir + "/main.c";
  if (mode & 0x80) {
    zav::cc::run_compilation(path, {}, [mode](zav::cc::Compiler& c) { return scan(c, mode); });
    return 0;
  }
  if (mode & 0x40) {
    NullListing listing;
    zav::cc::CompileRequest request;
    request.listing = &listing;
    request.echo_source = true;
    zav::cc::compile(path, request);
  }
  zav::VmContext* ctx = zav::cc::load_program_source(path, 0, 4096);
  if (mode & 0x20) {
    std::string image;
    zav::Addr base = 0;
    if (ctx) {
      base = ctx->image_base;
      image.assign(reinterpret_cast<char*>(zav::arena::host(base)), ctx->image_size);
      zav::free_context(ctx);
    }
    zav::clear_exports();
    ctx = zav::cc::load_program_source(path, 0, 4096, static_cast<uint32_t>(image.size() / 2 + 1));
    // Placed elsewhere (a block of another size may fit another free
    // space), the addresses in it differ: then only the size is compared.
    bool same = ctx ? ctx->image_size == image.size() &&
                          (ctx->image_base != base ||
                           std::memcmp(zav::arena::host(base), image.data(), image.size()) == 0)
                    : base == 0;
    if (!same) std::abort();
  }
  zav::free_context(ctx);
  zav::clear_exports();  // extern functions would pile up across inputs
  return 0;
}
