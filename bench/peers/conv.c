/* a 3x3 convolution over a 512x512 image, 100 times */
#include "../../include/zav/zav.h"

/* Blurs a 512x512 byte pattern a hundred times with an undivided 1-2-1 3x3 kernel whose weights
   sum to 16, then logs the sum of the output. */
int src[262144];
int dst[262144];

int main()
{
    int pass, x, y, p;
    unsigned int s;
    for (p = 0; p < 262144; p++)
        src[p] = (p * 7 + (p >> 9) * 13) & 255;
    for (pass = 0; pass < 100; pass++) {
        /* Border rows and columns are skipped so that p-513 and p+513 stay inside the arrays, and
           dst's edges stay zero. */
        for (y = 1; y < 511; y++) {
            for (x = 1; x < 511; x++) {
                p = y * 512 + x;
                dst[p] = src[p - 513] + 2 * src[p - 512] + src[p - 511] +
                         2 * src[p - 1] + 4 * src[p] + 2 * src[p + 1] +
                         src[p + 511] + 2 * src[p + 512] + src[p + 513];
            }
        }
    }
    s = 0;
    for (p = 0; p < 262144; p++)
        s += dst[p];
    log_out("%d", s);
    return 0;
}
