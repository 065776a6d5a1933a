/*
 * Posts pointer motion, buttons and wheel steps to mutter over a private D-Bus connection.
 * connect() sets up in a fixed order: it finds the primary monitor, creates a remote-desktop
 * session, creates a screen cast tied to it by session id, records the monitor and starts the
 * session. The posting methods take mutex_, let dispatch() deliver a pending Closed signal, and
 * send nothing once closed_ is set. The destructor stops a session that is still open before it
 * closes the connection.
 */
#include "platform/gnome/GnomeDesktop.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "platform/ButtonChange.h"

namespace varrelin {

namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
// Set-up calls are answered at once by a running mutter; a hung one must not hang our start.
constexpr int kTimeoutMs = 5000;
// mutter's vertical axis, as Wayland's: steps grow downwards.
constexpr guint32 kVerticalAxis = 0;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Reply = std::unique_ptr<GVariant, VariantUnref>;

// The method's reply, or the bus's message naming the method.
Result<Reply> call(GDBusConnection* bus, const char* name, const std::string& path,
                   const char* interface, const char* method, GVariant* args,
                   const char* replyType) {
    GError* error = nullptr;
    // A floating args is consumed by the call, so callers pass g_variant_new() straight in and
    // free nothing. When replyType is given, a reply of another type counts as an error.
    // NO_AUTO_START keeps the bus from launching a service just to answer.
    Reply value(g_dbus_connection_call_sync(bus, name, path.c_str(), interface, method, args,
                                            replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr,
                                            &error));
    if (value) return value;
    std::string why = std::string(method) + ": ";
    if (error) {
        // Takes off the "GDBus.Error:" prefix with the error's D-Bus name, leaving the readable
        // part.
        g_dbus_error_strip_remote_error(error);
        why += error->message;
        g_error_free(error);
    }
    return Failure{why};
}

void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer closed) {
    // Runs only while the private context is iterated, in dispatch() or in the destructor, not on
    // a GLib worker thread.
    static_cast<std::atomic<bool>*>(closed)->store(true);
}

}  // namespace

Result<std::unique_ptr<GnomeDesktop>> GnomeDesktop::connect(const std::string& busAddress) {
    const auto fail = [](const std::string& text) { return Failure{text}; };
    // Owned from the start, so each early return below runs the destructor, which copes with a
    // half-built object: null bus_, empty session_, no context_.
    std::unique_ptr<GnomeDesktop> d(new GnomeDesktop);
    GError* error = nullptr;
    // A private connection: the session ends with it, not with whatever else shares the bus.
    gchar* address = busAddress.empty()
                         ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                         : g_strdup(busAddress.c_str());
    if (address) {
        d->bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!d->bus_) {
        std::string text = "no session bus";
        if (error) {
            text += std::string(" (") + error->message + ")";
            g_error_free(error);
        }
        return fail(text);
    }
    // With exit-on-close set, GDBus ends the process when the bus goes away. Here canPost()
    // reports the loss instead.
    g_dbus_connection_set_exit_on_close(d->bus_, FALSE);

    const auto owner =
        call(d->bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", kRemoteDesktop), "(b)");
    gboolean offered = FALSE;
    // If the question itself fails, offered stays FALSE and the result is the same as for a bus
    // without mutter.
    if (owner) g_variant_get(owner->get(), "(b)", &offered);
    if (!offered) return fail("the session bus offers no GNOME remote desktop (mutter)");

    const auto state = call(d->bus_, kDisplayConfig, kDisplayConfigPath, kDisplayConfig,
                            "GetCurrentState", nullptr, nullptr);
    if (!state) return fail("mutter's display configuration: " + state.message());
    auto monitor = primaryMonitor(state->get());
    if (!monitor) return monitor.failure();
    // Read once and kept: connector picks the monitor to record, logical and scale turn posted
    // points into stream pixels. New monitors mean a closed session, so the values need no
    // refresh.
    d->monitor_ = *monitor;

    const auto session = call(d->bus_, kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop,
                              "CreateSession", nullptr, "(o)");
    if (!session) return fail("GNOME remote desktop: " + session.message());
    const gchar* sessionPath = nullptr;
    // "&o" borrows the string from the reply, so it is copied into session_ while the reply is
    // still held.
    g_variant_get(session->get(), "(&o)", &sessionPath);
    d->session_ = sessionPath;

    const auto id = call(d->bus_, kRemoteDesktop, d->session_, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", kRemoteSession, "SessionId"), "(v)");
    if (!id) return fail("GNOME remote desktop: " + id.message());
    GVariant* idValue = nullptr;
    g_variant_get(id->get(), "(v)", &idValue);
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // Ties the cast to the remote-desktop session, so that the session's motion calls can name its
    // stream.
    g_variant_builder_add(&props, "{sv}", "remote-desktop-session-id", idValue);
    const auto cast = call(d->bus_, kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                           g_variant_new("(a{sv})", &props), "(o)");
    if (!cast) return fail("GNOME screen cast: " + cast.message());
    const gchar* castPath = nullptr;
    // Borrowed from cast, which therefore has to stay alive until the RecordMonitor call below has
    // used it.
    g_variant_get(cast->get(), "(&o)", &castPath);

    // Absolute motion is addressed to a stream: one of the primary monitor, without its cursor.
    GVariantBuilder streamProps;
    g_variant_builder_init(&streamProps, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&streamProps, "{sv}", "cursor-mode", g_variant_new_uint32(0));
    const auto stream =
        call(d->bus_, kScreenCast, castPath, kCastSession, "RecordMonitor",
             g_variant_new("(sa{sv})", d->monitor_.connector.c_str(), &streamProps), "(o)");
    if (!stream) return fail("GNOME screen cast: " + stream.message());
    const gchar* streamPath = nullptr;
    g_variant_get(stream->get(), "(&o)", &streamPath);
    d->stream_ = streamPath;

    // mutter closes the session when the monitors change or the screen locks; Closed says so.
    d->context_ = g_main_context_new();
    // GDBus delivers a signal to the context that is the thread's default at the time of
    // subscribing. Pushed for this one call, the private context holds Closed back until
    // dispatch() iterates it.
    g_main_context_push_thread_default(d->context_);
    // Subscribed before Start, so a session closed right after starting is not missed. The handler
    // gets the address of closed_, which stays valid because the object lives on the heap and does
    // not move with its unique_ptr.
    d->closedSignal_ = g_dbus_connection_signal_subscribe(
        d->bus_, kRemoteDesktop, kRemoteSession, "Closed", d->session_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onClosed, &d->closed_, nullptr);
    g_main_context_pop_thread_default(d->context_);

    const auto started =
        call(d->bus_, kRemoteDesktop, d->session_, kRemoteSession, "Start", nullptr, nullptr);
    if (!started) {
        std::string text = "GNOME remote desktop did not start: " + started.message();
        if (started.message().find("pipewire") != std::string::npos)
            text += " (start PipeWire: systemctl --user start pipewire)";
        return fail(text);
    }
    return d;
}

GnomeDesktop::~GnomeDesktop() {
    // Without a connection nothing else was created either, so there is nothing to release.
    if (!bus_) return;
    if (!session_.empty() && !closed_) {
        static_cast<void>(
            call(bus_, kRemoteDesktop, session_, kRemoteSession, "Stop", nullptr, nullptr));
    }
    // Unsubscribed before the context is iterated one last time, so that a late Closed no longer
    // reaches the handler.
    if (closedSignal_) g_dbus_connection_signal_unsubscribe(bus_, closedSignal_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    if (context_) {
        // Lets the unsubscribed signal's last references go.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
}

// Callers hold mutex_. It does not wait: with FALSE each iteration handles only what is ready, and
// the loop ends when nothing is left. It can be const because closed_ is set through the pointer
// given at subscription.
void GnomeDesktop::dispatch() const {
    // Delivers a pending Closed signal (the context belongs to no thread's loop).
    while (g_main_context_iteration(context_, FALSE)) {
    }
}

bool GnomeDesktop::canPost() const {
    std::lock_guard lock(mutex_);
    dispatch();
    // Both are asked because a lost bus brings no Closed signal.
    return !closed_ && !g_dbus_connection_is_closed(bus_);
}

// With no callback, a failed call goes unnoticed here; canPost() is how the caller learns that
// posting has ended. Callers hold mutex_, so the motion and button of one event are not split by
// another thread's.
void GnomeDesktop::notify(const char* method, GVariant* args) {
    // No reply wanted: the call goes out at once, in order with the ones before it.
    g_dbus_connection_call(bus_, kRemoteDesktop, session_.c_str(), kRemoteSession, method, args,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void GnomeDesktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/, int /*clicks*/) {
    std::lock_guard lock(mutex_);
    dispatch();
    if (closed_) return;
    // Points are clamped to the last logical pixel before scaling: on a monitor 1920 wide at scale
    // 2, x = 5000 becomes 1919 and is sent as 3838, and x = -3 is sent as 0.
    const Size& size = monitor_.logical;
    // Stream pixels: the monitor's mode, the logical size times its scale.
    const double x = std::clamp(p.x, 0.0, size.width - 1) * monitor_.scale;
    const double y = std::clamp(p.y, 0.0, size.height - 1) * monitor_.scale;
    notify("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), x, y));
    // The motion has gone out first, so the button changes at p. When buttonChange() gives
    // nothing, the motion is the whole event.
    if (const auto change = buttonChange(type)) {
        notify("NotifyPointerButton", g_variant_new("(ib)", change->code, change->pressed));
    }
}

void GnomeDesktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    dispatch();
    if (closed_) return;
    const int32_t clicks = wheel_.add(pixels);
    // The remainder stays in wheel_ for the next call, which is why add() runs under mutex_. A
    // result of 3 goes out as -3 steps.
    if (clicks == 0) return;
    // Positive amounts scroll up; mutter's steps scroll down.
    notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", kVerticalAxis, -clicks));
}

}  // namespace varrelin
