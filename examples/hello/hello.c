// The smallest game: writes to the debug output and returns.
// Run it with: zav --headless --log-stdout examples/hello
#trap log_out

int main()
{
    log_out("hello from zav: %d", 42);
    return 0;
}
