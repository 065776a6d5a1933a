/*
 * Answers D-Bus calls under mutter's names and keeps a text record of those made on the
 * remote-desktop session. The constructor connects, registers the objects and requests the names
 * on the caller's thread, then hands the main context to a thread that runs the loop. Calls arrive
 * on that thread in onCall, which reads the options and appends to a record guarded by a mutex;
 * the test's thread reads or waits on that record. The record belongs to the process, not to an
 * instance, so instances should not overlap.
 */
#include "FakeMutter.h"

#include <chrono>
#include <condition_variable>

namespace varrelin::test {

namespace {

// GDBus checks incoming calls against this description before onCall runs, so onCall can rely on
// the argument types. A method the tested code starts to use must be added here as well.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.gnome.Mutter.DisplayConfig">
    <method name="GetCurrentState">
      <arg type="u" direction="out"/>
      <arg type="a((ssss)a(siiddada{sv})a{sv})" direction="out"/>
      <arg type="a(iiduba(ssss)a{sv})" direction="out"/>
      <arg type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.Mutter.RemoteDesktop">
    <method name="CreateSession"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.gnome.Mutter.RemoteDesktop.Session">
    <property name="SessionId" type="s" access="read"/>
    <method name="Start"/>
    <method name="Stop"/>
    <signal name="Closed"/>
    <method name="NotifyPointerMotionAbsolute">
      <arg type="s" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/>
    </method>
    <method name="NotifyPointerButton">
      <arg type="i" direction="in"/><arg type="b" direction="in"/>
    </method>
    <method name="NotifyPointerAxisDiscrete">
      <arg type="u" direction="in"/><arg type="i" direction="in"/>
    </method>
  </interface>
  <interface name="org.gnome.Mutter.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.Mutter.ScreenCast.Session">
    <method name="RecordMonitor">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)xml";

constexpr const char* kSession = "/org/gnome/Mutter/RemoteDesktop/Session/u1";
constexpr const char* kCast = "/org/gnome/Mutter/ScreenCast/Session/u1";
// Only handed out as an answer: no object is registered at this path, and it comes back as an
// argument of the pointer motion calls.
constexpr const char* kStream = "/org/gnome/Mutter/ScreenCast/Stream/u1";

}  // namespace

// Lives outside the instances because onCall receives only the options as its data. Hold mutex for
// every access to calls.
struct FakeMutter::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> calls;
};

namespace {

FakeMutter::Shared& shared() {
    static FakeMutter::Shared s;
    return s;
}

}  // namespace

// Runs on the loop's thread and answers each invocation exactly once. CreateSession exists on two
// interfaces, so those branches go by interface; the comparison is exact, so the Session
// interfaces do not match them. What falls through to the end is the remote-desktop session's own
// methods, the only ones recorded.
static void onCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                   const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* options = static_cast<FakeMutter::Options*>(data);
    const std::string name = method;
    if (name == "GetCurrentState") {
        GError* error = nullptr;
        GVariant* state =
            g_variant_parse(nullptr, options->displayState.c_str(), nullptr, nullptr, &error);
        // A display state that does not parse reaches the caller as a failed call carrying the
        // parser's message. Returning the error does not take ownership of it, hence the free.
        if (!state) {
            g_dbus_method_invocation_return_gerror(invocation, error);
            g_error_free(error);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, state);
        return;
    }
    if (std::string(interface) == "org.gnome.Mutter.RemoteDesktop") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSession));
        return;
    }
    if (std::string(interface) == "org.gnome.Mutter.ScreenCast") {
        const char* id = nullptr;
        GVariant* props = g_variant_get_child_value(args, 0);
        // "&s" borrows the string from props, so it is compared before props is released. If the
        // key is absent, the && stops before the null id is used. The expected id is the one onGet
        // gives out as SessionId.
        const bool tied = g_variant_lookup(props, "remote-desktop-session-id", "&s", &id) &&
                          std::string(id) == "fake-id";
        g_variant_unref(props);
        if (!tied) {
            g_dbus_method_invocation_return_dbus_error(invocation,
                                                       "org.freedesktop.DBus.Error.Failed",
                                                       "not tied to the remote-desktop session");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCast));
        return;
    }
    if (name == "RecordMonitor") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kStream));
        return;
    }
    // A refused Start returns before the record, so it never shows up in calls(). With an empty
    // startError it is recorded as "Start()".
    if (name == "Start" && !options->startError.empty()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   options->startError.c_str());
        return;
    }
    // The arguments print as a tuple without type annotations, so name and text join to
    // "NotifyPointerButton(272, true)".
    gchar* text = g_variant_print(args, FALSE);
    {
        std::lock_guard lock(shared().mutex);
        shared().calls.push_back(name + text);
    }
    g_free(text);
    shared().changed.notify_all();
    (void)path;
    // The methods that get here have no out arguments, so a null value is a complete reply. It is
    // sent after recording, so a caller that waited for the reply will find its call in the
    // record.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GError**, gpointer) {
    // SessionId is the only property in the description, so the name need not be checked.
    return g_variant_new_string("fake-id");
}

FakeMutter::FakeMutter(const std::string& busAddress, Options options)
    : options_(std::move(options)) {
    {
        // Drops what an earlier instance recorded, before any new call can arrive.
        std::lock_guard lock(shared().mutex);
        shared().calls.clear();
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers calls in the context that is the thread's default when an object is
    // registered. Without this push onCall would not run on the loop's thread.
    g_main_context_push_thread_default(context_);
    // A connection of its own, not the shared session bus one, so the destructor can close it. If
    // this fails, ok_ stays false but the thread still starts, and destruction runs the same way.
    bus_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        const GDBusInterfaceVTable vtable{onCall, onGet, nullptr, {}};
        const std::pair<const char*, const char*> objects[] = {
            {"/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig"},
            {"/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop"},
            {kSession, "org.gnome.Mutter.RemoteDesktop.Session"},
            {"/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast"},
            {kCast, "org.gnome.Mutter.ScreenCast.Session"}};
        ok_ = true;
        for (const auto& [path, interface] : objects) {
            ok_ &= g_dbus_connection_register_object(
                       bus_, path, g_dbus_node_info_lookup_interface(info, interface), &vtable,
                       &options_, nullptr, nullptr) != 0;
        }
        // The registrations keep their own references to the interface descriptions.
        g_dbus_node_info_unref(info);
        // Names come after the objects, so a client that sees a name finds its object registered.
        // The synchronous calls are served by GDBus's worker thread and do not need loop_ to be
        // running.
        for (const char* name : {"org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.RemoteDesktop",
                                 "org.gnome.Mutter.ScreenCast"}) {
            GVariant* r = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            ok_ &= r != nullptr;
            if (r) g_variant_unref(r);
        }
    }
    // Pushing also acquired the context; it must be released here before the new thread can take
    // it over.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

FakeMutter::~FakeMutter() {
    g_main_loop_quit(loop_);
    // After the join no onCall can be running, so the connection and options_ can go.
    thread_.join();
    if (bus_) {
        // Closing gives the bus names up, so a later instance on the same bus can claim them.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::vector<std::string> FakeMutter::calls() const {
    std::lock_guard lock(shared().mutex);
    return shared().calls;
}

bool FakeMutter::waitForCalls(size_t count) const {
    std::unique_lock lock(shared().mutex);
    // Returns at once if enough calls are already there, and false after five seconds. A
    // successful Start counts as one of them.
    return shared().changed.wait_for(lock, std::chrono::seconds(5),
                                     [count] { return shared().calls.size() >= count; });
}

void FakeMutter::closeSession() {
    g_dbus_connection_emit_signal(bus_, nullptr, kSession, "org.gnome.Mutter.RemoteDesktop.Session",
                                  "Closed", nullptr, nullptr);
    // Makes sure the signal has left before returning. The receiver handles it in its own time, so
    // a test has to poll for the effect.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

}  // namespace varrelin::test
