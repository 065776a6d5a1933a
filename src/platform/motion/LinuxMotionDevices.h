#pragma once

#include <string>

#include "platform/motion/HidrawMotion.h"
#include "platform/motion/IioMotion.h"

namespace varrelin {

// Whichever motion sensors this machine has: the built-in HID sensors through hidraw first, then
// Linux IIO sensors.
class LinuxMotionDevices final : public MotionDevices {
  public:
    explicit LinuxMotionDevices(const std::string& sysRoot = "/sys",
                                const std::string& devRoot = "/dev",
                                HidrawIo io = HidrawIo::system())
        : hidraw_(sysRoot, devRoot, std::move(io)), iio_(sysRoot, devRoot) {}

    std::unique_ptr<AccelerometerSource> openAccelerometer() override {
        if (auto a = hidraw_.openAccelerometer()) return a;
        return iio_.openAccelerometer();
    }
    std::unique_ptr<LidAngleSource> openLid() override {
        if (auto l = hidraw_.openLid()) return l;
        return iio_.openLid();
    }

  private:
    HidrawMotionDevices hidraw_;
    IioMotionDevices iio_;
};

}  // namespace varrelin
