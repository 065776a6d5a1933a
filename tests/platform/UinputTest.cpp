#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uinput.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ToolkitDisplay.h"
#include "platform/uinput/UinputDesktop.h"

using namespace varrelin;

namespace {

// The ioctl layer is recorded; the device descriptor is a real pipe whose other end the test reads.
class FakeUinput final : public UinputIo {
  public:
    FakeUinput() {
        int fds[2];
        // Without O_NONBLOCK, records() would hang on the empty pipe instead of stopping. If the
        // pipe cannot be made, both ends stay -1 and open() reports failure.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~FakeUinput() override {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
    }

    int open(const char* path) override {
        opened = path;
        // Each open gives the same descriptor, so a re-created device goes on writing to the same
        // pipe.
        return openFails ? -1 : writeEnd;
    }
    int ioctl(int fd, unsigned long request, const void* arg) override {
        EXPECT_EQ(fd, writeEnd);
        if (request == UI_ABS_SETUP) abs.push_back(*static_cast<const uinput_abs_setup*>(arg));
        if (request == UI_DEV_SETUP) setup = *static_cast<const uinput_setup*>(arg);
        // A request that is made to fail is recorded too, as are those of ioctlInt, so the list
        // holds the full order of both kinds of call.
        requests.push_back(request);
        return request == failing ? -1 : 0;
    }
    int ioctlInt(int fd, unsigned long request, int value) override {
        EXPECT_EQ(fd, writeEnd);
        bits.emplace_back(request, value);
        requests.push_back(request);
        return request == failing ? -1 : 0;
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        ++writes;
        return ::write(fd, data, size);
    }
    int close(int fd) override {
        EXPECT_EQ(fd, writeEnd);
        // Counts without closing: the pipe must survive for a device that is opened again, and the
        // destructor closes it.
        ++closes;
        return 0;
    }

    // Every record written so far, as (type, code, value).
    std::vector<std::tuple<int, int, int>> records() {
        std::vector<std::tuple<int, int, int>> out;
        input_event e;
        // Ends at the first read that does not give a whole record, normally because the pipe is
        // empty. The time stamp is dropped, as it cannot be predicted.
        while (::read(readEnd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
            out.emplace_back(e.type, e.code, e.value);
        return out;
    }
    bool hasBit(unsigned long request, int value) const {
        for (const auto& [r, v] : bits) {
            if (r == request && v == value) return true;
        }
        return false;
    }

    int readEnd = -1, writeEnd = -1;
    std::string opened;
    bool openFails = false;
    // The request code that shall fail; 0 matches none of the requests used here.
    unsigned long failing = 0;
    std::vector<unsigned long> requests;
    std::vector<std::pair<unsigned long, int>> bits;
    std::vector<uinput_abs_setup> abs;
    uinput_setup setup{};
    int writes = 0, closes = 0;
};

using R = std::tuple<int, int, int>;
// Ends a report: the input system takes the events before it as one change.
const R syn{EV_SYN, SYN_REPORT, 0};
const ToolkitDisplay fullHd({1920, 1080});

TEST(UinputDesktop, CreatesAnAbsolutePointerWithButtonsAndAHighResolutionWheel) {
    FakeUinput io;
    auto made = UinputDesktop::create(fullHd, io);
    ASSERT_TRUE(made) << made.message();
    std::unique_ptr<UinputDesktop> desktop = *std::move(made);
    EXPECT_EQ(io.opened, "/dev/uinput");
    EXPECT_TRUE(desktop->canPost());
    for (int ev : {EV_SYN, EV_KEY, EV_ABS, EV_REL}) EXPECT_TRUE(io.hasBit(UI_SET_EVBIT, ev)) << ev;
    for (int key : {BTN_LEFT, BTN_RIGHT}) EXPECT_TRUE(io.hasBit(UI_SET_KEYBIT, key)) << key;
    // No BTN_TOUCH: absolute axes with a left button make a mouse, not a touch screen.
    EXPECT_FALSE(io.hasBit(UI_SET_KEYBIT, BTN_TOUCH));
    for (int rel : {REL_WHEEL, REL_WHEEL_HI_RES}) EXPECT_TRUE(io.hasBit(UI_SET_RELBIT, rel)) << rel;
    ASSERT_EQ(io.abs.size(), 2u);
    EXPECT_EQ(io.abs[0].code, ABS_X);
    EXPECT_EQ(io.abs[0].absinfo.minimum, 0);
    EXPECT_EQ(io.abs[0].absinfo.maximum, 1919);
    EXPECT_EQ(io.abs[1].code, ABS_Y);
    EXPECT_EQ(io.abs[1].absinfo.maximum, 1079);
    EXPECT_EQ(io.setup.id.bustype, BUS_VIRTUAL);
    EXPECT_STREQ(io.setup.name, UinputDesktop::deviceName);
    // The device is described completely before it is created.
    ASSERT_FALSE(io.requests.empty());
    EXPECT_EQ(io.requests.back(), UI_DEV_CREATE);
    EXPECT_EQ(io.records().size(), 0u);

    desktop.reset();
    EXPECT_EQ(io.requests.back(), UI_DEV_DESTROY);
    EXPECT_EQ(io.closes, 1);
}

TEST(UinputDesktop, FailuresGiveNoDeviceSayWhyAndCloseTheNode) {
    for (unsigned long failing :
         {static_cast<unsigned long>(UI_SET_EVBIT), static_cast<unsigned long>(UI_ABS_SETUP),
          static_cast<unsigned long>(UI_DEV_SETUP), static_cast<unsigned long>(UI_DEV_CREATE)}) {
        FakeUinput io;
        io.failing = failing;
        const auto made = UinputDesktop::create(fullHd, io);
        ASSERT_FALSE(made) << failing;
        EXPECT_EQ(made.message(), "cannot create the virtual pointer through /dev/uinput")
            << failing;
        EXPECT_EQ(io.closes, 1) << failing;
    }
    FakeUinput io;
    io.openFails = true;
    const auto unopened = UinputDesktop::create(fullHd, io);
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.message(), "cannot open /dev/uinput");
    EXPECT_FALSE(UinputDesktop::available(io));
    FakeUinput empty;
    const ToolkitDisplay none({0, 0});
    const auto sizeless = UinputDesktop::create(none, empty);
    ASSERT_FALSE(sizeless);
    EXPECT_EQ(sizeless.message(), "the main display has no size yet");
}

TEST(UinputDesktop, WritesPointerAndButtonReports) {
    FakeUinput io;
    auto made = UinputDesktop::create(fullHd, io);
    ASSERT_TRUE(made) << made.message();
    std::unique_ptr<UinputDesktop> d = *std::move(made);
    d->postMouse(MouseEventType::moved, {100.4, 200.6}, MouseButton::left, 1);
    EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 201}, syn}));

    // Button changes come after the pointer has arrived, in a report of their own.
    d->postMouse(MouseEventType::leftDown, {10, 20}, MouseButton::left, 2);
    d->postMouse(MouseEventType::leftDragged, {30, 40}, MouseButton::left, 1);
    d->postMouse(MouseEventType::leftUp, {30, 40}, MouseButton::left, 1);
    EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, 10},
                                            {EV_ABS, ABS_Y, 20},
                                            syn,
                                            {EV_KEY, BTN_LEFT, 1},
                                            syn,
                                            {EV_ABS, ABS_X, 30},
                                            {EV_ABS, ABS_Y, 40},
                                            syn,
                                            {EV_ABS, ABS_X, 30},
                                            {EV_ABS, ABS_Y, 40},
                                            syn,
                                            {EV_KEY, BTN_LEFT, 0},
                                            syn}));

    d->postMouse(MouseEventType::rightDown, {5, 6}, MouseButton::right, 1);
    d->postMouse(MouseEventType::rightUp, {5, 6}, MouseButton::right, 1);
    EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, 5},
                                            {EV_ABS, ABS_Y, 6},
                                            syn,
                                            {EV_KEY, BTN_RIGHT, 1},
                                            syn,
                                            {EV_ABS, ABS_X, 5},
                                            {EV_ABS, ABS_Y, 6},
                                            syn,
                                            {EV_KEY, BTN_RIGHT, 0},
                                            syn}));

    // Points beyond the screen are held at its edges, the axes' limits.
    d->postMouse(MouseEventType::moved, {-30, 5000}, MouseButton::left, 1);
    EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 1079}, syn}));

    // Warping is impossible without an event: nothing is written.
    d->warp({3, 4});
    EXPECT_TRUE(io.records().empty());
}

// The axes span the display in device pixels; a change of size or scale makes a new device with
// new ranges before the next event, and points are scaled into it.
TEST(UinputDesktop, FollowsTheDisplayInDevicePixels) {
    FakeUinput io;
    ToolkitDisplay display({1920, 1080}, 2.0);
    auto made = UinputDesktop::create(display, io);
    ASSERT_TRUE(made) << made.message();
    std::unique_ptr<UinputDesktop> d = *std::move(made);
    struct Step {
        Size points;
        double ratio;
        Point at;
        bool recreated;
        int maxX, maxY, x, y;
    };
    const Step steps[] = {
        {{1920, 1080}, 2.0, {100.25, 1079}, false, 3839, 2159, 201, 2158},
        {{1280, 800}, 2.0, {1279, 10}, true, 2559, 1599, 2558, 20},     // new resolution
        {{800, 1280}, 2.0, {799, 1279}, true, 1599, 2559, 1598, 2558},  // rotated
        {{800, 1280}, 1.5, {400, 5000}, true, 1199, 1919, 600, 1919},   // another scale; clamped
    };
    int created = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.maxX);
        display.setMainDisplay(s.points, s.ratio);
        io.abs.clear();
        d->postMouse(MouseEventType::moved, s.at, MouseButton::left, 1);
        created += s.recreated;
        EXPECT_EQ(d->deviceSize(), (Size{s.maxX + 1.0, s.maxY + 1.0}));
        if (s.recreated) {
            ASSERT_EQ(io.abs.size(), 2u);
            EXPECT_EQ(io.abs[0].absinfo.maximum, s.maxX);
            EXPECT_EQ(io.abs[1].absinfo.maximum, s.maxY);
        } else {
            EXPECT_TRUE(io.abs.empty()) << "re-created without a change";
        }
        EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, s.x}, {EV_ABS, ABS_Y, s.y}, syn}));
    }
    int creates = 0, destroys = 0;
    for (unsigned long r : io.requests) {
        creates += r == UI_DEV_CREATE;
        destroys += r == UI_DEV_DESTROY;
    }
    EXPECT_EQ(creates, created);
    EXPECT_EQ(destroys, created - 1);
    EXPECT_EQ(io.closes, created - 1);

    // A display with no size yet posts nothing, and the device returns with the display.
    display.setMainDisplay({0, 0}, 1.0);
    d->postMouse(MouseEventType::moved, {5, 5}, MouseButton::left, 1);
    EXPECT_TRUE(io.records().empty());
    display.setMainDisplay({640, 480}, 1.0);
    d->postMouse(MouseEventType::moved, {5, 5}, MouseButton::left, 1);
    EXPECT_EQ(io.records(), (std::vector<R>{{EV_ABS, ABS_X, 5}, {EV_ABS, ABS_Y, 5}, syn}));
    EXPECT_EQ(d->deviceSize(), (Size{640, 480}));
}

TEST(UinputDesktop, ScrollsInHighResolutionUnitsWithWholeDetents) {
    FakeUinput io;
    auto made = UinputDesktop::create(fullHd, io);
    ASSERT_TRUE(made) << made.message();
    std::unique_ptr<UinputDesktop> d = *std::move(made);
    // 50 pixels are one detent of 120 units: 2.4 units a pixel, fractions carried.
    struct Step {
        int32_t pixels;
        std::vector<R> written;
    };
    const std::vector<Step> steps = {
        {50, {{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, syn}},
        {10, {{EV_REL, REL_WHEEL_HI_RES, 24}, syn}},
        {1, {{EV_REL, REL_WHEEL_HI_RES, 2}, syn}},  // 2.4: 0.4 carried
        {2, {{EV_REL, REL_WHEEL_HI_RES, 5}, syn}},  // 4.8 + 0.4
        {37,
         {{EV_REL, REL_WHEEL_HI_RES, 89},
          {EV_REL, REL_WHEEL, 1},
          syn}},  // 88.8 + 0.2: 120 since the last detent
        {0, {}},
        {-20, {{EV_REL, REL_WHEEL_HI_RES, -48}, syn}},
        {-105,
         {{EV_REL, REL_WHEEL_HI_RES, -252},
          {EV_REL, REL_WHEEL, -2},
          syn}},  // -300 in all: two detents, -60 left
        {-25, {{EV_REL, REL_WHEEL_HI_RES, -60}, {EV_REL, REL_WHEEL, -1}, syn}},
    };
    for (const auto& s : steps) {
        d->postScroll(s.pixels);
        EXPECT_EQ(io.records(), s.written) << s.pixels;
    }
}

}  // namespace
