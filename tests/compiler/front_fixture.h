// Shared pieces for the compiler front-half tests: sources written to a
// temporary directory, compiled through the real entry with a unit that
// records every token, and a compact text form of the token stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/text.h"
#include "compiler/compiler.h"
#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "compiler/source.h"
#include "compiler/symbols.h"
#include "vm_fixture.h"

namespace zav::cc::test {

struct Tok {
  int32_t code;
  uint32_t value;
  bool is_float;
  std::string text;  // identifier name or literal bytes (without the NUL)
};

inline float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Identifiers and literals by text, constants by value, punctuators by code.
inline std::string render(const std::vector<Tok>& tokens) {
  std::string out;
  for (const Tok& t : tokens) {
    if (!out.empty()) out += ' ';
    char buf[64];
    if (t.code == kTokIdent) {
      out += t.text;
    } else if (t.code == kTokString) {
      out += '"' + t.text + '"';
    } else if (t.code == kTokNumber && t.is_float) {
      std::snprintf(buf, sizeof buf, "%gf", as_float(t.value));
      out += buf;
    } else if (t.code == kTokNumber) {
      out += std::to_string(t.value);
    } else {
      out += "#" + std::to_string(t.code);
    }
  }
  return out;
}

// The current token of `c` as a record.
inline Tok current_token(const Compiler& c) {
  const Lexer& L = c.lex;
  Tok t{L.token, L.value, L.is_float, {}};
  if (L.token == kTokIdent) t.text.assign(symbol_name(c, L.sym));
  if (L.token == kTokString) t.text.assign(block_text(c, L.string_start));
  return t;
}

// The error code `fn` stops with, or -1 when it returns.
inline int error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CompileError& e) {
    return e.code;
  }
  return -1;
}

// A compiler state with stores and lexer ready, no source: for the symbol
// and type functions.
struct Bare {
  std::unique_ptr<Compiler> c = std::make_unique<Compiler>();
  Bare() {
    c->msg.buffer.reset(new char[kMessageBufferSize]());
    init_stores(*c);
    init_lexer(*c);
  }
};

struct CaptureListing final : ListingOutput {
  std::string text;
  void write(const char* t, size_t len) override { text.append(t, len); }
};

class FrontTest : public ::testing::Test {
 protected:
  zav::test::CaptureSink sink;
  std::string dir;

  void SetUp() override {
    char tmpl[] = "/tmp/zav-cc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    set_report_sink(&sink);
    set_report_threshold(2);
  }
  void TearDown() override {
    set_report_sink(nullptr);
    set_report_threshold(0);
    std::filesystem::remove_all(dir);
  }

  // Writes bytes as they stand (sources are cp932).
  void write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name = "main.c") { return dir + "/" + name; }

  struct Result {
    bool ok = false;
    int error = -1;  // the stopping error met while scanning
    std::vector<Tok> tokens;
    std::string messages;  // cp932
  };

  // Compiles `main.c` holding `source`; `each` runs before every token
  // (to set compiler state) and may inspect the compiler after it.
  Result run(const std::string& source, const std::function<void(Compiler&)>& before_each = nullptr,
             CompileOptions options = {}) {
    write("main.c", source);
    return run_file("main.c", before_each, options);
  }

  Result run_file(const std::string& name,
                  const std::function<void(Compiler&)>& before_each = nullptr,
                  CompileOptions options = {}) {
    Result r;
    options.messages = &r.messages;
    r.ok = run_compilation(path(name), options, [&](Compiler& c) -> bool {
      try {
        for (;;) {
          if (before_each) before_each(c);
          next_token(c);
          r.tokens.push_back(current_token(c));
        }
      } catch (const CompileError& e) {
        r.error = e.code;
        throw;
      }
    });
    return r;
  }

  // Each source compiles and scans to the token stream beside it (in `render` form).
  struct StreamCase {
    std::string source;
    const char* tokens;
  };
  void expect_streams(const std::vector<StreamCase>& cases) {
    for (const StreamCase& k : cases) {
      Result r = run(k.source);
      EXPECT_TRUE(r.ok) << k.source << "\n" << r.messages;
      EXPECT_EQ(render(r.tokens), k.tokens) << k.source;
    }
  }

  // Each source stops with the error beside it.
  struct ErrorCase {
    std::string source;
    int error;
  };
  void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& k : cases) {
      Result r = run(k.source);
      EXPECT_FALSE(r.ok) << k.source;
      EXPECT_EQ(r.error, k.error) << k.source << "\n" << r.messages;
    }
  }

  // The message a failing compilation of `source` ends with.
  std::string first_error(const std::string& source) { return run(source).messages; }

  static std::string sj(const char* utf8) { return utf8_to_cp932(utf8); }
};

}  // namespace zav::cc::test
