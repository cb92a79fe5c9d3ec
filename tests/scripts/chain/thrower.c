/*
 * Sets shared to 11 and longjmps through jb to the caller's setjmp.
 */
#include "../../../include/zav/zav.h"
extern int shared;
extern int counter[2];
extern int jb;
int main() { shared = 11; longjmp(jb, 1); return 0; }
