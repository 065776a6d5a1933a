#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varrelin::test {

// mutter's display configuration, remote desktop and screen cast as a stand-in on a bus of the
// test's own, serving from a thread of its own. It answers what GnomeDesktop asks and records
// every call made on the remote-desktop session.
class FakeMutter {
  public:
    struct Options {
        // The answer to GetCurrentState, in GVariant text form.
        std::string displayState;
        // When set, Start fails with this message (as mutter does without PipeWire).
        std::string startError;
    };
    FakeMutter(const std::string& busAddress, Options options);
    ~FakeMutter();
    FakeMutter(const FakeMutter&) = delete;
    FakeMutter& operator=(const FakeMutter&) = delete;

    bool ok() const { return ok_; }
    // "Method(args)" in GVariant text form, in the order received.
    std::vector<std::string> calls() const;
    // Waits until `count` calls were received (they are sent without waiting for an answer).
    bool waitForCalls(size_t count) const;
    // Emits the session's Closed signal, as mutter does when it ends a session.
    void closeSession();

    struct Shared;

  private:
    Options options_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    bool ok_ = false;
};

}  // namespace varrelin::test
