// CPU per second of camera time for the camera path, the detector and the engine, with touch
// control on, the window hidden and one hand in view. The shared pinch clip is encoded as a
// webcam would send it — 1280 x 720 MJPEG (libjpeg, quality 90) and 640 x 480 YUYV — and fed
// at 30 fps of simulated camera time through the V4L2 source's own frame code (captureOne over
// recorded buffers), the real tracker with the real detector (lite models, one thread, unless
// the row says full), and the real engine on the headless rig, all on this thread.
//
// "before" is the camera path as it was: every frame decoded at full size by OpenCV, scaled to
// 960 wide with INTER_AREA, turned into RGB, and only then counted and skipped or detected by the
// tracker, with OpenCV's worker threads on. "after" grabs every frame and decodes only those the
// stride takes, at the working size, with one colour conversion. "before 1t" is the old path with
// OpenCV held to the calling thread, to tell its worker threads' share from the decoding's.
//
// CPU is the whole process's (OpenCV's worker threads included); the detector's is the
// detector's own thread CPU for the frames it ran.
//
// bench_camera [SECONDS]   (default: 20 s of camera time per row, after 3 s of warm-up)
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "FootageRig.h"
#include "vision/camera/CvImage.h"
#include "vision/camera/FrameDecoder.h"
#include "vision/camera/V4l2Camera.h"

using namespace varrelin;
using namespace varrelin::bench;
using detector::ModelVariant;

namespace {

constexpr double kFps = 30;
constexpr double kWarmUpSeconds = 3;

// The clip's frames as camera buffers of one format.
struct Buffers {
    std::string name;
    PixelFormat format = PixelFormat::mjpeg;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
};

// BGR to packed YUYV (BT.601, as webcams send it), the chroma of each pixel pair averaged.
std::vector<uint8_t> toYuyv(const cv::Mat& bgr) {
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    std::vector<uint8_t> out(static_cast<size_t>(bgr.cols) * bgr.rows * 2);
    for (int y = 0; y < bgr.rows; ++y) {
        const uint8_t* in = yuv.ptr(y);
        uint8_t* o = out.data() + static_cast<size_t>(y) * bgr.cols * 2;
        for (int x = 0; x < bgr.cols; x += 2) {
            const uint8_t* a = in + x * 3;
            const uint8_t* b = a + 3;
            o[x * 2] = a[0];
            o[x * 2 + 1] = static_cast<uint8_t>((a[1] + b[1] + 1) / 2);
            o[x * 2 + 2] = b[0];
            o[x * 2 + 3] = static_cast<uint8_t>((a[2] + b[2] + 1) / 2);
        }
    }
    return out;
}

std::optional<std::pair<Buffers, Buffers>> encodeClip(const fs::path& clip) {
    cv::VideoCapture in(clip.string(), cv::CAP_FFMPEG);
    if (!in.isOpened()) return std::nullopt;
    Buffers mjpeg{"1280x720 MJPEG", PixelFormat::mjpeg, 1280, 720, {}};
    Buffers yuyv{"640x480 YUYV", PixelFormat::yuyv, 640, 480, {}};
    cv::Mat frame, hd, vga;
    while (in.read(frame)) {
        cv::resize(frame, hd, cv::Size(1280, 720), 0, 0, cv::INTER_AREA);
        std::vector<uint8_t> jpeg;
        cv::imencode(".jpg", hd, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        mjpeg.frames.push_back(std::move(jpeg));
        // 4:3 from the middle of the 16:9 picture, as a VGA camera frames it.
        cv::resize(hd(cv::Rect(160, 0, 960, 720)), vga, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        yuyv.frames.push_back(toYuyv(vga));
    }
    if (mjpeg.frames.empty()) return std::nullopt;
    return std::pair{std::move(mjpeg), std::move(yuyv)};
}

RawFrame rawOf(const Buffers& b, size_t i) {
    const auto& bytes = b.frames[i % b.frames.size()];
    RawFrame f;
    f.format = b.format;
    f.width = b.width;
    f.height = b.height;
    f.data = bytes.data();
    f.size = bytes.size();
    return f;
}

// The recorded buffers as the V4L2 source's capture: one frame per grab, in order, looping.
class RecordedCapture final : public RawCapture {
  public:
    explicit RecordedCapture(const Buffers& b) : b_(b) {}
    bool grab() override {
        ++index_;
        return true;
    }
    bool retrieve(RawFrame& frame) override {
        frame = rawOf(b_, index_ - 1);
        return true;
    }

  private:
    const Buffers& b_;
    size_t index_ = 0;
};

// The camera path before: OpenCV decoded every frame at full size, to BGR.
cv::Mat decodedBefore(const RawFrame& f) {
    if (f.format == PixelFormat::mjpeg) {
        const cv::Mat bytes(1, static_cast<int>(f.size), CV_8U, const_cast<uint8_t*>(f.data));
        return cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    const cv::Mat yuyv(f.height, f.width, CV_8UC2, const_cast<uint8_t*>(f.data));
    cv::Mat bgr;
    cv::cvtColor(yuyv, bgr, cv::COLOR_YUV2BGR_YUYV);
    return bgr;
}

// ... then scaled to 960 wide (a 640-wide frame enlarged) and turned into RGB.
Image scaledBefore(const cv::Mat& frame) {
    constexpr int kFrameW = 960, kFrameH = 540;
    if (frame.cols == kFrameW && frame.rows == kFrameH) return imageFromBgr(frame);
    const int height = frame.cols * kFrameH == frame.rows * kFrameW
                           ? kFrameH
                           : std::max(1, frame.rows * kFrameW / std::max(1, frame.cols));
    cv::Mat scaled;
    cv::resize(frame, scaled, cv::Size(kFrameW, height), 0, 0, cv::INTER_AREA);
    return imageFromBgr(scaled);
}

struct Row {
    double cameraSeconds = 0;
    long detected = 0;
    long oneHand = 0;
    double total = 0;     // CPU seconds, whole process
    double camera = 0;    // grabbing, decoding, converting (worker threads included)
    double detector = 0;  // the detector's own
    double engine = 0;    // tracker hand-off, engine, glide ticks
};

std::optional<Row> run(const Buffers& b, bool lean, ModelVariant models, double seconds,
                       bool workerThreads) {
    cv::setNumThreads(workerThreads ? -1 : 0);  // -1: OpenCV's default, as before
    detector::DetectorOptions options;
    options.palm = options.landmark = models;
    auto made = makeDetector(options);
    if (!made) {
        std::printf("detector unavailable: %s\n", made.message().c_str());
        return std::nullopt;
    }
    FootageRig rig(*std::move(made));
    RecordedCapture capture(b);
    Row r;
    const long warmUp = static_cast<long>(kWarmUpSeconds * kFps);
    const long total = warmUp + static_cast<long>(seconds * kFps);
    double cpu0 = 0;
    for (long i = 0; i < total; ++i) {
        if (i == warmUp) cpu0 = cpuSeconds();
        double cameraCpu = 0, cameraThread = 0;
        const FrameCost c = rig.delivered(static_cast<double>(i) / kFps, [&](CameraTracker& t) {
            const double p0 = cpuSeconds(), t0 = threadCpuSeconds();
            if (lean) {
                captureOne(capture, [&t](CapturedFrame&& f) { t.frameCaptured(std::move(f)); });
            } else {
                capture.grab();
                RawFrame raw;
                capture.retrieve(raw);
                t.captureOutput(scaledBefore(decodedBefore(raw)));
            }
            cameraThread = threadCpuSeconds() - t0;
            cameraCpu = cpuSeconds() - p0;
        });
        if (i < warmUp) continue;
        // Before, detection ran inside the camera step; its cost is the detector's.
        const double detectorCpu = c.detectorCpuMs / 1000;
        const double camera = lean ? cameraCpu : cameraCpu - detectorCpu;
        r.camera += camera;
        r.detector += detectorCpu;
        r.engine += std::max(
            0.0, c.engineCpuMs / 1000 - (lean ? cameraThread : cameraThread - detectorCpu));
        if (c.detected) ++r.detected;
        if (c.detected && c.hands == 1) ++r.oneHand;
    }
    r.total = cpuSeconds() - cpu0;
    r.cameraSeconds = seconds;
    return r;
}

void printRow(const std::string& source, const char* path, const char* models, const Row& r) {
    const double s = r.cameraSeconds;
    std::printf("%-16s %-9s %-5s %6.1f %6.1f | %8.1f %8.1f %8.1f %8.1f | %6.2fx\n", source.c_str(),
                path, models, r.detected / s, r.oneHand / s, 1000 * r.total / s,
                1000 * r.camera / s, 1000 * r.detector / s, 1000 * r.engine / s,
                r.detector > 0 ? r.total / r.detector : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 20;
    const fs::path data = test::sharedDataDir();
    if (data.empty()) {
        noDataMessage("bench_camera");
        return 0;
    }
    const auto encoded = encodeClip(data / "videos/dex_hand_pinch_fist_10-20.7s.mp4");
    if (!encoded) {
        std::printf("bench_camera: the pinch clip cannot be read\n");
        return 1;
    }
    const auto& [mjpeg, yuyv] = *encoded;
    size_t bytes = 0;
    for (const auto& f : mjpeg.frames) bytes += f.size();
    std::printf(
        "Camera path CPU per second of camera time, ms/s (30 fps, touch control on, window "
        "hidden,\none hand in view; %.0f s per row after %.0f s warm-up; MJPEG frames %.0f kB on "
        "average).\nLoad average at start: %.1f on %u cores.\n\n",
        seconds, kWarmUpSeconds, bytes / 1000.0 / static_cast<double>(mjpeg.frames.size()),
        loadAverage(), std::thread::hardware_concurrency());
    std::printf("%-16s %-9s %-5s %6s %6s | %8s %8s %8s %8s | %7s\n", "source", "path", "model",
                "det/s", "1hand", "total", "camera", "detector", "engine", "total/");
    std::printf("%-16s %-9s %-5s %6s %6s | %8s %8s %8s %8s | %7s\n", "", "", "", "", "", "", "", "",
                "", "detector");
    struct Path {
        const char* name;
        bool lean, workerThreads;
    };
    const Path paths[] = {
        {"before", false, true}, {"before 1t", false, false}, {"after", true, false}};
    for (const Buffers* b : {&mjpeg, &yuyv}) {
        for (const Path& p : paths) {
            const auto r = run(*b, p.lean, ModelVariant::lite, seconds, p.workerThreads);
            if (!r) return 1;
            printRow(b->name, p.name, "lite", *r);
        }
    }
    for (const Path& p : paths) {
        const auto r = run(mjpeg, p.lean, ModelVariant::full, seconds, p.workerThreads);
        if (!r) return 1;
        printRow(mjpeg.name, p.name, "full", *r);
    }
    std::printf(
        "\ndet/s: frames the stride let through to the detector; 1hand: of those, with one hand "
        "found.\ncamera: grabbing, decoding, scaling and converting; engine: the rest of the "
        "frame's way\n(hand-off, gesture step, glide ticks). total/detector: the whole against "
        "the detector's own.\n");
    return 0;
}
