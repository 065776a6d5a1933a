#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HandScript.h"
#include "HeadlessKWin.h"
#include "HeadlessMutter.h"
#include "HeadlessSway.h"
#include "PrivateDesktop.h"
#include "X11Fakes.h"
#include "common/Point.h"
#include "services/DesktopEvents.h"

namespace varrelin::test {

// The kind of desktop the scenarios run on: a private X server per scenario, or one headless
// sway, mutter or KWin shared by every scenario of the test program (the client window is new
// each time).
enum class E2eSession { x11, wlroots, gnome, kwin };

// What the test client printed, parsed.
struct ClientEvent {
    std::string what;                // press, release, dblclick, move, wheel, clicked, toggled, ...
    std::vector<std::string> words;  // the words after `what`
    std::string line;
};

struct MouseRecord {
    Point p;
    std::string button;  // press/release/dblclick: left or right; move: left or none
    uint32_t t = 0;      // X server time, milliseconds
};

class ClientLog {
  public:
    explicit ClientLog(std::vector<std::string> lines);
    const std::vector<ClientEvent>& events() const { return events_; }
    // Lines that start with `prefix`.
    std::vector<std::string> linesStarting(const std::string& prefix) const;
    size_t count(const std::string& prefix) const { return linesStarting(prefix).size(); }
    // press, release, dblclick or move records, in the order received.
    std::vector<MouseRecord> mouse(const std::string& what) const;
    // The integer values of lines "KIND NAME VALUE", e.g. values("scrolled", "list").
    std::vector<int> values(const std::string& kind, const std::string& name) const;
    std::string dump() const;

  private:
    std::vector<ClientEvent> events_;
};

// One private desktop for one scenario: an X server (or the shared compositor), optionally a
// session bus with the accessibility bus (X11 only), and the test client window on it. Replays run
// against it; afterwards the client's lines tell what it received.
class E2eDesktop {
  public:
    explicit E2eDesktop(bool accessibility, E2eSession session = E2eSession::x11);
    ~E2eDesktop();

    // Empty when everything runs; otherwise what did not start.
    const std::string& error() const { return error_; }
    // The compositor of a Wayland session (for screenshots), else null.
    const HeadlessSway* sway() const { return sway_; }
    Rect control(const std::string& name) const;
    int state(const std::string& name) const;

    struct Replay {
        int status = -1;
        std::string err;
        std::vector<nlohmann::json> out;  // the replay's printed lines
        ClientLog client{{}};             // what the client received during this replay
        // The printed events of one kind ("down", "scroll", ...).
        std::vector<nlohmann::json> events(const std::string& kind) const;
        // Whether a printed label line starts with `label`.
        bool sawLabel(const std::string& label) const;
    };

    // Runs `varrelin-replay run REC --desktop x11|wlroots|gnome|kwin --calibration CAL ARGS...`
    // against this desktop and waits until the client has received everything it posted.
    // `onClientLine` sees each client line as it arrives while the replay runs (it may act on the
    // desktop).
    Replay replay(const HandScript& script, const std::vector<std::string>& args = {},
                  const std::function<void(const std::string&)>& onClientLine = {});

    // A pointer of the test's own, of the kind the replay posts through (XTest, the wlroots
    // virtual pointer, a GNOME remote-desktop session, KWin's fake input), new at each call as the
    // replay's is;
    // null when it cannot be made.
    std::unique_ptr<DesktopEvents> newPointer() const;
    // Runs `act` (which posts through such a pointer) while the client is read, then waits until
    // everything posted has arrived: what the client received, or none when the wait failed.
    std::optional<ClientLog> received(const std::function<void()>& act);

    // The X server's fake hardware (X11 sessions only).
    XInputFaker& input() { return *input_; }

    // A second client window on top of the first, its corner at `at`; false when it did not
    // show. closeWindow ends it.
    bool addWindow(Point at);
    void closeWindow();

  private:
    // Moves the pointer (through XTEST, or a virtual pointer of the test's own) to a point where
    // nothing happens and waits for the client to report it: the server delivers in order, so
    // everything before has arrived too.
    bool barrier(std::vector<std::string>& into);
    // Waits for the client's window and reads where its controls are; false (error() says why)
    // when it did not report them.
    bool readControls();
    std::optional<std::string> nextClientLine(int timeoutMs);
    template <typename T>
    std::vector<std::string> readWhile(std::future<T>& running,
                                       const std::function<void(const std::string&)>& onClientLine);

    E2eSession session_;
    std::unique_ptr<XvfbServer> xvfb_;
    const HeadlessSway* sway_ = nullptr;
    std::unique_ptr<DesktopEvents> barrierPointer_;
    std::unique_ptr<PrivateSessionBus> bus_;
    RuntimeDir files_;
    std::unique_ptr<ChildProcess> client_;
    std::unique_ptr<ChildProcess> front_;
    std::unique_ptr<XInputFaker> input_;
    std::map<std::string, Rect> controls_;
    std::map<std::string, int> states_;
    std::vector<std::pair<std::string, std::string>> env_;  // of the client and the replay
    std::string error_;
    int replays_ = 0;
    int barriers_ = 0;
};

// Whether p lies inside r (edges included).
inline bool inside(Point p, const Rect& r) {
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

}  // namespace varrelin::test
