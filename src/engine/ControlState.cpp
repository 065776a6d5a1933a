/*
 * Switches touch control and asks for the permissions, then brings the engine queue, the overlay
 * and the camera into line with the new state. setControlEnabled() stores and announces the flag
 * before controlChanged() acts on it, and a switch or a granted camera request ends in
 * updateCamera().
 */
#include "engine/ControlState.h"

#include "engine/Engine.h"

namespace varrelin {

void ControlState::setControlEnabled(Engine& e, bool on) {
    controlEnabled = on;
    changed(Property::controlEnabled);
    controlChanged(e);
}

void ControlState::controlChanged(Engine& e) {
    const bool on = controlEnabled;
    // The flag is copied into the task, so the gesture code gets the value of this switch even if
    // another follows before the queue gets to it.
    e.services().engineQueue.async([w = e.weakSelf(), on] {
        auto self = w.lock();
        if (!self) return;
        (*self)->gesture.controlSwitched(on);
    });
    e.services().overlay.setActive(on);
    updateCamera(e);
}

void ControlState::updateCamera(Engine& e) {
    const auto& services = e.services();
    const bool visible = services.windowVisible ? services.windowVisible() : false;
    const bool calibrating = e.calibrationOpen && e.calibrationOpen();
    // Set before the authorization check, so the preview flag follows the window even while the
    // camera may not run.
    e.camera().previewEnabled = visible || calibrating;
    uiVisibleCache = visible;
    if (cameraStatus != CameraAuthorization::authorized) return;
    if (!visible && !controlEnabled && !calibrating) {
        if (cameraRunning) {
            cameraRunning = false;
            e.log("camera off (Touch control off, window hidden)");
            e.camera().stop();
        }
        return;
    }
    if (!cameraRunning) {
        cameraRunning = true;
        e.log("camera on");
        e.camera().start();
    }
}

void ControlState::requestCamera(Engine& e) {
    auto& main = e.services().mainThread;
    e.services().cameraAccess.request([w = e.weakSelf(), &main](bool granted) {
        main.async([w, granted] {
            auto self = w.lock();
            if (!self) return;
            Engine& e = **self;
            auto& c = e.control;
            // Stored before updateCamera() is called, which returns early unless the status is
            // authorized.
            c.cameraStatus = e.services().cameraAccess.status();
            c.changed(Property::cameraStatus);
            if (granted) {
                c.updateCamera(e);
            } else if (e.services().openPrivacy) {
                e.services().openPrivacy("Privacy_Camera");
            }
        });
    });
}

void ControlState::requestAccessibility(Engine& e) {
    accessibility = e.services().accessibility.requestTrust();
    changed(Property::accessibility);
    if (!accessibility && e.services().openPrivacy)
        e.services().openPrivacy("Privacy_Accessibility");
}

}  // namespace varrelin
