// check-fails
int x[1 / 0];
