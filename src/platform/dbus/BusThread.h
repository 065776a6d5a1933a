#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/MainThread.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace varrelin {

// A connection to a D-Bus bus on a thread of its own, with a private GLib main context that the
// thread runs until the object goes: the signals `setup` subscribes to are delivered there, never
// on the caller's thread. For the desktop services that call back (global shortcuts).
class BusThread {
  public:
    // Runs on the thread once it is connected (with null when the bus cannot be reached); what
    // it returns is the answer start() waits for.
    using Setup = std::function<bool(GDBusConnection*)>;
    // Runs on the thread before it ends, while the connection is still open (to unsubscribe).
    using Teardown = std::function<void(GDBusConnection*)>;

    BusThread() = default;
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Connects to the bus at `address` (empty: the session bus) and runs `setup` there, the first
    // time only; waits up to `limit` for its answer. False when setup said no or took longer.
    bool start(const std::string& address, Setup setup, Teardown teardown,
               std::chrono::milliseconds limit);

  private:
    void run(std::string address, Setup setup);

    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_;
    Teardown teardown_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
};

// The handler of a hot key served on a BusThread: replaced from the main thread, called there for
// each press the bus thread reports.
class HotKeyPresses {
  public:
    explicit HotKeyPresses(MainThread& main);
    void setHandler(std::function<void()> handler);
    // Any thread: calls the handler, as it is then, on the main thread (also when this object is
    // gone by the time the main thread gets to it).
    void pressed();

  private:
    struct Handler {
        std::mutex mutex;
        std::function<void()> call;
    };
    MainThread& main_;
    std::shared_ptr<Handler> handler_;
};

}  // namespace varrelin
