/* primes below 2,000,000, five times */
#include "../../include/zav/zav.h"

/* Counts the primes below 2,000,000 five times with a sieve and logs the last count. */
char flags[2000000];

int main()
{
    int pass, i, j, count;
    for (pass = 0; pass < 5; pass++) {
        for (i = 0; i < 2000000; i++)
            flags[i] = 0;
        count = 0;
        for (i = 2; i < 2000000; i++) {
            if (!flags[i]) {
                count++;
                /* 1415 squared is above 1,999,999, so larger primes would mark nothing, and i*i
                   cannot overflow. */
                if (i < 1415) {
                    for (j = i * i; j < 2000000; j += i)
                        flags[j] = 1;
                }
            }
        }
    }
    log_out("%d", count);
    return 0;
}
