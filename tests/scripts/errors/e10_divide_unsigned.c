// check-fails
int x[(unsigned)7 % 0];
