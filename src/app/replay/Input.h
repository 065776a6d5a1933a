#pragma once

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace varrelin::replay {

// Opens FILE, or standard input for "-". Returns null when the file cannot be read.
inline std::istream* openInput(const std::string& path, std::unique_ptr<std::ifstream>& holder) {
    if (path == "-") return &std::cin;
    holder = std::make_unique<std::ifstream>(path);
    if (!*holder) return nullptr;
    return holder.get();
}

}  // namespace varrelin::replay
