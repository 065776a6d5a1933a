// varrelin-atspi-tree APP [--window]: prints the elements of the application APP on the session's
// accessibility bus, one line each (see atspiLine); exits 1 when no such application is there.
#include <cstdio>
#include <cstring>

#include "AtspiTree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: varrelin-atspi-tree APP [--window]\n");
        return 2;
    }
    const bool window = argc > 2 && std::strcmp(argv[2], "--window") == 0;
    const auto tree = varrelin::test::atspiTree(argv[1], window);
    if (!tree) return 1;
    for (const auto& n : *tree) std::printf("%s\n", varrelin::test::atspiLine(n).c_str());
    return 0;
}
