// Playing a hand recording in place of the camera and the detector (`varrelin --hands`).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "HandFixtures.h"
#include "common/SerialQueue.h"
#include "tracking/CameraTracker.h"
#include "tracking/RecordedHands.h"

namespace varrelin {
namespace {

RecordedFrame frameAt(double t, double wristX, double width = 960, double height = 540) {
    return {t, width, height, {test::HandBuilder::pose("point").at({wristX, 0.8}).build()}};
}

// The times start at 10, not 0, so playback has to count from the first frame: a gap of 0.1 gives
// 10, 10.1 and 10.2, due at 0, 0.1 and 0.2. Each wrist position differs.
std::vector<RecordedFrame> threeFrames(double gap) {
    return {frameAt(10, 0.3), frameAt(10 + gap, 0.4), frameAt(10 + 2 * gap, 0.5)};
}

// The playback of frames a test needs; a refusal fails the test with its reason.
std::shared_ptr<const HandPlayback> playable(std::vector<RecordedFrame> frames) {
    const auto p = HandPlayback::fromFrames(std::move(frames));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Callers get null after a refusal and must check for it themselves.
    EXPECT_TRUE(p) << p.message();
    return p ? *p : nullptr;
}

TEST(HandPlayback, RefusesRecordingsItCannotPlay) {
    struct Case {
        const char* what;
        std::vector<RecordedFrame> frames;
        const char* error;
    };
    // Frame numbers in the messages count from 1: going from 5 back to 4.9 is blamed on frame 2,
    // the one that arrives too early.
    const Case cases[] = {
        {"empty", {}, "no frames"},
        {"time backwards",
         {frameAt(5, 0.3), frameAt(4.9, 0.3)},
         "frame 2: the time goes backwards"},
        {"too wide", {frameAt(0, 0.3, 100000, 540)}, "frame 1: the size"},
        {"too small", {frameAt(0, 0.3), frameAt(1, 0.3, 1, 1)}, "frame 2: the size"},
    };
    for (const Case& c : cases) {
        const auto refused = HandPlayback::fromFrames(c.frames);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_NE(refused.message().find(c.error), std::string::npos)
            << c.what << ": " << refused.message();
    }
    std::istringstream broken(encodeRecordedFrame(frameAt(0, 0.3)) + "\n{\"t\": 1}\n");
    const auto unreadable = HandPlayback::read(broken);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.message().rfind("line 2:", 0), 0u) << unreadable.message();
    const auto missing = HandPlayback::load("/nonexistent/hands.jsonl");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("cannot open"), std::string::npos);

    // The empty line between the two frames is skipped: it is neither an error nor a frame.
    std::istringstream good(encodeRecordedFrame(frameAt(0, 0.3)) + "\n\n" +
                            encodeRecordedFrame(frameAt(0.5, 0.3)) + "\n");
    const auto playback = HandPlayback::read(good);
    ASSERT_TRUE(playback) << playback.message();
    EXPECT_EQ((*playback)->frames().size(), 2u);
}

TEST(HandPlayback, FrameOfTheMomentAndRepeatAfterTheEnd) {
    const auto p = playable(threeFrames(0.1));
    ASSERT_TRUE(p);
    // Pairs of elapsed seconds and expected index. A frame holds until the next one is due, so
    // 0.19 still gives 1 and 0.2 gives 2; times before the start give the first frame, times past
    // the end the last.
    const std::pair<double, size_t> cases[] = {
        {-1, 0}, {0, 0}, {0.05, 0}, {0.1, 1}, {0.19, 1}, {0.2, 2}, {5, 2},
    };
    for (const auto& [elapsed, index] : cases) EXPECT_EQ(p->frameAt(elapsed), index) << elapsed;
    // Compared with a tolerance because 10.2 - 10 is not exactly 0.2 in floating point.
    EXPECT_NEAR(p->dueAt(2), 0.2, 1e-12);
    EXPECT_NEAR(p->repeatInterval(), 0.1, 1e-12);
    // One frame alone repeats like a 30 fps camera.
    const auto single = playable({frameAt(3, 0.3)});
    ASSERT_TRUE(single);
    EXPECT_NEAR(single->repeatInterval(), 1.0 / 30, 1e-12);
}

TEST(HandPlayback, EachPictureCarriesItsFrameAndTheDetectorAnswersWithItsHands) {
    // The three frames differ on purpose: one hand, then two, then one of unknown side (chirality
    // 0) with a missing joint. An answer taken from the wrong frame therefore shows.
    auto frames = threeFrames(0.1);
    frames[1].hands.push_back(
        test::HandBuilder::pose("pinch").chirality(-1).at({0.7, 0.7}).build());
    frames[2].hands.clear();
    frames[2].hands.push_back(test::HandBuilder::pose("fist").chirality(0).build());
    frames[2].hands[0].points[3].reset();  // a joint the detector did not report
    frames[2].hands[0].confidence[3].reset();
    const auto p = playable(frames);
    ASSERT_TRUE(p);
    RecordedHandDetector detector(p);

    for (size_t i = 0; i < frames.size(); ++i) {
        // The picture carries the frame's size and its index i. That index is the only link
        // between the picture and the hands the detector returns for it.
        const Image image = recordedFrameImage(frames[i], i);
        EXPECT_EQ(image.width, 960);
        EXPECT_EQ(image.height, 540);
        EXPECT_EQ(recordedFrameIndex(image), i);
        const auto found = detector.detect(image);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), frames[i].hands.size());
        for (size_t h = 0; h < found->size(); ++h) {
            // Through the tracker's own conversion, the recorded hand comes back.
            const HandSample back = CameraTracker::sampleFrom((*found)[h]);
            const HandSample& want = frames[i].hands[h];
            EXPECT_EQ(back.chirality, want.chirality);
            for (size_t j = 0; j < static_cast<size_t>(kJointCount); ++j) {
                // A missing joint must come back missing, not as a point at some default position;
                // its coordinates are then skipped.
                ASSERT_EQ(back.points[j].has_value(), want.points[j].has_value()) << i << "/" << j;
                if (!want.points[j]) continue;
                EXPECT_NEAR(back.points[j]->x, want.points[j]->x, 1e-12);
                EXPECT_NEAR(back.points[j]->y, want.points[j]->y, 1e-12);
                EXPECT_EQ(back.confidence[j], want.confidence[j]);
            }
        }
    }
    // Any other picture, or a frame number the recording does not have: no hands.
    Image plain(64, 36);
    EXPECT_FALSE(recordedFrameIndex(plain));
    EXPECT_TRUE(detector.detect(plain)->empty());
    // Index 7 is past the three recorded frames, and the answer must be an empty list rather than
    // a failure.
    EXPECT_TRUE(detector.detect(recordedFrameImage(frames[0], 7))->empty());
}

// Collects what the source delivers, for a test thread to wait on.
struct Deliveries {
    // Guards indices, which the source's thread fills while the test thread waits and reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<size_t> indices;

    FrameSource::Deliver sink() {
        // The callback keeps a pointer to this object, so the source must be stopped before the
        // object goes away.
        return [this](CapturedFrame&& frame) {
            const auto image = frame.decode();
            std::lock_guard lock(mutex);
            // 99 marks a picture that did not decode or has no index. It cannot slip through the
            // test below: at the end it is not 2, and before a 2 it breaks the sorted order.
            indices.push_back(image ? recordedFrameIndex(*image).value_or(99) : 99);
            changed.notify_all();
        };
    }
    // Waits until n frames arrived (the limit only bounds a failing test).
    bool waitFor(size_t n) {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting too, so frames that arrived earlier count.
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return indices.size() >= n; });
    }
    std::vector<size_t> take() {
        std::lock_guard lock(mutex);
        // Leaves an empty list behind, so the next run counts its deliveries from zero.
        return std::exchange(indices, {});
    }
};

TEST(RecordedFrameSource, PlaysInOrderHoldsTheLastFrameAndRestartsFromTheBeginning) {
    const auto p = playable(threeFrames(0.01));
    ASSERT_TRUE(p);
    RecordedFrameSource source(p, SystemClock::instance());
    EXPECT_EQ(source.configure(), FrameSource::Configure::ok);
    EXPECT_FALSE(source.isRunning());
    Deliveries got;
    // The second round shows that start() after stop() begins again at frame 0 instead of going on
    // from the held last frame.
    for (int run = 0; run < 2; ++run) {
        source.start(got.sink());
        source.start(got.sink());  // already running: no second player
        EXPECT_TRUE(source.isRunning());
        // Six deliveries from three recorded frames cannot come without repeats.
        ASSERT_TRUE(got.waitFor(6));
        source.stop();
        EXPECT_FALSE(source.isRunning());
        const auto indices = got.take();
        ASSERT_GE(indices.size(), 6u);
        EXPECT_EQ(indices.front(), 0u) << "run " << run;
        // Equal neighbours count as sorted, so repeats pass, but any step back to an earlier frame
        // fails.
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
        // After the end the last frame keeps coming.
        EXPECT_EQ(indices[indices.size() - 1], 2u);
        EXPECT_EQ(indices[indices.size() - 2], 2u);
    }
    source.stop();  // stopping twice is harmless
}

TEST(RecordedFrameSource, FeedsTheTrackerWithTheRecordedHands) {
    const auto p = playable({frameAt(0, 0.35)});
    ASSERT_TRUE(p);
    // Frames arrive on the player's thread and are handled on the tracker's queue.
    auto queue = std::make_shared<SerialQueue>("test.camera");
    CameraTracker tracker(queue, SystemClock::instance(),
                          recordedHandsCamera(p, SystemClock::instance()),
                          std::make_unique<RecordedHandDetector>(p));
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::vector<HandSample>> seen;
    Size size;
    // Set before start(), so the first frame cannot be missed. It runs on another thread than the
    // test, hence the lock around seen and size.
    tracker.onFrame = [&](const std::vector<HandSample>& hands, const std::optional<Image>&,
                          Size s) {
        std::lock_guard lock(mutex);
        seen = hands;
        size = s;
        changed.notify_all();
    };
    tracker.start();
    {
        // The lock keeps seen steady during the checks, as frames go on arriving. It has to be
        // released before the sync calls below: a callback waiting for the mutex would block the
        // queue, and sync would wait for it forever.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.has_value(); }));
        ASSERT_EQ(seen->size(), 1u);
        EXPECT_NEAR((*seen)[0].p(JointName::wrist)->x, 0.35, 1e-12);
        EXPECT_EQ(size.width, 960);
        EXPECT_EQ(size.height, 540);
    }
    tracker.stop();
    // Lets work already on the queue finish. The callback uses locals declared after the tracker,
    // which are destroyed before it, so none may still be running when the test returns.
    queue->sync([] {});
    queue->sync([&] { EXPECT_FALSE(tracker.isRunning()); });
}

}  // namespace
}  // namespace varrelin
