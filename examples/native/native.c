// Calls the native library of native_demo.c: plain words, then strings
// through the plugin interface. Headless: zav --headless --log-stdout examples/native
// (after building libnative_demo.so here, see native_demo.c).
#include "../../include/zav/zav.h"

int main() {
  int lib, f;
  char text[32];
  lib = dll_load("native_demo.dll");
  if (lib < 0) {
    log_out("no native_demo library");
    return 1;
  }
  log_out("sum0 %d", dll_call(dll_proc(lib, "sum0")));
  log_out("sum1 %d", dll_call(dll_proc(lib, "sum1"), 7));
  log_out("sum2 %d", dll_call(dll_proc(lib, "sum2"), 1, 2));
  log_out("sum8 %d", dll_call(dll_proc(lib, "sum8"), 1, 1, 1, 1, 1, 1, 1, 1));
  f = dll_proc(lib, "sum16");
  log_out("sum16 %d", dll_call(f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100));
  strcpy(text, "hello, native");
  log_out("to_upper %d %s", dll_call(dll_proc(lib, "to_upper"), text), text);
  log_out("width %d", dll_call(dll_proc(lib, "screen_width")));
  log_out("missing %d %d", dll_proc(lib, "no_such_function"), dll_load("no_such.dll"));
  log_out("no handle %d %d", dll_call(0), dll_call(12345, 1));
  f = dll_unload(lib);
  log_out("unload %d %d", f, dll_unload(lib));  // the second finds the slot empty
  return 0;
}
