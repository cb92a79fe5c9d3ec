// check-fails
int f(int a);
int g() { return 0; }
