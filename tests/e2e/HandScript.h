#pragma once

#include <string>

#include "common/Point.h"
#include "mapping/CalibrationData.h"

namespace varrelin::test {

// Writes a hand recording (JSON Lines, 30 frames per second from t = 5 s) in which the hand points
// at given screen points. Positions go through the engine's own mapping with calibration(), so a
// hand placed "at" a screen point is mapped exactly there.
class HandScript {
  public:
    static constexpr double fps = 30;
    static constexpr double startT = 5;

    // Direct pointing whose homography is the identity: the aim point's sample coordinates are the
    // normalised screen position.
    static CalibrationData calibration();

    explicit HandScript(Size screen = {1920, 1080}) : screen_(screen) {}

    // The pose held at one screen point for `seconds` (at least one frame).
    HandScript& hold(const std::string& pose, Point at, double seconds);
    // The pose moved in a straight line, a frame at a time, ending at `to`.
    HandScript& move(const std::string& pose, Point from, Point to, double seconds);
    // Two fingers up, their tips raised by `lift` image heights (negative: bent down), held with
    // the hand at one screen point.
    HandScript& twoFingers(Point at, double lift, double seconds);
    // Frames in which no hand is seen.
    HandScript& none(double seconds);

    // Recording time of the next frame.
    double now() const { return startT + frames_ / fps; }
    const std::string& text() const { return text_; }

    // The wrist position (sample coordinates) that makes the pose point at a screen point.
    Point wristFor(const std::string& pose, Point screen) const;

  private:
    void frame(const std::string& pose, Point screen, double lift = 0);
    static int framesFor(double seconds);

    Size screen_;
    int frames_ = 0;
    std::string text_;
};

}  // namespace varrelin::test
