// check-fails
int main() { return ); }
