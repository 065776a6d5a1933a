/*
 * Finds video capture nodes through a device and a sysfs directory, streams one of them through
 * OpenCV on a thread of its own, and reports whether the nodes can be opened. Both the camera
 * search and the access check start from the same sorted node list and probe each node by opening
 * it briefly. A camera has to pass configure(), which leaves an open capture behind, before
 * start() does anything. From then on the loop reads, scales and delivers pictures until a stop is
 * requested or reading keeps failing. The running and stop flags are shared between the caller and
 * that thread.
 */
#include "tracking/camera/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>

#include "tracking/camera/CvImage.h"

namespace varrelin {

namespace fs = std::filesystem;

namespace {

constexpr int kFrameW = 960, kFrameH = 540;

// -1 when the node cannot be opened, 0 when it is not a capture device, 1 when it captures.
int probeCapture(const fs::path& node, int* openErrno = nullptr) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Picked up right after the failed open, before another call can overwrite errno.
        if (openErrno) *openErrno = errno;
        return -1;
    }
    v4l2_capability cap{};
    // Stays 0 when the query fails, so a node that opens but does not answer as a V4L2 device
    // counts as no capture device.
    int result = 0;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole physical device and
        // device_caps just this node. Without the distinction, a webcam's metadata node would pass
        // for a capturing one.
        const uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        result = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) ? 1 : 0;
    }
    ::close(fd);
    return result;
}

int nodeNumber(const std::string& file) {
    try {
        // The caller has already matched the five letters of "video", so substr cannot throw here:
        // "video10" gives 10, while a bare "video" makes stoi throw and gives -1.
        return std::stoi(file.substr(5));
    } catch (...) {
        return -1;
    }
}

}  // namespace

std::vector<VideoNode> listVideoNodes(const fs::path& devDir, const fs::path& sysfsDir) {
    std::vector<std::pair<int, VideoNode>> found;
    // With an error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    std::error_code ec;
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
    // Sorted by number because directory order is unspecified and a text sort would put video10
    // before video2. The search takes the first node that captures, so this order decides which
    // camera wins.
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
        if (probe < 0 && !unopenable) unopenable = &node;
    }
    // A node that would not open still becomes a camera, so that configure() can report the
    // system's reason.
    if (unopenable) return std::make_unique<V4l2Camera>(unopenable->path, unopenable->name);
    return nullptr;
}

V4l2Camera::V4l2Camera(fs::path device, std::string name)
    : device_(std::move(device)), name_(std::move(name)) {}

V4l2Camera::~V4l2Camera() {
    stop();
}

FrameSource::Configure V4l2Camera::configure() {
    problem_.clear();
    if (int err = 0; probeCapture(device_, &err) < 0) {
        problem_ = device_.string() + ": " + std::strerror(err);
        return Configure::cannotOpen;
    }
    cap_ = std::make_unique<cv::VideoCapture>();
    if (!cap_->open(device_.string(), cv::CAP_V4L2) || !cap_->isOpened()) {
        cap_.reset();
        problem_ = device_.string() + " does not stream video (is another program using it?)";
        return Configure::cannotOpen;
    }
    // These are requests the driver may not honour; loop() scales whatever size arrives.
    cap_->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    cap_->set(cv::CAP_PROP_FRAME_WIDTH, 1280);
    cap_->set(cv::CAP_PROP_FRAME_HEIGHT, 720);
    cap_->set(cv::CAP_PROP_BUFFERSIZE, 1);
    // An opened device may still deliver nothing, so one picture is read as proof. On failure the
    // capture is dropped, which turns a later start() into a no-op.
    cv::Mat probe;
    if (!cap_->read(probe) || probe.empty()) {
        cap_.reset();
        problem_ = device_.string() + " delivered no picture (is another program using it?)";
        return Configure::cannotRead;
    }
    return Configure::ok;
}

void V4l2Camera::start(Deliver deliver) {
    if (running_ || !cap_) return;
    // A loop that gave up on its own (camera unplugged) has ended but is still joinable.
    if (thread_.joinable()) thread_.join();
    // Both flags are set before the thread exists: a stale stop request would end the loop at
    // once, and setting running_ later could overwrite the false of a loop that has already
    // finished.
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, deliver = std::move(deliver)] { loop(deliver); });
}

void V4l2Camera::stop() {
    stopRequested_ = true;
    // A stop() called from within deliver runs on the capture thread, which cannot join itself;
    // the loop then ends after that delivery, and the thread is joined by a later start() or
    // stop().
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    running_ = false;
}

void V4l2Camera::loop(Deliver deliver) {
    cv::Mat frame, scaled;
    int failures = 0;
    while (!stopRequested_) {
        if (!cap_->read(frame) || frame.empty()) {
            // A camera unplugged mid-stream: give up after a while rather than spin.
            if (++failures > 100) break;
            continue;
        }
        // Only failures in a row count: the 101st ends the loop.
        failures = 0;
        if (frame.cols != kFrameW || frame.rows != kFrameH) {
            // 960 wide; a camera that cannot give 16:9 keeps its own aspect rather than having
            // the hand stretched (the frame size goes with every frame, so nothing assumes 540).
            const int height = frame.cols * kFrameH == frame.rows * kFrameW
                                   ? kFrameH
                                   : std::max(1, frame.rows * kFrameW / std::max(1, frame.cols));
            // A 1280x720 picture becomes 960x540; a 640x480 one gets 480 * 960 / 640 = 720 rows.
            cv::resize(frame, scaled, cv::Size(kFrameW, height), 0, 0, cv::INTER_AREA);
            deliver(imageFromBgr(scaled));
        } else {
            deliver(imageFromBgr(frame));
        }
    }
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
        if (probeCapture(node.path, &err) >= 0)
            return {CameraAuthorization::authorized, named(node) + " opens"};
        const Finding f{err == EACCES || err == EPERM ? CameraAuthorization::denied
                                                      : CameraAuthorization::notDetermined,
                        named(node) + ": " + std::strerror(err)};
        auto& slot = f.status == CameraAuthorization::denied ? denied : failed;
        if (!slot) slot = f;
    }
    // The list was not empty and no node opened, so at least one slot is filled. A refused
    // permission takes precedence over other errors, whichever came first.
    return denied ? *denied : *failed;
}

CameraAuthorization V4l2CameraAccess::status() {
    return look().status;
}

std::string V4l2CameraAccess::describe() {
    return look().detail;
}

void V4l2CameraAccess::request(std::function<void(bool granted)> answer) {
    // No prompt is involved: the answer is the current state, given before this call returns.
    const bool granted = status() == CameraAuthorization::authorized;
    if (answer) answer(granted);
}

}  // namespace varrelin
