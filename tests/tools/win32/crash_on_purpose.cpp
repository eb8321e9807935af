// Writes through a null pointer: lets the tests see that a crashing Windows
// program ends at once instead of waiting for a debugger.
int main() {
    int* volatile target = nullptr;
    *target = 1;
    return 0;
}
