/*
 * Carries a touch control switch or a permission answer through to the camera, the overlay and the
 * hooks. Setting control stores and announces the state, then tells the hook, the overlay and the
 * camera in turn. Starting and stopping the camera goes through updateCamera(), which compares
 * what is needed with cameraRunning_ and acts only on a change. Unset hooks are skipped.
 */
#include "engine/ControlSwitch.h"

namespace varrelin {

ControlSwitch::ControlSwitch(ControlState& state, CameraTracker& camera, CameraAccess& cameraAccess,
                             AccessibilityService& accessibility, OverlayController& overlay,
                             WindowVisibility& window, MainThread& mainThread,
                             std::weak_ptr<void> owner, Hooks hooks)
    : state_(state),
      camera_(camera),
      cameraAccess_(cameraAccess),
      accessibility_(accessibility),
      overlay_(overlay),
      window_(window),
      mainThread_(mainThread),
      owner_(std::move(owner)),
      hooks_(std::move(hooks)) {}

void ControlSwitch::log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
}

void ControlSwitch::setControlEnabled(bool on) {
    log(on ? "touch control on" : "touch control off");
    // Stored before controlChanged(), which reads it back to drive the hook, the overlay and the
    // camera.
    state_.controlEnabled = on;
    state_.changed(ControlState::Property::controlEnabled);
    controlChanged();
}

void ControlSwitch::controlChanged() {
    const bool on = state_.controlEnabled;
    if (hooks_.controlSwitched) hooks_.controlSwitched(on);
    overlay_.setActive(on);
    updateCamera();
}

void ControlSwitch::updateCamera() {
    const bool visible = window_.refresh();
    const bool calibrating = hooks_.calibrationOpen && hooks_.calibrationOpen();
    // With the window hidden and no calibration open, touch control alone keeps the camera running
    // with the preview off.
    camera_.previewEnabled = visible || calibrating;
    if (state_.cameraStatus != CameraAuthorization::authorized) return;
    if (!visible && !state_.controlEnabled && !calibrating) {
        if (cameraRunning_) {
            cameraRunning_ = false;
            log("camera off (Touch control off, window hidden)");
            camera_.stop();
        }
        return;
    }
    if (!cameraRunning_) {
        cameraRunning_ = true;
        log("camera on");
        camera_.start();
    }
}

void ControlSwitch::requestCamera() {
    // The answer may come after the engine is gone; the main thread outlives it.
    cameraAccess_.request([this, owner = owner_, &main = mainThread_](bool granted) {
        main.async([this, owner, granted] {
            // The this pointer may dangle until the owner is seen alive, which is why the main
            // queue is captured as a reference of its own.
            if (!owner.lock()) return;
            // Read again, since updateCamera() below goes by the stored status and not by the
            // granted flag.
            state_.cameraStatus = cameraAccess_.status();
            state_.changed(ControlState::Property::cameraStatus);
            // How to allow a camera helps only where there is one we may not open; with none
            // at all the window says that instead.
            const bool refused = state_.cameraStatus == CameraAuthorization::denied ||
                                 state_.cameraStatus == CameraAuthorization::restricted;
            if (granted) {
                updateCamera();
            } else if (refused && hooks_.openPrivacy) {
                hooks_.openPrivacy("Privacy_Camera");
            }
        });
    });
}

// The answer is used at once, unlike the camera's, and the privacy help opens only when access is
// still missing after the request.
void ControlSwitch::requestAccessibility() {
    state_.accessibility = accessibility_.requestTrust();
    state_.changed(ControlState::Property::accessibility);
    if (!state_.accessibility && hooks_.openPrivacy) hooks_.openPrivacy("Privacy_Accessibility");
}

}  // namespace varrelin
