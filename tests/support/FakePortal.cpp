/*
 * Plays the desktop portal's GlobalShortcuts service on a given bus, with the kind chosen at
 * construction deciding how it answers. A dedicated thread owns the bus connection and runs its
 * main loop; work from the test thread is posted there through invokeOn. handle() replies to a
 * call, sends the matching Response signal, and then stores what it saw under mutex_ for the
 * accessors to read. Tests should check ready() first, since the constructor returns even when the
 * bus name could not be taken.
 */
#include "FakePortal.h"

#include <gio/gio.h>

#include <chrono>

namespace varrelin::test {

using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
// GDBus checks incoming calls against this description, so handle() can pick arguments by position
// without testing their types.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

std::string token(GVariant* options, const char* key) {
    const gchar* v = nullptr;
    // The &s format borrows the text from the options, so it is copied into the returned string
    // before the caller releases them.
    return g_variant_lookup(options, key, "&s", &v) ? v : "";
}

// "ID TRIGGER" of a list's first shortcut, "<none>" for an empty or absent list.
std::string firstShortcut(GVariant* shortcuts) {
    // The marker is never an empty string, which lets waitForBinding() tell a call with no
    // shortcuts from no call yet.
    if (!shortcuts || g_variant_n_children(shortcuts) == 0) return "<none>";
    GVariant* first = g_variant_get_child_value(shortcuts, 0);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    g_variant_get(first, "(&s@a{sv})", &id, &props);
    const gchar* t = nullptr;
    std::string text = id;
    if (g_variant_lookup(props, "preferred_trigger", "&s", &t)) text += std::string(" ") + t;
    g_variant_unref(props);
    g_variant_unref(first);
    return text;
}

// The shortcuts as a portal lists what it bound: each id with a description of its trigger.
GVariant* boundList(GVariant* asked) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    // A null argument gives an empty list of the right type, which is a different answer from
    // leaving the list out.
    if (asked) {
        GVariantIter it;
        g_variant_iter_init(&it, asked);
        const gchar* id = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
            // The description is fixed and does not reflect the trigger the client preferred.
            g_variant_builder_add(&out, "{sv}", "trigger_description",
                                  g_variant_new_string("Ctrl+Alt+T"));
            g_variant_builder_add(&list, "(s@a{sv})", id, g_variant_builder_end(&out));
            g_variant_unref(props);
        }
    }
    return g_variant_builder_end(&list);
}

GVariant* results(GVariant* shortcuts, const std::string& session = {}) {
    GVariantBuilder r;
    g_variant_builder_init(&r, G_VARIANT_TYPE_VARDICT);
    if (!session.empty())
        g_variant_builder_add(&r, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
    // The builder takes over a floating list, so callers passing boundList() directly have nothing
    // to release.
    if (shortcuts) g_variant_builder_add(&r, "{sv}", "shortcuts", shortcuts);
    return g_variant_builder_end(&r);
}

template <typename F>
void invokeOn(GMainContext* context, F f) {
    // The callable moves to the heap because the caller may return before the loop thread runs it.
    // The callback deletes it after its single run.
    auto* task = new F(std::move(f));
    g_main_context_invoke(
        context,
        [](gpointer p) -> gboolean {
            auto* t = static_cast<F*>(p);
            (*t)();
            delete t;
            return G_SOURCE_REMOVE;
        },
        task);
}

}  // namespace

FakePortal::FakePortal(const std::string& busAddress, Kind kind) : kind_(kind) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, busAddress] { run(busAddress); });
    std::unique_lock lock(mutex_);
    // Waits until the startup attempt has finished, successful or not, for at most ten seconds.
    changed_.wait_for(lock, 10s, [this] { return ready_; });
}

FakePortal::~FakePortal() {
    // Quitting is posted to the loop because a direct quit before g_main_loop_run starts would be
    // lost. The join has to come before the unrefs, as the thread uses both objects until it ends.
    invokeOn(context_, [loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool FakePortal::ready() {
    std::lock_guard lock(mutex_);
    return ready_ && owned_;
}

std::string FakePortal::waitForBinding() {
    std::unique_lock lock(mutex_);
    // On time-out this falls through and returns an empty string.
    changed_.wait_for(lock, 10s, [this] { return !trigger_.empty(); });
    return trigger_;
}

std::string FakePortal::bindShortcuts() {
    std::lock_guard lock(mutex_);
    return trigger_;
}

std::string FakePortal::createShortcuts() {
    std::lock_guard lock(mutex_);
    return createTrigger_;
}

std::string FakePortal::session() {
    std::lock_guard lock(mutex_);
    return session_;
}

void FakePortal::answerLate(bool accept) {
    invokeOn(context_, [this, accept] {
        std::string request, client;
        {
            // The lock covers only the copies, so it is not held during the bus calls below.
            std::lock_guard lock(mutex_);
            request = lateRequest_;
            client = client_;
        }
        // Only the asksUser kind stores a pending request, so for the others, or before a bind
        // call, nothing is sent.
        if (request.empty()) return;
        GVariantBuilder asked;
        g_variant_builder_init(&asked, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&asked, "(sa{sv})", "toggle-touch-control", &props);
        // Sinking the floating reference gives this function its own hold on the list; boundList
        // only reads it, so it must be released here in both cases.
        GVariant* list = g_variant_ref_sink(g_variant_builder_end(&asked));
        respond(client, request, accept ? 0 : 1, results(accept ? boundList(list) : nullptr));
        g_variant_unref(list);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    });
}

void FakePortal::activate(const std::string& session, const std::string& id) {
    invokeOn(context_, [this, session, id] {
        std::string client;
        {
            std::lock_guard lock(mutex_);
            client = client_;
        }
        // The signal is addressed to the client of the latest CreateSession. The session and id
        // are sent as given, without comparing them to the stored ones, so a test can also name a
        // different session.
        g_dbus_connection_emit_signal(bus_, client.c_str(), kPath,
                                      "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(osta{sv})", session.c_str(), id.c_str(),
                                                    static_cast<guint64>(1234), nullptr),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    });
}

void FakePortal::respond(const std::string& sender, const std::string& path, unsigned code,
                         GVariant* results) {
    g_dbus_connection_emit_signal(bus_, sender.c_str(), path.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
}

void FakePortal::handle(const std::string& sender, const std::string& method, GVariant* params,
                        GDBusMethodInvocation* invocation) {
    // Request and session paths carry the caller's unique name without its colon, dots as '_'.
    std::string name = sender.substr(1);
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    const std::string base = kPath;
    if (method == "CreateSession") {
        GVariant* options = g_variant_get_child_value(params, 0);
        // For sender :1.42 and token abc this gives
        // /org/freedesktop/portal/desktop/request/1_42/abc, a path the client can work out and
        // subscribe to before it calls.
        const std::string request =
            base + "/request/" + name + "/" + token(options, "handle_token");
        const std::string session =
            base + "/session/" + name + "/" + token(options, "session_handle_token");
        GVariant* asked = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_unref(options);
        // The method reply goes out before the Response signal on the same connection, so the
        // client learns the request path first.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        const bool listed = kind_ == Kind::bindsOnCreate && asked;
        respond(sender, request, 0, results(listed ? boundList(asked) : nullptr, session));
        // State is published after the answer has been handed to the connection, so a test that
        // sees the new session knows the Response was already sent.
        std::lock_guard lock(mutex_);
        createTrigger_ = firstShortcut(asked);
        session_ = session;
        client_ = sender;
        if (asked) g_variant_unref(asked);
        changed_.notify_all();
        return;
    }
    // The interface declares just two methods, so this is BindShortcuts: argument 1 is the
    // shortcut list and argument 3 the options.
    GVariant* asked = g_variant_get_child_value(params, 1);
    GVariant* options = g_variant_get_child_value(params, 3);
    const std::string request = base + "/request/" + name + "/" + token(options, "handle_token");
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    switch (kind_) {
        case Kind::bindsOnBind:
            respond(sender, request, 0, results(boundList(asked)));
            break;
        case Kind::bindsOnCreate:
        case Kind::listsNone:
            // Reports success with an empty list, unlike the refusal below, which sends code 1 and
            // no list.
            respond(sender, request, 0, results(boundList(nullptr)));
            break;
        case Kind::refusesBind:
            respond(sender, request, 1, results(nullptr));
            break;
        case Kind::asksUser:
            // The request stays open; its path is stored below for answerLate().
            break;
    }
    std::lock_guard lock(mutex_);
    if (kind_ == Kind::asksUser) lateRequest_ = request;
    trigger_ = firstShortcut(asked);
    g_variant_unref(asked);
    changed_.notify_all();
}

void FakePortal::run(const std::string& address) {
    // GDBus delivers method calls on the context that is the thread default at registration, so
    // this must come before the object is registered.
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
            static_cast<FakePortal*>(self)->handle(sender, method, params, invocation);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
           gpointer) -> GVariant* { return g_variant_new_uint32(1); },
        nullptr,
        {}};
    bool owned = false;
    if (bus_ && info) {
        // The object is registered before the name is requested, so a client that sees the name
        // appear already finds the interface behind it.
        g_dbus_connection_register_object(bus_, kPath, info->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        GVariant* r = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) {
            guint32 result = 0;
            g_variant_get(r, "(u)", &result);
            // Any other reply, or a failed call, leaves owned false.
            owned = result == 1;
            g_variant_unref(r);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Set after a failed start too, so the constructor need not wait out its full time; owned_
        // carries the outcome.
        ready_ = true;
        owned_ = owned;
        changed_.notify_all();
    }
    // Blocks until the destructor's posted quit runs; calls and tasks queued earlier are handled
    // from here on.
    g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace varrelin::test
