// Integer, unsigned, char, short and float arithmetic and conversions.
// exit: 42
#include "../../include/zav/zav.h"

int main() {
  int a = 7, b = -3;
  unsigned int u = 0xFFFFFFF0;
  char c = 200;
  unsigned char uc = 200;
  short s = 40000;
  unsigned short us = 40000;
  float f = 2.5f, g;
  // Division truncates toward zero: 7 / -3 is -2, 7 % -3 is 1.
  log_out("%d %d %d %d", a + b, a * b, a / b, a % b);
  log_out("%d %d %d", -7 >> 1, a << 3, ~a);
  // Unsigned shifts fill with zeros: u >> 4 is 0x0FFFFFFF, u >> 28 is 15.
  log_out("%u %u %d", u >> 4, u >> 28, u > 5);
  log_out("%d %d %d %d", c, uc, s, us);
  g = f * 4 - 1.5f;
  // g is 8.5, which the cast truncates to 8; f * 10 gives 25.
  log_out("%d %d", (int)g, (int)(f * 10));
  g = a;
  log_out("%d %d", (int)(g / 2), a / 2);
  log_out("%d %d %d", 2 + 3 * 4, (2 + 3) * 4, 100 / 7 % 5);
  log_out("%d %d %d %d", a > b, a < b, a == 7, a != 7);
  log_out("%d %d", a && b, !a || 0);
  log_out("%d", f > 2.0f);
  uc++;
  c += 100;
  us = us + 30000;
  log_out("%d %d %d", uc, c, us);
  return a * 6;
}
