/*
 * Builds a recording as text, one encoded frame per line. Each public step turns its duration into
 * a number of frames and appends them, and the frame count doubles as the clock, so chained calls
 * play back in the order they are made.
 */
#include "HandScript.h"

#include <cmath>

#include "HandFixtures.h"
#include "analysis/PoseAnalyzer.h"
#include "mapping/PointerMapping.h"
#include "services/FixedDisplay.h"
#include "tracking/Recording.h"

namespace varrelin::test {

namespace {

constexpr double kAspect = 16.0 / 9.0;  // the recorded frames are 960 x 540

HandSample handAt(const std::string& pose, Point wrist, double lift) {
    return HandBuilder::pose(pose).at(wrist).lift(lift).build();
}

}  // namespace

CalibrationData HandScript::calibration() {
    CalibrationData c;
    c.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.points = 5;
    c.kind = "direct";
    c.anchor = "aim";
    return c;
}

Point HandScript::wristFor(const std::string& pose, Point screen) const {
    FixedDisplay display(screen_);
    PointerMapping mapping(display);
    mapping.install(calibration());
    // The mapping is a translation of the whole hand: measure where a hand at a reference wrist
    // points, then shift the wrist by the difference.
    const Point reference{0.5, 0.8};
    // Measured without lift, so raising or bending the fingertips leaves the wrist where it was.
    const auto f = PoseAnalyzer::features(handAt(pose, reference, 0), kAspect);
    const Point mapped = mapping.toScreen(*f);
    // Pixels become sample units: on a 1920 wide screen, a point mapped 192 pixels too far left
    // moves the wrist by 0.1.
    return reference +
           Point{(screen.x - mapped.x) / screen_.width, (screen.y - mapped.y) / screen_.height};
}

int HandScript::framesFor(double seconds) {
    // 0.7 s gives 21 frames; 0.01 s rounds to 0 and is raised to 1.
    return std::max(1, static_cast<int>(std::lround(seconds * fps)));
}

void HandScript::frame(const std::string& pose, Point screen, double lift) {
    RecordedFrame f{now(), 960, 540, {handAt(pose, wristFor(pose, screen), lift)}};
    text_ += encodeRecordedFrame(f) + "\n";
    // Counted after encoding, because now() derives the timestamp from this count.
    ++frames_;
}

HandScript& HandScript::hold(const std::string& pose, Point at, double seconds) {
    for (int k = framesFor(seconds); k > 0; --k) frame(pose, at);
    return *this;
}

HandScript& HandScript::move(const std::string& pose, Point from, Point to, double seconds) {
    const int n = framesFor(seconds);
    // Starting at 1 leaves out `from` and makes the last frame land on `to`: four frames sit at
    // 0.25, 0.5, 0.75 and 1.
    for (int k = 1; k <= n; ++k) {
        const double u = static_cast<double>(k) / n;
        frame(pose, from + (to - from) * u);
    }
    return *this;
}

HandScript& HandScript::twoFingers(Point at, double lift, double seconds) {
    for (int k = framesFor(seconds); k > 0; --k) frame("twoFinger", at, lift);
    return *this;
}

HandScript& HandScript::none(double seconds) {
    for (int k = framesFor(seconds); k > 0; --k) {
        RecordedFrame f{now(), 960, 540, {}};
        text_ += encodeRecordedFrame(f) + "\n";
        // Frames without a hand advance the clock too.
        ++frames_;
    }
    return *this;
}

}  // namespace varrelin::test
