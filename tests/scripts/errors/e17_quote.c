// check-fails
int c = 'ab';
