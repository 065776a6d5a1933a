/*
 * Finds V4L2 capture devices, streams frames from one on its own thread and reports whether camera
 * nodes can be opened. configure() opens the device and proves it with one decoded frame; only
 * then does start() launch the loop. Each turn of the loop grabs a frame and hands over a
 * CapturedFrame whose decoding is put off until the receiver asks for it. The atomic flags carry
 * the stop request to the loop and its end back to isRunning(). The same node probe serves the
 * camera search, configure() and the permission check.
 */
#include "vision/camera/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <optional>

#include "common/Clock.h"

namespace varrelin {

namespace fs = std::filesystem;

namespace {

constexpr int kRequestW = 1280, kRequestH = 720;

// OpenCV's V4L2 capture. MJPEG and YUYV buffers come through undecoded (OpenCV would decode
// every frame at full size, the ones the stride skips too); other formats OpenCV converts.
class OpenCvCapture final : public RawCapture {
  public:
    // Opens and sets up the device; false when it cannot be opened.
    bool open(const fs::path& device) {
        if (!cap_.open(device.string(), cv::CAP_V4L2) || !cap_.isOpened()) return false;
        // These settings are requests that the driver may change, so format and size are read back
        // below instead of being assumed.
        cap_.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        cap_.set(cv::CAP_PROP_FRAME_WIDTH, kRequestW);
        cap_.set(cv::CAP_PROP_FRAME_HEIGHT, kRequestH);
        cap_.set(cv::CAP_PROP_BUFFERSIZE, 1);
        const int fourcc = static_cast<int>(cap_.get(cv::CAP_PROP_FOURCC));
        if (fourcc == cv::VideoWriter::fourcc('M', 'J', 'P', 'G')) {
            format_ = PixelFormat::mjpeg;
        } else if (fourcc == cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V')) {
            format_ = PixelFormat::yuyv;
        } else {
            format_ = PixelFormat::bgr;
        }
        width_ = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_WIDTH));
        height_ = static_cast<int>(cap_.get(cv::CAP_PROP_FRAME_HEIGHT));
        // Turned off only for the two formats decodeFrame reads itself; for the rest OpenCV must
        // go on converting to BGR.
        if (format_ != PixelFormat::bgr) cap_.set(cv::CAP_PROP_CONVERT_RGB, 0);
        return true;
    }
    bool grab() override { return cap_.grab(); }
    bool retrieve(RawFrame& frame) override {
        // One unbroken block is required, since the size below counts bytes from the first pixel
        // to the last.
        if (!cap_.retrieve(buffer_) || buffer_.empty() || !buffer_.isContinuous()) return false;
        frame.format = format_;
        frame.data = buffer_.data;
        frame.size = buffer_.total() * buffer_.elemSize();
        if (format_ == PixelFormat::bgr) {
            if (buffer_.type() != CV_8UC3) return false;
            frame.width = buffer_.cols;
            frame.height = buffer_.rows;
            frame.stride = buffer_.step;
        } else {
            // The picture size comes from the device settings, not from the shape of the undecoded
            // buffer. Stride 0 means packed rows, so 1280 x 720 YUYV needs 1280 * 2 * 720 =
            // 1,843,200 bytes.
            frame.width = width_;
            frame.height = height_;
            frame.stride = 0;
        }
        return true;
    }
    double capturedT() const override {
        // The driver's buffer time stamp, on the monotonic clock; anything far from now is a
        // driver's own clock and is not used.
        const double t = cap_.get(cv::CAP_PROP_POS_MSEC) / 1000;
        // A stamp 0.03 s old is kept, one an hour off becomes 0, and captureOne then uses the
        // current time.
        return std::isfinite(t) && std::abs(SystemClock::instance().now() - t) < 1 ? t : 0;
    }

  private:
    mutable cv::VideoCapture cap_;  // get() is not const
    cv::Mat buffer_;
    PixelFormat format_ = PixelFormat::mjpeg;
    int width_ = 0;
    int height_ = 0;
};

// -1 when the node cannot be opened, 0 when it is not a capture device, 1 when it captures.
int probeCapture(const fs::path& node, int* openErrno = nullptr) {
    // Only asks what the node is; no streaming is started.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, before another call can overwrite errno.
        if (openErrno) *openErrno = errno;
        return -1;
    }
    v4l2_capability cap{};
    int result = 0;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // capabilities describes the whole device and device_caps this node alone. Without the
        // distinction, a webcam's metadata node would pass as a capture node.
        const uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        result = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) ? 1 : 0;
    }
    ::close(fd);
    return result;
}

int nodeNumber(const std::string& file) {
    try {
        // Skips the five letters of "video": "video10" gives 10, while "video" alone makes stoi
        // throw and gives -1.
        return std::stoi(file.substr(5));
    } catch (...) {
        return -1;
    }
}

}  // namespace

std::vector<VideoNode> listVideoNodes(const fs::path& devDir, const fs::path& sysfsDir) {
    std::vector<std::pair<int, VideoNode>> found;
    std::error_code ec;
    // With the error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(devDir, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("video", 0) != 0) continue;
        const int n = nodeNumber(file);
        if (n < 0) continue;
        VideoNode node{entry.path(), file};
        std::ifstream nameFile(sysfsDir / file / "name");
        std::string name;
        if (nameFile && std::getline(nameFile, name) && !name.empty()) node.name = name;
        found.push_back({n, node});
    }
    // Directory order is unspecified. Sorting by number puts video2 before video10, which sorting
    // by text would not.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VideoNode> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::unique_ptr<FrameSource> findV4l2Camera(const fs::path& devDir, const fs::path& sysfsDir) {
    const auto nodes = listVideoNodes(devDir, sysfsDir);
    const VideoNode* unopenable = nullptr;
    for (const auto& node : nodes) {
        const int probe = probeCapture(node.path);
        if (probe == 1) return std::make_unique<V4l2Camera>(node.path, node.name);
        // Only the first refusal is remembered, and it is used only if no later node captures.
        // When every node opens but none captures, the result is null.
        if (probe < 0 && !unopenable) unopenable = &node;
    }
    if (unopenable) return std::make_unique<V4l2Camera>(unopenable->path, unopenable->name);
    return nullptr;
}

bool captureOne(RawCapture& capture, const FrameSource::Deliver& deliver) {
    if (!capture.grab()) return false;
    CaptureTimes times;
    times.capturedT = capture.capturedT();
    if (times.capturedT <= 0) times.capturedT = SystemClock::instance().now();
    // The decoder refers to the capture and reads its current buffer, so it must run before the
    // next grab and while the capture exists.
    deliver(CapturedFrame(
        [&capture](CaptureTimes& t) -> std::optional<Image> {
            RawFrame raw;
            if (!capture.retrieve(raw)) return std::nullopt;
            return decodeFrame(raw, &t);
        },
        times));
    // True means that a frame was grabbed. A picture that is skipped or fails to decode does not
    // count as a failure in loop().
    return true;
}

V4l2Camera::V4l2Camera(fs::path device, std::string name)
    : device_(std::move(device)), name_(std::move(name)) {}

// Leaves device_ empty, which tells configure() to use the given capture instead of opening a
// node.
V4l2Camera::V4l2Camera(std::unique_ptr<RawCapture> capture, std::string name)
    : name_(std::move(name)), cap_(std::move(capture)) {}

// The thread must end before cap_ is destroyed, because loop() uses it.
V4l2Camera::~V4l2Camera() {
    stop();
}

FrameSource::Configure V4l2Camera::configure() {
    problem_.clear();
    const std::string what = device_.empty() ? name_ : device_.string();
    if (!device_.empty()) {
        if (int err = 0; probeCapture(device_, &err) < 0) {
            problem_ = what + ": " + std::strerror(err);
            return Configure::cannotOpen;
        }
        auto capture = std::make_unique<OpenCvCapture>();
        if (!capture->open(device_)) {
            problem_ = what + " does not stream video (is another program using it?)";
            return Configure::cannotOpen;
        }
        cap_ = std::move(capture);
    }
    if (!cap_) return Configure::cannotOpen;
    // The first frame must decode: a device that gives frames we cannot read is no camera.
    RawFrame raw;
    const bool grabbed = cap_->grab() && cap_->retrieve(raw);
    if (!grabbed || !decodeFrame(raw)) {
        problem_ = grabbed ? what + " delivered a picture that cannot be decoded"
                           : what + " delivered no picture (is another program using it?)";
        // A device can be opened again by the next configure(); a capture passed in cannot be
        // recreated, so it is kept.
        if (!device_.empty()) cap_.reset();
        return Configure::cannotRead;
    }
    opened_ = true;
    return Configure::ok;
}

void V4l2Camera::start(Deliver deliver) {
    // Does nothing while running or before configure() has succeeded.
    if (running_ || !cap_ || !opened_) return;
    // A loop that gave up on its own (camera unplugged) has ended but is still joinable.
    if (thread_.joinable()) thread_.join();
    // Cleared only after the join above; sooner, an old loop still finishing could miss its stop
    // request and carry on.
    stopRequested_ = false;
    // Set before the thread exists, so that a loop ending at once is not marked as running
    // afterwards.
    running_ = true;
    thread_ = std::thread([this, deliver = std::move(deliver)] { loop(deliver); });
}

void V4l2Camera::stop() {
    stopRequested_ = true;
    // A stop() called from within deliver runs on the capture thread, which cannot join itself;
    // the loop then ends after the current turn.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    running_ = false;
}

void V4l2Camera::loop(Deliver deliver) {
    pthread_setname_np(pthread_self(), kCaptureThreadName);
    int failures = 0;
    while (!stopRequested_) {
        if (!captureOne(*cap_, deliver)) {
            // A camera unplugged mid-stream: give up after a while rather than spin.
            if (++failures > 100) break;
            continue;
        }
        failures = 0;
    }
    // Lets isRunning() show that the loop gave up by itself.
    running_ = false;
}

V4l2CameraAccess::Finding V4l2CameraAccess::look() const {
    const auto nodes = listVideoNodes(devDir_, sysfsDir_);
    if (nodes.empty()) {
        return {CameraAuthorization::notDetermined,
                "nothing matches " + (devDir_ / "video*").string()};
    }
    const auto named = [](const VideoNode& node) {
        const std::string file = node.path.filename().string();
        return node.name == file ? node.path.string() : node.path.string() + " (" + node.name + ")";
    };
    std::optional<Finding> denied, failed;
    for (const auto& node : nodes) {
        int err = 0;
        // A node that opens is enough here, even one that does not capture, since the question is
        // permission.
        if (probeCapture(node.path, &err) >= 0)
            return {CameraAuthorization::authorized, named(node) + " opens"};
        const Finding f{err == EACCES || err == EPERM ? CameraAuthorization::denied
                                                      : CameraAuthorization::notDetermined,
                        named(node) + ": " + std::strerror(err)};
        // Keeps the first node of each kind. If video0 is busy and video1 is refused for lack of
        // permission, the answer is denied and names video1.
        auto& slot = f.status == CameraAuthorization::denied ? denied : failed;
        if (!slot) slot = f;
    }
    // The list was not empty and no node opened, so at least one of the two is set.
    return denied ? *denied : *failed;
}

// Probes the nodes anew on each call, as describe() does, so a change of permission shows without
// a restart.
CameraAuthorization V4l2CameraAccess::status() {
    return look().status;
}

std::string V4l2CameraAccess::describe() {
    return look().detail;
}

// Shows no prompt: the answer is given before this returns, from the current state of the nodes.
void V4l2CameraAccess::request(std::function<void(bool granted)> answer) {
    const bool granted = status() == CameraAuthorization::authorized;
    if (answer) answer(granted);
}

}  // namespace varrelin
