/* primes below 2,000,000 */
char flags[2000000];

int main()
{
    int i, j, count;
    count = 0;
    for (i = 2; i < 2000000; i++) {
        if (!flags[i]) {
            count++;
            /* Only i up to 1414 has i*i below 2,000,000 (1415*1415 is 2,002,225), so larger primes
               mark nothing. */
            if (i < 1415) {
                for (j = i * i; j < 2000000; j += i)
                    flags[j] = 1;
            }
        }
    }
    return count;
}
