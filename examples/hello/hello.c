// The smallest game: greets through the debug output (F8 shows the window),
// counts the primes below 1000 and ends. The window stays open until closed.
// Headless: zav --headless --log-stdout examples/hello
#include "../../include/zav/zav.h"

int is_prime(int n) {
  int d;
  if (n < 2) return 0;
  for (d = 2; d * d <= n; d++)
    if (n % d == 0) return 0;
  return 1;
}

int main() {
  int n, count = 0;
  log_out("hello from zav");
  for (n = 0; n < 1000; n++) count += is_prime(n);
  log_out("%d primes below 1000", count);
  return 0;
}
