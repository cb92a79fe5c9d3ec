// check-fails
int main() { 3 = 4; }
