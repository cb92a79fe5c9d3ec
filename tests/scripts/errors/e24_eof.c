// check-fails
int main() { return 0;
