/*
 * Creates or opens a file for writing with mode 0666, less the umask.
 */
#include <fcntl.h>
int f() { return open("a", O_WRONLY | O_CREAT, 0666); }
