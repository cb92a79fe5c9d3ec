/* ten passes of nested loops over a 512x512 int array */
int a[512][512];

int main()
{
    int pass, i, j;
    unsigned int s;
    s = 0;
    for (pass = 0; pass < 10; pass++) {
        for (i = 0; i < 512; i++) {
            for (j = 0; j < 512; j++) {
                a[i][j] += i ^ j;
                s += a[i][j];
            }
        }
    }
    return s;
}
