#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace varrelin::test {

struct ProcessResult {
    int status = -1;        // exit status, or -1 when it did not exit normally
    bool timedOut = false;  // killed when the time limit passed
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), feeding `input` to its standard input.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "");
// The same, with variables added to (or replacing in) the program's environment.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env);
// The same, killing the program when it runs longer than `limit` (a hang guard, not a timing).
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         std::chrono::milliseconds limit);

// Splits text into its lines, without the line feeds; a trailing empty line is dropped.
std::vector<std::string> lines(const std::string& text);

}  // namespace varrelin::test
