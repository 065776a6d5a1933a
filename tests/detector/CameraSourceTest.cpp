// The V4L2 camera discovery and the video-file source, without a real camera.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "DetectorSupport.h"
#include "common/Clock.h"
#include "common/ManualQueue.h"
#include "tracking/CameraTracker.h"
#include "vision/camera/MediaFiles.h"
#include "vision/camera/V4l2Camera.h"
#include "vision/camera/VideoFileSource.h"

using namespace varrelin;
namespace fs = std::filesystem;

namespace {

// A fake /dev and /sys/class/video4linux in a temporary folder.
struct FakeDevices {
    // The two folders below are built from root, so root must stay declared first. The process id
    // keeps test runs at the same time apart.
    fs::path root = fs::temp_directory_path() / ("varrelin-dev-" + std::to_string(::getpid()));
    fs::path dev = root / "dev";
    fs::path sys = root / "sys";
    FakeDevices() {
        fs::create_directories(dev);
        fs::create_directories(sys);
    }
    ~FakeDevices() { fs::remove_all(root); }
    // A node that opens but answers no V4L2 query, like a metadata node.
    void node(const std::string& file, const std::string& name) {
        // An empty ordinary file can be opened like a device, but it is no device and V4L2 calls
        // on it fail.
        std::ofstream(dev / file) << "";
        fs::create_directories(sys / file);
        std::ofstream(sys / file / "name") << name << "\n";
    }
};

}  // namespace

TEST(V4l2Camera, ListsVideoNodesInNumberOrderWithTheirNames) {
    FakeDevices d;
    // The order of creation and the names are chosen to catch sorting by text, which would put
    // video10 before video2.
    d.node("video10", "Ten");
    d.node("video2", "Integrated Camera: Integrated C");
    d.node("video0", "Zero");
    std::ofstream(d.dev / "videoX") << "";  // not a numbered node
    std::ofstream(d.dev / "vhci") << "";
    const auto nodes = listVideoNodes(d.dev, d.sys);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].path.filename(), "video0");
    EXPECT_EQ(nodes[1].name, "Integrated Camera: Integrated C");
    EXPECT_EQ(nodes[2].path.filename(), "video10");
}

TEST(V4l2Camera, MissingCameraReportsExactlyNoCameraFound) {
    struct Case {
        const char* what;
        bool withNonCaptureNode;
    } cases[] = {{"no video node", false}, {"only nodes that do not capture", true}};
    for (const auto& c : cases) {
        FakeDevices d;
        if (c.withNonCaptureNode) d.node("video0", "Metadata");
        EXPECT_FALSE(findV4l2Camera(d.dev, d.sys)) << c.what;

        ManualClock clock;
        auto queue = std::make_shared<ManualQueue>(clock);
        // The tracker gets the search as a function and calls it when it starts. With the manual
        // queue that work waits until runPending() and then runs on this thread.
        CameraTracker tracker(
            queue, clock, [&] { return findV4l2Camera(d.dev, d.sys); }, nullptr);
        std::vector<std::string> errors;
        int frames = 0;
        tracker.onError = [&](const std::string& e) { errors.push_back(e); };
        tracker.onFrame = [&](auto&, auto&, Size) { ++frames; };
        tracker.start();
        queue->runPending();
        // Comparing the whole list checks the wording and also that the error is reported once and
        // not repeated.
        EXPECT_EQ(errors, std::vector<std::string>{"No camera found"}) << c.what;
        EXPECT_EQ(frames, 0);
        EXPECT_FALSE(tracker.configured());
    }
}

TEST(V4l2Camera, AccessWithoutNodesIsNotDetermined) {
    FakeDevices d;
    V4l2CameraAccess access(d.dev);
    EXPECT_EQ(access.status(), CameraAuthorization::notDetermined);
    EXPECT_EQ(access.describe(), "nothing matches " + (d.dev / "video*").string());
    bool answered = false, granted = true;
    access.request([&](bool g) {
        answered = true;
        granted = g;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(granted);
}

// A node the user may not open (a camera of the group "video" they are not in) is "denied", and
// the description names it and the reason. Root opens anything, so as root a child process that
// has become an ordinary user looks.
TEST(V4l2Camera, ANodeThatMayNotBeOpenedIsDeniedAndNamed) {
    FakeDevices d;
    d.node("video0", "Integrated Camera");
    fs::permissions(d.dev / "video0", fs::perms::none);
    fs::permissions(d.root, fs::perms::all);
    fs::permissions(d.dev, fs::perms::all);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (getuid() == 0 && setuid(65534) != 0) _exit(3);
        V4l2CameraAccess access(d.dev, d.sys);
        const bool denied = access.status() == CameraAuthorization::denied;
        const std::string said = access.describe();
        if (write(fds[1], said.data(), said.size()) < 0) _exit(4);
        _exit(denied ? 0 : 1);
    }
    close(fds[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said, (d.dev / "video0").string() + " (Integrated Camera): Permission denied");
}

TEST(VideoFileSource, ConfiguresOnlyReadableVideos) {
    EXPECT_EQ(VideoFileSource("/nonexistent/clip.mp4").configure(),
              FrameSource::Configure::cannotOpen);
    VARRELIN_REQUIRE_SHARED_DATA();
    const auto clip = test::sharedDataDir() / "videos/dex_hand_pinch_fist_10-20.7s.mp4";
    VideoFileSource source(clip);
    EXPECT_EQ(source.name(), clip.string()) << "the user's own name for it: the path";
    EXPECT_EQ(source.configure(), FrameSource::Configure::ok);
    EXPECT_FALSE(source.isStill());
    EXPECT_EQ(source.problem(), "");

    VideoReader reader;
    ASSERT_TRUE(reader.open(test::sharedDataDir() / "videos/dex_hand_pinch_fist_10-20.7s.mp4"));
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1280);
    EXPECT_EQ(first->height, 720);
    EXPECT_TRUE(first->valid());
    EXPECT_GT(reader.fps(), 1);
}

// What a file that cannot stand in for the camera is, in words the user can act on.
TEST(VideoFileSource, SaysWhyAFileCannotBeOpened) {
    const fs::path root =
        fs::temp_directory_path() / ("varrelin-files-" + std::to_string(getpid()));
    fs::create_directories(root / "folder");
    std::ofstream(root / "notes.txt") << "not a picture\n";
    std::ofstream(root / "empty.mp4");
    const struct {
        fs::path file;
        const char* problem;
    } cases[] = {
        {root / "missing.mp4", "No such file or directory"},
        {root / "folder", "it is a folder, not a video or picture"},
        {root / "notes.txt", "not a video or picture Varrelin can read"},
        {root / "empty.mp4", "not a video or picture Varrelin can read"},
        {root / "notes.txt" / "clip.mp4", "Not a directory"},
    };
    for (const auto& c : cases) {
        VideoFileSource source(c.file);
        EXPECT_EQ(source.configure(), FrameSource::Configure::cannotOpen) << c.file;
        EXPECT_EQ(source.problem(), c.problem) << c.file;
    }
    fs::remove_all(root);
}

// A photograph is a camera that shows the same picture: delivered again and again, never faster
// than a webcam's 30 frames a second, and promptly stopped. Sleeping to a deadline never wakes
// early, so the i-th frame comes at least i frame times after the first (give or take the half
// frame the first one may have waited for the test's thread).
TEST(VideoFileSource, AStillPictureIsDeliveredAtACamerasPace) {
    VARRELIN_REQUIRE_SHARED_DATA();
    VideoFileSource source(test::sharedDataDir() / "images/point/sld1_img_4070.jpg", true);
    ASSERT_EQ(source.configure(), FrameSource::Configure::ok) << source.problem();
    EXPECT_TRUE(source.isStill());
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::steady_clock::time_point> times;
    source.start([&](CapturedFrame&& captured) {
        const auto frame = captured.decode();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 100);
        std::lock_guard lock(m);
        times.push_back(std::chrono::steady_clock::now());
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return times.size() >= 8; }));
    }
    source.stop();
    EXPECT_FALSE(source.isRunning());
    const size_t delivered = times.size();
    const auto frameTime = std::chrono::duration<double>(1 / VideoFileSource::stillFps);
    for (size_t i = 1; i < delivered; ++i) {
        EXPECT_GE(std::chrono::duration<double>(times[i] - times[0]).count(),
                  (static_cast<double>(i) - 0.5) * frameTime.count())
            << "frame " << i;
    }
    std::this_thread::sleep_for(frameTime * 3);
    EXPECT_EQ(times.size(), delivered) << "nothing after stop";
}

TEST(MediaFiles, PicturesLoadAsRgbAndBadFilesFail) {
    const auto missing = loadImage("/nonexistent/picture.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "cannot read the picture /nonexistent/picture.jpg");
    EXPECT_TRUE(isVideoFile("a/b/clip.MP4"));
    EXPECT_FALSE(isVideoFile("a/b/photo.jpg"));
    VARRELIN_REQUIRE_SHARED_DATA();
    auto img = loadImage(test::sharedDataDir() / "images/point/sld1_img_4070.jpg");
    ASSERT_TRUE(img) << img.message();
    EXPECT_EQ(img->width, 100);
    EXPECT_EQ(img->height, 100);
    // These pictures are of skin on white: red outweighs blue in the middle if channels are RGB.
    long red = 0, blue = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 60; ++x) {
            red += img->row(y)[x * 3];
            blue += img->row(y)[x * 3 + 2];
        }
    EXPECT_GT(red, blue);
}

#include "vision/camera/TrackerFactory.h"

TEST(TrackerFactory, BuildsARealTrackerAndReportsModelProblems) {
    SystemClock clock;
    detector::DetectorOptions missing;
    // The folder does not exist, so loading the models fails, and the error must name the folder
    // for the user to find the cause.
    missing.modelDir = fs::temp_directory_path() / "varrelin-no-models-here";
    TrackerBuild build =
        makeCameraTracker(clock, missing, [] { return std::unique_ptr<FrameSource>(); });
    ASSERT_TRUE(build.tracker) << "the camera works without a detector";
    ASSERT_TRUE(build.detectorError);
    EXPECT_NE(build.detectorError->find("varrelin-no-models-here"), std::string::npos)
        << *build.detectorError;

    std::vector<std::string> errors;
    build.tracker->onError = [&](const std::string& e) { errors.push_back(e); };
    build.tracker->start();
    // The start runs on the tracker's own queue. This empty task waits behind it, so the error
    // list is complete when it is read.
    build.tracker->queue().sync([] {});  // the start ran on the camera queue
    EXPECT_EQ(errors, std::vector<std::string>{"No camera found"});

    VARRELIN_REQUIRE_MODELS();
    detector::DetectorOptions present;
    present.modelDir = test::modelDir();
    TrackerBuild good =
        makeCameraTracker(clock, present, [] { return std::unique_ptr<FrameSource>(); });
    // gtest evaluates the streamed message only when the check fails, which is when there is an
    // error to read.
    EXPECT_FALSE(good.detectorError) << *good.detectorError;
}
