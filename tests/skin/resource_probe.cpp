// An executable that carries nothing but the resources linked into it.
int main() { return 0; }
