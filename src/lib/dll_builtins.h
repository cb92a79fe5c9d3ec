// The dll_ built-ins: 256 library slots, and the functions scripts found in
// them as small handles (never host pointers, which do not fit a word).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr int kLibrarySlots = 256;
constexpr int kProcHandles = 4096;
// Handles are kProcHandleBase + index, so that small numbers a script
// mistakes for handles are refused.
constexpr uint32_t kProcHandleBase = 0x7D110000;

// The configuration's Width, Height and Depth for the native host record.
void set_native_screen(int32_t width, int32_t height, int32_t depth);

// The host-information record of request 200: seven 32-bit words, the same
// on 32- and 64-bit hosts (include/zav/native.h says what each holds).
void native_host_info(uint32_t record[7]);

// The runtime teardown: every library is unloaded.
void dll_unload_all();

namespace bi {
int32_t dll_load(Addr args);    // p file -> slot, or -1
int32_t dll_unload(Addr args);  // slot -> 1, or 0
int32_t dll_proc(Addr args);    // slot, p name -> handle, or 0
int32_t dll_call(Addr args);    // handle, words... -> the function's result, or 0
}  // namespace bi

}  // namespace zav
