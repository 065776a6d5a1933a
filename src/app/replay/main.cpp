/*
 * Hands the command line to the registered command whose name equals the first argument, and
 * passes that command's result on as the exit status. Help goes to standard output with status 0;
 * a missing or unknown command prints the usage to standard error with status 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

namespace varrelin::replay {

std::vector<Command>& commands() {
    // Created on first use, so other source files can add their commands during static
    // initialisation, in whatever order that runs.
    static std::vector<Command> all;
    return all;
}

}  // namespace varrelin::replay

namespace {

void usage(FILE* out) {
    std::fprintf(out, "usage: varrelin-replay COMMAND ... | --version | --help\n\n");
    for (const auto& c : varrelin::replay::commands()) {
        std::fprintf(out, "  varrelin-replay %s\n", c.usage.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        usage(stderr);
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help") {
        usage(stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("varrelin-replay %s\n", VARRELIN_VERSION);
        return 0;
    }
    for (const auto& c : varrelin::replay::commands()) {
        if (c.name == args[0]) {
            // The command gets only what follows its own name.
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "varrelin-replay: unknown command \"%s\"\n", args[0].c_str());
    usage(stderr);
    return 2;
}
