/*
 * Runs a GLib main loop on a thread of its own and passes hot key presses from there to the main
 * thread. start() makes the context and loop before the thread, then waits until run() has
 * connected and stored what setup returned. The destructor quits the loop and joins before it
 * releases the GLib objects, so run() still has them during its clean-up.
 */
#include "platform/dbus/BusThread.h"

#include <gio/gio.h>

namespace varrelin {

BusThread::~BusThread() {
    if (thread_.joinable()) {
        // Queued on the thread's context, so it also ends a loop that has not started yet.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    if (bus_) g_object_unref(bus_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
}

bool BusThread::start(const std::string& address, Setup setup, Teardown teardown,
                      std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        teardown_ = std::move(teardown);
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // start() may give up waiting and return while the thread is still connecting, so address
        // and setup are captured by value.
        thread_ = std::thread([this, address, setup = std::move(setup)] { run(address, setup); });
    }
    std::unique_lock lock(mutex_);
    // The predicate also catches an answer stored before the wait begins. answer_ is kept, so a
    // later call returns it at once.
    answered_.wait_for(lock, limit, [this] { return answer_.has_value(); });
    return answer_.value_or(false);
}

void BusThread::run(std::string address, Setup setup) {
    g_main_context_push_thread_default(context_);
    if (address.empty()) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    } else {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    const bool ok = setup(bus_);
    {
        std::lock_guard lock(mutex_);
        answer_ = ok;
    }
    answered_.notify_all();
    // Without a connection the thread ends here, with no loop and no teardown. A setup that
    // returned false still gets both.
    if (bus_) {
        g_main_loop_run(loop_);
        if (teardown_) teardown_(bus_);
    }
    // Let the clean-up of what was unsubscribed run before the context goes away.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

HotKeyPresses::HotKeyPresses(MainThread& main)
    : main_(main), handler_(std::make_shared<Handler>()) {}

void HotKeyPresses::setHandler(std::function<void()> handler) {
    std::lock_guard lock(handler_->mutex);
    handler_->call = std::move(handler);
}

void HotKeyPresses::pressed() {
    main_.async([handler = handler_] {
        std::function<void()> h;
        {
            std::lock_guard lock(handler->mutex);
            // Copied out so that the call happens without the lock: a handler may then call
            // setHandler() without deadlock.
            h = handler->call;
        }
        if (h) h();
    });
}

}  // namespace varrelin
