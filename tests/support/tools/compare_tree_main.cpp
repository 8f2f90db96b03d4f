// compare-tree SOURCE COPY [--no-owners] [--no-times] [--no-holes]: prints every way the copy
// differs from its source and exits 1 when there is one (2 on a usage error).
#include <cstdio>
#include <cstring>

#include "support/compare_tree.h"

int main(int argc, char** argv) {
    sorvalen::test::TreeCompareOptions options;
    const char* roots[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-owners") == 0) {
            options.owners = false;
        } else if (std::strcmp(argv[i], "--no-times") == 0) {
            options.times = false;
        } else if (std::strcmp(argv[i], "--no-holes") == 0) {
            options.holes = false;
        } else if (count < 2 && argv[i][0] != '-') {
            roots[count++] = argv[i];
        } else {
            count = 3;
        }
    }
    if (count != 2) {
        std::fprintf(stderr,
                     "usage: compare-tree SOURCE COPY [--no-owners] [--no-times] [--no-holes]\n");
        return 2;
    }
    const auto problems = sorvalen::test::CompareTrees(roots[0], roots[1], options);
    for (const auto& problem : problems) std::printf("%s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}
