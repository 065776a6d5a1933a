/*
 * Takes one picture of a monitor by walking through mutter's screen-cast calls on a private bus
 * connection: create a session, record the monitor, start it, wait for the PipeWire node number,
 * then let GStreamer save a frame from that node. One error string runs through the steps, and
 * each goes ahead only while it is empty, so the first failure skips the rest and is what the
 * caller gets back. The teardown at the end runs either way and undoes just what was obtained.
 */
#include "ScreenCastShot.h"

#include <gio/gio.h>

#include <chrono>

#include "RunProcess.h"

namespace varrelin::test {

namespace {

constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";

// Returns the reply, which the caller must unref, or null with error set to the method name and
// GLib's message. error is left alone on success, so callers can test it after several calls. A
// floating args is consumed by the call; a null type accepts any reply.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* args, const char* type, std::string& error) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus, kScreenCast, path, interface, method, args,
                                              type ? G_VARIANT_TYPE(type) : nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    if (e) {
        error = std::string(method) + ": " + e->message;
        g_error_free(e);
    }
    return r;
}

// Runs only while screenCastShot iterates its context, in the same thread, so the plain guint32
// behind node needs no lock.
void onStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* args, gpointer node) {
    g_variant_get(args, "(u)", static_cast<guint32*>(node));
}

}  // namespace

std::string screenCastShot(const std::string& busAddress, const std::string& connector,
                           const std::string& pngPath,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    // GDBus delivers a signal to the context that was the thread default when it was subscribed
    // to. A context of its own lets the loop below dispatch the signal without running anybody
    // else's sources.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::string error;
    // The message-bus flag makes GLib send the Hello that a bus expects before other calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    std::string session;
    guint32 node = 0;
    guint signal = 0;
    if (!bus) error = "no connection to the bus";
    if (error.empty()) {
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
        if (GVariant* r = call(bus, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
                               g_variant_new("(a{sv})", &none), "(o)", error)) {
            const gchar* path = nullptr;
            // The & borrows the string from the reply, so it is copied into session before the
            // unref.
            g_variant_get(r, "(&o)", &path);
            session = path;
            g_variant_unref(r);
        }
    }
    std::string stream;
    if (error.empty()) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "cursor-mode", g_variant_new_uint32(0));
        if (GVariant* r =
                call(bus, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                     g_variant_new("(sa{sv})", connector.c_str(), &props), "(o)", error)) {
            const gchar* path = nullptr;
            g_variant_get(r, "(&o)", &path);
            stream = path;
            g_variant_unref(r);
        }
    }
    if (error.empty()) {
        // Subscribed before Start, since the node may be announced while Start is still being
        // answered and would otherwise be missed.
        signal = g_dbus_connection_signal_subscribe(
            bus, kScreenCast, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
            stream.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onStreamAdded, &node, nullptr);
        if (GVariant* r = call(bus, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Start",
                               nullptr, nullptr, error))
            g_variant_unref(r);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The iteration never blocks, so the deadline is checked even when the bus is silent; it
    // sleeps 10 ms only when nothing was dispatched.
    while (error.empty() && node == 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(context, FALSE) || (g_usleep(10000), true);
    if (error.empty() && node == 0) error = "mutter announced no PipeWire stream";
    if (error.empty()) {
        const auto r =
            runProcess({"/usr/bin/gst-launch-1.0", "-q", "pipewiresrc",
                        "path=" + std::to_string(node), "num-buffers=1", "!", "videoconvert", "!",
                        "pngenc", "!", "filesink", "location=" + pngPath},
                       "", env);
        if (r.status != 0) error = "gst-launch-1.0 failed: " + r.err;
    }
    if (signal) g_dbus_connection_signal_unsubscribe(bus, signal);
    if (!session.empty()) {
        // A failing Stop must neither spoil a picture already taken nor replace the first error.
        std::string ignored;
        if (GVariant* r = call(bus, session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop",
                               nullptr, nullptr, ignored))
            g_variant_unref(r);
    }
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // Dispatches what closing the connection left queued before the context is released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return error;
}

}  // namespace varrelin::test
