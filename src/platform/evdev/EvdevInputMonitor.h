#pragma once

#include <linux/input.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/Clock.h"
#include "services/InputMonitor.h"

struct libevdev;

namespace varrelin {

// Watches the input devices directly (/dev/input/event*, readable by the group input) where no X
// server tells us about input: Wayland sessions. Our own uinput pointer is recognised by its name
// and not watched at all, so everything reported is real input. Devices that come and go are
// picked up. Event times are read on CLOCK_MONOTONIC, the clock the engine uses.
class EvdevInputMonitor final : public InputMonitor {
  public:
    enum class DeviceKind { ignored, pointer, keyboard, pointerAndKeyboard };
    enum class Activity { none, pointer, keyPress };

    EvdevInputMonitor(const Clock& clock, std::string ownDeviceName,
                      std::string directory = "/dev/input");
    ~EvdevInputMonitor() override;
    EvdevInputMonitor(const EvdevInputMonitor&) = delete;
    EvdevInputMonitor& operator=(const EvdevInputMonitor&) = delete;

    // False when the directory cannot be watched.
    bool start(PointerHandler handler) override;
    void stop() override;
    double secondsSinceLastKeyDown() const override;
    // Devices being read now.
    size_t deviceCount() const;
    // None readable (not in the group `input`, or none there): nothing of the user is heard.
    bool hearsInput() const override { return deviceCount() > 0; }

    // What a device is to us, from its name and capabilities.
    static DeviceKind classify(const libevdev* device, const std::string& ownDeviceName);
    // What one event from a device of that kind means: pointer use (moves, button presses, wheel,
    // touches) or a key press (auto-repeat included, as held keys are typing).
    static Activity activity(DeviceKind kind, const input_event& event);

  private:
    struct Device {
        int fd = -1;
        libevdev* dev = nullptr;
        DeviceKind kind = DeviceKind::ignored;
    };
    void run();
    void scan();
    void addDevice(const std::string& path);
    void readDevice(const std::string& path, Device& d);
    void closeAll();

    const Clock& clock_;
    std::string ownName_;
    std::string dir_;
    PointerHandler handler_;
    std::thread thread_;
    int inotify_ = -1;
    int wake_ = -1;
    mutable std::mutex devicesMutex_;
    std::map<std::string, Device> devices_;
    std::atomic<double> lastKeyT_;
    std::atomic<bool> stopping_{false};
};

}  // namespace varrelin
