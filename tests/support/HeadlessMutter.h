#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "PrivateDesktop.h"

namespace varrelin::test {

// A private headless mutter (GNOME's compositor) for one test program: a 1920x1080 virtual
// monitor, on a session bus of its own with PipeWire running (mutter's remote desktop needs it for
// absolute motion), in a runtime folder of its own. XWayland only when asked, and WirePlumber
// (which screen-cast streams need to reach a reader) too. Stopped, with everything it started, at
// the end.
class HeadlessMutter {
  public:
    explicit HeadlessMutter(bool xwayland = false, bool screenCast = false);
    ~HeadlessMutter();
    HeadlessMutter(const HeadlessMutter&) = delete;
    HeadlessMutter& operator=(const HeadlessMutter&) = delete;

    // Empty when the compositor runs and offers its remote desktop; otherwise what failed.
    const std::string& error() const { return error_; }
    // Absolute path of the Wayland socket.
    const std::string& socket() const { return socket_; }
    // The private session bus mutter serves on.
    const std::string& busAddress() const { return bus_.address(); }
    // The X display of its XWayland (":N"), when started with one.
    const std::string& xDisplay() const { return xDisplay_; }
    // Waits (up to `limit`) until mutter's main loop answers a call: a busy mutter (software
    // rendering on a loaded machine) can lag seconds behind, longer than a client's set-up calls
    // wait.
    bool answers(std::chrono::seconds limit) const;
    // The environment a client needs: WAYLAND_DISPLAY, the runtime folder, the private bus, the
    // X display and its authority file when there is one.
    std::vector<std::pair<std::string, std::string>> clientEnv() const;

  private:
    PrivateSessionBus bus_{{}, /*withAccessibility=*/false};
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> wireplumber_;
    std::unique_ptr<ChildProcess> server_;
    std::string socket_;
    std::string xDisplay_;
    std::string xAuthority_;
    std::string error_;
};

}  // namespace varrelin::test
