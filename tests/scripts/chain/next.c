/*
 * Logs shared, then exits with shared - 2: 9 when shared is 11.
 */
#include "../../../include/zav/zav.h"
extern int shared;
int main() { log_out("next %d", shared); return shared - 2; }
