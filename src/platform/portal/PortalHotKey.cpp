/*
 * Registers one global shortcut through the desktop portal over D-Bus, on a thread with its own
 * GLib main loop. That thread checks that the interface exists, creates a session, binds the
 * shortcut if the session does not already hold it, and then listens for activations.
 * registerHotKey starts the thread and waits a limited time for the outcome; an outcome that comes
 * later goes to the late callback. Both sides meet in Shared, where a mutex guards the answers and
 * callbacks, and calls back to the application go through main->async.
 */
#include "platform/portal/PortalHotKey.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <optional>

namespace varrelin {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// Limits each D-Bus call made with it; registerHotKey waits 500 ms longer than this.
constexpr int callTimeoutMs = 2000;

}  // namespace

// Held by shared_ptr, so the portal thread and queued callbacks can keep it alive. The mutex
// covers offered, binding, returned, handler and late; main is set before the thread starts and is
// not changed afterwards.
struct PortalHotKey::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> offered;  // set once the portal has been asked
    PortalHotKey::Binding binding = PortalHotKey::Binding::pending;
    bool returned = false;  // registerHotKey has given its answer
    std::function<void()> handler;
    std::function<void(bool)> late;
    MainThread* main = nullptr;

    // Portal thread only.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::string sender;  // our unique name in the form request paths use
    std::string session;
    guint activated = 0;
    guint pendingResponse = 0;

    void answer(bool value) {
        std::lock_guard lock(mutex);
        offered = value;
        answered.notify_all();
    }

    // The portal's last word on the binding; told late when registerHotKey has already returned.
    void settle(PortalHotKey::Binding outcome) {
        std::function<void(bool)> tell;
        {
            std::lock_guard lock(mutex);
            // The first outcome stands. A failed call and a Response could both report one, and
            // the second is dropped here.
            if (binding != PortalHotKey::Binding::pending) return;
            binding = outcome;
            answered.notify_all();
            // The callback is copied under the lock and used outside it, so it can call back into
            // this class without a deadlock.
            if (returned) tell = late;
        }
        if (tell) {
            const bool bound = outcome == PortalHotKey::Binding::bound;
            main->async([tell, bound] { tell(bound); });
        }
    }

    // The handler is looked up when the queued call runs, not when the key is pressed, so a
    // replaced handler takes effect at once. It is called without the lock, and self keeps the
    // state alive until then.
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

    std::string requestPath(const std::string& token) const {
        return std::string(portalPath) + "/request/" + sender + "/" + token;
    }

    // Subscribes to the Response of a request before making it, as the portal may answer at once.
    void awaitResponse(const std::string& token, GDBusSignalCallback callback, gpointer data) {
        // One request is awaited at a time, so waiting for the bind answer ends the wait for the
        // session answer.
        if (pendingResponse) g_dbus_connection_signal_unsubscribe(bus, pendingResponse);
        pendingResponse = g_dbus_connection_signal_subscribe(
            bus, portalName, "org.freedesktop.portal.Request", "Response",
            requestPath(token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, data, nullptr);
    }
};

namespace {

using Shared = PortalHotKey::Shared;

// User data for the GLib callbacks, which take a plain pointer. The single instance lives on the
// stack of runPortal, whose loop dispatches those callbacks.
struct Context {
    std::shared_ptr<Shared> self;
};

void onActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* params, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // The subscription does not filter by session or shortcut, so both are compared here. The
    // strings are borrowed from params and must not outlive the call.
    if (session && id && ctx->self->session == session &&
        std::string(id) == PortalHotKey::shortcutId) {
        ctx->self->pressed(ctx->self);
    }
}

// Our shortcut as the portal takes it, in CreateSession's options and in BindShortcuts.
GVariant* ourShortcuts() {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description",
                          g_variant_new_string("Switch touch control on or off"));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string("CTRL+ALT+t"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", PortalHotKey::shortcutId, &props);
    // The result has a floating reference that the receiving builder or g_variant_new takes over,
    // so each use needs a fresh call.
    return g_variant_builder_end(&shortcuts);
}

// Whether an answer's results list our shortcut among those the session holds.
bool namesOurs(GVariant* results) {
    GVariant* list = results
                         ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                         : nullptr;
    if (!list) return false;
    bool found = false;
    GVariantIter it;
    g_variant_iter_init(&it, list);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    // Testing found first stops the loop before another props is fetched, which would then never
    // be released.
    while (!found && g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
        // The id is borrowed from the list, so it is compared before the list is released.
        found = std::string(id) == PortalHotKey::shortcutId;
        g_variant_unref(props);
    }
    g_variant_unref(list);
    return found;
}

void onBound(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
             GVariant* params, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    // Any value but 0 counts as a refusal, so the starting value stands for one.
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &response, &results);
    // A success code alone is not enough: the portal may answer 0 and still leave our shortcut
    // out.
    const bool bound = response == 0 && namesOurs(results);
    if (results) g_variant_unref(results);
    ctx->self->settle(bound ? PortalHotKey::Binding::bound : PortalHotKey::Binding::refused);
}

// A portal that cannot take the call answers with an error and sends no Response.
void onCallReturned(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // A reply only means that the request was accepted; the outcome arrives as a Response signal.
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_error_free(error);
    ctx->self->settle(PortalHotKey::Binding::refused);
}

void onSession(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    Shared& s = *ctx->self;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &response, &results);
    const gchar* handle = nullptr;
    if (results) g_variant_lookup(results, "session_handle", "&s", &handle);
    if (response != 0 || !handle) {
        if (results) g_variant_unref(results);
        s.settle(PortalHotKey::Binding::refused);  // the key does nothing
        return;
    }
    // The handle points into results, so it is copied before results is released.
    s.session = handle;
    const bool held = namesOurs(results);
    g_variant_unref(results);

    // Subscribed before binding, so that a press right after the portal grants the shortcut is not
    // missed.
    s.activated = g_dbus_connection_signal_subscribe(
        bus, portalName, shortcutsInterface, "Activated", portalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onActivated, ctx, nullptr);
    if (held) {
        // Binding again would only ask the user a second time on portals that ask.
        s.settle(PortalHotKey::Binding::bound);
        return;
    }
    // The token has to equal the handle_token sent below, because the portal builds the request
    // path from it.
    s.awaitResponse("varrelin_bind", onBound, ctx);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("varrelin_bind"));
    g_dbus_connection_call(
        bus, portalName, portalPath, shortcutsInterface, "BindShortcuts",
        g_variant_new("(o@a(sa{sv})sa{sv})", s.session.c_str(), ourShortcuts(), "", &options),
        nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, onCallReturned, ctx);
}

// The portal's version of the interface, or 0 when it does not offer it.
guint32 interfaceVersion(GDBusConnection* bus) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    // Covers a bus without a portal, a portal without this interface, and a call that ran into the
    // timeout.
    if (!r) return 0;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    guint32 version =
        v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v) : 0;
    if (v) g_variant_unref(v);
    g_variant_unref(r);
    return version;
}

// Body of the portal thread. The connection and version check are synchronous; from CreateSession
// on, progress is made by callbacks that the loop runs. An empty address means the user's session
// bus.
void runPortal(std::shared_ptr<Shared> self, std::string address) {
    Shared& s = *self;
    // GDBus delivers signals and call results to the context that is the thread default when they
    // are requested, so this has to come before the subscriptions and calls.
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
    if (!s.bus || interfaceVersion(s.bus) == 0) {
        // Releases registerHotKey early, which then returns false without waiting for its timeout.
        s.answer(false);
        g_main_context_pop_thread_default(s.context);
        return;
    }
    // Request object paths carry our unique name without its colon, dots as underscores.
    std::string sender = g_dbus_connection_get_unique_name(s.bus) + 1;
    // A unique name ":1.42" has lost its colon above and becomes "1_42" here, giving request paths
    // such as "/org/freedesktop/portal/desktop/request/1_42/varrelin_session".
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    s.sender = sender;

    Context ctx{self};
    // The sender has to be set by now, since the request path contains it.
    s.awaitResponse("varrelin_session", onSession, &ctx);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token",
                          g_variant_new_string("varrelin_session"));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string("varrelin"));
    g_variant_builder_add(&options, "{sv}", "shortcuts", ourShortcuts());
    g_dbus_connection_call(s.bus, portalName, portalPath, shortcutsInterface, "CreateSession",
                           g_variant_new("(a{sv})", &options), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           callTimeoutMs, nullptr, onCallReturned, &ctx);
    // Says only that the portal exists and was asked. The binding is still pending, so
    // registerHotKey goes on waiting for settle().
    s.answer(true);

    // Runs until the destructor queues the quit.
    g_main_loop_run(s.loop);

    if (s.pendingResponse) g_dbus_connection_signal_unsubscribe(s.bus, s.pendingResponse);
    if (s.activated) g_dbus_connection_signal_unsubscribe(s.bus, s.activated);
    // Let the unsubscriptions' clean-up run before the context goes away.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_context_pop_thread_default(s.context);
}

}  // namespace

PortalHotKey::PortalHotKey(MainThread& main, std::string busAddress)
    : main_(main), address_(std::move(busAddress)), shared_(std::make_shared<Shared>()) {
    shared_->main = &main_;
}

PortalHotKey::~PortalHotKey() {
    if (thread_.joinable()) {
        // Queued on the portal's context, so it also ends a loop that has not started running yet.
        g_main_context_invoke(
            shared_->context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            shared_->loop);
        // The thread uses the loop, context and connection until it ends, so they are released
        // only after the join.
        thread_.join();
    }
    if (shared_->bus) g_object_unref(shared_->bus);
    if (shared_->loop) g_main_loop_unref(shared_->loop);
    if (shared_->context) g_main_context_unref(shared_->context);
}

// Returns false when the portal is absent or refuses. An undecided request counts as true, and its
// outcome is told later.
bool PortalHotKey::registerHotKey(std::function<void()> handler) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handler = std::move(handler);
    }
    // A further call only swaps the handler and reads the state of the first registration; the
    // portal is not asked again.
    if (!thread_.joinable()) {
        // Created here and not on the new thread, so the destructor can rely on both as soon as
        // the thread is joinable.
        shared_->context = g_main_context_new();
        shared_->loop = g_main_loop_new(shared_->context, FALSE);
        thread_ = std::thread(runPortal, shared_, address_);
    }
    std::unique_lock lock(shared_->mutex);
    // Portals that do not ask the user answer within milliseconds.
    shared_->answered.wait_for(lock, std::chrono::milliseconds(callTimeoutMs + 500), [this] {
        // An offered value of true does not end the wait, as the binding may still be refused
        // moments later.
        return shared_->offered == false || shared_->binding != Binding::pending;
    });
    // Set under the lock that settle() takes, so an outcome is either seen by the line below or
    // passed to the late callback, not both.
    shared_->returned = true;
    // If the wait ends while the user is still being asked, offered is true and binding is
    // pending, which gives true. If the portal has not even been asked by then, offered is empty
    // and gives false.
    return shared_->offered.value_or(false) && shared_->binding != Binding::refused;
}

// Has to be set before the outcome arrives: settle() reads it once, and an earlier outcome is not
// repeated for a callback set later.
void PortalHotKey::onLateAnswer(std::function<void(bool bound)> answered) {
    std::lock_guard lock(shared_->mutex);
    shared_->late = std::move(answered);
}

PortalHotKey::Binding PortalHotKey::binding() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->binding;
}

}  // namespace varrelin
