#pragma once

#include <functional>
#include <string>

namespace varrelin {

enum class CameraAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// Whether we may use the camera. On Linux: no device node yet seen is "not determined", a node
// that cannot be opened (e.g. not in group video) is "denied", one that opens is "authorized".
class CameraAccess {
  public:
    virtual ~CameraAccess() = default;
    virtual CameraAuthorization status() = 0;
    // Probes again; the answer (granted or not) arrives on any thread.
    virtual void request(std::function<void(bool granted)> answer) = 0;
    // What the last look at the cameras found, in words for the window and the log ("no video
    // device under /dev", "/dev/video0 (Integrated Camera): Permission denied"); may be empty.
    virtual std::string describe() { return {}; }
};

}  // namespace varrelin
