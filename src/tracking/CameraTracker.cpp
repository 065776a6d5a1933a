#include "tracking/CameraTracker.h"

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
        if (!t.watchTimer_) {
            t.watchTimer_ = t.queue_->makeTimer(watchInterval, [weak] {
                if (auto s = weak.lock()) (*s)->watch();
            });
        }
        t.configureAndStart();
        t.watchTimer_->resume();
    });
}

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
    if (!camera || camera->configure() != FrameSource::Configure::ok) return;  // next time
    source_ = std::move(camera);
    configured_ = true;
    lost_ = false;
    if (detector_) detector_->reset();
    report("");
    configureAndStart();
}

void CameraTracker::report(const std::string& message) {
    if (onError) onError(message);
}

void CameraTracker::failed(const std::string& message) {
    failed_ = true;
    report(message);
}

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
        source_->start([weak](Image&& frame) {
            if (auto self = weak.lock()) (*self)->deliver(std::move(frame));
        });
    }
}

void CameraTracker::deliver(Image&& frame) {
    {
        std::lock_guard lock(slotMutex_);
        // A frame still waiting is late: the newer one replaces it.
        slot_ = std::move(frame);
        if (slotScheduled_) return;
        slotScheduled_ = true;
    }
    std::weak_ptr<CameraTracker*> weak = alive_;
    queue_->async([weak] {
        if (auto self = weak.lock()) (*self)->takeNewest();
    });
}

void CameraTracker::takeNewest() {
    std::optional<Image> frame;
    {
        std::lock_guard lock(slotMutex_);
        frame.swap(slot_);
        slotScheduled_ = false;
    }
    if (frame) captureOutput(*frame);
}

double CameraTracker::previewScale(int width) {
    if (width <= 0) return 1;
    return std::min(640.0 / width, 1.0);
}

HandSample CameraTracker::sampleFrom(const DetectedHand& hand) {
    HandSample sample;
    for (size_t i = 0; i < hand.joints.size(); ++i) {
        const auto& joint = hand.joints[i];
        if (!joint) continue;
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

void CameraTracker::captureOutput(const Image& frame) {
    const long long index = ++frameIndex;
    const int n = stride.load();
    if (n >= 2 && index % n != 0) return;
    if (!frame.valid()) return;

    const int w = frame.width;
    const int h = frame.height;
    const double t0 = clock_.now();
    std::vector<HandSample> hands;
    if (detector_) {
        if (auto found = detector_->detect(frame)) {
            for (const DetectedHand& hand : *found) {
                if (!hand.pointsReadable) continue;
                hands.push_back(sampleFrom(hand));
            }
        }
    }
    visionMs = 0.9 * visionMs.load() + 0.1 * (clock_.now() - t0) * 1000;

    std::optional<Image> preview;
    if (previewEnabled.load()) preview = mirroredScaled(frame, previewScale(w));
    if (onFrame) onFrame(hands, preview, Size{static_cast<double>(w), static_cast<double>(h)});
}

}  // namespace varrelin
