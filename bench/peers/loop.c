/* 200M iterations of an integer sum kept below 10^9 */
#include "../../include/zav/zav.h"

int main()
{
    int i, s;
    s = 0;
    for (i = 0; i < 200000000; i++) {
        s += i & 1023;
        if (s >= 1000000000)
            s -= 1000000000;
    }
    log_out("%d", s);
    return 0;
}
