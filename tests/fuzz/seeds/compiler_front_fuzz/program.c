@/* fills a 10 MB buffer, then counts how often each byte value occurs */
unsigned char buf[10000000];
int count[256];

int main2()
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
/* fib(30), recursive */
int fib(int n)
{
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int main2()
{
    return fib(30);
}
struct P { int x; char c[3]; } p[2];
int main(){ switch (p[1].x) { case 1: return fib(3); default: break; } return main2(); }
