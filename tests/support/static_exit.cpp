// A program that needs neither the loader nor a library: the confinement
// tests copy it into memory and start it from there.
int main() { return 0; }
