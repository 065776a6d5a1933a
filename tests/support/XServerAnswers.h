#pragma once

#include <chrono>
#include <string>

namespace varrelin::test {

// Whether the X server of `display` (":N") admits a client holding the MIT-MAGIC-COOKIE-1 of
// `authorityFile` (any cookie for the display; none when the path is empty) and answers its
// connection set-up within `limit`. A compositor may listen on the display's socket before its
// XWayland runs; only the server's own answer says it is ready.
bool xServerAnswers(const std::string& display, const std::string& authorityFile,
                    std::chrono::milliseconds limit);

}  // namespace varrelin::test
