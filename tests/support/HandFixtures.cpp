/*
 * Makes synthetic hands for tests and strings them into recordings. A named pose picks the
 * extended fingers, and build() turns the settings into joints, fingers before thumb because a
 * pinching thumb is placed from the index tip. add() builds a fresh hand per frame and carries
 * wrist position and time over to the next call.
 */
#include "HandFixtures.h"

#include <stdexcept>

#include "tracking/Recording.h"

namespace varrelin::test {

namespace {

// Knuckle positions relative to the wrist, image-height units, y down.
constexpr std::array<Point, 4> kMcp = {
    {{-0.05, -0.20}, {-0.015, -0.21}, {0.02, -0.20}, {0.05, -0.18}}};

}  // namespace

HandSample HandBuilder::build() const {
    HandSample s;
    s.chirality = chirality_;
    const auto put = [&](JointName j, Point rel) {
        // Offsets are in image heights but x is a fraction of the width, hence the division: at
        // aspect 16/9 and scale 1, 0.08 becomes 0.045.
        s.set(j, {wrist_.x + rel.x * scale_ / aspect_, wrist_.y + rel.y * scale_}, confidence_);
    };
    put(JointName::wrist, {0, 0});
    const JointName chains[4][4] = {
        {JointName::indexMCP, JointName::indexPIP, JointName::indexDIP, JointName::indexTip},
        {JointName::middleMCP, JointName::middlePIP, JointName::middleDIP, JointName::middleTip},
        {JointName::ringMCP, JointName::ringPIP, JointName::ringDIP, JointName::ringTip},
        {JointName::littleMCP, JointName::littlePIP, JointName::littleDIP, JointName::littleTip},
    };
    Point indexTip{};
    for (int i = 0; i < 4; ++i) {
        const Point m = kMcp[i];
        Point pip, dip, tip;
        if (extended_[i]) {
            pip = m + Point{0, -0.05};
            dip = m + Point{0, -0.085};
            tip = m + Point{0, -0.115};
        } else {
            // Curled: y grows downwards, so the tip ends below its knuckle (index finger: PIP at
            // -0.24, tip at -0.18).
            pip = m + Point{0, -0.04};
            dip = m + Point{0.005, -0.01};
            tip = m + Point{0.005, 0.02};
        }
        put(chains[i][0], m);
        put(chains[i][1], pip);
        put(chains[i][2], dip);
        put(chains[i][3], tip);
        if (i == 0) indexTip = tip;
        if (i < 2 && lift_ != 0) {
            // Starts at 1 to leave the knuckle in place; put() must already have set these points.
            for (int k = 1; k < 4; ++k) s.points[static_cast<size_t>(chains[i][k])]->y -= lift_;
        }
    }
    put(JointName::thumbCMC, {-0.05, -0.05});
    put(JointName::thumbMP, {-0.09, -0.10});
    put(JointName::thumbIP, {-0.11, -0.14});
    if (pinchGap_ >= 0) {
        put(JointName::thumbTip, indexTip + Point{0, pinchGap_});
    } else {
        put(JointName::thumbTip, {-0.12, -0.17});
    }
    return s;
}

HandBuilder HandBuilder::pose(const std::string& name) {
    HandBuilder b;
    if (name == "point") {
        b.extend(Finger::index);
    } else if (name == "pinch") {
        b.extend(Finger::index).thumbToIndex(0.01);
    } else if (name == "twoFinger") {
        b.extend(Finger::index).extend(Finger::middle);
    } else if (name == "openPalm") {
        b.extend(Finger::index).extend(Finger::middle).extend(Finger::ring).extend(Finger::little);
    } else if (name == "fist") {
    } else {
        throw std::invalid_argument("unknown hand pose " + name);
    }
    return b;
}

ScriptedRecording& ScriptedRecording::add(const std::string& pose, int frames, Point step) {
    for (int i = 0; i < frames; ++i) {
        // Stepping comes first: from x 0.5 with step 0.01, the first frame shows 0.51.
        wrist_ = wrist_ + step;
        text_ += encodeRecordedFrame({t_, 960, 540, {HandBuilder::pose(pose).at(wrist_).build()}});
        text_ += '\n';
        t_ += 1.0 / 30;
    }
    return *this;
}

}  // namespace varrelin::test
