#pragma once

#include <string>
#include <string_view>

#include "services/CameraAccess.h"

namespace varrelin {

// What the window says about the camera, one state for the status pill, the setup row and the
// note over the preview alike, from what the engine knows: the permission status, the tracker's
// last error and what the look at the devices found.
struct CameraReport {
    // working: frames come or are about to; none: there is no camera at all; denied: there is
    // one the user may not open; failed: the camera (or the file standing in) cannot be used.
    enum class Kind { working, none, denied, failed };
    Kind kind = Kind::working;
    std::string pill;    // for the status pill; empty while working (the gesture shows there)
    std::string detail;  // the setup row's second line
    std::string title;   // the preview's headline where no picture can come (none, denied)
    std::string note;    // what is wrong and what to do; empty while working

    bool operator==(const CameraReport&) const = default;
};

// status: the camera permission; error: the tracker's last report (empty: none, or over);
// found: the camera access's description of the devices; fromFile: a file stands in for the
// camera (--camera, --hands).
CameraReport cameraReport(CameraAuthorization status, const std::string& error,
                          const std::string& found, bool fromFile);

// "" (working), "none", "denied" or "failed", for the views.
std::string_view cameraKindName(CameraReport::Kind kind);

}  // namespace varrelin
