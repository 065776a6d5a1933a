#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Point.h"

namespace varrelin {

// A window sway shows: its owner's process id, its content frame (in the main output's logical
// pixels, origin at that output's corner), its title, and whether it is an X client (XWayland)
// rather than a native Wayland one.
struct SwayView {
    int pid = 0;
    Rect frame;
    std::string title;
    bool xwayland = false;
};

// The views of sway's layout tree (the reply to GET_TREE) that are visible, front to back:
// full-screen ones, then floating ones (the later one on top), then tiled ones. Frames are taken
// relative to the first output's corner. Empty when the reply is not a tree.
std::vector<SwayView> parseSwayTree(const std::string& json);

// The front view containing a point; none where no view is.
std::optional<SwayView> swayViewAt(const std::vector<SwayView>& views, Point p);

// sway's IPC socket (a given path, else $SWAYSOCK, else the user's sway-ipc.UID.*.sock in
// $XDG_RUNTIME_DIR), asked for its layout tree.
class SwayIpc {
  public:
    // None when there is no such socket or it does not accept the connection.
    static std::unique_ptr<SwayIpc> connect(const std::string& socketPath = {});
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The layout tree as JSON; none when sway does not answer within a moment.
    std::optional<std::string> tree();

  private:
    explicit SwayIpc(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace varrelin
