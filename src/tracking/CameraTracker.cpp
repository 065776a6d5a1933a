/*
 * Takes frames from a camera, finds hands in them and hands the samples on. Deliveries arrive on
 * the source's thread, which counts and decodes them and leaves the newest in a one-place slot; a
 * queued task takes it from there through detection to onFrame. Camera state such as configured_,
 * lost_ and wanted_ is changed on the queue, while the slot's lock guards the capture clock. A
 * timer on the same queue reopens a camera that went silent.
 */
#include "tracking/CameraTracker.h"

#include <time.h>

#include <algorithm>

namespace varrelin {

CameraTracker::CameraTracker(std::shared_ptr<TaskQueue> queue, const Clock& clock,
                             CameraFinder findCamera, std::unique_ptr<HandPoseDetector> detector)
    : queue_(std::move(queue)),
      clock_(clock),
      findCamera_(std::move(findCamera)),
      detector_(std::move(detector)),
      alive_(std::make_shared<CameraTracker*>(this)) {}

CameraTracker::~CameraTracker() {
    // Queued tasks and late deliveries become no-ops; then wait out a task that is running.
    alive_.reset();
    // Waiting is skipped when already on the queue, since a task cannot wait for itself to finish.
    // The source is stopped last, and its stop() returns only once deliveries have ended, before
    // the members go away.
    if (!queue_->isCurrent()) queue_->sync([] {});
    watchTimer_.reset();
    if (source_) source_->stop();
}

void CameraTracker::start() {
    std::weak_ptr<CameraTracker*> weak = alive_;
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        CameraTracker& t = **self;
        t.wanted_ = true;
        // The timer is made once; later stops and starts only suspend and resume it.
        if (!t.watchTimer_) {
            t.watchTimer_ = t.queue_->makeTimer(watchInterval, [weak] {
                if (auto s = weak.lock()) (*s)->watch();
            });
        }
        t.configureAndStart();
        t.watchTimer_->resume();
    });
}

// Keeps source_ and configured_, so the next start() restarts the same camera without asking
// findCamera_ again.
void CameraTracker::stop() {
    std::weak_ptr<CameraTracker*> weak = alive_;
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        CameraTracker& t = **self;
        t.wanted_ = false;
        if (t.watchTimer_) t.watchTimer_->suspend();
        if (t.source_ && t.source_->isRunning()) t.source_->stop();
    });
}

void CameraTracker::watch() {
    if (!wanted_) return;
    if (source_ && source_->isRunning()) return;
    // lost_ makes this report appear once per loss, not on every tick.
    if (configured_ && !lost_) {
        // Started and now silent without a stop: unplugged (or taken away) mid-stream.
        lost_ = true;
        report(lostMessage);
    }
    if (!lost_) return;  // never opened: start() reported why; the user asks again
    if (source_) source_->stop();
    source_.reset();
    configured_ = false;
    std::unique_ptr<FrameSource> camera = findCamera_ ? findCamera_() : nullptr;
    // A failed attempt stays quiet and leaves lost_ set, so the next tick tries again.
    if (!camera || camera->configure() != FrameSource::Configure::ok) return;  // next time
    source_ = std::move(camera);
    configured_ = true;
    lost_ = false;
    if (detector_) detector_->reset();
    report("");
    // configured_ is already true here, so this only starts the new source.
    configureAndStart();
}

void CameraTracker::report(const std::string& message) {
    if (onError) onError(message);
}

void CameraTracker::failed(const std::string& message) {
    failed_ = true;
    report(message);
}

// Configures a camera if there is none yet, then starts it if it is not running. A failure leaves
// configured_ false and source_ empty, so a later start() searches again; watch() does not retry a
// camera that never opened.
void CameraTracker::configureAndStart() {
    if (!configured_) {
        std::unique_ptr<FrameSource> camera = findCamera_ ? findCamera_() : nullptr;
        if (!camera) {
            failed("No camera found");
            return;
        }
        // The source's own words say why, so the user is not left guessing.
        const auto because = [&camera](std::string text) {
            const std::string why = camera->problem();
            return why.empty() ? text : text + ": " + why;
        };
        switch (camera->configure()) {
            case FrameSource::Configure::cannotOpen:
                failed(because("Could not open " + camera->name()));
                return;
            case FrameSource::Configure::cannotRead:
                failed(because("Could not read camera frames"));
                return;
            case FrameSource::Configure::ok:
                break;
        }
        source_ = std::move(camera);
        configured_ = true;
        if (detector_) detector_->reset();
        // A failure shown earlier is over now.
        if (failed_) {
            failed_ = false;
            report("");
        }
    }
    if (!source_->isRunning()) {
        std::weak_ptr<CameraTracker*> weak = alive_;
        source_->start([weak](CapturedFrame&& frame) {
            if (auto self = weak.lock()) (*self)->frameCaptured(std::move(frame));
        });
    }
}

bool CameraTracker::strideTakes(long long index) const {
    // Read once, so a change from another thread cannot slip a zero into the modulo after the
    // test. A stride of 3 takes frames 3, 6 and 9; anything below 2 takes every frame.
    const int n = stride.load();
    return n < 2 || index % n == 0;
}

// Smooths the rate with one tenth of each new reading; the first reading is taken whole. At 30
// fps, a gap of 0.05 s (20 fps) gives 27 + 2 = 29. The clamp keeps one reading between 1 and 1000
// fps, so a long pause or two equal times cannot upset it.
void CameraTracker::countCapture() {
    const double now = clock_.now();
    if (lastCaptureT_ > 0) {
        const double dt = std::clamp(now - lastCaptureT_, 0.001, 1.0);
        const double fps = capturedFps_.load();
        capturedFps_ = fps > 0 ? 0.9 * fps + 0.1 / dt : 1 / dt;
    }
    lastCaptureT_ = now;
}

void CameraTracker::frameCaptured(CapturedFrame&& frame) {
    bool replacing = false;
    {
        auto slot = slot_.lock();
        countCapture();
        // A frame still waiting is late: this one takes its place. Otherwise this is the next
        // frame of the count, and a frame the stride skips is counted and never decoded.
        replacing = slot.pending();
        // Tests the number this frame would get, as it is counted only when skipped here or taken
        // up by the queue. A replacement needs no test: it inherits the number of a frame that
        // already passed.
        if (!replacing && !strideTakes(frameIndex + 1)) {
            ++frameIndex;
            return;
        }
    }
    // Decoded without the lock, so the queue can take a waiting frame meanwhile; the slot is
    // therefore checked again below.
    std::optional<Image> image = frame.decode();
    auto slot = slot_.lock();
    if (!image || !image->valid()) {
        // No picture in it: counted and ignored, unless it stood in for a waiting frame.
        if (!replacing && !slot.pending()) ++frameIndex;
        return;
    }
    // Only a put() that returns true queues a task, and that task takes whatever is newest when it
    // runs.
    if (!slot.put(Waiting{std::move(*image), frame.times()})) return;
    std::weak_ptr<CameraTracker*> weak = alive_;
    queue_->async([weak] {
        if (auto self = weak.lock()) (*self)->takeNewest();
    });
}

// Counts the frame under the lock but processes it outside, so deliveries go on during detection.
// An empty slot does nothing.
void CameraTracker::takeNewest() {
    std::optional<Waiting> frame;
    {
        auto slot = slot_.lock();
        frame = slot.take();
        if (frame) ++frameIndex;
    }
    if (frame) process(frame->image, frame->times, clock_.now());
}

void CameraTracker::setQuality(TrackingQuality quality) {
    // The value is stored before the flag, so applyQuality() never sees the flag without the
    // setting.
    quality_ = quality;
    qualitySet_ = true;
}

double CameraTracker::cpuNow() const {
    if (cpuClock) return cpuClock();
    timespec ts{};
    // Counts the calling thread only, so both readings around a detection must come from the same
    // thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Carries out a chooser step. When the detector refuses the models, the chooser is told why and
// its next step is followed in turn, until one is accepted or a step names no models.
void CameraTracker::follow(const ModelChooser::Step& step) {
    if (!step.log.empty() && log) log(step.log);
    if (!step.use || !detector_) return;
    if (detector_->useModels(*step.use)) {
        models = detector_->models();
        return;
    }
    follow(chooser_.refused(*step.use, detector_->modelsError()));
}

void CameraTracker::applyQuality() {
    if (!qualitySet_.load() || !detector_ || !detector_->switchable()) return;
    const TrackingQuality wanted = quality_.load();
    if (appliedQuality_ == wanted) return;
    // Recorded before the switch is tried, so a refused choice is not tried again on every frame.
    appliedQuality_ = wanted;
    models = detector_->models();
    follow(chooser_.choose(wanted, detector_->models()));
}

// A width of 1280 gives 0.5, while 320 stays at 1.
double CameraTracker::previewScale(int width) {
    if (width <= 0) return 1;
    return std::min(640.0 / width, 1.0);
}

HandSample CameraTracker::sampleFrom(const DetectedHand& hand) {
    HandSample sample;
    for (size_t i = 0; i < hand.joints.size(); ++i) {
        const auto& joint = hand.joints[i];
        if (!joint) continue;
        // Both axes are flipped: a joint at (0.25, 0.1) becomes (0.75, 0.9). Joints not found keep
        // the sample's defaults.
        sample.points[i] = Point{1 - joint->x, 1 - joint->y};
        sample.confidence[i] = joint->confidence;
    }
    switch (hand.handedness) {
        case Handedness::left:
            sample.chirality = -1;
            break;
        case Handedness::right:
            sample.chirality = 1;
            break;
        case Handedness::unknown:
            sample.chirality = 0;
            break;
    }
    return sample;
}

// Bypasses the slot and counts at once, so skipped and invalid frames also use up a number.
void CameraTracker::captureOutput(const Image& frame) {
    {
        auto slot = slot_.lock();
        countCapture();
    }
    const long long index = ++frameIndex;
    if (!strideTakes(index)) return;
    if (!frame.valid()) return;
    process(frame, {}, clock_.now());
}

void CameraTracker::process(const Image& frame, const CaptureTimes& times, double takenT) {
    const int w = frame.width;
    const int h = frame.height;
    // Done before the clocks are read, so switching models does not count as detection time.
    applyQuality();
    const double t0 = clock_.now();
    const double cpu0 = cpuNow();
    std::vector<HandSample> hands;
    int found = 0;
    if (detector_) {
        if (auto detected = detector_->detect(frame)) {
            // Counts every detected hand, including those dropped below for unreadable points, so
            // it can exceed the samples sent.
            found = static_cast<int>(detected->size());
            for (const DetectedHand& hand : *detected) {
                if (!hand.pointsReadable) continue;
                hands.push_back(sampleFrom(hand));
            }
        }
    }
    const double cpu = cpuNow() - cpu0;
    const double elapsed = clock_.now() - t0;
    visionMs = 0.9 * visionMs.load() + 0.1 * elapsed * 1000;
    if (detector_ && chooser_.measuring()) follow(chooser_.detected(found, cpu, cameraFps()));

    std::optional<Image> preview;
    if (previewEnabled.load()) preview = mirroredScaled(frame, previewScale(w));
    if (onTiming) {
        onTiming(FrameTiming{.capture = times,
                             .takenT = takenT,
                             .detectSeconds = elapsed,
                             .detectCpuSeconds = cpu,
                             .handedT = clock_.now(),
                             .hands = found,
                             .models = models.load()});
    }
    // Called even when no hand was found. The size is that of the full frame, not of the preview.
    if (onFrame) onFrame(hands, preview, Size{static_cast<double>(w), static_cast<double>(h)});
}

}  // namespace varrelin
