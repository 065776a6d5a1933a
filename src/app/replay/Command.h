#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varrelin::replay {

// One subcommand of varrelin-replay. Exit status: 0 success, 2 bad input or usage.
struct Command {
    std::string name;
    std::string usage;  // one line: "analyze FILE|-  ..."
    std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& commands();

// Each command's file registers itself with a static Registration.
struct Registration {
    explicit Registration(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace varrelin::replay
