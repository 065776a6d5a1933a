// Camera frames decoded at the working size: MJPEG, YUYV and OpenCV's BGR, the capture loop that
// decodes only the frames the stride takes, and video files played as a camera would deliver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>
#include <vector>

#include "DetectorSupport.h"
#include "common/Clock.h"
#include "common/ManualQueue.h"
#include "tracking/CameraTracker.h"
#include "vision/camera/FrameDecoder.h"
#include "vision/camera/V4l2Camera.h"
#include "vision/camera/VideoFileSource.h"

using namespace varrelin;
namespace fs = std::filesystem;

namespace {

// A BGR picture: red on the left third, green in the middle, blue on the right.
cv::Mat stripes(int w, int h) {
    cv::Mat bgr(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    bgr(cv::Rect(0, 0, w / 3, h)).setTo(cv::Scalar(30, 30, 220));
    bgr(cv::Rect(w / 3, 0, w / 3, h)).setTo(cv::Scalar(30, 200, 30));
    bgr(cv::Rect(2 * (w / 3), 0, w - 2 * (w / 3), h)).setTo(cv::Scalar(220, 30, 30));
    return bgr;
}

std::vector<uchar> jpeg(int w, int h) {
    std::vector<uchar> out;
    cv::imencode(".jpg", stripes(w, h), out, {cv::IMWRITE_JPEG_QUALITY, 92});
    return out;
}

RawFrame jpegFrame(const std::vector<uchar>& bytes) {
    RawFrame f;
    f.format = PixelFormat::mjpeg;
    f.data = bytes.data();
    f.size = bytes.size();
    return f;
}

// The RGB pixel in the middle of the left, centre and right stripes.
void expectStripes(const Image& img, const std::string& what) {
    const int y = img.height / 2;
    const auto px = [&](int x) { return img.row(y) + x * 3; };
    const uint8_t* red = px(img.width / 6);
    const uint8_t* green = px(img.width / 2);
    const uint8_t* blue = px(img.width * 5 / 6);
    EXPECT_GT(red[0], 190) << what;
    EXPECT_LT(red[2], 70) << what;
    EXPECT_GT(green[1], 170) << what;
    EXPECT_LT(green[0], 70) << what;
    EXPECT_GT(blue[2], 190) << what;
    EXPECT_LT(blue[0], 70) << what;
}

}  // namespace

TEST(FrameDecoder, DecodesJpegAtTheWorkingSizeAsRgb) {
    struct Case {
        int w, h, outW, outH;
    } cases[] = {
        {1280, 720, 640, 360}, {1920, 1080, 960, 540}, {2560, 1440, 640, 360},
        {640, 480, 640, 480},  {320, 240, 320, 240},
    };
    for (const auto& c : cases) {
        const auto bytes = jpeg(c.w, c.h);
        CaptureTimes times;
        const auto img = decodeFrame(jpegFrame(bytes), &times);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        ASSERT_TRUE(img) << what;
        EXPECT_TRUE(img->valid()) << what;
        EXPECT_EQ(img->width, c.outW) << what;
        EXPECT_EQ(img->height, c.outH) << what;
        expectStripes(*img, what);
        EXPECT_GT(times.decodeSeconds, 0) << what;
    }
    EXPECT_EQ(reductionFor(1279), 1);
    EXPECT_EQ(reductionFor(5120), 8);
    EXPECT_EQ(reductionFor(10240), 8) << "libjpeg reduces at most eightfold";
}

// A camera that is unplugged or glitches hands over garbage or a cut-off frame: a broken one gives
// nothing (and does not end the program, as libjpeg's default error handling would); a cut-off
// one still decodes, the missing part filled in.
TEST(FrameDecoder, BrokenJpegFramesGiveNothingAndCutOffOnesDecode) {
    std::vector<uchar> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uchar>(i * 37 + 11);
    EXPECT_FALSE(decodeFrame(jpegFrame(garbage)));
    EXPECT_FALSE(decodeFrame(jpegFrame({})));
    auto header = jpeg(1280, 720);
    header.resize(100);  // ends inside the header: no picture at all
    EXPECT_FALSE(decodeFrame(jpegFrame(header)));

    auto cut = jpeg(1280, 720);
    cut.resize(cut.size() / 2);
    const auto img = decodeFrame(jpegFrame(cut));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 640);
    EXPECT_EQ(img->height, 360);
}

TEST(FrameDecoder, YuyvAndBgrBecomeRgbOnce) {
    // YUYV red (video range): Y 82, U 90, V 240; with padding at the end of each row.
    const int w = 640, h = 480, stride = w * 2 + 64;
    std::vector<uint8_t> yuyv(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = yuyv.data() + static_cast<size_t>(y) * stride + x * 2;
            p[0] = 82, p[1] = 90, p[2] = 82, p[3] = 240;
        }
    RawFrame f;
    f.format = PixelFormat::yuyv;
    f.width = w;
    f.height = h;
    f.data = yuyv.data();
    f.size = yuyv.size();
    f.stride = stride;
    CaptureTimes times;
    auto img = decodeFrame(f, &times);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 640) << "a 640-wide camera frame is used as it comes, not enlarged";
    EXPECT_EQ(img->height, 480);
    const uint8_t* p = img->row(240) + 320 * 3;
    EXPECT_GT(p[0], 220);
    EXPECT_LT(p[1], 40);
    EXPECT_LT(p[2], 40);
    EXPECT_GT(times.convertSeconds, 0);

    f.size = yuyv.size() - 100;  // shorter than the rows it claims
    EXPECT_FALSE(decodeFrame(f));
    f.size = yuyv.size();
    f.width = 639;  // YUYV pairs pixels
    EXPECT_FALSE(decodeFrame(f));

    const cv::Mat bgr = stripes(1280, 720);
    RawFrame b;
    b.format = PixelFormat::bgr;
    b.width = bgr.cols;
    b.height = bgr.rows;
    b.data = bgr.data;
    b.size = bgr.total() * bgr.elemSize();
    b.stride = bgr.step;
    img = decodeFrame(b);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 640);
    EXPECT_EQ(img->height, 360);
    expectStripes(*img, "bgr");
    img = decodeBgr(bgr);
    ASSERT_TRUE(img);
    expectStripes(*img, "decodeBgr");
}

namespace {

// Recorded camera buffers: the same JPEG every time; counts what the capture loop asks for.
class RecordedCapture final : public RawCapture {
  public:
    explicit RecordedCapture(std::vector<uchar> jpeg) : jpeg_(std::move(jpeg)) {}
    bool grab() override {
        ++grabs;
        return grabs <= frames;
    }
    bool retrieve(RawFrame& frame) override {
        ++retrieves;
        frame = jpegFrame(jpeg_);
        return true;
    }
    double capturedT() const override { return 1234.5; }
    int frames = 1000;
    int grabs = 0;
    int retrieves = 0;

  private:
    std::vector<uchar> jpeg_;
};

}  // namespace

// The capture loop grabs every frame, so the device never waits, but the tracker has only the
// frames its stride takes retrieved and decoded.
TEST(V4l2Camera, OnlyFramesTheStrideTakesAreDecoded) {
    ManualClock clock(100);
    auto queue = std::make_shared<ManualQueue>(clock);
    CameraTracker tracker(queue, clock, nullptr, nullptr);
    tracker.stride = 3;
    std::vector<Size> sizes;
    std::vector<double> captured;
    tracker.onFrame = [&](auto&, auto&, Size s) { sizes.push_back(s); };
    tracker.onTiming = [&](const FrameTiming& t) { captured.push_back(t.capture.capturedT); };
    RecordedCapture capture(jpeg(1280, 720));
    const FrameSource::Deliver deliver = [&](CapturedFrame&& f) {
        tracker.frameCaptured(std::move(f));
    };
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(captureOne(capture, deliver));
        queue->runPending();
    }
    EXPECT_EQ(capture.grabs, 9);
    EXPECT_EQ(capture.retrieves, 3);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], (Size{640, 360}));
    EXPECT_EQ(captured, (std::vector<double>{1234.5, 1234.5, 1234.5}))
        << "the driver's capture time goes with the frame";
    capture.frames = 0;
    EXPECT_FALSE(captureOne(capture, deliver)) << "a capture that ends is reported";
}

TEST(V4l2Camera, ADeviceWhoseFramesCannotBeDecodedCannotBeRead) {
    auto broken = std::make_unique<RecordedCapture>(std::vector<uchar>(100, 7));
    V4l2Camera camera(std::move(broken), "Broken Cam");
    EXPECT_EQ(camera.configure(), FrameSource::Configure::cannotRead);
    auto silent = std::make_unique<RecordedCapture>(jpeg(640, 480));
    silent->frames = 0;
    V4l2Camera quiet(std::move(silent), "Quiet Cam");
    EXPECT_EQ(quiet.configure(), FrameSource::Configure::cannotRead);
    V4l2Camera good(std::make_unique<RecordedCapture>(jpeg(640, 480)), "Good Cam");
    EXPECT_EQ(good.configure(), FrameSource::Configure::ok);
}

namespace {

// Plays a video file source (once) until it ends or has delivered `most` frames, decoding each.
std::vector<Size> play(const fs::path& file, size_t most) {
    VideoFileSource source(file, false);
    EXPECT_EQ(source.configure(), FrameSource::Configure::ok) << file;
    std::mutex mutex;
    std::vector<Size> sizes;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return sizes.size();
    };
    source.start([&](CapturedFrame&& f) {
        const auto img = f.decode();
        std::lock_guard lock(mutex);
        sizes.push_back(img ? Size{double(img->width), double(img->height)} : Size{});
    });
    // The limit only bounds a failing test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (source.isRunning() && count() < most && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    source.stop();
    std::lock_guard lock(mutex);
    return sizes;
}

}  // namespace

// An MJPEG file plays through the camera's own decoder, a compressed video through OpenCV's; both
// at the working size.
TEST(VideoFileSource, PlaysMjpegAndVideoFilesAtTheWorkingSize) {
    const fs::path avi =
        fs::temp_directory_path() / ("varrelin-mjpeg-" + std::to_string(::getpid()) + ".avi");
    {
        cv::VideoWriter writer(avi.string(), cv::CAP_OPENCV_MJPEG,
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, {1280, 720});
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 8; ++i) writer.write(stripes(1280, 720));
    }
    const auto sizes = play(avi, 100);
    fs::remove(avi);
    EXPECT_EQ(sizes, std::vector<Size>(8, Size{640, 360}));

    VARRELIN_REQUIRE_SHARED_DATA();
    const auto clip = play(test::sharedDataDir() / "videos/dex_hand_pinch_fist_10-20.7s.mp4", 3);
    ASSERT_GE(clip.size(), 3u);
    EXPECT_EQ(clip.front(), (Size{640, 360})) << "1280 x 720 halved";
    const auto portrait = play(test::sharedDataDir() / "videos/tfjs_asl_hand_25fps_13s.mp4", 1);
    ASSERT_FALSE(portrait.empty());
    EXPECT_EQ(portrait.front(), (Size{620, 1080})) << "narrower than 1280: used as it comes";
}
