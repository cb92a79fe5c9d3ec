/* 100M iterations of s += i */
int main()
{
    unsigned int s, i;
    s = 0;
    for (i = 1; i <= 100000000; i++)
        s += i;
    return s;
}
