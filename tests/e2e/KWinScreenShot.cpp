/*
 * Fetches a screenshot over D-Bus and turns the raw pixels into a picture file. A helper thread
 * makes the blocking call while the calling thread drains a pipe. The reply carries only the
 * picture's geometry and format, so it is matched with the piped bytes after both have finished.
 * Each failure returns a message, and an empty string means the file was written.
 */
#include "KWinScreenShot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <QImage>
#include <thread>

namespace varrelin::test {

namespace {

// Yields 0 when the key is missing or its value is not a 32-bit unsigned integer.
uint32_t lookupUint(GVariant* results, const char* key) {
    guint32 v = 0;
    g_variant_lookup(results, key, "u", &v);
    return v;
}

}  // namespace

std::string kwinScreenShot(const std::string& busAddress, const std::string& pngPath,
                           bool withCursor) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        const std::string why = error ? error->message : "no bus";
        g_clear_error(&error);
        return "cannot reach the bus: " + why;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        g_object_unref(bus);
        return "no pipe";
    }
    // KWin writes the pixels into the pipe while (or after) it answers: they are read here as the
    // call runs on another thread, up to the end, which comes once every writing end is closed.
    GUnixFDList* list = g_unix_fd_list_new();
    // The list keeps its own duplicate of the writing end, and the index is what the message's "h"
    // argument carries.
    const int index = g_unix_fd_list_append(list, fds[1], nullptr);
    close(fds[1]);
    GVariant* reply = nullptr;
    std::string callError;
    std::thread caller([&] {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "include-cursor",
                              g_variant_new_boolean(withCursor));
        GError* e = nullptr;
        reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
            "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
            g_variant_new("(a{sv}h)", &options, index), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NONE, 20000, list, nullptr, nullptr, &e);
        if (!reply) callError = e ? e->message : "no answer";
        g_clear_error(&e);
        // Drops the list's duplicate even when the call failed; while it stayed open, the read
        // loop would never see the end.
        g_object_unref(list);
    });
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // The thread uses the bus and writes reply and callError, so all three wait for the join.
    caller.join();
    g_object_unref(bus);
    if (!reply) return "KWin took no screenshot: " + callError;
    GVariant* results = g_variant_get_child_value(reply, 0);
    const uint32_t width = lookupUint(results, "width"), height = lookupUint(results, "height"),
                   stride = lookupUint(results, "stride"), format = lookupUint(results, "format");
    g_variant_unref(results);
    g_variant_unref(reply);
    // Widening to size_t keeps the product from wrapping at 32 bits. A stride of 7680 and a height
    // of 1080 need 8294400 bytes; a read cut short by an error falls below that.
    if (width == 0 || height == 0 || bytes.size() < size_t(stride) * height) {
        return "KWin's screenshot is incomplete: " + std::to_string(width) + "x" +
               std::to_string(height) + ", " + std::to_string(bytes.size()) + " bytes";
    }
    // QImage does not copy this buffer, so bytes must outlive it.
    const QImage image(reinterpret_cast<const uchar*>(bytes.data()), int(width), int(height),
                       int(stride), static_cast<QImage::Format>(format));
    if (!image.save(QString::fromStdString(pngPath))) return "cannot write " + pngPath;
    return {};
}

}  // namespace varrelin::test
