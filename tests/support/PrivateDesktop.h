#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

namespace varrelin::test {

// A private X server for one test: `Xvfb -screen 0 1920x1080x24 -nolisten tcp` (or another screen
// WIDTHxHEIGHTxDEPTH) on a free display number the server picks itself, with a private
// XDG_RUNTIME_DIR. Stopped (with anything in its process group) at the end.
class XvfbServer {
  public:
    explicit XvfbServer(const std::string& screen = "1920x1080x24");
    bool ok() const { return !display_.empty(); }
    // ":N"
    const std::string& display() const { return display_; }
    const std::string& runtimeDir() const { return runtime_.path(); }

  private:
    RuntimeDir runtime_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

// A private D-Bus session bus with the accessibility bus launcher running on it (and dconf's
// service, with settings of its own, which switching that bus on writes through). Programs
// started with env() talk only to these buses, and no other service installed on the machine
// starts on them. Everything is stopped at the end.
class PrivateSessionBus {
  public:
    // `display` is passed on to the launcher (it advertises the bus on the X root window too).
    explicit PrivateSessionBus(const std::string& display = {}, bool withAccessibility = true);
    // Ends the bus's whole process group at once (launcher, accessibility bus, registry).
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    const std::string& runtimeDir() const { return runtime_.path(); }
    // The only folder the bus starts services from (D-Bus .service files); empty at first.
    std::string serviceDir() const { return runtime_.path() + "/services"; }
    // The environment a program needs to use these buses.
    std::vector<std::pair<std::string, std::string>> env() const;
    // The process group the buses run in; test applications may join it.
    pid_t group() const { return daemon_ ? daemon_->group() : 0; }

  private:
    RuntimeDir runtime_;
    std::string display_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> launcher_;
    std::string address_;
};

// Whether a name has an owner on the bus at `address`, asked of the bus itself (which starts
// nothing by activation).
bool busNameOwned(const std::string& address, const std::string& name);

}  // namespace varrelin::test
