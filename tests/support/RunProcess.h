#pragma once

#include <string>
#include <vector>

namespace varrelin::test {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), feeding `input` to its standard input.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "");

// Splits text into its lines, without the line feeds; a trailing empty line is dropped.
std::vector<std::string> lines(const std::string& text);

}  // namespace varrelin::test
