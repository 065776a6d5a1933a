#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "common/Point.h"

namespace varrelin::test {

// A private headless sway (wlroots) for one test program: 1920x1080 output, pixman renderer, no
// input devices, no XWayland. sway refuses to run as root, so it runs as `nobody` in a runtime
// folder of its own owned by nobody; clients run as the test's user and reach it through the
// socket's absolute path. Stopped, with everything it started, at the end.
class HeadlessSway {
  public:
    // `extraConfig`: lines added to the compositor's configuration (window rules, ...).
    explicit HeadlessSway(const std::vector<std::string>& extraConfig = {});
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Empty when the compositor runs; otherwise what failed.
    const std::string& error() const { return error_; }
    // Absolute path of the Wayland socket (libwayland accepts it as WAYLAND_DISPLAY).
    const std::string& socket() const { return socket_; }
    // The environment a client needs: WAYLAND_DISPLAY, its own XDG_RUNTIME_DIR, no X display.
    std::vector<std::pair<std::string, std::string>> clientEnv() const;
    // A screenshot of the whole output taken with grim; false when grim failed.
    bool screenshot(const std::string& pngPath) const;
    // Runs `swaymsg ARGS...` against this compositor; its exit status.
    int swaymsg(const std::vector<std::string>& args) const;
    // The frame of the first window with this Wayland app id, in output coordinates.
    std::optional<Rect> windowFrame(const std::string& appId) const;
    // Path of its IPC socket (what SWAYSOCK names); empty before it made one.
    std::string ipcSocket() const;

  private:
    RuntimeDir serverDir_;
    RuntimeDir clientDir_;
    std::unique_ptr<ChildProcess> server_;
    std::string socket_;
    std::string error_;
};

}  // namespace varrelin::test
