#pragma once

#include <string>

namespace varrelin::test {

// A picture of KWin's whole workspace in its outputs' own pixels (their scale applied; the
// pointer's cursor only when asked), through KWin's screenshot interface
// (org.kde.KWin.ScreenShot2), saved as PNG. KWin answers only a program a desktop file allows
// (HeadlessKWin writes one for the test program). Empty when it worked, else what failed.
std::string kwinScreenShot(const std::string& busAddress, const std::string& pngPath,
                           bool withCursor = false);

}  // namespace varrelin::test
