// varrelin-atspi-tree APP [--window] [--skip-hidden]: prints the elements of the application APP
// on the session's accessibility bus, one line each (see atspiLine and atspiTree); exits 1 when no
// such application is there.
#include <cstdio>
#include <cstring>

#include "AtspiTree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: varrelin-atspi-tree APP [--window] [--skip-hidden]\n");
        return 2;
    }
    bool window = false, skipHidden = false;
    for (int k = 2; k < argc; ++k) {
        window |= std::strcmp(argv[k], "--window") == 0;
        skipHidden |= std::strcmp(argv[k], "--skip-hidden") == 0;
    }
    const auto tree = varrelin::test::atspiTree(argv[1], window, skipHidden);
    if (!tree) return 1;
    for (const auto& n : *tree) std::printf("%s\n", varrelin::test::atspiLine(n).c_str());
    return 0;
}
