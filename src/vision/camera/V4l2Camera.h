#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "services/CameraAccess.h"
#include "tracking/FrameSource.h"
#include "vision/camera/FrameDecoder.h"

namespace varrelin {

// What the capture loop needs of a device: OpenCV's V4L2 capture in the application, recorded
// buffers in the benchmark.
class RawCapture {
  public:
    virtual ~RawCapture() = default;
    // Waits for the next frame; false when none comes (the device is gone).
    virtual bool grab() = 0;
    // The grabbed frame's buffer, valid until the next grab; false when it cannot be read.
    virtual bool retrieve(RawFrame& frame) = 0;
    // When the grabbed frame was captured, seconds of CLOCK_MONOTONIC; 0 when not known.
    virtual double capturedT() const { return 0; }
};

// One turn of the capture loop: grabs a frame and delivers it undecoded. Only a frame the
// tracker's stride takes is retrieved and decoded (at the working size, on this thread). False
// when grabbing failed.
bool captureOne(RawCapture& capture, const FrameSource::Deliver& deliver);

// A V4L2 capture device through OpenCV (CAP_V4L2): 1280 x 720 requested (MJPG, else what the
// device offers). Every frame is grabbed, so the device never waits; only the frames the stride
// takes are decoded, to kWorkingWidth (640 x 360 from 1280 x 720 MJPEG), as RGB. MJPEG and YUYV
// are decoded here; other formats are left to OpenCV.
// Frames arrive as fast as the device delivers them; the tracker keeps only the newest.
class V4l2Camera final : public FrameSource {
  public:
    V4l2Camera(std::filesystem::path device, std::string name);
    // A camera over another capture (the benchmark's recorded buffers).
    V4l2Camera(std::unique_ptr<RawCapture> capture, std::string name);
    ~V4l2Camera() override;

    std::string name() const override { return name_; }
    Configure configure() override;
    std::string problem() const override { return problem_; }
    void start(Deliver deliver) override;
    void stop() override;
    bool isRunning() const override { return running_; }

  private:
    void loop(Deliver deliver);

    std::filesystem::path device_;
    std::string name_;
    std::string problem_;
    std::unique_ptr<RawCapture> cap_;
    bool opened_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

// The video capture nodes under devDir (normally /dev), in number order, with their names from
// sysfsDir (normally /sys/class/video4linux).
struct VideoNode {
    std::filesystem::path path;
    std::string name;
};
std::vector<VideoNode> listVideoNodes(
    const std::filesystem::path& devDir = "/dev",
    const std::filesystem::path& sysfsDir = "/sys/class/video4linux");

// The first node that is a capture device (metadata and output nodes are passed over). A node
// that cannot be opened is still returned, so the user learns which camera could not be opened.
// Null when there is no video node at all.
std::unique_ptr<FrameSource> findV4l2Camera(
    const std::filesystem::path& devDir = "/dev",
    const std::filesystem::path& sysfsDir = "/sys/class/video4linux");

// Camera permission on Linux: no video node yet seen → not determined; nodes exist but none can
// be opened (e.g. not in group "video") → denied; one opens → authorized.
class V4l2CameraAccess final : public CameraAccess {
  public:
    explicit V4l2CameraAccess(std::filesystem::path devDir = "/dev",
                              std::filesystem::path sysfsDir = "/sys/class/video4linux")
        : devDir_(std::move(devDir)), sysfsDir_(std::move(sysfsDir)) {}
    CameraAuthorization status() override;
    void request(std::function<void(bool granted)> answer) override;
    // What status() is based on: the node that opens, the first that may not be opened and
    // why, or that there is none.
    std::string describe() override;

  private:
    struct Finding {
        CameraAuthorization status;
        std::string detail;
    };
    Finding look() const;

    std::filesystem::path devDir_;
    std::filesystem::path sysfsDir_;
};

}  // namespace varrelin
