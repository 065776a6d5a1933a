/*
 * Runs PortalHotKey against a fake desktop portal on a private session bus and checks when the key
 * counts as bound, refused or still pending. A FakePortal joins the bus first, the hot key
 * registers against it, and the test then sends activations or a late answer and waits for the
 * effect. Callbacks run on the main queue while the test thread polls, so the two share atomics or
 * a vector under a mutex, and the queue is emptied before final counts are compared.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "FakePortal.h"
#include "PrivateDesktop.h"
#include "common/SerialQueue.h"
#include "platform/portal/PortalHotKey.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

using test::FakePortal;

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before the clock, so one that already holds succeeds without a
    // sleep. It runs again on each pass and must be free to repeat.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class PortalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << "the private session bus did not start"; }
    // Declared first, so the bus outlives the queue; portals and hot keys are locals of the tests
    // and are gone before either.
    test::PrivateSessionBus bus{"", false};
    SerialQueue main{"main"};
    std::atomic<int> presses{0};
};

TEST_F(PortalHotKeyTest, BindsControlAltTAndCallsTheHandlerOnEachActivation) {
    FakePortal portal(bus.address(), FakePortal::Kind::bindsOnBind);
    ASSERT_TRUE(portal.ready());
    PortalHotKey hotKey(main, bus.address());
    std::atomic<bool> onMain{false};
    ASSERT_TRUE(hotKey.registerHotKey([&] {
        // Stored before the count goes up: a test that has seen the press can rely on this value
        // being set.
        onMain = main.isCurrent();
        ++presses;
    }));
    EXPECT_EQ(portal.waitForBinding(), std::string(PortalHotKey::shortcutId) + " CTRL+ALT+t");
    EXPECT_EQ(hotKey.binding(), PortalHotKey::Binding::bound);

    // Other shortcuts and other sessions are not ours; signals arrive in order, so once the last
    // one has been handled the others were seen.
    portal.activate(portal.session(), "something-else");
    portal.activate("/org/freedesktop/portal/desktop/session/other/x", PortalHotKey::shortcutId);
    portal.activate(portal.session(), PortalHotKey::shortcutId);
    ASSERT_TRUE(eventually([&] { return presses == 1; }));
    portal.activate(portal.session(), PortalHotKey::shortcutId);
    ASSERT_TRUE(eventually([&] { return presses == 2; }));
    // Waits behind whatever the queue already holds, so a surplus press from the foreign signals
    // would show as a count above 2.
    main.sync([] {});
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(onMain);
}

// The key is ours only when the portal names our shortcut in an answer; registration says so
// before it returns when the portal answers at once.
TEST_F(PortalHotKeyTest, TheKeyIsBoundOnlyWhenThePortalListsOurShortcut) {
    const std::string ours = std::string(PortalHotKey::shortcutId) + " CTRL+ALT+t";
    struct Case {
        const char* portal;
        FakePortal::Kind kind;
        bool registered;
        PortalHotKey::Binding binding;
        // The text "ours" is just a non-empty marker; the comparison below uses the variable of
        // that name.
        const char* bindAsked;  // "" when BindShortcuts is never called
    } cases[] = {
        {"reads shortcuts only from CreateSession", FakePortal::Kind::bindsOnCreate, true,
         PortalHotKey::Binding::bound, ""},
        {"lists no shortcut anywhere", FakePortal::Kind::listsNone, false,
         PortalHotKey::Binding::refused, "ours"},
        {"refuses the binding", FakePortal::Kind::refusesBind, false,
         PortalHotKey::Binding::refused, "ours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal);
        FakePortal portal(bus.address(), c.kind);
        ASSERT_TRUE(portal.ready());
        {
            PortalHotKey hotKey(main, bus.address());
            EXPECT_EQ(hotKey.registerHotKey([&] { ++presses; }), c.registered);
            EXPECT_EQ(hotKey.binding(), c.binding);
            EXPECT_EQ(portal.createShortcuts(), ours);
            if (*c.bindAsked) {
                EXPECT_EQ(portal.waitForBinding(), ours);
            } else {
                // A shortcut already listed in the answer to CreateSession needs no second
                // request, so none may have been made.
                EXPECT_EQ(portal.bindShortcuts(), "");
            }
            if (c.registered) {
                portal.activate(portal.session(), PortalHotKey::shortcutId);
                EXPECT_TRUE(eventually([&] { return presses == 1; }));
            }
        }
        // The counter belongs to the fixture and is shared by the cases. It is cleared after the
        // inner scope has destroyed the hot key that increments it.
        presses = 0;
    }
}

// A portal that asks the user answers after registration returned: the key is promised while
// the question is open, and the late answer is told on the main thread.
TEST_F(PortalHotKeyTest, ALateAnswerIsToldOnTheMainThread) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "the user accepts" : "the user cancels");
        FakePortal portal(bus.address(), FakePortal::Kind::asksUser);
        ASSERT_TRUE(portal.ready());
        PortalHotKey hotKey(main, bus.address());
        std::mutex m;
        std::vector<bool> told;
        std::atomic<bool> onMain{false};
        // Set before registration, so that an answer cannot arrive while there is nobody to tell.
        hotKey.onLateAnswer([&](bool bound) {
            onMain = main.isCurrent();
            std::lock_guard lock(m);
            told.push_back(bound);
        });
        EXPECT_TRUE(hotKey.registerHotKey([&] { ++presses; }));
        EXPECT_EQ(hotKey.binding(), PortalHotKey::Binding::pending);
        // The answer can be given once the portal has received the question, hence the wait.
        ASSERT_FALSE(portal.waitForBinding().empty());
        portal.answerLate(accept);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(m);
            return !told.empty();
        }));
        // Lets a second notification already in the queue run, so the comparison proves there was
        // exactly one. The mutex must not be held here: a callback waiting for it would keep the
        // queue from finishing.
        main.sync([] {});
        std::lock_guard lock(m);
        EXPECT_EQ(told, std::vector<bool>{accept});
        EXPECT_TRUE(onMain);
    }
}

TEST_F(PortalHotKeyTest, WithoutAPortalRegistrationFails) {
    PortalHotKey hotKey(main, bus.address());
    EXPECT_FALSE(hotKey.registerHotKey([&] { ++presses; }));
    // No portal answered, so the binding stays pending and does not become refused; the return
    // value alone tells the failure.
    EXPECT_EQ(hotKey.binding(), PortalHotKey::Binding::pending);
}

}  // namespace
