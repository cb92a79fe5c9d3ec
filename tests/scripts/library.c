// The script library through the header: strings, memory, mathematics,
// rectangles, regular expressions and checksums, as a game calls them.
#include "../../include/zav/zav.h"

int main() {
  char buf[64];
  char *p;
  int n, h;
  int *res;
  int rc[4];
  strcpy(buf, "Hello");
  strcat(buf, ", world");
  log_out("%s %d", buf, strlen(buf));
  n = sprintf(buf, "%d-%s-%x", 42, "ab", 255);
  log_out("%s %d", buf, n);
  log_out("%d %d %d", strcmp("abc", "abd") < 0, strcmpi("ABC", "abc"), atoi("  -123x"));
  strcut(buf, "abcdef", 2, 3);
  log_out("%s", buf);
  p = malloc(100);
  memset(p, 'z', 10);
  p[10] = 0;
  log_out("%s", p);
  free(p);
  log_out("%x %x", crc32("123456789", 9), crc16("123456789", 9));
  log_out("%d %d %d", abs(-5), sgn(-9), sgn(0));
  rc_set(rc, 10, 20, 30, 40);
  log_out("%d %d", rc_in(rc, 10, 20), rc_in(rc, 30, 40));
  h = nfa_compile("a(b+)c");
  n = rex_match(h, "xxabbbcx", &res, 0);
  log_out("%d %d %d", n, res[1] - res[0], res[3] - res[2]);
  rex_free(res);
  nfa_free(h);
  return 0;
}
