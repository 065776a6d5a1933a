// From the camera to the pointer: how long a frame takes from its capture to an X client's
// receipt of the pointer motion it caused, and where the time goes.
//
// A shared clip of a pointing hand is encoded as a webcam sends it (1280 x 720 MJPEG, 30 fps)
// and played at its own pace through the application's camera path: the video-file source
// (which decodes MJPEG with the camera's own decoder), the tracker with the real detector, the
// engine on its own queue with the 120 Hz glide, and the mouse output through the X11 backend
// (XTest) into a private Xvfb. A second X connection on a thread of its own listens for XInput 2
// raw motion, as any client of the desktop would see the pointer move.
//
// For each frame whose target moved the pointer, the first motion after it counts (later glide
// ticks carry the same frame's target along its velocity). Stages: decode and convert (the
// capture thread), camera wait (until the camera queue takes the frame up), detect, tracker
// (samples, the preview when shown), engine wait (the engine queue), engine (the frame's
// handling), glide wait (until the next 120 Hz tick), input (the tick, the mouse queue's hop),
// X (XTest request to the listener's receipt, through the X server).
//
// "shown": the window is open, so the tracker makes a preview of every processed frame and a
// stand-in for the preview item copies it on the main thread; "hidden": no previews.
//
// "before" replays the camera path as it was, in the same run: each frame, once captured, decoded
// at full size by OpenCV, scaled to 960 x 540 with INTER_AREA and turned into RGB (OpenCV's
// worker threads on), whether the stride then takes it or not. "after" is the application's own
// path.
//
// bench_latency [SECONDS] [QUALITY]   (default 20 s per mode after 2 s warm-up; trackingQuality
// fast, i.e. the lite models; "auto" or "accurate" pick others)
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PrivateDesktop.h"
#include "TestData.h"
#include "common/Clock.h"
#include "common/SerialQueue.h"
#include "engine/Engine.h"
#include "engine/Mouse.h"
#include "platform/x11/X11Desktop.h"
#include "rig/HeadlessServices.h"
#include "vision/camera/CvImage.h"
#include "vision/camera/TrackerFactory.h"

namespace fs = std::filesystem;
using namespace varrelin;

namespace {

constexpr double kWarmUpSeconds = 2;
constexpr double kFps = 30;

double now() {
    return SystemClock::instance().now();
}

double processCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The pointing clip letterboxed into 1280 x 720 and written as MJPEG at 30 fps.
bool writeWebcamClip(const fs::path& from, const fs::path& to) {
    cv::VideoCapture in(from.string(), cv::CAP_FFMPEG);
    if (!in.isOpened()) return false;
    cv::VideoWriter out(to.string(), cv::CAP_OPENCV_MJPEG,
                        cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, {1280, 720});
    if (!out.isOpened()) return false;
    out.set(cv::VIDEOWRITER_PROP_QUALITY, 90);
    cv::Mat frame, scaled;
    int n = 0;
    while (in.read(frame)) {
        cv::Mat canvas(720, 1280, CV_8UC3, cv::Scalar(96, 96, 96));
        const double s = std::min(1280.0 / frame.cols, 720.0 / frame.rows);
        cv::resize(frame, scaled, cv::Size(), s, s, cv::INTER_AREA);
        scaled.copyTo(canvas(
            cv::Rect((1280 - scaled.cols) / 2, (720 - scaled.rows) / 2, scaled.cols, scaled.rows)));
        out.write(canvas);
        ++n;
    }
    return n > 0;
}

// The camera path as it was: the JPEG pictures of the clip, paced, each decoded in full on
// capture, scaled to 960 x 540 and turned into RGB before the tracker sees it.
class FormerCameraPath final : public FrameSource {
  public:
    explicit FormerCameraPath(fs::path clip) : clip_(std::move(clip)) {}
    ~FormerCameraPath() override { stop(); }
    std::string name() const override { return "former camera path"; }
    Configure configure() override { return Configure::ok; }
    void start(Deliver deliver) override {
        if (running_) return;
        running_ = true;
        stop_ = false;
        thread_ = std::thread([this, deliver = std::move(deliver)] { run(deliver); });
    }
    void stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        running_ = false;
    }
    bool isRunning() const override { return running_; }

  private:
    void run(const Deliver& deliver) {
        while (!stop_) {
            cv::VideoCapture in;
            if (!in.open(clip_.string(), cv::CAP_FFMPEG, {cv::CAP_PROP_FORMAT, -1})) break;
            const auto start = std::chrono::steady_clock::now();
            cv::Mat packet, bgr, scaled;
            for (long i = 0; !stop_ && in.read(packet); ++i) {
                std::this_thread::sleep_until(start + std::chrono::duration<double>(i / kFps));
                CaptureTimes times;
                times.capturedT = now();
                bgr = cv::imdecode(packet, cv::IMREAD_COLOR);
                const double decoded = now();
                cv::resize(bgr, scaled, cv::Size(960, 540), 0, 0, cv::INTER_AREA);
                Image image = imageFromBgr(scaled);
                times.decodeSeconds = decoded - times.capturedT;
                times.convertSeconds = now() - decoded;
                deliver(CapturedFrame(
                    [&image](CaptureTimes&) -> std::optional<Image> { return std::move(image); },
                    times));
            }
        }
        running_ = false;
    }

    fs::path clip_;
    std::atomic<bool> running_{false}, stop_{false};
    std::thread thread_;
};

// Everything measured, keyed by the tracker's processed frames.
struct Trace {
    struct Frame {
        FrameTiming timing;
        double taskStartT = 0, taskEndT = 0;
    };
    struct Post {
        long frame = -1;  // -1: not a glide tick's move (a press's, a drag's)
        double tickT = 0, postT = 0;
        int x = 0, y = 0;
    };
    struct Receipt {
        double t = 0;
        int x = 0, y = 0;
    };

    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Post> posts;
    std::vector<Receipt> receipts;
    bool recording = false;

    // Written on the engine queue, read on the input queue.
    std::atomic<long> lastHandled{-1};
    std::atomic<long> tickFrame{-1};
    std::atomic<double> tickT{0};
    std::atomic<double> taskStartT{0};
};

thread_local long currentFrame = -1;  // on the camera queue: the frame being handed on

// The engine queue, noting when each frame's handling starts and ends and which frame's target
// each glide tick carries.
class TracedQueue final : public TaskQueue {
  public:
    TracedQueue(TaskQueue& inner, Trace& trace) : inner_(inner), trace_(trace) {}
    void async(Task task) override {
        const long frame = currentFrame;
        if (frame < 0) {
            inner_.async(std::move(task));
            return;
        }
        currentFrame = -1;
        inner_.async([this, frame, task = std::move(task)] {
            const double t0 = now();
            trace_.taskStartT = t0;
            task();
            const double t1 = now();
            {
                std::lock_guard lock(trace_.mutex);
                trace_.frames[static_cast<size_t>(frame)].taskStartT = t0;
                trace_.frames[static_cast<size_t>(frame)].taskEndT = t1;
            }
            trace_.lastHandled = frame;
        });
    }
    void sync(Task task) override { inner_.sync(std::move(task)); }
    std::unique_ptr<RepeatingTimer> makeTimer(double interval, Task handler) override {
        return inner_.makeTimer(interval, [this, handler = std::move(handler)] {
            trace_.tickFrame = trace_.lastHandled.load();
            trace_.tickT = now();
            handler();
        });
    }
    bool isCurrent() const override { return inner_.isCurrent(); }

  private:
    TaskQueue& inner_;
    Trace& trace_;
};

// The X11 backend, noting each pointer move as it is posted.
class TracedDesktop final : public DesktopEvents {
  public:
    TracedDesktop(X11Desktop& inner, Trace& trace) : inner_(inner), trace_(trace) {}
    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override {
        // The backend brings the pointer to p for every event, which makes one raw motion at the
        // listener; a plain move comes from a glide tick unless a frame's handling (a press)
        // began after the last tick.
        {
            const double tickT = trace_.tickT.load();
            const bool glide = type == MouseEventType::moved && trace_.taskStartT.load() < tickT;
            Trace::Post post{glide ? trace_.tickFrame.load() : -1, tickT, now(),
                             static_cast<int>(std::lround(p.x)),
                             static_cast<int>(std::lround(p.y))};
            std::lock_guard lock(trace_.mutex);
            if (trace_.recording) trace_.posts.push_back(post);
        }
        inner_.postMouse(type, p, button, clicks);
    }
    void postScroll(int32_t pixels) override { inner_.postScroll(pixels); }
    void warp(Point p) override { inner_.warp(p); }
    bool canPost() const override { return inner_.canPost(); }

  private:
    X11Desktop& inner_;
    Trace& trace_;
};

// A client of the desktop: XInput 2 raw motion on the root window, on a thread of its own.
class MotionListener {
  public:
    MotionListener(const std::string& display, Trace& trace) : trace_(trace) {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) return;
        int event = 0, error = 0;
        int major = 2, minor = 0;
        if (!XQueryExtension(dpy_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(dpy_, &major, &minor) != Success) {
            XCloseDisplay(dpy_);
            dpy_ = nullptr;
            return;
        }
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {0};
        XISetMask(mask, XI_RawMotion);
        XIEventMask m{XIAllMasterDevices, sizeof(mask), mask};
        XISelectEvents(dpy_, DefaultRootWindow(dpy_), &m, 1);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~MotionListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

  private:
    void run() {
        pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
        while (!stop_) {
            if (!XPending(dpy_) && poll(&fd, 1, 50) <= 0) continue;
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                const double t = now();
                if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode_ ||
                    !XGetEventData(dpy_, &e.xcookie))
                    continue;
                const auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
                double v[2] = {0, 0};
                int got = 0;
                const double* value = raw->raw_values;
                for (int b = 0; b < raw->valuators.mask_len * 8 && got < 2; ++b)
                    if (XIMaskIsSet(raw->valuators.mask, b)) v[got++] = *value++;
                XFreeEventData(dpy_, &e.xcookie);
                if (got < 2) continue;
                std::lock_guard lock(trace_.mutex);
                if (trace_.recording)
                    trace_.receipts.push_back({t, static_cast<int>(std::lround(v[0])),
                                               static_cast<int>(std::lround(v[1]))});
            }
        }
    }

    Trace& trace_;
    Display* dpy_ = nullptr;
    int opcode_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The preview item's share of a shown window: a copy of each preview into a 32-bit picture.
class PreviewStandIn final : public PreviewView {
  public:
    void render(const std::optional<Image>& image, const std::optional<HandSample>&,
                const std::vector<HandSample>&, Size, GestureState) override {
        if (!image || !image->valid()) return;
        picture_.resize(static_cast<size_t>(image->width) * image->height * 4);
        const uint8_t* in = image->pixels.data();
        for (size_t i = 0, n = static_cast<size_t>(image->width) * image->height; i < n; ++i) {
            picture_[i * 4] = in[i * 3 + 2];
            picture_[i * 4 + 1] = in[i * 3 + 1];
            picture_[i * 4 + 2] = in[i * 3];
            picture_[i * 4 + 3] = 255;
        }
        ++rendered;
    }
    std::atomic<long> rendered{0};

  private:
    std::vector<uint8_t> picture_;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank =
        static_cast<size_t>(std::max(0.0, std::ceil(q * static_cast<double>(v.size())) - 1));
    return v[std::min(rank, v.size() - 1)];
}

struct Figures {
    std::map<std::string, std::vector<double>> stages;  // ms, per first motion
    std::vector<double> total;                          // ms, capture to receipt
    std::vector<double> allMotions;                     // ms, every motion from its frame
    long frames = 0, posts = 0, receipts = 0, unmatched = 0;
    double seconds = 0, cpu = 0, detectorCpu = 0;
    std::string models;
};

const char* const kStages[] = {"decode",      "convert", "camera wait", "detect", "tracker",
                               "engine wait", "engine",  "glide wait",  "input",  "X"};

std::optional<Figures> measure(const fs::path& clip, const std::string& display, bool former,
                               bool shown, const std::string& quality, double seconds) {
    Trace trace;
    trace.frames.reserve(100000);
    auto opened = X11Desktop::open(display.c_str());
    if (!opened) {
        std::printf("the X11 backend did not open %s: %s\n", display.c_str(),
                    opened.message().c_str());
        return std::nullopt;
    }
    std::unique_ptr<X11Desktop> x11 = *std::move(opened);
    MotionListener listener(display, trace);
    if (!listener.ok()) {
        std::printf("no XInput 2 on %s\n", display.c_str());
        return std::nullopt;
    }
    const Clock& clock = SystemClock::instance();
    SerialQueue engineThread("varrelin.engine");
    TracedQueue engineQueue(engineThread, trace);
    SerialQueue mainQueue("main");
    TracedDesktop desktop(*x11, trace);
    Mouse mouse(desktop);
    headless::NoKeyboard keyboard;
    headless::NoControls controls(true);
    headless::CameraAllowed cameraAccess;
    headless::NoRing ring;
    MemorySettingsStore store;
    store.setText("trackingQuality", quality);
    TrackerBuild camera =
        former ? makeCameraTracker(clock, {},
                                   [clip] { return std::make_unique<FormerCameraPath>(clip); })
               : makeCameraTracker(clock, {}, videoFileCamera(clip.string(), true));
    if (former) cv::setNumThreads(-1);  // OpenCV's default worker threads, as before
    if (camera.detectorError) {
        std::printf("detector unavailable: %s\n", camera.detectorError->c_str());
        return std::nullopt;
    }
    CameraTracker& tracker = *camera.tracker;
    std::atomic<bool> windowShown{false};
    std::vector<std::string> log;
    std::mutex logMutex;
    auto engine = std::make_unique<Engine>(EngineServices{
        .clock = clock,
        .engineQueue = engineQueue,
        .mainThread = mainQueue,
        .mouse = mouse,
        .display = *x11,
        .userInput = keyboard,
        .accessibility = controls,
        .store = store,
        .cameraAccess = cameraAccess,
        .camera = tracker,
        .overlay = ring,
        .windowVisible = [&windowShown] { return windowShown.load(); },
        .openPrivacy = {},
        .startLog = [] {},
        .log =
            [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                log.push_back(line);
            },
    });
    auto preview = std::make_shared<PreviewStandIn>();
    mainQueue.sync([&] {
        engine->boot();
        engine->feed().addPreview(preview);
    });
    // The camera is still off (control off, window hidden): the frame hand-off can be traced.
    auto handOn = tracker.onFrame;
    tracker.onTiming = [&trace](const FrameTiming& t) {
        std::lock_guard lock(trace.mutex);
        currentFrame = static_cast<long>(trace.frames.size());
        trace.frames.push_back({t, 0, 0});
    };
    tracker.onFrame = [handOn](const std::vector<HandSample>& hands,
                               const std::optional<Image>& image, Size size) {
        handOn(hands, image, size);
        currentFrame = -1;
    };
    windowShown = shown;
    mainQueue.sync([&] { engine->setControlEnabled(true); });

    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const double detector0 = [&] {
        std::lock_guard lock(trace.mutex);
        double sum = 0;
        for (const auto& f : trace.frames) sum += f.timing.detectCpuSeconds;
        return sum;
    }();
    size_t firstFrame = 0;
    {
        std::lock_guard lock(trace.mutex);
        firstFrame = trace.frames.size();
        trace.recording = true;
    }
    const double cpu0 = processCpu(), t0 = now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu1 = processCpu(), t1 = now();
    {
        std::lock_guard lock(trace.mutex);
        trace.recording = false;
    }
    mainQueue.sync([&] { engine->setControlEnabled(false); });
    // What is in flight reaches the listener.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine->shutdown();
    tracker.stop();
    tracker.queue().sync([] {});
    engineThread.sync([] {});

    Figures f;
    f.seconds = t1 - t0;
    f.cpu = cpu1 - cpu0;
    f.models = modelSetName(tracker.models.load());
    std::lock_guard lock(trace.mutex);
    double detector1 = 0;
    for (const auto& fr : trace.frames) detector1 += fr.timing.detectCpuSeconds;
    f.detectorCpu = detector1 - detector0;
    f.frames = static_cast<long>(trace.frames.size() - firstFrame);
    f.posts = static_cast<long>(trace.posts.size());
    f.receipts = static_cast<long>(trace.receipts.size());
    // Each XTest motion gives one raw event, in order; a post whose position the listener did
    // not see next (a motion the server folded away) is passed over.
    size_t r = 0;
    std::vector<double> receiptOf(trace.posts.size(), -1);
    for (size_t p = 0; p < trace.posts.size() && r < trace.receipts.size(); ++p) {
        const auto& post = trace.posts[p];
        size_t k = r;
        while (k < trace.receipts.size() && k < r + 4 &&
               (trace.receipts[k].x != post.x || trace.receipts[k].y != post.y))
            ++k;
        if (k < trace.receipts.size() && k < r + 4) {
            receiptOf[p] = trace.receipts[k].t;
            r = k + 1;
        } else {
            ++f.unmatched;
        }
    }
    long lastFrame = -1;
    const auto ms = [](double s) { return 1000 * s; };
    for (size_t p = 0; p < trace.posts.size(); ++p) {
        const auto& post = trace.posts[p];
        if (post.frame < 0 || post.frame < static_cast<long>(firstFrame) || receiptOf[p] < 0)
            continue;
        const auto& fr = trace.frames[static_cast<size_t>(post.frame)];
        const FrameTiming& t = fr.timing;
        if (t.capture.capturedT <= 0 || fr.taskEndT <= 0) continue;
        const double total = receiptOf[p] - t.capture.capturedT;
        f.allMotions.push_back(ms(total));
        if (post.frame == lastFrame) continue;  // a later tick of the same frame
        lastFrame = post.frame;
        const double decoded =
            t.capture.capturedT + t.capture.decodeSeconds + t.capture.convertSeconds;
        f.total.push_back(ms(total));
        f.stages["decode"].push_back(ms(t.capture.decodeSeconds));
        f.stages["convert"].push_back(ms(t.capture.convertSeconds));
        f.stages["camera wait"].push_back(ms(std::max(0.0, t.takenT - decoded)));
        f.stages["detect"].push_back(ms(t.detectSeconds));
        f.stages["tracker"].push_back(ms(t.handedT - t.takenT - t.detectSeconds));
        f.stages["engine wait"].push_back(ms(fr.taskStartT - t.handedT));
        f.stages["engine"].push_back(ms(fr.taskEndT - fr.taskStartT));
        f.stages["glide wait"].push_back(ms(post.tickT - fr.taskEndT));
        f.stages["input"].push_back(ms(post.postT - post.tickT));
        f.stages["X"].push_back(ms(receiptOf[p] - post.postT));
    }
    {
        std::lock_guard logLock(logMutex);
        for (const auto& line : log)
            if (line.rfind("tracking models", 0) == 0) std::printf("  log: %s\n", line.c_str());
    }
    return f;
}

void print(const char* mode, const Figures& f) {
    std::printf(
        "\n%s (%s models): %ld frames processed in %.1f s, %zu motions caused by a new frame "
        "(%zu in all, %ld posts unmatched); CPU %.0f ms/s, the detector's %.0f ms/s (%.2fx)\n",
        mode, f.models.c_str(), f.frames, f.seconds, f.total.size(), f.allMotions.size(),
        f.unmatched, 1000 * f.cpu / f.seconds, 1000 * f.detectorCpu / f.seconds,
        f.detectorCpu > 0 ? f.cpu / f.detectorCpu : 0.0);
    std::printf("  %-24s %8s %8s %8s\n", "ms", "median", "p99", "max");
    std::printf("  %-24s %8.1f %8.1f %8.1f\n", "capture to receipt", quantile(f.total, 0.5),
                quantile(f.total, 0.99), quantile(f.total, 1));
    std::printf("  %-24s %8.1f %8.1f %8.1f\n", "  (every motion)", quantile(f.allMotions, 0.5),
                quantile(f.allMotions, 0.99), quantile(f.allMotions, 1));
    for (const char* s : kStages) {
        const auto it = f.stages.find(s);
        if (it == f.stages.end()) continue;
        std::printf("  %-24s %8.2f %8.2f %8.2f\n", s, quantile(it->second, 0.5),
                    quantile(it->second, 0.99), quantile(it->second, 1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20;
    const std::string quality = argc > 2 ? argv[2] : "fast";
    const fs::path data = test::sharedDataDir();
    if (data.empty()) {
        std::printf("bench_latency: skipped, the shared clips are missing (../shared/data)\n");
        return 0;
    }
    const fs::path clip =
        fs::temp_directory_path() / ("varrelin-latency-" + std::to_string(::getpid()) + ".avi");
    if (!writeWebcamClip(data / "videos/tfjs_asl_hand_25fps_13s.mp4", clip)) {
        std::printf("bench_latency: the pointing clip cannot be encoded\n");
        return 1;
    }
    test::XvfbServer xvfb;
    if (!xvfb.ok()) {
        fs::remove(clip);
        std::printf("bench_latency: Xvfb did not start\n");
        return 1;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf(
        "Capture to an X client's receipt of the pointer motion, 1280x720 MJPEG at 30 fps (one "
        "frame: %.1f ms),\ntrackingQuality %s, touch control on, %.0f s per mode after %.0f s "
        "warm-up. Load average at start: %.1f on %u cores.\n",
        1000 / kFps, quality.c_str(), seconds, kWarmUpSeconds, load[0],
        std::thread::hardware_concurrency());
    int status = 0;
    for (const bool former : {true, false}) {
        // OpenCV's JPEG decoder warns about every frame of OpenCV's own MJPEG writer (padding
        // it does not expect); the pictures decode whole. Standard error is quiet meanwhile.
        const int savedErr = dup(STDERR_FILENO);
        if (former) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(null);
        }
        for (const bool shown : {false, true}) {
            const auto f = measure(clip, xvfb.display(), former, shown, quality, seconds);
            if (!f) {
                status = 1;
                break;
            }
            const std::string mode = std::string(former ? "before" : "after") +
                                     (shown ? ", window shown" : ", window hidden");
            print(mode.c_str(), *f);
            std::fflush(stdout);
        }
        dup2(savedErr, STDERR_FILENO);
        close(savedErr);
    }
    fs::remove(clip);
    return status;
}
