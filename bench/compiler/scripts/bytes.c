/* fills a 10 MB buffer, then counts how often each byte value occurs */
unsigned char buf[10000000];
int count[256];

int main()
{
    int i;
    unsigned int s;
    for (i = 0; i < 10000000; i++)
        buf[i] = i * 7 + (i >> 9);
    for (i = 0; i < 10000000; i++)
        count[buf[i]]++;
    s = 0;
    for (i = 0; i < 256; i++)
        s += count[i] * (i + 1);
    return s;
}
