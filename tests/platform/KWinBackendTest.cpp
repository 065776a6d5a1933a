// The KWin backends against private headless KWins (KDE Plasma's compositor): its fake input and
// the desktop file it asks for, the backend choice on a Plasma session, and Ctrl+Alt+T through
// its global shortcut service. Each test starts the KWin it needs.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HeadlessKWin.h"
#include "common/Clock.h"
#include "common/SerialQueue.h"
#include "platform/kwin/KGlobalAccelHotKey.h"
#include "platform/kwin/KWinDesktop.h"
#include "platform/kwin/KWinPermission.h"
#include "platform/portal/PortalHotKey.h"
#include "platform/select/PlatformServices.h"
#include "platform/uinput/UinputDesktop.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// Waits up to `limit` for `done`, asking again every few milliseconds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// This process as a client of `kwin`: its socket, bus, data folder and the session's names.
void joinSession(const test::HeadlessKWin& kwin) {
    for (const auto& [key, value] : kwin.clientEnv()) setenv(key.c_str(), value.c_str(), 1);
    unsetenv("DISPLAY");
}

// A KWin that gives this program nothing (or a desktop file naming it without its folder).
test::HeadlessKWin::Options distrusting(bool byNameOnly = false) {
    test::HeadlessKWin::Options o;
    o.trustSelf = false;
    if (byNameOnly) o.byNameOnly = {KWinPermission::thisProgram()};
    return o;
}

const test::HeadlessKWin::Action kOurs{"varrelin", "toggle-touch-control", "Varrelin",
                                       "Touch control on/off"};
const test::HeadlessKWin::Action kOther{"other", "launch", "Other", "Launch"};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(KWinDesktop, ConnectsOnlyWhereADesktopFileStartsThisProgramByItsFullPath) {
    struct Case {
        const char* what;
        test::HeadlessKWin::Options options;
        bool granted;
    };
    const Case cases[] = {
        {"the full path", {}, true},
        {"no desktop file", distrusting(), false},
        {"the program's name only", distrusting(/*byNameOnly=*/true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessKWin kwin(c.options);
        ASSERT_EQ(kwin.error(), "");
        auto connected = KWinDesktop::connect(kwin.socket().c_str());
        ASSERT_EQ(bool(connected), c.granted) << (connected ? "" : connected.message());
        if (!c.granted) {
            EXPECT_EQ(connected.message(),
                      "the compositor does not offer KWin's fake input to this program");
            continue;
        }
        EXPECT_EQ((*connected)->outputSize(), (Size{1920, 1080}));
        EXPECT_TRUE((*connected)->canPost());
    }
    const auto missing = KWinDesktop::connect("/nonexistent/wayland-socket");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "no Wayland display to connect to");
}

// What the window offers to write for a copy run from its build folder is what KWin asks for:
// once it is in the user's applications folder, KWin gives this program its fake input.
TEST(KWinPermission, TheDesktopFileWrittenForThisProgramLetsKWinGiveItsFakeInput) {
    test::HeadlessKWin kwin(distrusting());
    ASSERT_EQ(kwin.error(), "");
    joinSession(kwin);
    ASSERT_FALSE(KWinDesktop::connect(kwin.socket().c_str()));

    const auto written = KWinPermission::writeUserEntry(KWinPermission::thisProgram());
    ASSERT_TRUE(written) << written.message();
    EXPECT_EQ(*written, kwin.dataHome() + "/applications/varrelin-local.desktop");
    EXPECT_EQ(fileText(*written), KWinPermission::userEntry(KWinPermission::thisProgram()));
    // KWin looks at its desktop files again when their folders changed, at most every second or
    // two.
    EXPECT_TRUE(waitFor([&] { return bool(KWinDesktop::connect(kwin.socket().c_str())); }, 20s))
        << "KWin did not take the desktop file:\n"
        << fileText(*written);
}

TEST(KWinPermission, TheDesktopFileStartsTheProgramByItsQuotedFullPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/varrelin", "/usr/bin/varrelin"},
        {"/home/a b/varrelin", "\"/home/a b/varrelin\""},
        {"/opt/100%/varrelin", "/opt/100%%/varrelin"},
        {"/home/$x/\"q\"/v", "\"/home/\\$x/\\\"q\\\"/v\""},
    };
    for (const auto& [program, exec] : cases) {
        EXPECT_EQ(KWinPermission::execValue(program), exec) << program;
        const std::string entry = KWinPermission::userEntry(program);
        EXPECT_NE(entry.find("\nExec=" + exec + "\n"), std::string::npos) << entry;
    }
    const std::string entry = KWinPermission::userEntry("/usr/bin/varrelin");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"),
              std::string::npos);
    // Kept out of the menus, where the installed entry (if any) is the one to show.
    EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos);

    // Each test runs in a process of its own: the environment may change.
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(KWinPermission::userEntryPath(), "/data/home/applications/varrelin-local.desktop");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(KWinPermission::userEntryPath(),
              "/home/someone/.local/share/applications/varrelin-local.desktop");
    EXPECT_FALSE(KWinPermission::writeUserEntry("varrelin")) << "a program without its folder";
}

// On a Plasma session whose KWin trusts this program, input goes through KWin's fake input, the
// screen is KWin's output and the hot key goes through kglobalaccel.
TEST(PlatformServices, APlasmaSessionGetsKWinsFakeInput) {
    test::HeadlessKWin::Options options;
    options.width = 1600;
    options.height = 900;
    test::HeadlessKWin kwin(options);
    ASSERT_EQ(kwin.error(), "");
    joinSession(kwin);
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance(), {1280, 800});
    EXPECT_TRUE(s.facts.kdeSession);
    EXPECT_TRUE(s.facts.kwinFakeInput);
    EXPECT_EQ(s.backend, InputBackend::kwin);
    EXPECT_EQ(inputBackendDescription(s.backend), "KDE Plasma (KWin fake input)");
    EXPECT_TRUE(s.events->canPost());
    EXPECT_EQ(s.inputHelp, "");
    EXPECT_FALSE(s.offerKWinEntry);
    EXPECT_EQ(s.skippedBackends, "");
    EXPECT_EQ(s.display->mainDisplaySize(), (Size{1600, 900}));
    EXPECT_TRUE(KGlobalAccelHotKey::offered(kwin.busAddress()));
    EXPECT_NE(dynamic_cast<KGlobalAccelHotKey*>(s.hotKey.get()), nullptr);
}

// Where kglobalaccel does not run, a Plasma session's hot key goes through the desktop portal.
TEST(PlatformServices, APlasmaSessionWithoutKGlobalAccelUsesThePortal) {
    test::PrivateSessionBus bus({}, /*withAccessibility=*/false);
    ASSERT_TRUE(bus.ok());
    for (const auto& [key, value] : bus.env()) setenv(key.c_str(), value.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-0", 1);
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    unsetenv("DISPLAY");
    EXPECT_FALSE(KGlobalAccelHotKey::offered(bus.address()));
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance());
    EXPECT_NE(dynamic_cast<PortalHotKey*>(s.hotKey.get()), nullptr);
}

// Without the desktop file nothing can be posted, and the help says what KWin asks for and how to
// give it; the window is to offer the desktop file.
TEST(PlatformServices, APlasmaSessionWithoutTheDesktopFileSaysWhatToDo) {
    test::HeadlessKWin kwin(distrusting());
    ASSERT_EQ(kwin.error(), "");
    joinSession(kwin);
    if (UinputDesktop::available())
        GTEST_SKIP() << "input can be posted here another way (/dev/uinput is writable)";
    SerialQueue main{"main"};
    auto s = makePlatformServices(main, SystemClock::instance());
    EXPECT_FALSE(s.facts.kwinFakeInput);
    EXPECT_EQ(s.backend, InputBackend::none);
    EXPECT_FALSE(s.events->canPost());
    EXPECT_TRUE(s.offerKWinEntry);
    EXPECT_EQ(s.skippedBackends,
              "KWin fake input: the compositor does not offer KWin's fake input to this program");
    const std::string self = KWinPermission::thisProgram();
    EXPECT_EQ(s.inputHelp, kwinPermissionHelp(self));
    for (const std::string& part :
         {self, std::string("org_kde_kwin_fake_input"), std::string("X-KDE-Wayland-Interfaces"),
          std::string("make install"), KWinPermission::userEntryPath()}) {
        EXPECT_NE(s.inputHelp.find(part), std::string::npos) << part << " in " << s.inputHelp;
    }
    EXPECT_EQ(std::count(s.inputHelp.begin(), s.inputHelp.end(), '\n'), 1) << "two lines";
}

// Ctrl+Alt+T typed on KWin (through its fake input, as a keyboard would) calls the handler on the
// main thread; T with any other modifiers does not. Each other combination is followed by
// Ctrl+Alt+T: KWin handles keys in order, so a stray call would show up before that one.
TEST(KGlobalAccelHotKey, CtrlAltTTypedOnKWinCallsTheHandlerAndOtherCombinationsDoNot) {
    test::HeadlessKWin kwin;
    ASSERT_EQ(kwin.error(), "");
    SerialQueue main{"main"};
    KGlobalAccelHotKey hotKey(main, kwin.busAddress());
    std::atomic<int> presses{0};
    std::atomic<bool> onMain{true};
    ASSERT_TRUE(hotKey.registerHotKey([&] {
        onMain = onMain && main.isCurrent();
        ++presses;
    }));
    // Plasma's settings show the action with its key.
    EXPECT_EQ(kwin.shortcut(kOurs), std::vector<int>{KGlobalAccelHotKey::ctrlAltT});

    auto typist = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(typist) << typist.message();
    const std::vector<uint32_t> ctrlAltT{KEY_LEFTCTRL, KEY_LEFTALT, KEY_T};
    const std::vector<std::vector<uint32_t>> others{
        {KEY_LEFTCTRL, KEY_T},
        {KEY_LEFTALT, KEY_T},
        {KEY_LEFTMETA, KEY_LEFTALT, KEY_T},
        {KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_T},
        {KEY_LEFTCTRL, KEY_LEFTALT, KEY_R},
    };
    int expected = 1;
    ASSERT_TRUE((*typist)->typeKeys(ctrlAltT));
    ASSERT_TRUE(waitFor([&] { return presses == expected; }, 10s)) << "no call for Ctrl+Alt+T";
    for (const auto& keys : others) {
        ASSERT_TRUE((*typist)->typeKeys(keys));
        ASSERT_TRUE((*typist)->typeKeys(ctrlAltT));
        ++expected;
        ASSERT_TRUE(waitFor([&] { return presses >= expected; }, 10s));
        main.sync([] {});
        EXPECT_EQ(presses, expected)
            << "a call for key " << keys.back() << " with " << keys.size() - 1 << " modifiers";
    }
    EXPECT_TRUE(onMain);
}

// Another component holds Ctrl+Alt+T (on Plasma, Konsole does by default): kglobalaccel gives our
// action no key, registration fails (the window then says the key is taken), and the other keeps
// its key. When the user then gives the key to our action in Plasma's settings, the late answer
// says so and the key works.
TEST(KGlobalAccelHotKey, AKeyAnotherComponentHoldsIsNotTakenUntilTheUserGivesIt) {
    test::HeadlessKWin kwin;
    ASSERT_EQ(kwin.error(), "");
    ASSERT_TRUE(kwin.holdShortcut(kOther, KGlobalAccelHotKey::ctrlAltT));

    SerialQueue main{"main"};
    KGlobalAccelHotKey hotKey(main, kwin.busAddress());
    std::atomic<int> late{-1};  // none yet; then 0 or 1
    hotKey.onLateAnswer([&](bool bound) { late = bound ? 1 : 0; });
    std::atomic<int> presses{0};
    EXPECT_FALSE(hotKey.registerHotKey([&] { ++presses; }));
    EXPECT_EQ(kwin.shortcut(kOther), std::vector<int>{KGlobalAccelHotKey::ctrlAltT})
        << "the other component lost its key";
    EXPECT_EQ(kwin.shortcut(kOurs), std::vector<int>{});

    // The user gives the other component Ctrl+Alt+R and ours Ctrl+Alt+T, as Plasma's settings do.
    ASSERT_TRUE(kwin.giveShortcut(kOther, 0x04000000 | 0x08000000 | 0x52));
    ASSERT_TRUE(kwin.giveShortcut(kOurs, KGlobalAccelHotKey::ctrlAltT));
    EXPECT_TRUE(waitFor([&] { return late == 1; }, 10s)) << "no late answer";
    auto typist = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(typist) << typist.message();
    ASSERT_TRUE((*typist)->typeKeys({KEY_LEFTCTRL, KEY_LEFTALT, KEY_T}));
    EXPECT_TRUE(waitFor([&] { return presses == 1; }, 10s)) << "the key given later does nothing";
}

// Without kglobalaccel on the bus, registration fails at once rather than starting one.
TEST(KGlobalAccelHotKey, FailsWhereNoServiceAnswers) {
    test::PrivateSessionBus bus({}, /*withAccessibility=*/false);
    ASSERT_TRUE(bus.ok());
    SerialQueue main{"main"};
    KGlobalAccelHotKey hotKey(main, bus.address());
    EXPECT_FALSE(hotKey.registerHotKey([] {}));
}
