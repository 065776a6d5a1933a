#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace varrelin::test {

// A stand-in for the desktop portal's GlobalShortcuts (version 1) on a private session bus: it
// owns org.freedesktop.portal.Desktop there and answers CreateSession and BindShortcuts the way
// a portal does (a request object whose Response signal carries the result), in one of the ways
// real portals behave. It can fire Activated.
class FakePortal {
  public:
    enum class Kind {
        // Shortcuts bound by BindShortcuts, whose answer lists them (the documented interface).
        bindsOnBind,
        // Shortcuts read only from CreateSession's options and listed in its answer;
        // BindShortcuts answers success with an empty list (KDE Plasma 5.27).
        bindsOnCreate,
        // Success everywhere, but no shortcut is ever listed (the key is not ours).
        listsNone,
        // BindShortcuts refused (the user cancelled, code 1).
        refusesBind,
        // BindShortcuts answered only when answerLate() is called (a portal asking the user).
        asksUser,
    };

    FakePortal(const std::string& busAddress, Kind kind);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // The portal owns its name on the bus.
    bool ready();
    // Waits (bounded) until a client asked to bind; "ID TRIGGER" of the first shortcut, "<none>"
    // for an empty list, empty when no one asked.
    std::string waitForBinding();
    // The same without waiting.
    std::string bindShortcuts();
    // "ID TRIGGER" of the first shortcut CreateSession's options carried, "<none>" without them;
    // empty before a session was created.
    std::string createShortcuts();
    // For asksUser: sends the pending answer (code 0 with the shortcut when `accept`, else 1).
    void answerLate(bool accept);
    void activate(const std::string& session, const std::string& id);
    std::string session();

  private:
    void run(const std::string& address);
    void handle(const std::string& sender, const std::string& method, GVariant* params,
                GDBusMethodInvocation* invocation);
    void respond(const std::string& sender, const std::string& path, unsigned code,
                 GVariant* results);

    Kind kind_;
    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false, owned_ = false;
    std::string session_, client_, trigger_, createTrigger_;
    std::string lateRequest_;  // the BindShortcuts request awaiting answerLate
};

}  // namespace varrelin::test
