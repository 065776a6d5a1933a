#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace varrelin::test {

// The shared real hand data (photographs and clips), or an empty path when it is absent.
inline std::filesystem::path sharedDataDir() {
    if (const char* env = std::getenv("VARRELIN_DATA_DIR")) return env;
#ifdef VARRELIN_DATA_DIR
    std::filesystem::path p = VARRELIN_DATA_DIR;
    if (std::filesystem::exists(p / "SOURCES.tsv")) return p;
#endif
    return {};
}

}  // namespace varrelin::test

// Skips the current test when the shared hand data is absent.
#define VARRELIN_REQUIRE_SHARED_DATA()                                                      \
    do {                                                                                    \
        if (::varrelin::test::sharedDataDir().empty())                                      \
            GTEST_SKIP() << "real hand data not found: expected ../shared/data beside the " \
                            "repository (or VARRELIN_DATA_DIR)";                            \
    } while (0)
