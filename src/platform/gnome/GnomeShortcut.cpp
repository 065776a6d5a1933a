#include "platform/gnome/GnomeShortcut.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace varrelin {

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCustomFolder =
    "/org/gnome/settings-daemon/plugins/media-keys/"
    "custom-keybindings/";
// Where GNOME keeps its own key bindings, each looked at when installed.
constexpr const char* kBindingSchemas[] = {
    kMediaKeys, "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings"};

GSettingsSchema* schema(const char* id) {
    // The caller owns the returned schema and must unref it. Null means that no schemas are
    // installed or that this id is unknown; TRUE also searches the parent sources.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

std::vector<std::string> customPaths(GSettings* media) {
    std::vector<std::string> out;
    gchar** paths = g_settings_get_strv(media, "custom-keybindings");
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    return out;
}

std::string text(GSettings* s, const char* key) {
    gchar* v = g_settings_get_string(s, key);
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

struct Custom {
    std::string path, name, binding, command;
};

std::vector<Custom> customs() {
    std::vector<Custom> out;
    GSettingsSchema* media = schema(kMediaKeys);
    GSettingsSchema* custom = schema(kCustom);
    // g_settings_new() aborts the program when a schema is missing, so both are looked up first.
    // Without them the list is simply empty.
    if (media && custom) {
        GSettings* settings = g_settings_new(kMediaKeys);
        for (const auto& path : customPaths(settings)) {
            // The custom-keybinding schema has no fixed path: each shortcut is the same set of
            // keys at a path of its own, taken from the media-keys list.
            GSettings* one = g_settings_new_with_path(kCustom, path.c_str());
            out.push_back({path, text(one, "name"), text(one, "binding"), text(one, "command")});
            g_object_unref(one);
        }
        g_object_unref(settings);
    }
    if (media) g_settings_schema_unref(media);
    if (custom) g_settings_schema_unref(custom);
    return out;
}

}  // namespace

// Compares a set of modifiers and a key, all in lower case, so order and spelling do not matter:
// "<Ctrl><Alt>T" and "<alt><Primary>t" both become {alt, control} and "t".
bool sameAccelerator(const std::string& a, const std::string& b) {
    const auto parse = [](const std::string& s) {
        std::set<std::string> mods;
        std::string key;
        size_t i = 0;
        while (i < s.size()) {
            if (s[i] == '<') {
                const size_t end = s.find('>', i);
                // An unclosed "<" ends the parse with what was read so far; "<Ctrl" thus has no
                // key and matches nothing.
                if (end == std::string::npos) break;
                std::string m = s.substr(i + 1, end - i - 1);
                std::transform(m.begin(), m.end(), m.begin(), ::tolower);
                if (m == "primary" || m == "ctrl" || m == "ctl") m = "control";
                mods.insert(m);
                i = end + 1;
            } else {
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
                ++i;
            }
        }
        return std::make_pair(mods, key);
    };
    const auto pa = parse(a), pb = parse(b);
    // Without the test for an empty key, two unset bindings would count as the same accelerator.
    return !pa.second.empty() && pa == pb;
}

bool GnomeShortcut::available() {
    GSettingsSchema* s = schema(kCustom);
    if (s) g_settings_schema_unref(s);
    // The reference is already given back; s is only compared with null here, not used.
    return s != nullptr;
}

std::optional<std::string> GnomeShortcut::existing() {
    for (const auto& c : customs()) {
        // Matched by command, so the shortcut is still found after the user has given it another
        // key. The binding returned may be empty.
        if (c.command == command) return c.binding;
    }
    return std::nullopt;
}

std::optional<std::string> GnomeShortcut::takenBy() {
    for (const auto& c : customs()) {
        // Our own entry is skipped, or it would be reported as the one in the way.
        if (c.command != command && sameAccelerator(c.binding, accelerator))
            return c.name.empty() ? c.command : c.name;
    }
    for (const char* id : kBindingSchemas) {
        GSettingsSchema* s = schema(id);
        if (!s) continue;
        GSettings* settings = g_settings_new(id);
        std::optional<std::string> found;
        gchar** keys = g_settings_schema_list_keys(s);
        for (gchar** k = keys; k && *k && !found; ++k) {
            GVariant* v = g_settings_get_value(settings, *k);
            std::vector<std::string> bindings;
            // Some keys hold one binding, others a list. Settings of other types leave bindings
            // empty and are passed over.
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
                bindings.emplace_back(g_variant_get_string(v, nullptr));
            } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
                // Only the array is ours to free; the strings belong to v. They are copied before
                // v is released.
                const gchar** all = g_variant_get_strv(v, nullptr);
                for (const gchar** b = all; b && *b; ++b) bindings.emplace_back(*b);
                g_free(all);
            }
            g_variant_unref(v);
            for (const auto& b : bindings) {
                if (!sameAccelerator(b, accelerator)) continue;
                GSettingsSchemaKey* key = g_settings_schema_get_key(s, *k);
                const gchar* summary = g_settings_schema_key_get_summary(key);
                // The summary belongs to key, so it is copied into found before the unref. A
                // setting without one is named by its key.
                found = summary && *summary ? summary : *k;
                g_settings_schema_key_unref(key);
                break;
            }
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(s);
        if (found) return found;
    }
    return std::nullopt;
}

Result<void> GnomeShortcut::add() {
    if (!available()) return Failure{"GNOME's keyboard settings are not installed here"};
    // Already there counts as success and nothing is written, so calling add() twice makes no
    // second entry.
    if (existing()) return {};
    GSettings* media = g_settings_new(kMediaKeys);
    std::vector<std::string> paths = customPaths(media);
    // A folder of its own that no other shortcut uses.
    std::string path;
    // Tries "varrelin/", then "varrelin1/", "varrelin2/" and so on; with the first two in use the
    // third is taken.
    for (int n = 0; path.empty(); ++n) {
        const std::string candidate =
            std::string(kCustomFolder) + "varrelin" + (n ? std::to_string(n) : "") + "/";
        if (std::find(paths.begin(), paths.end(), candidate) == paths.end()) path = candidate;
    }
    GSettings* one = g_settings_new_with_path(kCustom, path.c_str());
    // The entry is filled in before its path is listed, so GNOME does not pick up a half-written
    // shortcut. The first write that is refused skips the rest, and the path is then not listed.
    bool ok = g_settings_set_string(one, "name", name) &&
              g_settings_set_string(one, "command", command) &&
              g_settings_set_string(one, "binding", accelerator);
    g_object_unref(one);
    if (ok) {
        paths.push_back(path);
        std::vector<const gchar*> list;
        for (const auto& p : paths) list.push_back(p.c_str());
        // g_settings_set_strv() needs a null at the end. The pointers lead into paths, which must
        // not change before the call.
        list.push_back(nullptr);
        ok = g_settings_set_strv(media, "custom-keybindings", list.data());
    }
    // GSettings writes are queued; this waits until they are done, so that they are not lost if
    // the program exits soon after.
    g_settings_sync();
    g_object_unref(media);
    if (!ok) return Failure{"GNOME's keyboard settings could not be written"};
    return {};
}

ShortcutAdvice gnomeShortcutAdvice() {
    if (!GnomeShortcut::available()) {
        return {
            "GNOME offers programs no global hot key, and its keyboard settings are not "
            "installed — use this switch or the tray menu",
            false, false};
    }
    // Shows the binding as it is stored, which may no longer be the one add() wrote.
    if (const auto binding = GnomeShortcut::existing()) {
        return {"Your GNOME keyboard shortcut " + *binding + " turns it on/off from anywhere",
                false, true};
    }
    if (const auto other = GnomeShortcut::takenBy()) {
        // The text names Ctrl+Alt+T while takenBy() checks accelerator, so the two have to be
        // changed together.
        return {"Ctrl+Alt+T is taken by \u201c" + *other +
                    "\u201d in GNOME's keyboard settings — use this switch or the tray menu",
                false, false};
    }
    // Reached only when the schema is there, no entry runs our command and no binding checked
    // holds the accelerator: the case in which add() would write a new entry. Only here is the
    // first flag true.
    return {
        "GNOME lets no program take a global hot key: add a GNOME keyboard shortcut for "
        "Ctrl+Alt+T that runs \u201cvarrelin --toggle\u201d",
        true, false};
}

bool gnomeShortcutAdviceApplies(bool hotKeyRegistered, bool waylandSession,
                                const std::string& desktops) {
    // GNOME's Wayland session has no global hot key for programs (its portal lacks
    // GlobalShortcuts): the user's own keyboard shortcut running the toggle stands in.
    return !hotKeyRegistered && waylandSession && desktops.find("GNOME") != std::string::npos;
}

std::string shortcutNotAddedNote(const std::string& why) {
    return "Could not add the GNOME shortcut: " + why;
}

}  // namespace varrelin
