// Planted faults for the sanitizer gate test; built only in the sanitizer build.
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "use-after-free") == 0) {
        int *p = new int(42);
        delete p;
        volatile int v = *p;
        std::printf("%d\n", v);
        return 0;
    }
    if (std::strcmp(argv[1], "signed-overflow") == 0) {
        volatile int big = INT_MAX;
        int r = big + argc;
        std::printf("%d\n", r);
        return 0;
    }
    return 2;
}
