// check-fails
int main() { break; }
