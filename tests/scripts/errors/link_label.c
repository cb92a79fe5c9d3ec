// check-fails
int main() { goto nowhere; }
