#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "common/Clock.h"
#include "common/ManualQueue.h"
#include "tracking/CameraTracker.h"

using namespace varrelin;

namespace {

// A camera driven by the test: push() delivers a frame as the capture thread would.
struct FakeCamera {
    std::string name = "Fake Cam";
    FrameSource::Configure result = FrameSource::Configure::ok;
    std::string problem;  // the source's own words for a failed configure
    int configureCalls = 0;
    int startCalls = 0;
    bool running = false;
    FrameSource::Deliver deliver;

    void push(Image frame) { push(CapturedFrame(std::move(frame))); }
    void push(CapturedFrame&& frame) {
        ASSERT_TRUE(running) << "frames only arrive while the camera runs";
        deliver(std::move(frame));
    }
};

class FakeSource final : public FrameSource {
  public:
    explicit FakeSource(FakeCamera& c) : c_(c) {}
    std::string name() const override { return c_.name; }
    Configure configure() override {
        ++c_.configureCalls;
        return c_.result;
    }
    std::string problem() const override { return c_.problem; }
    void start(Deliver d) override {
        ++c_.startCalls;
        c_.running = true;
        c_.deliver = std::move(d);
    }
    void stop() override { c_.running = false; }
    bool isRunning() const override { return c_.running; }

  private:
    FakeCamera& c_;
};

// Answers each frame with the next scripted result (none = failure), or `fallback` once the
// script is used up; takes `cost` seconds and `cpuCost` of the model set it runs in CPU time.
class FakeDetector final : public HandPoseDetector {
  public:
    FakeDetector(ManualClock& clock, std::deque<std::optional<std::vector<DetectedHand>>>& script)
        : clock_(clock), script_(script) {}
    std::optional<std::vector<DetectedHand>> detect(const Image&) override {
        clock_.advance(cost);
        cpu += cpuCost[models_ == ModelSet::full];
        ran.push_back(models_);
        if (script_.empty()) return fallback;
        auto r = script_.front();
        script_.pop_front();
        return r;
    }
    bool switchable() const override { return canSwitch; }
    bool useModels(ModelSet set) override {
        if (set != models_ && (!canSwitch || (set == ModelSet::full && !hasFull))) return false;
        models_ = set;
        return true;
    }
    ModelSet models() const override { return models_; }
    std::string modelsError() const override { return "no such models here"; }

    double cost = 0.010;
    double cpu = 0;                      // seconds, read through the tracker's cpuClock
    double cpuCost[2] = {0.003, 0.005};  // lite, full
    bool canSwitch = true;
    bool hasFull = true;  // the full models load
    std::vector<DetectedHand> fallback;
    std::vector<ModelSet> ran;  // the models of every detection

  private:
    ManualClock& clock_;
    std::deque<std::optional<std::vector<DetectedHand>>>& script_;
    ModelSet models_ = ModelSet::lite;
};

struct Delivered {
    std::vector<HandSample> hands;
    std::optional<Image> preview;
    Size size;
};

// A frame whose left half is dark and right half bright, so a mirror is visible.
Image frame(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.row(y)[x * 3 + c] = x < w / 2 ? 10 : 240;
    return img;
}

struct Rig {
    ManualClock clock{100};
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>(clock);
    FakeCamera camera;
    bool hasCamera = true;
    std::deque<std::optional<std::vector<DetectedHand>>> script;
    FakeDetector* detector = nullptr;
    std::unique_ptr<CameraTracker> tracker;
    std::vector<Delivered> frames;
    std::vector<std::string> errors;
    std::vector<std::string> logLines;

    Rig() {
        auto d = std::make_unique<FakeDetector>(clock, script);
        detector = d.get();
        tracker = std::make_unique<CameraTracker>(
            queue, clock,
            [this]() -> std::unique_ptr<FrameSource> {
                if (!hasCamera) return nullptr;
                return std::make_unique<FakeSource>(camera);
            },
            std::move(d));
        tracker->onFrame = [this](const std::vector<HandSample>& h, const std::optional<Image>& p,
                                  Size s) {
            frames.push_back({h, p, s});
        };
        tracker->onError = [this](const std::string& e) { errors.push_back(e); };
        tracker->log = [this](const std::string& line) { logLines.push_back(line); };
        tracker->cpuClock = [this] { return detector->cpu; };
    }
    void startNow() {
        tracker->start();
        queue->runPending();
    }
    void feed(int n, int w = 960, int h = 540) {
        for (int i = 0; i < n; ++i) {
            camera.push(frame(w, h));
            queue->runPending();
        }
    }
    // n frames a camera delivers at `fps`, each handled before the next arrives.
    void feedAt(double fps, int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(1 / fps - detector->cost);
            feed(1, 64, 36);
        }
    }
};

// Puts every joint at the same place, so checking one joint of a converted hand is enough.
DetectedHand handAt(double x, double y, float conf, Handedness side) {
    DetectedHand hand;
    for (auto& j : hand.joints) j = DetectedJoint{x, y, conf};
    hand.handedness = side;
    return hand;
}

}  // namespace

// A frame is processed when its count is a multiple of the stride: with stride 4, frames 4 and 8
// of 9. Strides of 0 and below behave like 1.
TEST(CameraTracker, StrideGatesDetection) {
    struct Case {
        int stride;
        std::vector<long long> processed;  // delivery counts that reach onFrame, of 9 frames
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {-2, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, {3, 6, 9}},
        {4, {4, 8}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.tracker->stride = c.stride;
        std::vector<long long> seen;
        // Replaces the Rig's own handler, so rig.frames stays empty here. The index already
        // includes the frame being delivered, so the first one reads 1.
        rig.tracker->onFrame = [&](auto&, auto&, Size) { seen.push_back(rig.tracker->frameIndex); };
        rig.startNow();
        rig.feed(9);
        EXPECT_EQ(seen, c.processed) << "stride " << c.stride;
        EXPECT_EQ(rig.tracker->frameIndex, 9) << "skipped frames are counted too";
    }
}

// A camera frame is decoded only when the stride takes it; skipped frames are still counted.
// A frame arriving while another waits for the queue is late: it replaces the waiting one (and
// is decoded, as it will be used) and takes its place in the count.
TEST(CameraTracker, CapturedFramesAreDecodedOnlyWhenTheStrideTakesThem) {
    Rig rig;
    rig.tracker->stride = 3;
    std::vector<int> decoded;
    std::vector<int> processed;  // the width of each processed frame: its number
    rig.tracker->onFrame = [&](auto&, auto&, Size s) { processed.push_back(int(s.width)); };
    rig.startNow();
    const auto captured = [&](int n) {
        return CapturedFrame([&decoded, n](CaptureTimes& t) -> std::optional<Image> {
            decoded.push_back(n);
            t.decodeSeconds = 0.001;
            return frame(n, 4);
        });
    };
    for (int n = 1; n <= 9; ++n) {
        rig.camera.push(captured(n));
        rig.queue->runPending();
    }
    EXPECT_EQ(decoded, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(processed, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(rig.tracker->frameIndex, 9);

    // Frames 10 and 11 are skipped; 12 waits; 13 and 14 arrive before the queue runs.
    decoded.clear();
    processed.clear();
    for (int n = 10; n <= 14; ++n) rig.camera.push(captured(n));
    EXPECT_EQ(decoded, (std::vector<int>{12, 13, 14}));
    rig.queue->runPending();
    EXPECT_EQ(processed, (std::vector<int>{14})) << "only the newest waiting frame is processed";
    EXPECT_EQ(rig.tracker->frameIndex, 12) << "the late frames took the waiting frame's place";
    rig.camera.push(captured(15));
    rig.camera.push(captured(16));
    rig.camera.push(captured(17));
    rig.queue->runPending();
    EXPECT_EQ(processed, (std::vector<int>{14, 17})) << "counting goes on from the waiting frame";

    // A frame that cannot be decoded is counted and delivers nothing.
    rig.tracker->stride = 1;
    rig.camera.push(CapturedFrame([](CaptureTimes&) { return std::optional<Image>(); }));
    rig.queue->runPending();
    EXPECT_EQ(rig.tracker->frameIndex, 16);
    EXPECT_EQ(processed.size(), 2u);
}

// Detector coordinates are unmirrored with y measured from the bottom, and samples flip both:
// (0.2, 0.9) becomes (0.8, 0.1). Left, right and unknown become chirality -1, 1 and 0.
TEST(CameraTracker, ConvertsDetectorOutputToSamples) {
    Rig rig;
    DetectedHand left = handAt(0.2, 0.9, 0.05f, Handedness::left);
    left.joints[static_cast<size_t>(JointName::indexTip)].reset();
    DetectedHand unreadable = handAt(0.5, 0.5, 1, Handedness::right);
    unreadable.pointsReadable = false;
    rig.script.push_back(std::vector<DetectedHand>{left, unreadable,
                                                   handAt(0.7, 0.3, 0.9f, Handedness::right),
                                                   handAt(0.5, 0.5, 0.9f, Handedness::unknown)});
    rig.startNow();
    rig.feed(1);
    ASSERT_EQ(rig.frames.size(), 1u);
    const auto& hands = rig.frames[0].hands;
    ASSERT_EQ(hands.size(), 3u) << "the hand whose points cannot be read is left out";

    const HandSample& a = hands[0];
    EXPECT_EQ(a.chirality, -1);
    const auto wrist = a.points[static_cast<size_t>(JointName::wrist)];
    ASSERT_TRUE(wrist);
    EXPECT_NEAR(wrist->x, 0.8, 1e-12) << "mirrored";
    EXPECT_NEAR(wrist->y, 0.1, 1e-12) << "measured from the top";
    EXPECT_FLOAT_EQ(*a.confidence[static_cast<size_t>(JointName::wrist)], 0.05f)
        << "low-confidence joints are kept; only p() filters";
    EXPECT_FALSE(a.points[static_cast<size_t>(JointName::indexTip)]) << "unreported stays absent";
    EXPECT_FALSE(a.confidence[static_cast<size_t>(JointName::indexTip)]);

    // The unreadable hand leaves no gap, so index 1 is the third scripted hand, whose (0.7, 0.3)
    // became (0.3, 0.7).
    EXPECT_EQ(hands[1].chirality, 1);
    EXPECT_NEAR(hands[1].points[0]->x, 0.3, 1e-12);
    EXPECT_NEAR(hands[1].points[0]->y, 0.7, 1e-12);
    EXPECT_EQ(hands[2].chirality, 0);
}

// Listeners need the picture and its size even without hands, so a failed detection has to look
// like an empty one instead of swallowing the frame.
TEST(CameraTracker, EmptyOrFailedDetectionStillDeliversFrame) {
    Rig rig;
    rig.script.push_back(std::vector<DetectedHand>{});
    rig.script.push_back(std::nullopt);  // detection fails
    rig.startNow();
    rig.feed(2, 800, 600);
    ASSERT_EQ(rig.frames.size(), 2u);
    for (const auto& f : rig.frames) {
        EXPECT_TRUE(f.hands.empty());
        ASSERT_TRUE(f.preview);
        // The preview of this frame is limited to 640 wide, so the two sizes differ and a mix-up
        // would show.
        EXPECT_EQ(f.size, (Size{800, 600})) << "the camera frame's size, not the preview's";
    }
}

// Wider frames shrink with their proportions kept: 960 × 540 is scaled by 640 / 960, giving 640 ×
// 360. Frames of 640 or less keep their size and are not enlarged.
TEST(CameraTracker, PreviewIsMirroredAndAtMost640Wide) {
    struct Case {
        int w, h, pw, ph;
    } cases[] = {
        {960, 540, 640, 360}, {1280, 720, 640, 360}, {640, 480, 640, 480}, {320, 240, 320, 240}};
    for (const auto& c : cases) {
        Rig rig;
        rig.startNow();
        rig.feed(1, c.w, c.h);
        ASSERT_EQ(rig.frames.size(), 1u);
        const auto& p = rig.frames[0].preview;
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, c.pw) << c.w;
        EXPECT_EQ(p->height, c.ph) << c.w;
        EXPECT_EQ(rig.frames[0].size, (Size{double(c.w), double(c.h)}));
        // The frame's dark left half appears on the right of the mirrored preview.
        EXPECT_GT(p->row(p->height / 2)[0], 200) << c.w;
        // Brightness is 10 or 240 in the source; the loose limits of 30 and 200 leave room for
        // resampling.
        EXPECT_LT(p->row(p->height / 2)[(p->width - 1) * 3], 30) << c.w;
    }

    // Turning the preview off removes only the picture; the frame and its size still arrive.
    Rig off;
    off.tracker->previewEnabled = false;
    off.startNow();
    off.feed(1);
    ASSERT_EQ(off.frames.size(), 1u);
    EXPECT_FALSE(off.frames[0].preview);
    EXPECT_EQ(off.frames[0].size, (Size{960, 540}));
}

// The detector moves the clock by its cost, so the measured time is exact. Each processed frame
// keeps 0.9 of the old value and adds 0.1 of the new: from 0, 10 ms gives 1.0, then 20 ms gives
// 0.9 + 2 = 2.9.
TEST(CameraTracker, VisionMsIsSmoothedDetectionTime) {
    Rig rig;
    rig.startNow();
    rig.feed(1);
    EXPECT_NEAR(rig.tracker->visionMs, 1.0, 1e-9);  // 0.1 * 10 ms
    rig.detector->cost = 0.020;
    rig.feed(1);
    EXPECT_NEAR(rig.tracker->visionMs, 0.9 * 1.0 + 0.1 * 20, 1e-9);
    // Frame 3 is not a multiple of 2, so no detection runs and the average must not move.
    rig.tracker->stride = 2;
    rig.feed(1);  // frame 3: skipped, time unchanged
    EXPECT_NEAR(rig.tracker->visionMs, 2.9, 1e-9);
}

// Each failure has its fixed text, followed by the source's own reason where it gives one; once a
// later start succeeds the failure is over (an empty report), so the window stops showing it.
TEST(CameraTracker, ConfigurationFailuresReportFixedTexts) {
    struct Case {
        bool hasCamera;
        FrameSource::Configure result;
        std::string problem;
        std::string text;
    } cases[] = {
        {false, FrameSource::Configure::ok, "", "No camera found"},
        {true, FrameSource::Configure::cannotOpen, "", "Could not open Fake Cam"},
        {true, FrameSource::Configure::cannotRead, "", "Could not read camera frames"},
        {true, FrameSource::Configure::cannotOpen, "/dev/video0: Device or resource busy",
         "Could not open Fake Cam: /dev/video0: Device or resource busy"},
        {true, FrameSource::Configure::cannotRead, "it delivered no picture",
         "Could not read camera frames: it delivered no picture"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.hasCamera = c.hasCamera;
        rig.camera.result = c.result;
        rig.camera.problem = c.problem;
        rig.startNow();
        ASSERT_EQ(rig.errors, std::vector<std::string>{c.text});
        EXPECT_FALSE(rig.tracker->configured());
        EXPECT_FALSE(rig.camera.running);
        EXPECT_EQ(rig.camera.startCalls, 0);
        EXPECT_TRUE(rig.frames.empty());

        // The next start tries the configuration again, and succeeds once the camera works.
        rig.hasCamera = true;
        rig.camera.result = FrameSource::Configure::ok;
        rig.startNow();
        EXPECT_EQ(rig.errors, (std::vector<std::string>{c.text, ""}));
        EXPECT_TRUE(rig.tracker->configured());
        EXPECT_TRUE(rig.camera.running);
        rig.tracker->stop();
        rig.startNow();
        EXPECT_EQ(rig.errors.size(), 2u) << "a start that always worked reports nothing";
    }
}

// Configuring happens once per opened camera, while starting follows each stop. After stop() the
// configured source is kept, so the next start raises startCalls to 2 and leaves configureCalls at
// 1.
TEST(CameraTracker, StartTwiceConfiguresOnceAndStopStops) {
    Rig rig;
    rig.tracker->start();
    rig.tracker->start();
    EXPECT_EQ(rig.camera.configureCalls, 0) << "start only submits to the queue";
    rig.queue->runPending();
    EXPECT_EQ(rig.camera.configureCalls, 1);
    EXPECT_EQ(rig.camera.startCalls, 1) << "the second start only makes sure it runs";
    rig.tracker->stop();
    rig.queue->runPending();
    EXPECT_FALSE(rig.camera.running);
    rig.startNow();
    EXPECT_EQ(rig.camera.configureCalls, 1);
    EXPECT_EQ(rig.camera.startCalls, 2);
    EXPECT_TRUE(rig.errors.empty());
}

// The camera unplugged mid-stream: its capture ends by itself. The loss is reported once, the
// camera is looked for again at every check (not in a tight loop) and frames flow again, without
// a new start, once it is back.
TEST(CameraTracker, ALostCameraIsReportedAndReopenedWhenItReturns) {
    Rig rig;
    rig.startNow();
    rig.feed(2);
    ASSERT_EQ(rig.frames.size(), 2u);
    // One round of the tracker's watch. The clock has to move first, or the timer would not be due
    // yet.
    const auto check = [&rig] {
        rig.clock.advance(CameraTracker::watchInterval);
        rig.queue->runDueTimers();
        rig.queue->runPending();
    };
    check();
    EXPECT_TRUE(rig.errors.empty()) << "a running camera is left alone";

    rig.camera.running = false;  // unplugged: the capture thread gave up
    rig.hasCamera = false;
    check();
    EXPECT_EQ(rig.errors, std::vector<std::string>{CameraTracker::lostMessage});
    // Later counts are relative to this one. With no camera present the factory returns null, so
    // there is nothing to configure and the number must hold.
    const int configured = rig.camera.configureCalls;
    for (int k = 0; k < 3; ++k) check();
    EXPECT_EQ(rig.errors.size(), 1u) << "reported once";
    EXPECT_EQ(rig.camera.configureCalls, configured) << "no camera to open";

    rig.hasCamera = true;
    rig.camera.result = FrameSource::Configure::cannotRead;  // still settling
    // The camera is back but fails to configure. That attempt is silent, as the exact error list
    // further down shows, and the next check tries again.
    check();
    EXPECT_EQ(rig.camera.configureCalls, configured + 1);
    EXPECT_FALSE(rig.camera.running);
    rig.camera.result = FrameSource::Configure::ok;
    check();
    EXPECT_EQ(rig.camera.configureCalls, configured + 2);
    ASSERT_TRUE(rig.camera.running);
    // The return is reported through onError too, as a second entry after the loss.
    EXPECT_EQ(rig.errors, (std::vector<std::string>{CameraTracker::lostMessage, ""}));
    rig.feed(1);
    EXPECT_EQ(rig.frames.size(), 3u);

    // Stopped on purpose, the camera is not lost and not reopened.
    rig.tracker->stop();
    rig.queue->runPending();
    // The camera is present and would configure, so a watch still active after stop() would
    // restart it here.
    check();
    EXPECT_FALSE(rig.camera.running);
    EXPECT_EQ(rig.errors.size(), 2u);
}

// The three widths tell which frame survived. Those replaced while waiting never reach frameIndex,
// unlike frames skipped by the stride, which are counted.
TEST(CameraTracker, OnlyTheNewestWaitingFrameIsProcessed) {
    Rig rig;
    rig.startNow();
    rig.camera.push(frame(100, 50));
    rig.camera.push(frame(200, 50));
    rig.camera.push(frame(300, 50));
    EXPECT_EQ(rig.queue->pendingCount(), 1u) << "one wake-up for a burst of frames";
    rig.queue->runPending();
    ASSERT_EQ(rig.frames.size(), 1u);
    EXPECT_EQ(rig.frames[0].size.width, 300);
    EXPECT_EQ(rig.tracker->frameIndex, 1);
    // Shows that a new frame can wake the queue again after the burst was handled.
    rig.feed(1);
    EXPECT_EQ(rig.frames.size(), 2u);
}

// Built without a Rig because the tracker has to die while the queue and camera live on. The null
// detector is never reached, as the only frame is still waiting when the scope ends.
TEST(CameraTracker, FramesQueuedBeforeDestructionAreDropped) {
    ManualClock clock;
    auto queue = std::make_shared<ManualQueue>(clock);
    FakeCamera camera;
    int delivered = 0;
    {
        CameraTracker tracker(
            queue, clock, [&] { return std::make_unique<FakeSource>(camera); }, nullptr);
        tracker.onFrame = [&](auto&, auto&, Size) { ++delivered; };
        tracker.start();
        queue->runPending();
        camera.push(frame(10, 10));
    }
    EXPECT_FALSE(camera.running) << "destruction stops the camera";
    // The wake-up left in the queue runs after the tracker is gone and must do nothing.
    queue->runPending();
    EXPECT_EQ(delivered, 0);
}

// trackingQuality auto: the detector's CPU time for a frame with one tracked hand, measured
// with the lite models and then the full ones, decides; the full models stay only when one hand
// costs under a fifth of a core at the camera's frame rate. Costs are injected through the CPU
// clock; the choice must reach the detector, which then runs those models.
TEST(CameraTracker, AutoQualityChoosesTheModelsFromWhatOneTrackedHandCosts) {
    struct Case {
        const char* what;
        double liteMs, fullMs, fps;
        bool hasFull;
        ModelSet chosen;
        bool triedFull;
        const char* logged;  // in the deciding log line
    } cases[] = {
        {"full models cheap enough", 3, 5, 30, true, ModelSet::full, true, "15 % of a core"},
        {"full models too dear", 3, 8, 30, true, ModelSet::lite, true, "24 % of a core"},
        {"a slower camera leaves room", 3, 8, 15, true, ModelSet::full, true, "12 % of a core"},
        {"the lite models alone too dear", 7, 12, 30, true, ModelSet::lite, false, "21 %"},
        {"no full models", 3, 5, 30, false, ModelSet::lite, false, "cannot run"},
    };
    const int enough = ModelChooser::warmUpFrames + ModelChooser::sampleFrames;
    for (const auto& c : cases) {
        Rig rig;
        rig.detector->cost = 0.001;
        rig.detector->cpuCost[0] = c.liteMs / 1000;
        rig.detector->cpuCost[1] = c.fullMs / 1000;
        rig.detector->hasFull = c.hasFull;
        rig.detector->fallback = {handAt(0.5, 0.5, 0.9f, Handedness::right)};
        rig.tracker->setQuality(TrackingQuality::automatic);
        rig.startNow();
        rig.feedAt(c.fps, 3 * enough);
        const auto& ran = rig.detector->ran;
        ASSERT_EQ(ran.size(), size_t(3 * enough)) << c.what;
        EXPECT_EQ(ran.front(), ModelSet::lite) << c.what << ": auto starts with the lite models";
        EXPECT_EQ(std::count(ran.begin(), ran.end(), ModelSet::full) > 0, c.triedFull) << c.what;
        EXPECT_EQ(rig.detector->models(), c.chosen) << c.what;
        EXPECT_EQ(rig.tracker->models, c.chosen) << c.what;
        EXPECT_EQ(ran.back(), c.chosen) << c.what << ": the detector runs the chosen models";
        ASSERT_FALSE(rig.logLines.empty()) << c.what;
        const std::string& last = rig.logLines.back();
        EXPECT_EQ(last.rfind(std::string("tracking models: ") + modelSetName(c.chosen), 0), 0u)
            << c.what << ": " << last;
        EXPECT_NE(last.find(c.logged), std::string::npos) << c.what << ": " << last;
        const size_t lines = rig.logLines.size();
        rig.feedAt(c.fps, enough);
        EXPECT_EQ(rig.logLines.size(), lines) << c.what << ": decided once";
        EXPECT_EQ(rig.detector->ran.back(), c.chosen) << c.what;
    }
}

// Frames without a hand, or with two, say nothing about one tracked hand; fast and accurate
// switch at once; a new setting reaches the detector before the next frame's detection.
TEST(CameraTracker, QualitySettingReachesTheDetector) {
    Rig rig;
    rig.detector->cpuCost[0] = 0.001;
    rig.detector->cpuCost[1] = 0.002;
    rig.startNow();
    rig.feed(2, 64, 36);
    EXPECT_TRUE(rig.logLines.empty()) << "until the setting is given the detector is left alone";
    rig.tracker->setQuality(TrackingQuality::accurate);
    rig.feed(1, 64, 36);
    EXPECT_EQ(rig.detector->ran.back(), ModelSet::full);
    EXPECT_EQ(rig.logLines.back(), "tracking models: full (tracking quality accurate)");
    rig.tracker->setQuality(TrackingQuality::fast);
    rig.feed(1, 64, 36);
    EXPECT_EQ(rig.detector->ran.back(), ModelSet::lite);
    EXPECT_EQ(rig.logLines.back(), "tracking models: lite (tracking quality fast)");

    rig.tracker->setQuality(TrackingQuality::automatic);
    rig.detector->fallback = {handAt(0.3, 0.5, 0.9f, Handedness::right),
                              handAt(0.7, 0.5, 0.9f, Handedness::left)};
    rig.feedAt(30, 100);
    EXPECT_EQ(rig.detector->models(), ModelSet::lite) << "two hands: still measuring";
    rig.detector->fallback.clear();
    rig.feedAt(30, 100);
    EXPECT_EQ(rig.detector->models(), ModelSet::lite) << "no hand: still measuring";
    EXPECT_EQ(rig.logLines.back().rfind("tracking models: lite while", 0), 0u);
    rig.detector->fallback = {handAt(0.3, 0.5, 0.9f, Handedness::right)};
    rig.feedAt(30, 2 * (ModelChooser::warmUpFrames + ModelChooser::sampleFrames) + 1);
    EXPECT_EQ(rig.detector->models(), ModelSet::full);
    EXPECT_EQ(rig.detector->ran.back(), ModelSet::full);

    // A detector made with fixed models (the replay's) is left alone, and says nothing.
    Rig fixed;
    fixed.detector->canSwitch = false;
    fixed.detector->fallback = {handAt(0.3, 0.5, 0.9f, Handedness::right)};
    fixed.tracker->setQuality(TrackingQuality::accurate);
    fixed.startNow();
    fixed.feedAt(30, 100);
    EXPECT_EQ(fixed.detector->ran.back(), ModelSet::lite);
    EXPECT_TRUE(fixed.logLines.empty());
}

TEST(MirroredScaled, SamplesTheMirrorPosition) {
    // A horizontal ramp: value = x. Mirrored, the pixel at x' shows w - 1 - x'.
    Image ramp(200, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 3; ++c) ramp.row(y)[x * 3 + c] = static_cast<uint8_t>(x);
    // At full scale the values are exact: pixel 57 shows 199 - 57 = 142.
    const Image same = mirroredScaled(ramp, 1);
    for (int x : {0, 57, 199}) EXPECT_EQ(same.row(2)[x * 3], 199 - x);
    // At half scale a pixel blends its neighbours, hence the tolerance of 1: pixel 40 is expected
    // near 200 - 81 - 0.5 = 118.5.
    const Image half = mirroredScaled(ramp, 0.5);
    ASSERT_EQ(half.width, 100);
    ASSERT_EQ(half.height, 2);
    // Output pixel x' centres on source 200 - 2(x' + 0.5) - 0.5.
    for (int x : {1, 40, 98}) EXPECT_NEAR(half.row(1)[x * 3], 200 - 2 * (x + 0.5) - 0.5, 1.0);
    // An empty image has no pixels to sample and has to come back empty.
    EXPECT_TRUE(mirroredScaled(Image{}, 0.5).empty());
}
