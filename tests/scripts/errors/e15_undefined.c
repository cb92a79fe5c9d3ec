// check-fails
int main() { return nothing; }
