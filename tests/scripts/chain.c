// extern data shared across call and jump; call results; an extern function
// called from the called program; longjmp out of a called program.
// exit: 9
#include "../../include/zav/zav.h"
extern int shared;
extern int counter[2];
extern int jb;
int buf[16];
extern int add3(int x) { return x + 3; }
int main() {
  int r;
  shared = 5;
  r = call("chain\\callee.c");
  log_out("call %d %d", r, counter[1]);
  jb = buf;
  if (setjmp(buf) == 0) {
    call("chain\\thrower.c");
    log_out("not reached");
  }
  log_out("after longjmp %d", shared);
  jump("chain\\next.c");
  return 1;
}
