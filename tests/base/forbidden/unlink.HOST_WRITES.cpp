/*
 * Deletes a file from the host file system through the POSIX unlink call.
 */
#include <unistd.h>
int f() { return unlink("a"); }
