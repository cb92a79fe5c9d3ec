/* fib(30), recursive */
int fib(int n)
{
    if (n < 2)
        return n;
    /* Two recursive calls per level, so work grows exponentially; fib(30) returns 832040. */
    return fib(n - 1) + fib(n - 2);
}

int main()
{
    return fib(30);
}
