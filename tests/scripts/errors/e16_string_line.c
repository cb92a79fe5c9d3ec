// check-fails
char *s = "abc
";
