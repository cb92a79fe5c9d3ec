// Every statement, with the switch shapes of the manual.
// exit: 0
#include "../../include/zav/zav.h"

#define SQUARE(x) ((x) * (x))
#define LIMIT 10
#include "control_helper.h"

void sw(int n) {
  // Default falls through into case 3, so sw(9) logs b9 then c9.
  switch (n) { case 1: case 2: log_out("a%d", n); break; default: log_out("b%d", n); case 3: log_out("c%d", n); }
}
int none(int n) { switch (n) { } return n; }
int classify(int x) { if (x < 0) return -1; else if (x == 0) return 0; return 1; }

int main() {
  int i, s = 0, k;
  i = 0;
  // 3 is skipped and 8 breaks: s is 1+2+4+5+6+7 = 25.
  while (i < LIMIT) { i++; if (i == 3) continue; if (i == 8) break; s += i; }
  log_out("while %d %d", i, s);
  i = 0;
  do { i += 2; } while (i < 7);
  log_out("do %d", i);
  for (s = 0, i = 0; i < 5; i++) s += SQUARE(i);
  log_out("for %d %d", s, HELPER);
  k = 0;
again:
  k++;
  if (k < 4) goto again;
  log_out("goto %d", k);
  sw(1); sw(2); sw(3); sw(9);
  log_out("%d %d %d %d", classify(-5), classify(0), classify(7), none(4));
  i = 5;
  while (i--) ;
  // The final test of 0 still decrements, leaving i at -1.
  log_out("%d", i);
  s = 0;
  // continue inside a switch continues the for loop, skipping i = 1: s is 2.
  for (i = 0; i < 3; i++) { switch (i) { case 1: continue; } s += i; }
  log_out("%d %d", s, i ? 10 : 20);
  return 0;
}
