// check-fails
struct S { int a; } s; int main() { return s + 1; }
