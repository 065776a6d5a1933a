/*
 * Guides the user through a set of targets, captures a steady aim point at each, solves a
 * homography from them and stores the result. For each frame step() edits a copy of the published
 * session and publishes it again, while the aim, palm and chirality readings of the current hold
 * sit in queues beside it that capture() empties. The last capture solves within the same call, so
 * the session is published already done or failed. Success arms a timer that closes the session
 * through cancelCalibration(), and the session id keeps that timer from closing a later one.
 */
#include "mapping/Calibrator.h"

#include <algorithm>
#include <cmath>

#include "analysis/PoseAnalyzer.h"
#include "common/Format.h"
#include "common/Math.h"
#include "mapping/HandProfile.h"
#include "mapping/Homography.h"

namespace varrelin {

namespace {

constexpr double kFlashSeconds = 0.45;
constexpr double kBufferSeconds = 0.7;
// Must stay below kBufferSeconds: older entries are dropped, so the oldest one could otherwise
// never reach this age and no hold would count.
constexpr double kSteadyAfter = 0.35;
constexpr double kSteadyRadius = 0.02;
constexpr size_t kRecentReadings = 30;

const char* const kPointHint = "Point with your index finger (other fingers curled)";
const char* const kEdgeHint =
    "Too close to the edge of the camera's view \u2014 bring your hand towards the middle";
const char* const kTooSmall =
    "That area is too small to control the whole screen precisely. Spread the corners a little "
    "wider.";
const char* const kUnusableArea =
    "Those corners didn't form a usable area. Try again, moving your hand to each corner.";
const char* const kUnusableShape =
    "Those points didn't form a usable shape. Try again, pointing at each one.";
const char* const kLowAdvice =
    "Your hand was at the very bottom of the camera's view for the bottom corners, so the lower "
    "screen will be less accurate. Tilting the screen slightly forward and redoing this helps.";

// Drops the fraction, so 123.9 becomes "123". Huge or non-finite values go through format instead,
// because casting them to long long could be undefined.
std::string integerPart(double v) {
    if (std::isfinite(v) && std::fabs(v) < 9e15) return std::to_string(static_cast<long long>(v));
    return format("%.0f", std::trunc(v));
}

}  // namespace

Calibrator::Calibrator(TaskQueue& mainThread, TaskQueue& engineQueue, const Clock& clock,
                       const DisplayInfo& display, Sounds& sounds, CalibrationWindow& window,
                       StoredCalibration& stored, Hooks hooks)
    : mainThread_(mainThread),
      engineQueue_(engineQueue),
      clock_(clock),
      display_(display),
      sounds_(sounds),
      window_(window),
      stored_(stored),
      hooks_(std::move(hooks)) {}

Calibrator::~Calibrator() = default;

void Calibrator::log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
}

void Calibrator::publish(std::optional<CalibSession> s) {
    // The member is replaced before the hook runs, so a listener that calls calib() sees the same
    // session it was handed.
    calib_ = std::move(s);
    if (hooks_.published) hooks_.published(calib_);
}

void Calibrator::startCalibration(std::optional<CalibMode> mode) {
    const CalibMode m = mode.value_or(lastCalibMode_);
    // Remembered before the camera check, so a start refused for lack of access still sets the
    // mode for the next call without one.
    lastCalibMode_ = m;
    const char* what = m == CalibMode::aim ? "direct pointing" : "air trackpad";
    if (hooks_.cameraAuthorized && !hooks_.cameraAuthorized()) {
        log(std::string("calibration not started (") + what + "): no camera allowed");
        if (hooks_.requestCamera) hooks_.requestCamera();
        return;
    }
    // Before the session is visible: no held button and no glide may outlive the hand-over.
    if (hooks_.enterOnEngine) engineQueue_.sync(hooks_.enterOnEngine);
    if (hooks_.hideRing) hooks_.hideRing();
    // A cancelled session can leave readings behind, and they must not count towards the first
    // target of this one.
    calibBuffer_.clear();
    calibPalms_.clear();
    calibChirality_.clear();
    // A new id makes a close still pending from the previous session do nothing.
    ++sessionId_;
    publish(CalibSession::make(m));
    log(format("calibration started: %s, %zu points", what, calib_->targets.size()));
    if (hooks_.previewsOn) hooks_.previewsOn();
    window_.open();
}

void Calibrator::step(const std::optional<HandSample>& hand, double now, double dt, double aspect) {
    if (!calib_) return;
    CalibSession s = *calib_;
    if (s.phase.isFinished()) return;
    // Frames during the flash are dropped without publishing. After a capture at 10.00 s the flash
    // lasts until 10.45 s, and the first frame at or after that is already used for collecting.
    if (s.phase.kind == Phase::Kind::flash) {
        if (now < s.flashUntil) return;
        s.phase = Phase::collecting();
    }
    // Progress is lost twice as fast as it is gained: from 0.60, a frame of 0.05 s without a
    // steady hold leaves 0.50.
    const double decayed = std::max(s.progress - 2 * dt, 0.0);

    // Clearing the aim buffer means steadiness has to be shown afresh, but progress only decays,
    // so one bad frame does not throw away the whole hold. Palm and chirality readings are kept.
    auto interrupt = [&](bool visible, const char* hint) {
        s.handVisible = visible;
        s.hint = hint;
        calibBuffer_.clear();
        s.progress = decayed;
    };

    std::optional<HandFeatures> f;
    if (hand) f = PoseAnalyzer::features(*hand, aspect);
    const double sensitivity = hooks_.pinchSensitivity ? hooks_.pinchSensitivity() : 0.5;
    if (!hand) {
        interrupt(false, "");
    } else if (!f || PoseAnalyzer::classify(*f, PoseAnalyzer::pinchDown(sensitivity),
                                            PoseAnalyzer::pinchUp(sensitivity)) != Pose::point) {
        interrupt(true, kPointHint);
    } else if (s.mode == CalibMode::trackpad && (f->indexTip.y > 0.86 || f->indexTip.y < 0.08 ||
                                                 f->indexTip.x < 0.06 || f->indexTip.x > 0.94)) {
        // Only trackpad mode refuses the edges. Direct pointing accepts such points, and
        // finishDirect() adds advice when one was very low.
        interrupt(true, kEdgeHint);
    } else {
        s.handVisible = true;
        s.hint = "";
        calibBuffer_.push_back({now, f->aimPoint, f->indexDir});
        calibBuffer_.erase(
            std::remove_if(calibBuffer_.begin(), calibBuffer_.end(),
                           [now](const BufferEntry& e) { return now - e.t > kBufferSeconds; }),
            calibBuffer_.end());
        calibPalms_.push_back(f->palm);
        calibChirality_.push_back(hand->chirality);
        if (calibPalms_.size() > kRecentReadings) calibPalms_.pop_front();
        if (calibChirality_.size() > kRecentReadings) calibChirality_.pop_front();

        // The oldest entry must be more than 0.35 s old before the spread is judged, so a few
        // close readings at the start cannot pass as a steady hold.
        if (!calibBuffer_.empty() && now - calibBuffer_.front().t > kSteadyAfter) {
            const Point m = bufferMedian();
            std::vector<double> d;
            d.reserve(calibBuffer_.size());
            for (const auto& e : calibBuffer_) {
                // Scaling x by the aspect puts both axes in the same unit, so the steady radius is
                // a circle in the image and not an ellipse.
                d.push_back(std::hypot((e.p.x - m.x) * aspect, e.p.y - m.y));
            }
            std::sort(d.begin(), d.end());
            const size_t n = d.size();
            // The 80th percentile lets a few outliers pass. With 20 entries the index is 16, so
            // the three largest distances are ignored.
            const double q80 =
                d[std::min(n - 1, static_cast<size_t>(0.8 * static_cast<double>(n)))];
            s.progress = q80 < kSteadyRadius ? s.progress + dt : decayed;
        }
    }

    // Progress counts seconds of steady hold and rises only in the branch above, so the buffer has
    // entries whenever this captures.
    if (s.progress >= 1) capture(s, bufferMedian(), now);
    publish(std::move(s));
}

// Each axis is taken separately, so the result need not be a recorded point: (0.1, 0.9), (0.2,
// 0.7) and (0.3, 0.8) give (0.2, 0.8).
Point Calibrator::bufferMedian() const {
    if (calibBuffer_.empty()) return {0, 0};
    std::vector<double> xs, ys;
    for (const auto& e : calibBuffer_) {
        xs.push_back(e.p.x);
        ys.push_back(e.p.y);
    }
    return {upperMedian(xs), upperMedian(ys)};
}

void Calibrator::capture(CalibSession& s, Point point, double t) {
    s.captured.push_back(point);
    Point dir{0, 0};
    if (!calibBuffer_.empty()) {
        std::vector<double> xs, ys;
        for (const auto& e : calibBuffer_) {
            xs.push_back(e.dir.x);
            ys.push_back(e.dir.y);
        }
        dir = {upperMedian(xs), upperMedian(ys)};
    }
    // A direction is added even when the buffer was empty, as zero, so dirs stays level with
    // captured and finishCalibration() can pair them by index.
    s.dirs.push_back(dir);
    const Point target = s.index >= 0 && static_cast<size_t>(s.index) < s.targets.size()
                             ? s.targets[static_cast<size_t>(s.index)]
                             : Point{0, 0};
    log(format("calib capture %d tip=%.4f,%.4f dir=%.3f,%.3f target=%.2f,%.2f", s.index, point.x,
               point.y, dir.x, dir.y, target.x, target.y));
    if (!calibPalms_.empty()) s.palms.push_back(upperMedian(calibPalms_));
    for (int c : calibChirality_) {
        // Zero means undecided and is left out, so it cannot water down the readings gathered over
        // all holds.
        if (c != 0) s.chiralities.push_back(c);
    }
    calibPalms_.clear();
    calibChirality_.clear();
    s.index += 1;
    s.progress = 0;
    calibBuffer_.clear();
    sounds_.play(NamedSound::tink);
    // The index has already moved on: with four targets, the capture at index 3 makes it 4 and
    // leads to solving instead of another flash.
    if (static_cast<size_t>(s.index) < s.targets.size()) {
        s.phase = Phase::flash();
        s.flashUntil = t + kFlashSeconds;
    } else {
        finishCalibration(s);
    }
}

void Calibrator::captureCalibrationPoint() {
    // Space skips the steadiness test but still needs at least one buffered aim point. During the
    // flash it does nothing.
    if (!calib_ || calib_->phase.kind != Phase::Kind::collecting || calibBuffer_.empty()) return;
    CalibSession s = *calib_;
    // step() compares the flash end set from this time with its own frame time, so both must come
    // from the same time base.
    capture(s, bufferMedian(), clock_.now());
    publish(std::move(s));
}

// Also the way a finished session closes. It does not touch the stored record, so a result saved
// on success stays.
void Calibrator::cancelCalibration() {
    // A finished session closing is not a cancel: its result was logged when it was solved.
    if (calib_ && calib_->phase.kind == Phase::Kind::failed) {
        log("calibration closed after it failed: " + calib_->phase.message);
    } else if (calib_ && calib_->phase.kind != Phase::Kind::done) {
        log(format("calibration cancelled after %zu of %zu points", calib_->captured.size(),
                   calib_->targets.size()));
    }
    // Frames already posted to the main thread may still arrive before the leave hook has run.
    // With no session, step() ignores them.
    publish(std::nullopt);
    window_.close();
    if (hooks_.leaveOnEngine) engineQueue_.async(hooks_.leaveOnEngine);
}

void Calibrator::resetCalibration() {
    stored_.set(std::nullopt);
}

void Calibrator::finishCalibration(CalibSession& s) {
    std::vector<PointerInput> inputs;
    const size_t n = std::min(s.captured.size(), s.dirs.size());
    for (size_t i = 0; i < n; ++i) inputs.push_back({s.captured[i], s.dirs[i]});
    if (s.mode == CalibMode::trackpad) {
        finishTrackpad(s, inputs);
    } else {
        finishDirect(s, inputs);
    }
}

CalibrationData Calibrator::record(const CalibSession& s, const std::vector<PointerInput>& inputs,
                                   const std::vector<double>& h, double errorPx,
                                   const char* kind) const {
    const HandProfile p = handProfile(s);
    CalibrationData r;
    r.h = h;
    r.errorPx = errorPx;
    r.date = hooks_.wallDate ? hooks_.wallDate() : referenceDateNow();
    r.points = static_cast<int>(s.captured.size());
    // No q is set, so map() uses the homography. The samples below keep the raw input and target
    // of every capture.
    r.model = PointerModel::homography;
    r.chirality = p.chirality;
    r.palm = p.palm;
    r.zone = p.zone;
    std::vector<std::vector<double>> samples;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Point target = i < s.mapTargets.size() ? s.mapTargets[i] : Point{0, 0};
        samples.push_back({inputs[i].tip.x, inputs[i].tip.y, inputs[i].dir.x, inputs[i].dir.y,
                           target.x, target.y});
    }
    r.samples = std::move(samples);
    r.anchor = "aim";
    r.kind = kind;
    if (hooks_.lidAngle) r.lidAngle = hooks_.lidAngle();
    return r;
}

void Calibrator::finishTrackpad(CalibSession& s, const std::vector<PointerInput>& inputs) {
    const Size screen = display_.mainDisplaySize();
    const HandProfile p = handProfile(s);
    // Checked before solving so that a small area gets its own message. A zone 0.30 wide and 0.05
    // high fails on height alone. Failing returns before the store, which leaves the earlier
    // calibration in place.
    if (p.zone[2] <= 0.1 || p.zone[3] <= 0.07) {
        s.phase = Phase::failed(kTooSmall);
        return;
    }
    const auto h = Homography::solve(s.captured, s.mapTargets);
    if (!h) {
        s.phase = Phase::failed(kUnusableArea);
        return;
    }
    stored_.set(record(s, inputs, std::vector<double>(h->begin(), h->end()), 0, "trackpad"));
    // For a screen 1440 wide and a zone 0.3 wide the logged gain is 1440 / (0.3 * 960) = 5.0. The
    // zone check above keeps the divisor from being zero.
    log(
        format("calibration: air trackpad zone=%.2f,%.2f %.2fx%.2f gain=%.1fx chirality=%d "
               "palm=%.3f",
               p.zone[0], p.zone[1], p.zone[2], p.zone[3], screen.width / (p.zone[2] * 960),
               p.chirality, p.palm.value_or(0)));
    s.phase = Phase::done(0);
    sounds_.play(NamedSound::glass);
    scheduleAutoClose(2.0);
}

void Calibrator::finishDirect(CalibSession& s, const std::vector<PointerInput>& inputs) {
    const Size screen = display_.mainDisplaySize();
    const HandProfile p = handProfile(s);
    if (s.captured.size() < 5 || s.mapTargets.size() < 5) {
        s.phase = Phase::failed(kUnusableShape);
        return;
    }
    const std::vector<Point> src4(s.captured.begin(), s.captured.begin() + 4);
    const std::vector<Point> dst4(s.mapTargets.begin(), s.mapTargets.begin() + 4);
    // The corners alone predict where the centre should fall, which makes the fifth capture an
    // independent check. The mapping that is stored is fitted to all five points.
    const auto h4 = Homography::solve(src4, dst4);
    const auto h5 = Homography::solve(s.captured, s.mapTargets);
    if (!h4 || !h5) {
        s.phase = Phase::failed(kUnusableShape);
        return;
    }
    const Point c = Homography::apply(s.captured[4], *h4);
    // On a 1500 by 1000 screen, a centre mapped to (0.52, 0.47) is 30 off on each axis, an error
    // of about 42 against a limit of 300.
    const double err = std::hypot(screen.width * (c.x - 0.5), screen.height * (c.y - 0.5));
    // Negated so that a NaN error counts as a failure too.
    if (!(err < 0.2 * screen.width)) {
        s.phase =
            Phase::failed("The centre didn't line up with the corners (off by " + integerPart(err) +
                          " px). Keep your hand at the same distance and try again.");
        return;
    }
    double lowest = s.captured.front().y;
    // Image y grows downwards, so the largest y is the lowest point. A low one only adds advice
    // and does not fail the session.
    for (const Point& q : s.captured) lowest = std::max(lowest, q.y);
    if (lowest > 0.86) s.advice = kLowAdvice;
    stored_.set(record(s, inputs, std::vector<double>(h5->begin(), h5->end()), err, "direct"));
    log(format("calibration: direct centre-check=\u00b1%.0fpx lowest=%.2f chirality=%d", err,
               lowest, p.chirality));
    s.phase = Phase::done(err);
    sounds_.play(NamedSound::glass);
    // Advice needs time to be read, so the window stays open longer when there is some.
    scheduleAutoClose(s.advice.empty() ? 2.2 : 6.0);
}

void Calibrator::scheduleAutoClose(double delay) {
    autoCloseAt_ = clock_.now() + delay;
    autoCloseSession_ = sessionId_;
    // A repeating timer ticks at once when resumed; only the tick at the deadline acts.
    autoClose_ = mainThread_.makeTimer(delay, [this] {
        // The small tolerance keeps rounding from making the tick at the deadline look early,
        // which would delay the close by a whole interval.
        if (clock_.now() + 1e-9 < autoCloseAt_) return;
        autoClose_->suspend();
        // The user may have closed this session or started another during the delay, so the close
        // goes ahead only for the same session, still open and done.
        if (calib_ && sessionId_ == autoCloseSession_ && calib_->phase.kind == Phase::Kind::done) {
            cancelCalibration();
        }
    });
    autoClose_->resume();
}

}  // namespace varrelin
