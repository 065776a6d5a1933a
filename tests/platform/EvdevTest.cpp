/*
 * Checks how input devices are sorted into kinds, how single events count as pointer use or key
 * presses, and how the monitor starts and stops. The first two tests call static functions on
 * devices and events built in memory, so they need no hardware. The last one runs a real monitor
 * on a temporary folder. The kind found by classification is also what decides which events of a
 * device count.
 */
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <fstream>
#include <initializer_list>
#include <utility>

#include "ChildProcess.h"
#include "common/Clock.h"
#include "platform/evdev/EvdevInputMonitor.h"
#include "platform/uinput/UinputDesktop.h"

using namespace varrelin;
using Kind = EvdevInputMonitor::DeviceKind;
using Activity = EvdevInputMonitor::Activity;

namespace {

// A device description built in memory, as libevdev allows for uinput devices.
struct FakeDevice {
    // Owns the libevdev handle until destruction. The case table builds each object in place from
    // its nested braces, so every handle has a single owner.
    FakeDevice(const char* name, std::initializer_list<std::pair<unsigned, unsigned>> codes)
        : dev(libevdev_new()) {
        libevdev_set_name(dev, name);
        // libevdev wants axis data when an EV_ABS code is enabled and none for keys or relative
        // axes. One range of 0 to 1000 serves every axis here.
        input_absinfo abs{};
        abs.maximum = 1000;
        for (auto [type, code] : codes)
            libevdev_enable_event_code(dev, type, code, type == EV_ABS ? &abs : nullptr);
    }
    ~FakeDevice() { libevdev_free(dev); }
    libevdev* dev;
};

// The timestamp stays zero, so the expected activity rests on type, code and value alone.
input_event ev(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

}  // namespace

TEST(EvdevInputMonitor, ClassifiesDevicesAndIgnoresOurOwn) {
    const std::string ours = UinputDesktop::deviceName;
    struct Case {
        FakeDevice device;
        Kind expected;
    };
    // Single capabilities are not enough: a power button has a key and an accelerometer has X and
    // Y, yet both are ignored. The last device has a pointer's axes and button, so only its name
    // can rule it out.
    const Case cases[] = {
        {{"USB mouse", {{EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_KEY, BTN_LEFT}, {EV_REL, REL_WHEEL}}},
         Kind::pointer},
        {{"touchpad",
          {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_TOUCH}, {EV_ABS, ABS_MT_POSITION_X}}},
         Kind::pointer},
        {{"AT keyboard", {{EV_KEY, KEY_A}, {EV_KEY, KEY_SPACE}, {EV_KEY, KEY_ENTER}}},
         Kind::keyboard},
        {{"keyboard with trackpoint",
          {{EV_KEY, KEY_A}, {EV_KEY, KEY_SPACE}, {EV_REL, REL_X}, {EV_REL, REL_Y}}},
         Kind::pointerAndKeyboard},
        {{"power button", {{EV_KEY, KEY_POWER}}}, Kind::ignored},
        {{"accelerometer", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_ABS, ABS_Z}}}, Kind::ignored},
        {{ours.c_str(),
          {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_LEFT}, {EV_REL, REL_WHEEL}}},
         Kind::ignored},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvdevInputMonitor::classify(c.device.dev, ours), c.expected)
            << libevdev_get_name(c.device.dev);
    }
}

TEST(EvdevInputMonitor, TellsPointerUseAndKeyPressesApart) {
    struct Case {
        const char* what;
        Kind kind;
        input_event event;
        Activity expected;
    };
    // For EV_KEY the value is 1 for a press, 2 for a repeat and 0 for a release; a release is no
    // activity, while a repeat still counts as a key press. The same KEY_A press gives keyPress on
    // a keyboard but none on a pointer-only device, so the kind filters before the event counts.
    const Case cases[] = {
        {"mouse motion", Kind::pointer, ev(EV_REL, REL_X, 3), Activity::pointer},
        {"wheel", Kind::pointer, ev(EV_REL, REL_WHEEL, -1), Activity::pointer},
        {"zero motion", Kind::pointer, ev(EV_REL, REL_Y, 0), Activity::none},
        {"left press", Kind::pointer, ev(EV_KEY, BTN_LEFT, 1), Activity::pointer},
        {"right press", Kind::pointer, ev(EV_KEY, BTN_RIGHT, 1), Activity::pointer},
        {"left release", Kind::pointer, ev(EV_KEY, BTN_LEFT, 0), Activity::none},
        {"touch down", Kind::pointer, ev(EV_KEY, BTN_TOUCH, 1), Activity::pointer},
        {"touchpad position", Kind::pointer, ev(EV_ABS, ABS_MT_POSITION_X, 400), Activity::pointer},
        {"sync", Kind::pointer, ev(EV_SYN, SYN_REPORT, 0), Activity::none},
        {"key press", Kind::keyboard, ev(EV_KEY, KEY_A, 1), Activity::keyPress},
        {"key repeat", Kind::keyboard, ev(EV_KEY, KEY_A, 2), Activity::keyPress},
        {"key release", Kind::keyboard, ev(EV_KEY, KEY_A, 0), Activity::none},
        {"scan code", Kind::keyboard, ev(EV_MSC, MSC_SCAN, 30), Activity::none},
        {"key on a pointer-only device", Kind::pointer, ev(EV_KEY, KEY_A, 1), Activity::none},
        {"trackpoint on a keyboard", Kind::pointerAndKeyboard, ev(EV_REL, REL_X, 1),
         Activity::pointer},
        {"typing on a keyboard with trackpoint", Kind::pointerAndKeyboard, ev(EV_KEY, KEY_B, 1),
         Activity::keyPress},
        {"anything from an ignored device", Kind::ignored, ev(EV_REL, REL_X, 5), Activity::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvdevInputMonitor::activity(c.kind, c.event), c.expected) << c.what;
}

TEST(EvdevInputMonitor, StartsOnAFolderWithoutInputDevicesAndSkipsOtherFiles) {
    test::RuntimeDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // monitor looks. The name is that of an event device, so the file has to be turned down for
    // what it is.
    std::ofstream(dir.path() + "/event0") << "not a device";
    ManualClock clock(50);
    EvdevInputMonitor monitor(clock, UinputDesktop::deviceName, dir.path());
    ASSERT_TRUE(monitor.start([](double, bool) {}));
    EXPECT_EQ(monitor.deviceCount(), 0u);
    EXPECT_FALSE(monitor.hearsInput()) << "no readable device: the window must say so";
    // Before any key press the answer must be huge, not an age counted from the clock's start
    // value of 50.
    EXPECT_GT(monitor.secondsSinceLastKeyDown(), 1e9);
    EXPECT_FALSE(monitor.start([](double, bool) {}));  // already running
    monitor.stop();
    // Stopping a monitor that is already stopped must be harmless.
    monitor.stop();

    // An empty folder is a valid start with no devices, but a folder that does not exist makes
    // start fail.
    EvdevInputMonitor missing(clock, UinputDesktop::deviceName, dir.path() + "/nowhere");
    EXPECT_FALSE(missing.start([](double, bool) {}));
}
