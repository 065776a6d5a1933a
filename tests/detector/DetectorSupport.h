/*
 * Finds the model folder afresh at each call, from the environment or a compiled-in path, and lets
 * a test skip itself when the folder is incomplete.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestData.h"

namespace varrelin::test {

// The folder with the hand models, or empty when they have not been fetched.
inline std::filesystem::path modelDir() {
    std::filesystem::path dir;
    // An empty variable counts as unset, and a set one wins over the compiled-in folder.
    if (const char* env = std::getenv("VARRELIN_MODEL_DIR"); env && *env) dir = env;
#ifdef VARRELIN_MODEL_DIR
    else
        dir = VARRELIN_MODEL_DIR;
#endif
    // One missing file of the four makes the whole folder count as absent.
    if (dir.empty() || !std::filesystem::exists(dir / "palm_detection_lite.tflite") ||
        !std::filesystem::exists(dir / "hand_landmark_full.tflite") ||
        !std::filesystem::exists(dir / "palm_detection_full.tflite") ||
        !std::filesystem::exists(dir / "hand_landmark_lite.tflite"))
        return {};
    return dir;
}

}  // namespace varrelin::test

// GTEST_SKIP returns from the enclosing function, so this has to be a macro in the test body.
#define VARRELIN_REQUIRE_MODELS()                                                         \
    do {                                                                                  \
        if (::varrelin::test::modelDir().empty())                                         \
            GTEST_SKIP() << "hand models not found: run scripts/fetch-models.sh (or set " \
                            "VARRELIN_MODEL_DIR)";                                        \
    } while (0)
