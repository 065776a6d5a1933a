#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motion/MotionDevices.h"

namespace varrelin {

// One channel of an IIO scan as /sys/bus/iio/devices/<dev>/scan_elements describes it.
struct IioScanType {
    bool bigEndian = false;
    bool isSigned = false;
    int bits = 0;
    int storageBits = 0;
    int repeat = 1;
    int shift = 0;

    // Parses "le:s12/16>>4" or "be:u16/16X2>>0"; none for anything else.
    static std::optional<IioScanType> parse(const std::string& text);
    // The channel's value from its storage bytes.
    int64_t extract(const uint8_t* bytes) const;
    size_t storageBytes() const { return size_t(storageBits / 8); }
};

// Where each enabled channel sits inside one scan record.
struct IioScanLayout {
    struct Channel {
        std::string name;  // "accel_x"
        int index = 0;
        IioScanType type;
        size_t offset = 0;
    };
    std::vector<Channel> channels;  // in index order
    size_t recordSize = 0;

    // Lays channels out in index order, each aligned to its storage size, the record padded to
    // the largest one. None when a channel is malformed or the record would be empty.
    static std::optional<IioScanLayout> build(std::vector<Channel> channels);
    const Channel* find(const std::string& name) const;
};

// The built-in sensors as Linux IIO devices under <sysRoot>/bus/iio/devices: an accelerometer
// (in_accel_{x,y,z}_raw × scale, in m/s², handed on in g) read through its buffer at
// <devRoot>/iio:deviceN where that works, else by polling the raw values at the device's sampling
// frequency; and a hinge or lid angle channel (in_angl_raw or in_angl0_raw).
class IioMotionDevices final : public MotionDevices {
  public:
    static constexpr double standardGravity = 9.80665;
    static constexpr double defaultRateHz = 100;
    static constexpr double wantedRateHz = 500;

    explicit IioMotionDevices(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    std::unique_ptr<AccelerometerSource> openAccelerometer() override;
    std::unique_ptr<LidAngleSource> openLid() override;

    // The sysfs folder of the accelerometer to use (one on the base preferred), or none.
    std::optional<std::string> findAccelerometer() const;
    std::optional<std::string> findLid() const;

    // Sets the accelerometer's sampling frequency to the offered rate nearest 500 Hz.
    static void wakeUp(const std::string& dir);

  private:
    std::string devicesDir() const { return sysRoot_ + "/bus/iio/devices"; }
    std::string sysRoot_;
    std::string devRoot_;
};

}  // namespace varrelin
