#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/PointerInput.h"
#include "common/Clock.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "mapping/CalibSession.h"
#include "mapping/StoredCalibration.h"
#include "services/CalibrationWindow.h"
#include "services/DisplayInfo.h"
#include "services/Sounds.h"
#include "tracking/HandSample.h"

namespace varrelin {

// The calibration session: start, the per-frame step, captures, cancel, reset and solving. Lives
// on the main thread; owned by the engine, which wires the hooks below.
//
// Engine wiring:
//  - While a session collects (`calibActive`, an engine-queue flag the engine keeps and the hooks
//    below set and clear), the engine posts each processed frame to the main thread and calls
//    step() there with the selected hand (or none), the frame time, dt (time since the previous
//    processed frame, capped at 0.2 s, 1/30 s for the first) and the frame's aspect.
//  - The window's Space key calls captureCalibrationPoint(), Escape cancelCalibration().
class Calibrator {
  public:
    struct Hooks {
        // Run synchronously on the engine queue as a session starts: release a held left button
        // at the cursor (current click count), stop the glide, gstate = none, calibActive = true.
        std::function<void()> enterOnEngine;
        // Run asynchronously on the engine queue when the session closes: calibActive = false and
        // reset the hover filter.
        std::function<void()> leaveOnEngine;
        // Hide the pointer ring (overlay at (0, 0), hover, not visible, hold 0).
        std::function<void()> hideRing;
        // Turn camera previews on and make sure the camera runs (the window shows a thumbnail).
        std::function<void()> previewsOn;
        // Whether camera access is authorised; when it is not, requestCamera asks for it.
        std::function<bool()> cameraAuthorized;
        std::function<void()> requestCamera;
        // The motion sensor's lid angle in whole degrees, none without a sensor.
        std::function<std::optional<int>()> lidAngle;
        // The pinch sensitivity setting 0..1 (the pose test uses the gesture engine's thresholds).
        std::function<double()> pinchSensitivity;
        // Wall-clock now as seconds since 2001-01-01 UTC; defaults to the system clock.
        std::function<double()> wallDate;
        // Called after every publication of `calib` (the session or none).
        std::function<void(const std::optional<CalibSession>&)> published;
        // Diagnostic log; absent: the session is not logged.
        std::function<void(const std::string&)> log;
    };

    struct BufferEntry {
        double t = 0;
        Point p;
        Point dir;
    };

    Calibrator(TaskQueue& mainThread, TaskQueue& engineQueue, const Clock& clock,
               const DisplayInfo& display, Sounds& sounds, CalibrationWindow& window,
               StoredCalibration& stored, Hooks hooks);
    ~Calibrator();
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    // The published session (`calib`), none when no session is open.
    const std::optional<CalibSession>& calib() const { return calib_; }
    CalibMode lastCalibMode() const { return lastCalibMode_; }

    // Opens a session in `mode`, or in the last mode used.
    void startCalibration(std::optional<CalibMode> mode = std::nullopt);
    // One processed frame while a session collects.
    void step(const std::optional<HandSample>& hand, double now, double dt, double aspect);
    // Space: captures the buffer's median at once, when collecting with a non-empty buffer.
    void captureCalibrationPoint();
    // Closes the session without saving.
    void cancelCalibration();
    // Deletes the stored calibration; the default mapping takes over.
    void resetCalibration();

    // Component-wise (upper) median of the buffered aim points; (0, 0) when empty.
    Point bufferMedian() const;
    // Records one target in s.
    void capture(CalibSession& s, Point point, double t);

    // Solving, on the last capture: sets s's phase to done or failed and stores the record.
    void finishCalibration(CalibSession& s);
    void finishTrackpad(CalibSession& s, const std::vector<PointerInput>& inputs);
    void finishDirect(CalibSession& s, const std::vector<PointerInput>& inputs);

    const std::deque<BufferEntry>& calibBuffer() const { return calibBuffer_; }
    const std::deque<double>& calibPalms() const { return calibPalms_; }
    const std::deque<int>& calibChirality() const { return calibChirality_; }

  private:
    void publish(std::optional<CalibSession> s);
    void scheduleAutoClose(double delay);
    void log(const std::string& line) const;
    CalibrationData record(const CalibSession& s, const std::vector<PointerInput>& inputs,
                           const std::vector<double>& h, double errorPx, const char* kind) const;

    TaskQueue& mainThread_;
    TaskQueue& engineQueue_;
    const Clock& clock_;
    const DisplayInfo& display_;
    Sounds& sounds_;
    CalibrationWindow& window_;
    StoredCalibration& stored_;
    Hooks hooks_;

    std::optional<CalibSession> calib_;
    unsigned sessionId_ = 0;  // tells a delayed close which session it was meant for
    CalibMode lastCalibMode_ = CalibMode::trackpad;
    std::deque<BufferEntry> calibBuffer_;
    std::deque<double> calibPalms_;
    std::deque<int> calibChirality_;
    std::unique_ptr<RepeatingTimer> autoClose_;
    double autoCloseAt_ = 0;
    unsigned autoCloseSession_ = 0;
};

}  // namespace varrelin
