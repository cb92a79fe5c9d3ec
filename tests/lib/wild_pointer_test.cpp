// Every pointer-taking built-in, given addresses outside committed memory in
// each pointer position: the process carries on, and the built-in either
// gives its failure value or stops the script with its memory-access error,
// as its family's rule says.
#include "lib/crc_builtins.h"
#include "vm/script_heap.h"
#include "lib/kf_builtins.h"
#include "lib/math_builtins.h"
#include "lib/mem_builtins.h"
#include "lib/rect_builtins.h"
#include "lib/rex_builtins.h"
#include "lib/str_builtins.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

// The regex and memory teardowns run before LibTest's own, so regex handles and heap state left by
// one case do not carry into later tests.
class WildPointers : public LibTest {
 protected:
  void TearDown() override {
    regex_teardown();
    memory_teardown();
    LibTest::TearDown();
  }
};

// No case has this as a real failure value, so a row holding it is checked with
// took_access_error() and its return value is never compared.
constexpr int kAccessError = 0x7FFFFFFF;  // marks "the script's memory-access error"

TEST_F(WildPointers, NoBuiltInTouchesMemoryOutsideCommittedPages) {
  // Each row gives a built-in, its handler, its argument shape and what it must do when one of its
  // pointers is wild.
  struct Case {
    const char* name;
    BuiltinHandler h;
    const char* shape;  // per argument: p pointer, n number, h regex handle
    int32_t failure;    // the failure value, or kAccessError
  } cases[] = {
      {"free", bi::free_, "p", 0},
      {"memcpy", bi::memcpy_, "ppn", kAccessError},
      {"memmove", bi::memmove_, "ppn", kAccessError},
      {"memset", bi::memset_, "pnn", kAccessError},
      {"memcmp", bi::memcmp_, "ppn", kAccessError},
      {"memswap", bi::memswap, "ppn", kAccessError},
      {"strlen", bi::strlen_, "p", kAccessError},
      {"strcpy", bi::strcpy_, "pp", kAccessError},
      {"strcat", bi::strcat_, "pp", kAccessError},
      {"strcmp", bi::strcmp_, "pp", kAccessError},
      {"strcmpi", bi::strcmpi, "pp", kAccessError},
      {"strlwr", bi::strlwr, "p", 1},
      {"strupr", bi::strupr, "p", 1},
      {"strcut", bi::strcut, "ppnn", kAccessError},
      {"strchr", bi::strchr_, "pn", kAccessError},
      {"sprintf", bi::sprintf_, "pp", kAccessError},
      {"atoi", bi::atoi_, "p", kAccessError},
      {"mbslen", bi::mbslen, "p", kAccessError},
      {"mbscpy", bi::mbscpy, "pp", kAccessError},
      {"mbscat", bi::mbscat, "pp", kAccessError},
      {"mbscmp", bi::mbscmp, "pp", kAccessError},
      {"mbscmpi", bi::mbscmpi, "pp", kAccessError},
      {"mbslwr", bi::mbslwr, "p", 0},
      {"mbsupr", bi::mbsupr, "p", 0},
      {"mbscut", bi::mbscut, "ppnn", kAccessError},
      {"mbschr", bi::mbschr, "pn", kAccessError},
      {"ftoa", bi::ftoa, "pn", kAccessError},
      {"kf_setkey", bi::kf_setkey, "pnn", 0},
      {"kf_calc", bi::kf_calc, "pn", 0},
      {"kf_getindex", bi::kf_getindex, "pnn", -1},
      {"kf_getkey", bi::kf_getkey, "pnnn", 0},
      {"rc_empty", bi::rc_empty, "p", 0},
      {"rc_set", bi::rc_set, "pnnnn", 0},
      {"rc_setwh", bi::rc_setwh, "pnnnn", 0},
      {"rc_copy", bi::rc_copy, "pp", 0},
      {"rc_move", bi::rc_move, "pnn", 0},
      {"rc_intersect", bi::rc_intersect, "ppp", 0},
      {"rc_union", bi::rc_union, "ppp", 0},
      {"rc_inflate", bi::rc_inflate, "pnn", 0},
      {"rc_in", bi::rc_in, "pnn", 0},
      {"rc_check", bi::rc_check, "p", 1},
      {"nfa_compile", bi::nfa_compile, "p", 0},
      {"rex_match", bi::rex_match, "hppn", 0},
      {"rex_free", bi::rex_free, "p", 0},
      {"crc16", bi::crc16, "pn", kAccessError},
      {"crc32", bi::crc32, "pn", kAccessError},
  };
  // rex_match's 'h' slot gets a real handle compiled from "b", so only its pointer arguments are
  // wild; without a handle every rex_match call would be testing a zero handle.
  uint32_t handle = static_cast<uint32_t>(call(bi::nfa_compile, {str("b")}));
  ASSERT_NE(handle, 0u);
  for (const Case& c : cases) {
    std::string shape = c.shape;
    // Only one pointer position is wild at a time, and the others stay valid, so a failure names
    // one argument; memcpy's "ppn", for example, gives 2 positions × 3 addresses = 6 calls.
    for (size_t bad_at = 0; bad_at < shape.size(); ++bad_at) {
      if (shape[bad_at] != 'p') continue;
      // Zero, a small address, and one 16 bytes below 2^32, where reading 16 bytes or more wraps
      // past the top of the address space.
      for (Addr bad : {0u, 0x20u, 0xFFFFFFF0u}) {
        // Five words fit the longest shape, rc_set's "pnnnn"; slots past a shorter shape stay 0
        // and are passed anyway.
        uint32_t w[5] = {};
        for (size_t k = 0; k < shape.size(); ++k) {
          // Good pointers are fresh "abc" strings, and numbers are 4, the size of "abc" with its
          // terminator, so only the wild argument can reach bad memory.
          if (shape[k] == 'p')
            w[k] = k == bad_at ? bad : str("abc", 64);
          else if (shape[k] == 'h')
            w[k] = handle;
          else
            w[k] = 4;
        }
        // call always takes five words, whatever the built-in's shape.
        int32_t r = call(c.h, {w[0], w[1], w[2], w[3], w[4]});
        if (c.failure == kAccessError) {
          // For the access-error families only the error is checked, since the script stops and r
          // carries no result.
          EXPECT_TRUE(took_access_error()) << c.name << " argument " << bad_at << " = " << bad;
        } else {
          EXPECT_EQ(r, c.failure) << c.name << " argument " << bad_at << " = " << bad;
          // The failure-value families must also pass the fixture's clean() check, which the
          // access-error rows are not held to.
          EXPECT_TRUE(clean()) << c.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zav::test
