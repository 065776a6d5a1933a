#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "PrivateDesktop.h"
#include "common/SerialQueue.h"
#include "platform/portal/PortalHotKey.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// A stand-in for the desktop portal's GlobalShortcuts on a private session bus: it answers
// CreateSession and BindShortcuts the way the portal does (a request object whose Response signal
// carries the result) and can fire Activated.
class FakePortal {
  public:
    explicit FakePortal(const std::string& address, bool acceptBinding) : accept_(acceptBinding) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [this] { return ready_; });
    }
    ~FakePortal() {
        g_main_context_invoke(
            context_,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool ready() {
        std::lock_guard lock(mutex_);
        return ready_ && owned_;
    }
    // Waits (bounded) until the client asked to bind; returns the preferred trigger it gave.
    std::string waitForBinding() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [this] { return !trigger_.empty(); });
        return trigger_;
    }
    void activate(const std::string& session, const std::string& id) {
        struct Args {
            FakePortal* self;
            std::string session, id;
        };
        auto* args = new Args{this, session, id};
        g_main_context_invoke(
            context_,
            [](gpointer p) -> gboolean {
                auto* a = static_cast<Args*>(p);
                g_dbus_connection_emit_signal(
                    a->self->bus_, a->self->client_.c_str(), "/org/freedesktop/portal/desktop",
                    "org.freedesktop.portal.GlobalShortcuts", "Activated",
                    g_variant_new("(osta{sv})", a->session.c_str(), a->id.c_str(),
                                  static_cast<guint64>(1234), nullptr),
                    nullptr);
                g_dbus_connection_flush_sync(a->self->bus_, nullptr, nullptr);
                delete a;
                return G_SOURCE_REMOVE;
            },
            args);
    }
    std::string session() {
        std::lock_guard lock(mutex_);
        return session_;
    }

  private:
    static constexpr const char* xml =
        "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
        "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' "
        "direction='out'/></method>"
        "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' "
        "direction='in'/>"
        "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' "
        "direction='out'/></method>"
        "<property name='version' type='u' access='read'/>"
        "</interface></node>";

    static std::string token(GVariant* options, const char* key) {
        const gchar* v = nullptr;
        return g_variant_lookup(options, key, "&s", &v) ? v : "";
    }

    void respond(const gchar* sender, const std::string& path, guint32 code, GVariant* results) {
        g_dbus_connection_emit_signal(bus_, sender, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(u@a{sv})", code, results),
                                      nullptr);
    }

    static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        std::string name = sender + 1;
        for (char& c : name) {
            if (c == '.') c = '_';
        }
        const std::string base = "/org/freedesktop/portal/desktop";
        if (std::string(method) == "CreateSession") {
            GVariant* options = g_variant_get_child_value(params, 0);
            const std::string request =
                base + "/request/" + name + "/" + token(options, "handle_token");
            const std::string session =
                base + "/session/" + name + "/" + token(options, "session_handle_token");
            g_variant_unref(options);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", request.c_str()));
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(session.c_str()));
            self->respond(sender, request, 0, g_variant_builder_end(&results));
            std::lock_guard lock(self->mutex_);
            self->session_ = session;
            self->client_ = sender;
        } else {
            GVariant* shortcuts = g_variant_get_child_value(params, 1);
            GVariant* options = g_variant_get_child_value(params, 3);
            const std::string request =
                base + "/request/" + name + "/" + token(options, "handle_token");
            std::string trigger = "<none>";
            if (g_variant_n_children(shortcuts) > 0) {
                GVariant* first = g_variant_get_child_value(shortcuts, 0);
                const gchar* id = nullptr;
                GVariant* props = nullptr;
                g_variant_get(first, "(&s@a{sv})", &id, &props);
                const gchar* t = nullptr;
                if (g_variant_lookup(props, "preferred_trigger", "&s", &t))
                    trigger = std::string(id) + " " + t;
                g_variant_unref(props);
                g_variant_unref(first);
            }
            g_variant_unref(shortcuts);
            g_variant_unref(options);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", request.c_str()));
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            self->respond(sender, request, self->accept_ ? 0 : 1, g_variant_builder_end(&results));
            std::lock_guard lock(self->mutex_);
            self->trigger_ = trigger;
            self->changed_.notify_all();
        }
    }
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GError**, gpointer) {
        return g_variant_new_uint32(1);
    }

    void run(const std::string& address) {
        g_main_context_push_thread_default(context_);
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {call, property, nullptr, {}};
        bool owned = false;
        if (bus_ && info) {
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) {
                guint32 result = 0;
                g_variant_get(r, "(u)", &result);
                owned = result == 1;
                g_variant_unref(r);
            }
        }
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
            owned_ = owned;
            changed_.notify_all();
        }
        g_main_loop_run(loop_);
        if (info) g_dbus_node_info_unref(info);
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_pop_thread_default(context_);
    }

    bool accept_;
    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false, owned_ = false;
    std::string session_, client_, trigger_;
};

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class PortalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << "the private session bus did not start"; }
    test::PrivateSessionBus bus{"", false};
    SerialQueue main{"main"};
    std::atomic<int> presses{0};
};

TEST_F(PortalHotKeyTest, BindsControlAltTAndCallsTheHandlerOnEachActivation) {
    FakePortal portal(bus.address(), true);
    ASSERT_TRUE(portal.ready());
    PortalHotKey hotKey(main, bus.address());
    std::atomic<bool> onMain{false};
    ASSERT_TRUE(hotKey.registerHotKey([&] {
        onMain = main.isCurrent();
        ++presses;
    }));
    EXPECT_EQ(portal.waitForBinding(), std::string(PortalHotKey::shortcutId) + " CTRL+ALT+t");
    ASSERT_TRUE(eventually([&] { return hotKey.binding() == PortalHotKey::Binding::bound; }));

    // Other shortcuts and other sessions are not ours; signals arrive in order, so once the last
    // one has been handled the others were seen.
    portal.activate(portal.session(), "something-else");
    portal.activate("/org/freedesktop/portal/desktop/session/other/x", PortalHotKey::shortcutId);
    portal.activate(portal.session(), PortalHotKey::shortcutId);
    ASSERT_TRUE(eventually([&] { return presses == 1; }));
    portal.activate(portal.session(), PortalHotKey::shortcutId);
    ASSERT_TRUE(eventually([&] { return presses == 2; }));
    main.sync([] {});
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(onMain);
}

TEST_F(PortalHotKeyTest, ARefusedBindingLeavesTheKeyUnbound) {
    FakePortal portal(bus.address(), false);
    ASSERT_TRUE(portal.ready());
    PortalHotKey hotKey(main, bus.address());
    EXPECT_TRUE(hotKey.registerHotKey([&] { ++presses; }));
    EXPECT_FALSE(portal.waitForBinding().empty());
    ASSERT_TRUE(eventually([&] { return hotKey.binding() != PortalHotKey::Binding::pending; }));
    EXPECT_EQ(hotKey.binding(), PortalHotKey::Binding::refused);
}

TEST_F(PortalHotKeyTest, WithoutAPortalRegistrationFails) {
    PortalHotKey hotKey(main, bus.address());
    EXPECT_FALSE(hotKey.registerHotKey([&] { ++presses; }));
    EXPECT_EQ(hotKey.binding(), PortalHotKey::Binding::pending);
}

}  // namespace
