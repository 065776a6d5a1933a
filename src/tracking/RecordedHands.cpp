/*
 * Plays a recording in place of a camera and a detector. The source's thread picks the frame due
 * by the clock and delivers a grey picture with the frame's index in its first bytes; the detector
 * reads that index back and looks up the hands. Nothing else links the two, so they must be given
 * the same playback. The playback is built by fromFrames, whose checks the rest relies on: there
 * is at least one frame, and frames are in time order.
 */
#include "tracking/RecordedHands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

namespace varrelin {

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'R', 'H', 'D'};
// The index takes bytes 0 to 7 and the mark bytes 8 to 11. These 12 bytes are exactly what the
// smallest accepted picture, 2 x 2 with 3 channels, holds.
constexpr size_t kIndexBytes = 8;

int side(double pixels) {
    return static_cast<int>(std::lround(pixels));
}

}  // namespace

HandPlayback::HandPlayback(std::vector<RecordedFrame> frames) : frames_(std::move(frames)) {
    if (frames_.size() >= 2) {
        const double gap = frames_.back().t - frames_[frames_.size() - 2].t;
        // Two last frames with equal times keep the default interval; a gap of zero would make the
        // source repeat without pausing.
        if (gap > 0) repeat_ = gap;
    }
}

Result<std::shared_ptr<const HandPlayback>> HandPlayback::fromFrames(
    std::vector<RecordedFrame> frames) {
    // frameAt and dueAt read the first frame unconditionally, so an empty list must stop here.
    if (frames.empty()) return Failure{"the recording has no frames"};
    for (size_t i = 0; i < frames.size(); ++i) {
        const RecordedFrame& f = frames[i];
        const std::string which = "frame " + std::to_string(i + 1);
        // The size must make a real picture that can carry the frame's number.
        if (!(f.width >= 2 && f.height >= 2 && f.width <= kMaxSide && f.height <= kMaxSide)) {
            return Failure{which + ": the size must be 2 to " + std::to_string(kMaxSide) +
                           " pixels a side"};
        }
        // The binary search in frameAt needs this order. Equal times pass, and frameAt then picks
        // the last of them.
        if (i > 0 && f.t < frames[i - 1].t) return Failure{which + ": the time goes backwards"};
    }
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<const HandPlayback>(new HandPlayback(std::move(frames)));
}

Result<std::shared_ptr<const HandPlayback>> HandPlayback::read(std::istream& in) {
    RecordingReader reader(in);
    auto frames = readRecordedFrames(reader);
    if (!frames) return frames.failure();
    return fromFrames(*std::move(frames));
}

Result<std::shared_ptr<const HandPlayback>> HandPlayback::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Failure{"cannot open " + path};
    return read(in);
}

size_t HandPlayback::frameAt(double elapsed) const {
    const double t = frames_.front().t + elapsed;
    // The last frame whose time has come; the first one before that.
    const auto after = std::upper_bound(frames_.begin(), frames_.end(), t,
                                        [](double v, const RecordedFrame& f) { return v < f.t; });
    // With times 10.0, 10.1 and 10.3, elapsed 0.2 looks for 10.2: the first later frame is index
    // 2, so index 1 is showing.
    return after == frames_.begin() ? 0 : static_cast<size_t>(after - frames_.begin()) - 1;
}

Image recordedFrameImage(const RecordedFrame& frame, size_t index) {
    Image image(side(frame.width), side(frame.height));
    for (size_t i = 0; i < image.pixels.size(); i += Image::kChannels) {
        image.pixels[i] = 24;
        image.pixels[i + 1] = 26;
        image.pixels[i + 2] = 30;
    }
    const auto n = static_cast<std::uint64_t>(index);
    // Lowest byte first, whatever the machine's byte order: index 258 is stored as 2, 1 and six
    // zeros. This has to follow the grey fill, which would overwrite it.
    for (size_t b = 0; b < kIndexBytes; ++b)
        image.pixels[b] = static_cast<std::uint8_t>(n >> (8 * b));
    std::memcpy(image.pixels.data() + kIndexBytes, kMagic, sizeof kMagic);
    return image;
}

std::optional<size_t> recordedFrameIndex(const Image& image) {
    if (!image.valid() || image.pixels.size() < kIndexBytes + sizeof kMagic) return std::nullopt;
    if (std::memcmp(image.pixels.data() + kIndexBytes, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    std::uint64_t n = 0;
    for (size_t b = 0; b < kIndexBytes; ++b)
        n |= static_cast<std::uint64_t>(image.pixels[b]) << (8 * b);
    return static_cast<size_t>(n);
}

RecordedFrameSource::RecordedFrameSource(std::shared_ptr<const HandPlayback> playback,
                                         const Clock& clock)
    : playback_(std::move(playback)), clock_(clock) {}

RecordedFrameSource::~RecordedFrameSource() {
    // Destroying a std::thread that is still joinable would end the program.
    stop();
}

void RecordedFrameSource::start(Deliver deliver) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    // An earlier stop() leaves this set, and the new thread would then leave its loop at once.
    stopping_ = false;
    thread_ = std::thread([this, deliver = std::move(deliver)] { run(deliver); });
}

// The thread is moved out under the lock but joined without it, because run() needs the mutex to
// see stopping_ and finish. Must not be called from within deliver: the thread would be joining
// itself.
void RecordedFrameSource::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

bool RecordedFrameSource::isRunning() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stopping_;
}

void RecordedFrameSource::run(Deliver deliver) {
    const HandPlayback& p = *playback_;
    const size_t last = p.frames().size() - 1;
    const double start = clock_.now();
    double due = 0;  // seconds after start
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const double elapsed = clock_.now() - start;
        if (elapsed >= due) {
            // A late source skips to the frame of the moment, as a camera would.
            const size_t i = p.frameAt(elapsed);
            // Before the last frame, the next deadline comes from the recording, so delays do not
            // add up; from the last frame on, it counts from now.
            due = i < last ? p.dueAt(i + 1) : elapsed + p.repeatInterval();
            // Released during delivery so that stop() and isRunning() do not wait for the callback
            // to take the mutex. The loop then checks stopping_ again.
            lock.unlock();
            deliver(recordedFrameImage(p.frames()[i], i));
            lock.lock();
            continue;
        }
        // Waiting releases the mutex. An early wake-up is harmless, since the loop works out the
        // time again.
        wake_.wait_for(lock, std::chrono::duration<double>(due - elapsed));
    }
}

DetectedHand RecordedHandDetector::detectedFrom(const HandSample& sample) {
    DetectedHand hand;
    for (size_t i = 0; i < hand.joints.size(); ++i) {
        if (!sample.points[i] || !sample.confidence[i]) continue;
        // Undoes the mirroring and moves the origin to the bottom: (0.2, 0.3) becomes (0.8, 0.7).
        hand.joints[i] =
            DetectedJoint{1 - sample.points[i]->x, 1 - sample.points[i]->y, *sample.confidence[i]};
    }
    hand.handedness = sample.chirality < 0   ? Handedness::left
                      : sample.chirality > 0 ? Handedness::right
                                             : Handedness::unknown;
    return hand;
}

std::optional<std::vector<DetectedHand>> RecordedHandDetector::detect(const Image& frame) {
    std::vector<DetectedHand> hands;
    const auto index = recordedFrameIndex(frame);
    // An unmarked picture or an index beyond this recording gives an empty list, meaning no hands,
    // rather than nullopt, which means detection failed.
    if (!index || *index >= playback_->frames().size()) return hands;
    for (const HandSample& sample : playback_->frames()[*index].hands)
        hands.push_back(detectedFrom(sample));
    return hands;
}

CameraFinder recordedHandsCamera(std::shared_ptr<const HandPlayback> playback, const Clock& clock) {
    // Each call makes a new source over the shared playback. The clock is held by reference and
    // must outlive the finder and its sources.
    return [playback = std::move(playback), &clock]() -> std::unique_ptr<FrameSource> {
        return std::make_unique<RecordedFrameSource>(playback, clock);
    };
}

}  // namespace varrelin
