// check-fails
int n; int x[n];
