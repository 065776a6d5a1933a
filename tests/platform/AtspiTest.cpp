#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "AtspiTree.h"
#include "ChildProcess.h"
#include "Gtk4Factory.h"
#include "PrivateDesktop.h"
#include "common/Clock.h"
#include "common/DebugLog.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/select/PlatformServices.h"
#include "platform/x11/X11Stacking.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// libatspi connects once per process, so one private desktop serves every test of this program:
// an X server, a session bus with the accessibility bus, and the Qt test client on them.
class Desktop {
  public:
    Desktop() : bus(xvfb.display()) {
        if (!xvfb.ok() || !bus.ok()) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
    test::XvfbServer xvfb;
    test::PrivateSessionBus bus;
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

bool within(const Rect& inner, const Rect& outer) {
    return inner.width > 0 && inner.height > 0 && inner.minX() >= outer.minX() &&
           inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

class AtspiTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef VARRELIN_TEST_CLIENT
        GTEST_SKIP() << "the Qt test client was not built";
#else
        ASSERT_TRUE(desktop().xvfb.ok()) << "Xvfb did not start";
        ASSERT_TRUE(desktop().bus.ok())
            << "the private session and accessibility buses did not start";
        ASSERT_NO_FATAL_FAILURE(startClient(client, controls, {"--at", "100", "100"}));
#endif
    }

    // The roles window of the Qt test client, with `args`, and where its controls are.
    static void startClient(std::unique_ptr<test::ChildProcess>& started,
                            std::map<std::string, Rect>& frames,
                            const std::vector<std::string>& args) {
#ifdef VARRELIN_TEST_CLIENT
        test::ChildProcess::Options options;
        options.env = desktop().bus.env();
        options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
        options.env.push_back({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"});
        std::vector<std::string> argv{VARRELIN_TEST_CLIENT, "--controls", "roles", "--no-times"};
        argv.insert(argv.end(), args.begin(), args.end());
        started = std::make_unique<test::ChildProcess>(argv, options);
        ASSERT_TRUE(started->waitForLine("ready", 30s));
        for (const char* name : {"checkbox", "pushbutton", "spinbox"}) {
            auto line = started->waitForLine(std::string("control ") + name, 10s);
            ASSERT_TRUE(line);
            std::istringstream in(line->substr(line->find(name) + std::strlen(name)));
            Rect r;
            in >> r.x >> r.y >> r.width >> r.height;
            frames[name] = r;
        }
#endif
    }

    // The client registers with the accessibility bus shortly after showing its window.
    AccessibilityService::ElementRef waitForElement(AtspiAccessibility& a11y, Point p) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            auto e = a11y.elementAt(p);
            if ((e && a11y.role(*e) != AccessibleRole::other) ||
                std::chrono::steady_clock::now() > deadline)
                return e;
            std::this_thread::sleep_for(20ms);
        }
    }

    // The element itself or the first of its two nearest ancestors that has a control role, as
    // pointer snapping looks for it.
    std::pair<std::optional<AccessibleRole>, std::optional<Rect>> control(
        AtspiAccessibility& a11y, AccessibilityService::ElementRef e) {
        for (int k = 0; e && k < 3; ++k, e = a11y.parent(*e)) {
            const auto role = a11y.role(*e);
            if (role && *role != AccessibleRole::other) return {role, a11y.frame(*e)};
        }
        return {std::nullopt, std::nullopt};
    }

    std::unique_ptr<test::ChildProcess> client;
    std::map<std::string, Rect> controls;
    ManualClock clock{1000};
};

TEST_F(AtspiTest, FindsControlsWithTheirRoleAndScreenFrame) {
    AtspiAccessibility a11y(clock, [] { return true; });
    const struct {
        const char* name;
        AccessibleRole role;
    } cases[] = {{"checkbox", AccessibleRole::checkBox},
                 {"pushbutton", AccessibleRole::button},
                 {"spinbox", AccessibleRole::incrementor}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect expected = controls[c.name];
        auto e = waitForElement(a11y, expected.center());
        ASSERT_TRUE(e);
        const auto [role, frame] = control(a11y, e);
        EXPECT_EQ(role, c.role);
        ASSERT_TRUE(frame);
        // Qt reports a check box's frame as its box and label, inside the widget's rectangle.
        EXPECT_TRUE(within(*frame, expected))
            << frame->x << " " << frame->y << " " << frame->width << " " << frame->height;
        EXPECT_GE(frame->width * frame->height, 0.4 * expected.width * expected.height);
    }
    EXPECT_EQ(a11y.timeouts(), 0);
}

TEST_F(AtspiTest, PlainSurfaceAndEmptyScreen) {
    AtspiAccessibility a11y(clock, [] { return true; });
    waitForElement(a11y, controls["checkbox"].center());
    // The window itself: an element, but no control.
    auto surface = a11y.elementAt({300, 300});
    ASSERT_TRUE(surface);
    EXPECT_EQ(a11y.role(*surface), AccessibleRole::other);
    const auto frame = a11y.frame(*surface);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (Rect{100, 100, 800, 600}));
    // Where no window is, there is nothing.
    EXPECT_EQ(a11y.elementAt({1700, 1000}), nullptr);
}

// Points reach AT-SPI as device pixels: shifted by the main display's corner and scaled by its
// device-pixel ratio; frames come back the other way.
TEST_F(AtspiTest, ScreenMappingShiftsAndScalesPointsAndFrames) {
    const Rect check = controls["checkbox"];
    const ScreenMapping cases[] = {{{100, 40}, 1.0}, {{0, 0}, 2.0}, {{100, 40}, 1.5}};
    for (const ScreenMapping& m : cases) {
        SCOPED_TRACE(m.scale);
        AtspiAccessibility a11y(
            clock, [] { return true; }, [m] { return m; });
        auto e = waitForElement(a11y, m.toPoints(check.center()));
        ASSERT_TRUE(e);
        EXPECT_EQ(a11y.role(*e), AccessibleRole::checkBox);
        const auto frame = a11y.frame(*e);
        ASSERT_TRUE(frame);
        const Rect expected = m.toPoints(check);
        EXPECT_TRUE(within(*frame, expected.insetBy(-1)))
            << frame->x << " " << frame->y << " " << frame->width << " " << frame->height;
    }
}

// Qt scaled by QT_SCALE_FACTOR=2 (as GTK by GDK_SCALE=2) reports extents in its own pixels, half
// the X server's. The X window's frame against the frame the program reports tells its scale, so
// its controls are found where they show, whatever Varrelin's own scale, beside an unscaled
// program.
TEST_F(AtspiTest, AScaledProgramsControlsAreFoundWhereTheyShow) {
    test::ChildProcess::Options options;
    options.env = desktop().bus.env();
    options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
    options.env.push_back({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"});
    options.env.push_back({"QT_SCALE_FACTOR", "2"});
    test::ChildProcess scaled(
        {VARRELIN_TEST_CLIENT, "--controls", "roles", "--at", "100", "200", "--no-times"}, options);
    ASSERT_TRUE(scaled.waitForLine("ready", 30s));
    const auto line = scaled.waitForLine("control checkbox", 10s);
    ASSERT_TRUE(line);
    std::istringstream in(line->substr(line->find("checkbox") + 8));
    Rect own;  // in the program's pixels
    in >> own.x >> own.y >> own.width >> own.height;
    const Rect shown{own.x * 2, own.y * 2, own.width * 2, own.height * 2};  // X pixels
    // Its window lies over the other's lower half, its check box right of that window.
    ASSERT_GT(shown.minX(), 900);
    ASSERT_LT(shown.maxX(), 1920);
    ASSERT_LT(shown.maxY(), 1080);

    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        AtspiAccessibility a11y(
            clock, [] { return true; },
            [scale] {
                return ScreenMapping{{}, scale};
            });
        a11y.useStackingOrder(x11FrontWindows());
        const ScreenMapping m{{}, scale};
        const Rect expected = m.toPoints(shown);
        const auto [role, frame] = control(a11y, waitForElement(a11y, expected.center()));
        EXPECT_EQ(role, AccessibleRole::checkBox);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(within(*frame, expected.insetBy(-1)))
            << frame->x << " " << frame->y << " " << frame->width << " " << frame->height;
        EXPECT_GE(frame->width * frame->height, 0.4 * expected.width * expected.height);
        // The unscaled program beside it is still read at its own scale.
        const Rect plain = m.toPoints(controls["checkbox"]);
        const auto [plainRole, plainFrame] = control(a11y, waitForElement(a11y, plain.center()));
        EXPECT_EQ(plainRole, AccessibleRole::checkBox);
        ASSERT_TRUE(plainFrame);
        EXPECT_TRUE(within(*plainFrame, plain.insetBy(-1)));
    }
}

// The GTK 4 widget factory alone on the screen, and where its switch shows (X pixels), once it is
// on the accessibility bus.
class Gtk4Test : public AtspiTest {
  protected:
    void SetUp() override {
        AtspiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        client.reset();
        test::Gtk4Factory started = test::startGtk4WidgetFactory(desktop().bus.env(), home.path());
        factory = std::move(started.process);
        const auto& window = started.window;
        const auto& toggle = started.toggle;
        ASSERT_TRUE(window && toggle) << "gtk4-widget-factory did not show its switch";
        auto stacking = X11Stacking::open(desktop().xvfb.display());
        ASSERT_TRUE(stacking);
        const auto top = stacking->frontmostAt({50, 50});
        ASSERT_TRUE(top);
        const auto placement = atspiPlaceWindow(window->extents, top->frame, true);
        ASSERT_TRUE(placement);
        switchFrame = placement->toDevice(toggle->extents);
    }

    // Lookups at the switch as snapping's queries make them while the hand hovers, until one
    // finds it (a lookup reads the window within its time limit and goes on from there the next
    // time: on a busy machine the first may stop short of the switch).
    AccessibilityService::ElementRef lookForSwitch(AtspiAccessibility& a11y) {
        AccessibilityService::ElementRef e;
        for (int k = 0; k < 20 && !(e && a11y.role(*e) == AccessibleRole::checkBox); ++k)
            e = a11y.elementAt(switchFrame.center());
        return e;
    }

    test::RuntimeDir home;
    std::unique_ptr<test::ChildProcess> factory;
    Rect switchFrame;
};

// GTK 4 answers no hit test and reports extents relative to its window: with the X window's place
// its switch is found by walking the window's tree, where it shows; without window positions
// (a desktop that tells none) the program is left out rather than guessed at, and the log says so.
TEST_F(Gtk4Test, WindowsArePlacedAtTheirXWindowOrLeftOut) {
    const Rect expected = switchFrame;
    setenv("XDG_STATE_HOME", home.path().c_str(), 1);
    DebugLog::start();
    {
        AtspiAccessibility a11y(clock, [] { return true; });
        EXPECT_EQ(a11y.elementAt(expected.center()), nullptr);
        DebugLog::flush();
        std::ifstream in(DebugLog::shared().path());
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(log.find("snapping leaves out gtk4-widget-factory (GTK 4."), std::string::npos)
            << log;
        EXPECT_NE(log.find("window positions are unknown on this desktop"), std::string::npos);
    }
    AtspiAccessibility a11y(clock, [] { return true; });
    a11y.useStackingOrder(x11FrontWindows());
    const auto e = lookForSwitch(a11y);
    ASSERT_TRUE(e);
    EXPECT_EQ(a11y.role(*e), AccessibleRole::checkBox);
    EXPECT_EQ(a11y.frame(*e), expected);
    EXPECT_GT(a11y.walkedNodes(), 0);
    // A point of the window where no control is: the element there is no control.
    const auto surface = a11y.elementAt({expected.minX(), expected.maxY() + 6});
    ASSERT_TRUE(surface);
    EXPECT_NE(a11y.role(*surface), AccessibleRole::checkBox);
}

// Frozen when first asked what it is, the program is asked again once it answers: what it is (GTK
// 4, whose extents lie relative to its window) is not guessed from the calls it did not answer.
TEST_F(Gtk4Test, AProgramFrozenWhenFirstAskedIsReadOnceItAnswers) {
    AtspiAccessibility a11y(clock, [] { return true; });
    a11y.useStackingOrder(x11FrontWindows());
    ASSERT_EQ(kill(factory->pid(), SIGSTOP), 0);
    EXPECT_EQ(a11y.elementAt(switchFrame.center()), nullptr);
    EXPECT_EQ(a11y.timeouts(), 1);
    ASSERT_EQ(kill(factory->pid(), SIGCONT), 0);
    clock.advance(AtspiAccessibility::skipSeconds + 1);
    const auto e = lookForSwitch(a11y);
    ASSERT_TRUE(e);
    EXPECT_EQ(a11y.role(*e), AccessibleRole::checkBox);
    EXPECT_EQ(a11y.frame(*e), switchFrame);
}

// A program that did not answer is asked again soon (a busy one may have been late once); when it
// does not answer again, it is left out for a while, and each probe in between costs nothing.
TEST_F(AtspiTest, AFrozenApplicationCostsTwoTimeoutsThenIsSkippedForAWhile) {
    AtspiAccessibility a11y(clock, [] { return true; });
    const Point check = controls["checkbox"].center();
    ASSERT_TRUE(waitForElement(a11y, check));
    ASSERT_EQ(kill(client->pid(), SIGSTOP), 0);

    EXPECT_EQ(a11y.elementAt(check), nullptr);
    EXPECT_EQ(a11y.timeouts(), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(a11y.elementAt(check), nullptr);
    EXPECT_EQ(a11y.timeouts(), 1) << "a skipped application is not asked again at once";
    clock.advance(AtspiAccessibility::retrySeconds + 0.01);
    EXPECT_EQ(a11y.elementAt(check), nullptr);
    EXPECT_EQ(a11y.timeouts(), 2) << "it is asked again soon";
    clock.advance(AtspiAccessibility::skipSeconds - 1);
    EXPECT_EQ(a11y.elementAt(check), nullptr);
    EXPECT_EQ(a11y.timeouts(), 2) << "not answering twice, it is left out for a while";

    // Thawed, it is asked again once the skip has run out.
    ASSERT_EQ(kill(client->pid(), SIGCONT), 0);
    clock.advance(1.5);
    auto e = a11y.elementAt(check);
    ASSERT_TRUE(e);
    EXPECT_EQ(a11y.role(*e), AccessibleRole::checkBox);
    EXPECT_EQ(a11y.timeouts(), 2);
}

// Late once (stopped at the first call), a program that answers the next one is found again then.
TEST_F(AtspiTest, AProgramLateOnceIsFoundAgainSoon) {
    AtspiAccessibility a11y(clock, [] { return true; });
    const Point check = controls["checkbox"].center();
    ASSERT_TRUE(waitForElement(a11y, check));
    ASSERT_EQ(kill(client->pid(), SIGSTOP), 0);
    EXPECT_EQ(a11y.elementAt(check), nullptr);
    ASSERT_EQ(kill(client->pid(), SIGCONT), 0);
    clock.advance(AtspiAccessibility::retrySeconds + 0.01);
    const auto e = a11y.elementAt(check);
    ASSERT_TRUE(e);
    EXPECT_EQ(a11y.role(*e), AccessibleRole::checkBox);
    EXPECT_EQ(a11y.timeouts(), 1);
}

// A program busy elsewhere answers each call late, but within the time limit: it answers, so it is
// not taken for a frozen one however many calls a lookup makes of it.
TEST_F(AtspiTest, AProgramThatAnswersLateButInTimeIsNotTakenForAFrozenOne) {
    std::unique_ptr<test::ChildProcess> late;
    std::map<std::string, Rect> lateControls;
    ASSERT_NO_FATAL_FAILURE(
        startClient(late, lateControls, {"--at", "1000", "100", "--answer-late", "15"}));
    AtspiAccessibility a11y(clock, [] { return true; });
    const auto [role, frame] =
        control(a11y, waitForElement(a11y, lateControls["checkbox"].center()));
    EXPECT_EQ(role, AccessibleRole::checkBox);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(within(*frame, lateControls["checkbox"]));
    EXPECT_EQ(a11y.timeouts(), 0);
}

TEST_F(AtspiTest, RequestTrustTurnsTheAccessibilityBusOn) {
    bool canPost = false;
    AtspiAccessibility a11y(clock, [&] { return canPost; });
    ASSERT_TRUE(accessibilityBusEnabled().has_value());
    EXPECT_FALSE(a11y.requestTrust());
    EXPECT_EQ(accessibilityBusEnabled(), true);
    canPost = true;
    EXPECT_TRUE(a11y.isTrusted());
    EXPECT_TRUE(a11y.requestTrust());
}

}  // namespace
