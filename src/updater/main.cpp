/*
 * Prints a notice to stderr and ends with exit code 1.
 */
#include <cstdio>

int main() {
    std::fputs("updater: the run sequence is not built yet\n", stderr);
    return 1;
}
