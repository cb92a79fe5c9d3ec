// Unsigned operands divide as unsigned numbers, signed ones as signed.
#include "../../include/zav/zav.h"

int main() {
  unsigned int a = 4000000000, b = 3;
  int s = -7, t = 2;
  log_out("%u %u", a / b, a % b);
  log_out("%d %d", s / t, s % t);
  a /= 7;
  log_out("%u", a);
  return 0;
}
