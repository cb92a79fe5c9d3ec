// check-fails
int main() { return missing(); }
