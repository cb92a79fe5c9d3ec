// Native libraries: loading them and calling their functions with 32-bit
// argument words. Handles stay opaque; the callers keep them in tables of
// their own and hand scripts small indices.
#pragma once

#include <cstdint>
#include <string>

namespace zav::platform {

// The library at `path` (UTF-8; a name without a slash is searched as the
// system's loader does); nullptr with the loader's reason in `error`.
void* library_open(const std::string& path, std::string& error);
void library_close(void* library);
// The exported symbol; nullptr when absent.
void* library_symbol(void* library, const char* name);

constexpr int kMaxNativeArgs = 64;
// Calls `fn` as a C function of `n` (at most kMaxNativeArgs) unsigned
// 32-bit parameters returning a 32-bit value, which is the result.
uint32_t native_call(void* fn, const uint32_t* words, int n);

}  // namespace zav::platform
