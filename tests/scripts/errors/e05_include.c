// check-fails
#include nofile
