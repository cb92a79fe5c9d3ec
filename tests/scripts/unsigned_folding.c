// Constant division, remainder and right shift fold with the arithmetic of
// the instructions: unsigned when either operand is unsigned, signed otherwise.
// Each line shows the folded value, then the same operation done at run time.
#include "../../include/zav/zav.h"

unsigned int folded_static = (unsigned)4000000000 / 3;

int main() {
  unsigned int big = 4000000000, three = 3, top = 0x80000000, all = 0xFFFFFFFF;
  int wraps = 4000000000, minus7 = -7, four = 4, smin = 0x80000000;
  log_out("%u %u", (unsigned)4000000000 / 3, big / 3);
  log_out("%u %u", (unsigned)4000000000 % 7, big % 7);
  log_out("%u %u", 4000000000 / (unsigned)3, wraps / three);
  log_out("%u %u", (unsigned)0x80000000 / (unsigned)0xFFFFFFFF, top / all);
  log_out("%u %u", (unsigned)0x80000000 % (unsigned)0xFFFFFFFF, top % all);
  log_out("%u %u", folded_static, big / 3);
  log_out("%d %d %d %d", -7 / 2, minus7 / 2, -7 % 2, minus7 % 2);
  log_out("%x %x", (unsigned)0x80000000 >> 4, top >> four);
  log_out("%x %x", 0x80000000 >> 4, smin >> four);
  return 0;
}
