#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "motion/HidReports.h"
#include "motion/MotionDevices.h"

namespace varrelin {

// How the hidraw backend reaches its devices; tests replace both calls.
struct HidrawIo {
    // Opens a device node; a negative result is a failure.
    std::function<int(const std::string& path)> open;
    // Reads a feature report; buf[0] holds the report ID on entry. Returns the byte count.
    std::function<ssize_t(int fd, uint8_t* buf, size_t length)> getFeature;

    static HidrawIo system();
};

// The built-in sensors as hidraw devices: each /sys/class/hidraw/<name> whose report descriptor
// declares the sensor's usage is read through /dev/<name>. Accelerometer input reports go to the
// sink as they are (one read, one report); the lid angle is feature report 1.
class HidrawMotionDevices final : public MotionDevices {
  public:
    explicit HidrawMotionDevices(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                                 HidrawIo io = HidrawIo::system());

    std::unique_ptr<AccelerometerSource> openAccelerometer() override;
    std::unique_ptr<LidAngleSource> openLid() override;

    // The device node of the first hidraw device declaring `usage`, in name order.
    std::optional<std::string> find(hid::Usage usage) const;

  private:
    std::string sysRoot_;
    std::string devRoot_;
    HidrawIo io_;
};

}  // namespace varrelin
