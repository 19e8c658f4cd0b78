#include "Version.h"

#include <cstdio>

int main() {
    std::printf("Relvane %s: the window is not built yet.\n", RELVANE_VERSION);
    return 0;
}
