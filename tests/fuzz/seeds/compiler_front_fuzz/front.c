/* Returns MAX(1,2) plus 0x1F, so 2 + 31 = 33, using a function-like macro, a string escape and a
   hexadecimal constant. */
…#define MAX(a,b) ((a)>(b)?(a):(b))
int main(){ char *s = "abc\n"; return MAX(1,2) + 0x1F; }
