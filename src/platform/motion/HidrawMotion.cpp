/*
 * Scans the hidraw class folder for a device whose report descriptor declares a wanted usage,
 * opens its node and hands the file descriptor to a source object that owns it. The accelerometer
 * source sits in a read loop and passes raw reports to its sink, while the lid source asks for one
 * feature report per call. Opening a node and reading a feature report go through HidrawIo; the
 * accelerometer's reads do not. A failed search or open gives nullptr.
 */
#include "platform/motion/HidrawMotion.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/motion/SysFs.h"

namespace varrelin {

namespace {

constexpr size_t reportBufferSize = 64;

class HidrawAccelerometer final : public AccelerometerSource {
  public:
    explicit HidrawAccelerometer(int fd) : fd_(fd) {}
    ~HidrawAccelerometer() override { ::close(fd_); }

    // Blocks the calling thread until stop() raises the signal, polling fails, or a read ends with
    // zero bytes or a lasting error. It has to return before the object is destroyed, because the
    // destructor closes fd_.
    void run(AccelerometerSink& sink) override {
        uint8_t buffer[reportBufferSize];
        while (stop_.waitReadable(fd_)) {
            // hidraw hands out one whole report per read.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;  // unplugged or closed
            sink.report(buffer, size_t(n));
        }
    }
    void stop() override { stop_.raise(); }

  private:
    int fd_;
    sysfs::StopSignal stop_;
};

class HidrawLid final : public LidAngleSource {
  public:
    HidrawLid(int fd, HidrawIo io) : fd_(fd), io_(std::move(io)) {}
    ~HidrawLid() override { ::close(fd_); }

    std::optional<int> angle() override {
        uint8_t buffer[hid::lidReportLength] = {hid::lidReportId};
        const ssize_t n = io_.getFeature(fd_, buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        // The count comes from a replaceable function, so it is capped to keep the decoder inside
        // the buffer.
        return hid::decodeLidReport(buffer, std::min(size_t(n), sizeof buffer));
    }

  private:
    int fd_;
    HidrawIo io_;
};

}  // namespace

HidrawIo HidrawIo::system() {
    HidrawIo io;
    io.open = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // Read-only is tried after a permission refusal alone; other errors, such as a missing
        // node, go straight back to the caller.
        if (fd >= 0 || errno != EACCES) return fd;
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    };
    io.getFeature = [](int fd, uint8_t* buf, size_t length) -> ssize_t {
        return ::ioctl(fd, HIDIOCGFEATURE(length), buf);
    };
    return io;
}

HidrawMotionDevices::HidrawMotionDevices(std::string sysRoot, std::string devRoot, HidrawIo io)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), io_(std::move(io)) {}

std::optional<std::string> HidrawMotionDevices::find(hid::Usage usage) const {
    const std::string classDir = sysRoot_ + "/class/hidraw";
    for (const auto& name : sysfs::list(classDir, "hidraw")) {
        const auto descriptor = sysfs::read(classDir + "/" + name + "/device/report_descriptor");
        // An unreadable descriptor rules out this device, not the search.
        if (!descriptor) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(descriptor->data());
        if (hid::declares(bytes, descriptor->size(), usage)) return devRoot_ + "/" + name;
    }
    return std::nullopt;
}

std::unique_ptr<AccelerometerSource> HidrawMotionDevices::openAccelerometer() {
    const auto path = find(hid::accelerometerUsage);
    if (!path || !io_.open) return nullptr;
    const int fd = io_.open(*path);
    if (fd < 0) return nullptr;
    return std::make_unique<HidrawAccelerometer>(fd);
}

std::unique_ptr<LidAngleSource> HidrawMotionDevices::openLid() {
    const auto path = find(hid::lidAngleUsage);
    // Both calls are checked before the open, so a missing getFeature leaves no descriptor behind
    // to close.
    if (!path || !io_.open || !io_.getFeature) return nullptr;
    const int fd = io_.open(*path);
    if (fd < 0) return nullptr;
    return std::make_unique<HidrawLid>(fd, io_);
}

}  // namespace varrelin
