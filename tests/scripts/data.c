// Pointers, arrays, structs, unions, function pointers, recursion, strings.
// exit: 7
#include "../../include/zav/zav.h"

struct P { char c; int x, y; };
union U { char c; int i; short s; };
struct node { int v; struct node *next; };
typedef struct { int a; } T;
int table[5] = { 1, 2, , 4 };
char *greeting = "hi\n";
struct P gp;
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int twice(int x) { return 2 * x; }
int apply(int (*f)(), int v) { return (*f)(v); }
int (*fp)() = twice;

int main() {
  int a[3][4], i, j, *p, q[4];
  struct P lp, *pp;
  struct node n1, n2;
  union U u;
  T t;
  // Fills a so that a[i][j] is i*10 + j; for example, a[2][3] is 23.
  for (i = 0; i < 3; i++) for (j = 0; j < 4; j++) a[i][j] = i * 10 + j;
  p = &a[1][0];
  // p starts row 1, so p[2] is a[1][2] = 12, and p + 5 runs into row 2 as a[2][1] = 21. The
  // pointer difference counts ints: 2 rows of 4 gives 8.
  log_out("%d %d %d %d", a[2][3], p[2], *(p + 5), &a[2][0] - &a[0][0]);
  log_out("%d %d %d", sizeof(struct P), sizeof(union U), sizeof a);
  lp.c = 1; lp.x = 2; lp.y = 3; pp = &lp;
  gp.y = 9;
  log_out("%d %d %d", pp->c + pp->x + pp->y, gp.y, sizeof(T));
  u.i = 0x12345678;
  log_out("%x %x", u.c, u.s);
  n1.v = 1; n1.next = &n2; n2.v = 2; n2.next = 0;
  log_out("%d", n1.next->v);
  log_out("%d %d %d %d", table[0], table[1], table[2], table[3]);
  // fib(15) is 610, apply(twice, 21) is 42 and fp(4) is 8.
  log_out("%d %d %d", fib(15), apply(twice, 21), fp(4));
  // greeting[1] is 'i', printed as its character code.
  log_out("%s%d", greeting, greeting[1]);
  q[0] = 5;
  // q[0] - 4 is 1, so this writes q[1].
  q[q[0] - 4] = 6;
  // The adjacent literals join into "abcde", so the length is 5.
  log_out("%d %d", q[1], strlen("abc" "de"));
  t.a = 7;
  return t.a;
}
