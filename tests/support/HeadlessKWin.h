#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "PrivateDesktop.h"

namespace varrelin::test {

// A private headless KWin (KDE Plasma's compositor) for one test program: a virtual output, on a
// session bus of its own, in a runtime folder of its own, with a private data folder
// (XDG_DATA_HOME) holding the test's desktop files. KWin gives its fake input, and its screenshot
// interface, only to programs a desktop file starts by their full path: one file per trusted
// program (and one for this test program unless told otherwise). KWin runs as a copy of its
// binary, in its runtime folder: the installed one carries a file capability (cap_sys_resource)
// that a test's bounding set may lack, which makes starting it fail, and a copy carries none.
// Ready once its Wayland socket exists and KWin, its global shortcuts and its screenshots answer
// on the bus. Stopped, with everything it started, at the end.
class HeadlessKWin {
  public:
    struct Options {
        int width = 1920, height = 1080;   // the output's size in logical pixels
        int scale = 1;                     // device pixels per logical pixel
        std::vector<std::string> trusted;  // programs (absolute paths) given the fake input
        // Programs whose desktop file names them without their folder (which KWin refuses).
        std::vector<std::string> byNameOnly;
        bool trustSelf = true;
    };

    HeadlessKWin() : HeadlessKWin(Options{}) {}
    explicit HeadlessKWin(const Options& options);
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin&) = delete;
    HeadlessKWin& operator=(const HeadlessKWin&) = delete;

    // Empty when KWin runs and answers; otherwise what failed.
    const std::string& error() const { return error_; }
    // Absolute path of the Wayland socket.
    const std::string& socket() const { return socket_; }
    // The private session bus KWin serves on.
    const std::string& busAddress() const { return bus_.address(); }
    // KWin's XDG_DATA_HOME, whose applications folder it reads desktop files from.
    const std::string& dataHome() const { return dataHome_; }
    // The environment a client of this desktop needs: WAYLAND_DISPLAY, the runtime folder, the
    // bus, the session's names (Wayland, KDE), the data folder, no X display.
    std::vector<std::pair<std::string, std::string>> clientEnv() const;
    // Global shortcuts as KWin's kglobalaccel keeps them. An action is named by its component,
    // its own name, and the two names Plasma's settings show; keys are Qt's numbers.
    using Action = std::vector<std::string>;
    // The action registered with `key`, as a program registers its global shortcut; false when
    // kglobalaccel did not give it the key (another action holds it).
    bool holdShortcut(const Action& action, int key) const;
    // The action given `key` (taken from any other), as Plasma's shortcut settings do.
    bool giveShortcut(const Action& action, int key) const;
    // The action's keys now.
    std::vector<int> shortcut(const Action& action) const;
    // The desktop file that lets `program` use the fake input and take screenshots.
    static std::string entryFor(const std::string& exec);

  private:
    PrivateSessionBus bus_{{}, /*withAccessibility=*/false};
    std::unique_ptr<ChildProcess> server_;
    std::string socket_;
    std::string dataHome_;
    std::string error_;
};

}  // namespace varrelin::test
