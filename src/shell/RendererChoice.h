#pragma once

#include <string>

namespace varrelin {

// Without a GPU, Mesa renders OpenGL in software (llvmpipe) and Qt Quick redraws the whole window
// for every camera frame on a render thread of its own; Qt Quick's own software renderer redraws
// only what changed, at about half the CPU. Picks it when OpenGL turns out to be software and
// neither QT_QUICK_BACKEND nor QSG_RHI_BACKEND names a choice of the user's. Call after the
// application object exists and before any Qt Quick window. Returns a line for the log.
std::string chooseQuickRenderer();

}  // namespace varrelin
