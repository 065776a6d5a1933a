#include "platform/kwin/KGlobalAccelHotKey.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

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

}  // namespace

struct KGlobalAccelHotKey::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> registered;  // set once kglobalaccel has answered (or not)
    std::function<void()> handler;
    MainThread* main = nullptr;

    // Service thread only.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint pressedSignal = 0;

    void answer(bool value) {
        std::lock_guard lock(mutex);
        registered = value;
        answered.notify_all();
    }

    void pressed(const std::shared_ptr<Shared>& self) {
        main->async([self] {
            std::function<void()> h;
            {
                std::lock_guard lock(self->mutex);
                h = self->handler;
            }
            if (h) h();
        });
    }
};

namespace {

using Shared = KGlobalAccelHotKey::Shared;

struct Context {
    std::shared_ptr<Shared> self;
};

void onPressed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    const gchar* component = nullptr;
    const gchar* action = nullptr;
    g_variant_get(params, "(&s&sx)", &component, &action, nullptr);
    if (component && action && std::string(component) == KGlobalAccelHotKey::component &&
        std::string(action) == KGlobalAccelHotKey::action) {
        ctx->self->pressed(ctx->self);
    }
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

// Sets the action's keys with `flags`; whether any key came back (another component's key comes
// back as 0).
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
    gsize n = 0;
    const auto* got =
        static_cast<const gint32*>(g_variant_get_fixed_array(list, &n, sizeof(gint32)));
    bool any = false;
    for (gsize i = 0; i < n; ++i) any |= got[i] != 0;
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

void runService(std::shared_ptr<Shared> self, std::string address) {
    Shared& s = *self;
    g_main_context_push_thread_default(s.context);
    if (address.empty()) {
        s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    } else {
        s.bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    bool keyGiven = false;
    const auto path = s.bus ? registerAction(s.bus, keyGiven) : std::nullopt;
    if (!path) {
        s.answer(false);
        g_main_context_pop_thread_default(s.context);
        return;
    }
    Context ctx{self};
    // Subscribed also without a key: one the user gives the action later in Plasma's settings
    // works at once.
    s.pressedSignal = g_dbus_connection_signal_subscribe(
        s.bus, serviceName, componentInterface, "globalShortcutPressed", path->c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onPressed, &ctx, nullptr);
    s.answer(keyGiven);

    g_main_loop_run(s.loop);

    g_dbus_connection_signal_unsubscribe(s.bus, s.pressedSignal);
    // Let the unsubscription's clean-up run before the context goes away.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_context_pop_thread_default(s.context);
}

}  // namespace

KGlobalAccelHotKey::KGlobalAccelHotKey(MainThread& main, std::string busAddress)
    : main_(main), address_(std::move(busAddress)), shared_(std::make_shared<Shared>()) {
    shared_->main = &main_;
}

KGlobalAccelHotKey::~KGlobalAccelHotKey() {
    if (thread_.joinable()) {
        // Queued on the service's context, so it also ends a loop that has not started yet.
        g_main_context_invoke(
            shared_->context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            shared_->loop);
        thread_.join();
    }
    if (shared_->bus) g_object_unref(shared_->bus);
    if (shared_->loop) g_main_loop_unref(shared_->loop);
    if (shared_->context) g_main_context_unref(shared_->context);
}

bool KGlobalAccelHotKey::registerHotKey(std::function<void()> handler) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handler = std::move(handler);
    }
    if (!thread_.joinable()) {
        shared_->context = g_main_context_new();
        shared_->loop = g_main_loop_new(shared_->context, FALSE);
        thread_ = std::thread(runService, shared_, address_);
    }
    std::unique_lock lock(shared_->mutex);
    // Four calls, each with its own time limit.
    shared_->answered.wait_for(lock, std::chrono::milliseconds(4 * callTimeoutMs + 500),
                               [this] { return shared_->registered.has_value(); });
    return shared_->registered.value_or(false);
}

}  // namespace varrelin
