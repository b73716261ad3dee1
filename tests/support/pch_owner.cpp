// Owns the test programs' precompiled headers (see tests/CMakeLists.txt); never run.
int main() { return 0; }
