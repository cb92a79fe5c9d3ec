// dlopen and libffi. The call is prepared for each call: its argument count
// is the script's, and preparing costs little beside the native work. libffi
// is loaded at the first call (lazy_libs.h).
#include "native.h"

#include <dlfcn.h>
#include <ffi.h>

#include <string>

#include "lazy_libs.h"

namespace zav::platform {

void* library_open(const std::string& path, std::string& error) {
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    error = why ? why : "cannot load " + path;
  }
  return lib;
}

void library_close(void* library) {
  if (library) ::dlclose(library);
}

void* library_symbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

uint32_t native_call(void* fn, const uint32_t* words, int n) {
  if (!fn || n < 0 || n > kMaxNativeArgs) return 0;
  std::string why;
  if (!load_ffi(why)) return 0;
  auto* uint32_type = static_cast<ffi_type*>(ffi_uint32_type());
  ffi_type* types[kMaxNativeArgs];
  void* values[kMaxNativeArgs];
  uint32_t copies[kMaxNativeArgs];
  for (int i = 0; i < n; ++i) {
    copies[i] = words[i];
    types[i] = uint32_type;
    values[i] = &copies[i];
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(n), uint32_type, types) != FFI_OK)
    return 0;
  // A result narrower than a register comes back widened in an ffi_arg.
  ffi_arg result = 0;
  ffi_call(&cif, reinterpret_cast<void (*)()>(fn), &result, values);
  return static_cast<uint32_t>(result);
}

}  // namespace zav::platform
