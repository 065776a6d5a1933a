/*
 * Turns mutter's reply into the primary monitor's connector, logical size and scale. The reply
 * lists physical monitors with their modes apart from the logical monitors that carry the scale
 * and the primary flag, so the code finds the primary logical one first and follows its connector
 * back to the physical list. Nothing is kept between calls, and the caller still owns the reply.
 */
#include "platform/gnome/MutterMonitor.h"

#include <gio/gio.h>

#include <cmath>
#include <cstring>

namespace varrelin {

namespace {

constexpr const char* kStateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

// The current mode's size in pixels of the monitor behind `connector`.
std::optional<Size> currentMode(GVariant* monitors, const char* connector) {
    GVariantIter it;
    g_variant_iter_init(&it, monitors);
    GVariant* monitor = nullptr;
    std::optional<Size> found;
    // Testing `found` first matters: each fetched child is a new reference, and one fetched after
    // the match would never be released.
    while (!found && (monitor = g_variant_iter_next_value(&it))) {
        const char* name = nullptr;
        g_variant_get_child(monitor, 0, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
        if (std::strcmp(name, connector) == 0) {
            GVariant* modes = g_variant_get_child_value(monitor, 1);
            for (gsize k = 0; !found && k < g_variant_n_children(modes); ++k) {
                GVariant* mode = g_variant_get_child_value(modes, k);
                gint32 width = 0, height = 0;
                GVariant* props = nullptr;
                // The "&s" strings are borrowed from the variant, but "@a{sv}" hands over a
                // reference, hence the unref of `props`.
                g_variant_get(mode, "(&siiddad@a{sv})", nullptr, &width, &height, nullptr, nullptr,
                              nullptr, &props);
                // The lookup leaves this untouched when the key is absent, so such a mode counts
                // as not current.
                gboolean current = FALSE;
                g_variant_lookup(props, "is-current", "b", &current);
                if (current) found = Size{double(width), double(height)};
                g_variant_unref(props);
                g_variant_unref(mode);
            }
            g_variant_unref(modes);
        }
        g_variant_unref(monitor);
    }
    return found;
}

}  // namespace

Result<MutterMonitor> primaryMonitor(GVariant* state) {
    const auto fail = [](const std::string& text) { return Failure{text}; };
    // The format strings further down rely on this check, since GLib treats a mismatch as a
    // programming error.
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(kStateType)))
        return fail("mutter described its monitors in an unknown form");
    GVariant* monitors = g_variant_get_child_value(state, 1);
    GVariant* logicals = g_variant_get_child_value(state, 2);
    std::optional<MutterMonitor> result;
    std::string problem = "mutter shows no primary monitor";
    for (gsize i = 0; !result && i < g_variant_n_children(logicals); ++i) {
        GVariant* logical = g_variant_get_child_value(logicals, i);
        double scale = 1.0;
        gboolean primary = FALSE;
        GVariant* members = nullptr;
        g_variant_get(logical, "(iidub@a(ssss)@a{sv})", nullptr, nullptr, &scale, nullptr, &primary,
                      &members, nullptr);
        if (primary && g_variant_n_children(members) > 0) {
            const char* connector = nullptr;
            g_variant_get_child(members, 0, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
            const auto mode = currentMode(monitors, connector);
            // Refusing a scale of zero or less protects the division. A 3840x2160 mode at scale
            // 1.5 gives 2560x1440.
            if (!mode || scale <= 0) {
                problem =
                    std::string("mutter's primary monitor ") + connector + " has no current mode";
            } else {
                // Clients see the mode divided by the monitor's scale, whether mutter lays out
                // in logical or physical pixels; a screen-cast stream of the monitor counts
                // the mode's own pixels.
                result = MutterMonitor{
                    connector,
                    {std::round(mode->width / scale), std::round(mode->height / scale)},
                    scale};
            }
        }
        // `connector` points into `members`, so this waits until the result or the message has
        // copied it.
        g_variant_unref(members);
        g_variant_unref(logical);
    }
    g_variant_unref(logicals);
    g_variant_unref(monitors);
    if (!result) return fail(problem);
    return *std::move(result);
}

}  // namespace varrelin
