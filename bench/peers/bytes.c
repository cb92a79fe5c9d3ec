/* fills a 10 MB buffer, then counts each byte value's occurrences five times */
#include "../../include/zav/zav.h"

unsigned char buf[10000000];
int count[256];

int main()
{
    int i, pass;
    unsigned int s;
    for (i = 0; i < 10000000; i++)
        buf[i] = i * 7 + (i >> 9);
    for (pass = 0; pass < 5; pass++)
        for (i = 0; i < 10000000; i++)
            count[buf[i]]++;
    s = 0;
    for (i = 0; i < 256; i++)
        s += count[i] * (i & 7);
    log_out("%d", s);
    return 0;
}
