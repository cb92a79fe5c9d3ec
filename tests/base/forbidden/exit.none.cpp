/*
 * Ends the whole process at once with exit status one.
 */
#include <cstdlib>
void f() { std::exit(1); }
