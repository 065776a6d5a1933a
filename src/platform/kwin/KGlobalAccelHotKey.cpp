#include "platform/kwin/KGlobalAccelHotKey.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varrelin {

namespace {

constexpr const char* serviceName = "org.kde.kglobalaccel";
constexpr const char* servicePath = "/kglobalaccel";
constexpr const char* serviceInterface = "org.kde.KGlobalAccel";
constexpr const char* componentInterface = "org.kde.kglobalaccel.Component";
constexpr int callTimeoutMs = 2000;

// setShortcut's flags: the keys given are the action's default; the action is there to be
// pressed (and keeps the key its user chose, else takes the one given when it is free).
constexpr guint32 isDefault = 1;
constexpr guint32 setPresent = 2;

void onPressed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer data) {
    const gchar* component = nullptr;
    const gchar* action = nullptr;
    g_variant_get(params, "(&s&sx)", &component, &action, nullptr);
    if (component && action && std::string(component) == KGlobalAccelHotKey::component &&
        std::string(action) == KGlobalAccelHotKey::action) {
        static_cast<HotKeyPresses*>(data)->pressed();
    }
}

// Whether a list of keys (ai) holds a key: another component's key comes back as 0.
bool anyKey(GVariant* keys) {
    gsize n = 0;
    const auto* got =
        static_cast<const gint32*>(g_variant_get_fixed_array(keys, &n, sizeof(gint32)));
    for (gsize i = 0; i < n; ++i) {
        if (got[i] != 0) return true;
    }
    return false;
}

struct LateAnswer {
    MainThread* main;
    std::shared_ptr<KGlobalAccelHotKey::Late> late;
};

// yourShortcutsChanged: Plasma's settings changed the keys of one of our actions. Each key comes
// as a key sequence, a struct of up to four keys; a sequence of one key is what we register.
void onChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer data) {
    GVariant* id = g_variant_get_child_value(params, 0);
    GVariant* keys = g_variant_get_child_value(params, 1);
    gsize n = 0;
    const gchar** names = g_variant_get_strv(id, &n);
    const bool ours = n >= 2 && std::string(names[0]) == KGlobalAccelHotKey::component &&
                      std::string(names[1]) == KGlobalAccelHotKey::action;
    bool bound = false;
    for (gsize i = 0; i < g_variant_n_children(keys); ++i) {
        GVariant* sequence = g_variant_get_child_value(keys, i);
        GVariant* parts = g_variant_get_child_value(sequence, 0);
        bound = bound || anyKey(parts);
        g_variant_unref(parts);
        g_variant_unref(sequence);
    }
    g_free(names);
    g_variant_unref(keys);
    g_variant_unref(id);
    if (!ours) return;
    const auto* answer = static_cast<const LateAnswer*>(data);
    answer->main->async([late = answer->late, bound] {
        std::function<void(bool)> answered;
        {
            std::lock_guard lock(late->mutex);
            answered = late->answered;
        }
        if (answered) answered(bound);
    });
}

// [component, action, their names as Plasma's shortcut settings show them]
GVariant* actionId() {
    const gchar* const id[] = {KGlobalAccelHotKey::component, KGlobalAccelHotKey::action,
                               "Varrelin", "Touch control on/off"};
    return g_variant_new_strv(id, 4);
}

GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const char* replyType) {
    return g_dbus_connection_call_sync(bus, serviceName, servicePath, serviceInterface, method,
                                       args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr,
                                       nullptr);
}

// Sets the action's keys with `flags`; whether any key came back.
bool setShortcut(GDBusConnection* bus, guint32 flags) {
    const gint32 keys[] = {KGlobalAccelHotKey::ctrlAltT};
    GVariant* reply =
        call(bus, "setShortcut",
             g_variant_new("(@as@aiu)", actionId(),
                           g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, keys, 1, sizeof(gint32)),
                           flags),
             "(ai)");
    if (!reply) return false;
    GVariant* list = g_variant_get_child_value(reply, 0);
    const bool any = anyKey(list);
    g_variant_unref(list);
    g_variant_unref(reply);
    return any;
}

// Registers the action and its key; the component's object path, or none when kglobalaccel does
// not answer.
std::optional<std::string> registerAction(GDBusConnection* bus, bool& keyGiven) {
    GVariant* registered = call(bus, "doRegister", g_variant_new("(@as)", actionId()), nullptr);
    if (!registered) return std::nullopt;
    g_variant_unref(registered);
    // The default first (what "reset" in the settings returns to), then the key itself.
    setShortcut(bus, isDefault);
    keyGiven = setShortcut(bus, setPresent);
    GVariant* path =
        call(bus, "getComponent", g_variant_new("(s)", KGlobalAccelHotKey::component), "(o)");
    if (!path) return std::nullopt;
    const gchar* p = nullptr;
    g_variant_get(path, "(&o)", &p);
    std::string out = p ? p : "";
    g_variant_unref(path);
    return out;
}

}  // namespace

bool KGlobalAccelHotKey::offered(const std::string& busAddress) {
    GDBusConnection* bus =
        busAddress.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
            : g_dbus_connection_new_for_address_sync(
                  busAddress.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, nullptr);
    if (!bus) return false;
    // Asked of the bus, which starts nothing by activation.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", serviceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

void KGlobalAccelHotKey::onLateAnswer(std::function<void(bool bound)> answered) {
    std::lock_guard lock(late_->mutex);
    late_->answered = std::move(answered);
}

bool KGlobalAccelHotKey::registerHotKey(std::function<void()> handler) {
    presses_.setHandler(std::move(handler));
    const auto setup = [this](GDBusConnection* bus) {
        bool keyGiven = false;
        const auto path = bus ? registerAction(bus, keyGiven) : std::nullopt;
        if (!path) return false;
        // Subscribed also without a key: one the user gives the action later in Plasma's
        // settings works at once.
        pressedSignal_ = g_dbus_connection_signal_subscribe(
            bus, serviceName, componentInterface, "globalShortcutPressed", path->c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onPressed, &presses_, nullptr);
        changedSignal_ = g_dbus_connection_signal_subscribe(
            bus, serviceName, serviceInterface, "yourShortcutsChanged", servicePath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onChanged, new LateAnswer{&main_, late_},
            [](gpointer late) { delete static_cast<LateAnswer*>(late); });
        return keyGiven;
    };
    const auto teardown = [this](GDBusConnection* bus) {
        if (pressedSignal_) g_dbus_connection_signal_unsubscribe(bus, pressedSignal_);
        if (changedSignal_) g_dbus_connection_signal_unsubscribe(bus, changedSignal_);
    };
    // Four calls, each with its own time limit.
    return bus_.start(address_, setup, teardown,
                      std::chrono::milliseconds(4 * callTimeoutMs + 500));
}

}  // namespace varrelin
