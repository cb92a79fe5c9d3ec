/*
 * Sets counter[1] to add3(shared), 8 when shared is 5, and returns 10.
 */
#include "../../../include/zav/zav.h"
extern int shared;
extern int counter[2];
int main() { counter[1] = add3(shared); return shared * 2; }
