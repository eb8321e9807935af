#include <cstdio>

int main() {
    std::fputs("update-server: not built yet\n", stderr);
    return 1;
}
