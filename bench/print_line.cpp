// The least a program can do: start, print one line, end. Linked statically,
// it is the floor against which optswap's start-up is measured.
#include <cstdio>

int main() {
    std::puts("Config Utility  Version 1.0");
    return 0;
}
