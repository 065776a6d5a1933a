/*
 * Turns the permission status, the tracker's error and the description of the devices into the
 * texts shown about the camera. The permission is judged first and the error counts only once
 * access is authorized, so a stale tracker error cannot hide a missing camera or a refused one.
 * The functions keep no state: equal inputs give equal reports, which lets a caller compare two of
 * them to see whether anything changed.
 */
#include "shell/CameraReport.h"

#include "tracking/CameraTracker.h"

namespace varrelin {

namespace {

const char* const kPlugIn =
    "Plug in a USB camera, or check that the built-in one is switched on (some laptops have a "
    "camera key, a privacy shutter or a switch in the firmware settings). Varrelin notices a "
    "camera by itself.";

CameraReport noCamera(const std::string& found) {
    CameraReport r;
    r.kind = CameraReport::Kind::none;
    r.pill = "No camera found";
    r.detail = "No camera found \u2014 plug one in";
    r.title = "No camera found";
    r.note = kPlugIn;
    // The description of the devices goes on a line of its own, and an empty one leaves no empty
    // brackets behind.
    if (!found.empty()) r.note += "\n(" + found + ")";
    return r;
}

}  // namespace

CameraReport cameraReport(CameraAuthorization status, const std::string& error,
                          const std::string& found, bool fromFile) {
    CameraReport r;
    switch (status) {
        // An undetermined permission is reported as having no camera, whatever the error says.
        case CameraAuthorization::notDetermined:
            return noCamera(found);
        case CameraAuthorization::restricted:
        case CameraAuthorization::denied:
            r.kind = CameraReport::Kind::denied;
            r.pill = "Camera not allowed";
            r.detail = "Not allowed \u2014 join the group \u201cvideo\u201d";
            r.title = "Varrelin may not open the camera";
            // The found text opens the sentence and the full stop is added here, so it should come
            // without one.
            r.note = (found.empty() ? std::string("The camera cannot be opened") : found) +
                     ". Cameras belong to the group \u201cvideo\u201d: add yourself to it (sudo "
                     "usermod -aG video $USER), then log out and back in. Varrelin notices the "
                     "change by itself.";
            return r;
        case CameraAuthorization::authorized:
            break;
    }
    // Kind, pill, title and note keep their defaults here, which is what marks the camera as
    // working.
    if (error.empty()) {
        r.detail = "Hand tracking on-device";
        return r;
    }
    // Matched by its exact text: rewording this error where it is raised would turn the report
    // into a general failure.
    if (error == "No camera found") return noCamera(found);
    r.kind = CameraReport::Kind::failed;
    r.detail = error;
    // Tested before fromFile, so a lost source gets this report even when a file stands in for the
    // camera.
    if (error == CameraTracker::lostMessage) {
        r.pill = "Camera lost";
        r.note = error;
    } else if (fromFile) {
        r.pill = "Cannot read the file";
        r.note = error + ". Start Varrelin with --camera and a video or picture file it can read.";
    } else {
        r.pill = "Camera cannot be used";
        r.note = error +
                 ". Close other programs that use the camera or plug it in again, then start "
                 "Varrelin again.";
    }
    return r;
}

std::string_view cameraKindName(CameraReport::Kind kind) {
    switch (kind) {
        case CameraReport::Kind::working:
            return "";
        case CameraReport::Kind::none:
            return "none";
        case CameraReport::Kind::denied:
            return "denied";
        case CameraReport::Kind::failed:
            return "failed";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a kind left out.
    return "";
}

}  // namespace varrelin
