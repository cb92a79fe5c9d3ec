// Expressions deeper than the six registers spill to the stack.
// exit: 0
#include "../../include/zav/zav.h"
int f(int x) { return x + 1; }
int main() {
  int a = 1, b = 2, c = 3, d = 4, e = 5, g = 6, h = 7;
  int r = (a * (b + (c * (d + (e * (g + (h * (a + (b * (c + d))))))))));
  int s = f(a) + (f(b) * (f(c) + (f(d) * (f(e) + f(g) * (f(h) + a * b)))));
  log_out("%d %d", r, s);
  return r == 1679 && s == 1154 ? 0 : 1;
}
