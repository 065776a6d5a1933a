#pragma once

#include <array>
#include <string>

#include "common/Point.h"
#include "tracking/HandSample.h"

namespace varrelin::test {

enum class Finger { index = 0, middle = 1, ring = 2, little = 3 };

// Builds plausible upright hands in sample coordinates. Geometry is laid out in units of the
// image height (so aspect-corrected lengths are what they look like) around the wrist; `at`
// moves the wrist, `scale` changes the hand's size. Everything is seen with confidence 0.9.
class HandBuilder {
  public:
    HandBuilder& at(Point wristInSample) {
        wrist_ = wristInSample;
        return *this;
    }
    HandBuilder& scale(double s) {
        scale_ = s;
        return *this;
    }
    HandBuilder& aspect(double a) {
        aspect_ = a;
        return *this;
    }
    HandBuilder& chirality(int c) {
        chirality_ = c;
        return *this;
    }
    HandBuilder& extend(Finger f, bool out = true) {
        extended_[static_cast<int>(f)] = out;
        return *this;
    }
    // Thumb tip this far (image heights) from the index tip, towards the palm; 0 touches it.
    HandBuilder& thumbToIndex(double gap) {
        pinchGap_ = gap;
        return *this;
    }
    // Index and middle finger (all but their knuckles) raised by `up` image heights, or bent
    // down for a negative `up`, as a scrolling hand does.
    HandBuilder& lift(double up) {
        lift_ = up;
        return *this;
    }
    HandBuilder& confidence(float c) {
        confidence_ = c;
        return *this;
    }

    HandSample build() const;

    // Named poses: "point", "pinch", "twoFinger", "openPalm", "fist".
    static HandBuilder pose(const std::string& name);

  private:
    Point wrist_{0.5, 0.8};
    double scale_ = 1;
    double aspect_ = 16.0 / 9.0;
    int chirality_ = 1;
    std::array<bool, 4> extended_{false, false, false, false};
    double pinchGap_ = -1;  // negative: thumb rests beside the palm
    double lift_ = 0;
    float confidence_ = 0.9f;
};

// A hand recording in its file form (JSON Lines), built step by step at 30 frames per second on
// a 960x540 camera: each step holds a pose for some frames while the wrist moves by `step` per
// frame.
class ScriptedRecording {
  public:
    explicit ScriptedRecording(Point wrist) : wrist_(wrist) {}
    ScriptedRecording& add(const std::string& pose, int frames, Point step = {0, 0});
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    double t_ = 0;
    Point wrist_;
};

}  // namespace varrelin::test
