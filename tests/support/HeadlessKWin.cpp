/*
 * Starts a compositor in the runtime folder of a private session bus and waits until its socket
 * and bus names are there. The order matters: desktop files are written first, then the binary is
 * copied, started and polled. A failed check stores a message and ends the constructor early,
 * leaving the later steps undone. The shortcut calls run dbus-send against the same bus and read
 * its printed text, so they need a start that succeeded.
 */
#include "HeadlessKWin.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "RunProcess.h"

namespace varrelin::test {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// Follows the kernel's link to the running executable, which gives a full path however the program
// was called; on failure the result is empty and nothing is thrown.
std::string thisProgram() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// Keeps the last 2000 bytes, where a log tells how a program ended; a file that cannot be opened
// gives an empty text.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

// Exec is written exactly as passed, which is what separates the two kinds of entry: the
// constructor passes a full path for a trusted program and the bare file name for a by-name one.
std::string HeadlessKWin::entryFor(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           fs::path(exec).filename().string() + "\nExec=" + exec +
           "\n"
           "NoDisplay=true\n"
           "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
           "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
}

HeadlessKWin::HeadlessKWin(const Options& options) {
    if (!bus_.ok()) {
        error_ = "no private session bus (is dbus-daemon installed?)";
        return;
    }
    const std::string dir = bus_.runtimeDir();
    dataHome_ = dir + "/data";
    std::error_code ec;
    fs::create_directories(dataHome_ + "/applications", ec);
    std::vector<std::string> entries;
    for (const auto& p : options.trusted) entries.push_back(entryFor(p));
    if (options.trustSelf) entries.push_back(entryFor(thisProgram()));
    for (const auto& p : options.byNameOnly) entries.push_back(entryFor(fs::path(p).filename()));
    // Numbered names keep entries apart even when two programs share a file name: test-0.desktop,
    // test-1.desktop and so on.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::ofstream(dataHome_ + "/applications/test-" + std::to_string(i) + ".desktop")
            << entries[i];
    }
    const std::string kwin = dir + "/kwin_wayland";
    fs::copy_file("/usr/bin/kwin_wayland", kwin, ec);
    if (ec) {
        error_ = "cannot copy /usr/bin/kwin_wayland (is the package kwin-wayland installed?)";
        return;
    }
    ChildProcess::Options run;
    // The empty display names keep KWin off the desktop the tests run on, and the home, config and
    // cache paths keep it away from the user's own settings.
    run.env = {{"XDG_RUNTIME_DIR", dir},
               {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
               {"WAYLAND_DISPLAY", ""},
               {"DISPLAY", ""},
               {"HOME", dir},
               {"XDG_DATA_HOME", dataHome_},
               {"XDG_CONFIG_HOME", dir + "/config"},
               {"XDG_CACHE_HOME", dir + "/cache"},
               {"XDG_CURRENT_DESKTOP", "KDE"},
               {"XDG_SESSION_TYPE", "wayland"}};
    run.captureOut = false;
    // In the bus's process group: ending the bus ends KWin too, whatever happens to us.
    run.group = bus_.group();
    // In its own folder, so that a desktop file naming a program without its folder is not
    // found beside the test by chance.
    const std::string log = dir + "/kwin.log";
    // The word after the script becomes $0 and dir becomes $1, which shift drops, so "$@" is the
    // copied binary with its arguments, each still one word. exec replaces the shell, so the
    // process watched and terminated later is KWin itself. The cd comes first, which puts kwin.log
    // in dir, where the error message looks for it.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c", "cd \"$1\" && shift && exec \"$@\" 2>kwin.log", "sh",
                                 dir, kwin, "--virtual", "--width", std::to_string(options.width),
                                 "--height", std::to_string(options.height), "--scale",
                                 std::to_string(options.scale), "--socket", "wayland-kwin",
                                 "--no-lockscreen"},
        run);
    socket_ = dir + "/wayland-kwin";
    // One deadline covers all three names together, not 30 seconds for each.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (const char* name : {"org.kde.KWin", "org.kde.kglobalaccel", "org.kde.KWin.ScreenShot2"}) {
        while (!fs::exists(socket_) || !busNameOwned(bus_.address(), name)) {
            if (std::chrono::steady_clock::now() > deadline || !server_->running()) {
                error_ =
                    std::string("KWin did not start (") +
                    (server_->running() ? "no " + std::string(name) + " on its bus" : "it exited") +
                    "):\n" + tail(log);
                // An empty path marks the failed start; clientEnv then hands out an empty
                // WAYLAND_DISPLAY.
                socket_.clear();
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
}

namespace {

// kglobalaccel's answer to a method on its main object, as dbus-send prints it; empty when the
// call failed.
std::string kglobalaccel(const std::string& bus, const std::string& method,
                         const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/dbus-send", "--bus=" + bus,
                                  "--print-reply",      "--dest=org.kde.kglobalaccel",
                                  "/kglobalaccel",      "org.kde.KGlobalAccel." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = runProcess(argv);
    // dbus-send prints a header line even for a reply without values, so an empty string can stand
    // for failure alone.
    return r.status == 0 ? r.out : "";
}

// dbus-send separates array elements by commas: {"app", "go"} becomes array:string:app,go. A name
// must therefore hold no comma itself.
std::string actionArg(const HeadlessKWin::Action& action) {
    std::string out = "array:string:";
    for (size_t i = 0; i < action.size(); ++i) out += (i ? "," : "") + action[i];
    return out;
}

std::string keyArg(int key) {
    return "array:int32:" + std::to_string(key);
}

// The non-zero keys of an answer of int32 lines (a key another action holds comes back as 0).
std::vector<int> keysIn(const std::string& answer) {
    std::vector<int> keys;
    std::istringstream in(answer);
    // Reading word by word skips the reply's header and brackets: "array [ int32 65 int32 0 ]"
    // gives {65}.
    for (std::string word; in >> word;) {
        int key = 0;
        if (word == "int32" && in >> key && key != 0) keys.push_back(key);
    }
    return keys;
}

}  // namespace

bool HeadlessKWin::holdShortcut(const Action& action, int key) const {
    // The action is registered before it asks for a key, and a failed call ends the attempt.
    if (kglobalaccel(bus_.address(), "doRegister", {actionArg(action)}).empty()) return false;
    // Flags 2: the action is present and keeps a key it already has, else takes this one.
    return keysIn(kglobalaccel(bus_.address(), "setShortcut",
                               {actionArg(action), keyArg(key), "uint32:2"})) ==
           std::vector<int>{key};
}

// True means that the call was answered; use shortcut() to see which keys the action ended up
// with.
bool HeadlessKWin::giveShortcut(const Action& action, int key) const {
    return !kglobalaccel(bus_.address(), "setForeignShortcut", {actionArg(action), keyArg(key)})
                .empty();
}

// An empty list can mean an action without keys or a call that failed.
std::vector<int> HeadlessKWin::shortcut(const Action& action) const {
    return keysIn(kglobalaccel(bus_.address(), "shortcut", {actionArg(action)}));
}

HeadlessKWin::~HeadlessKWin() {
    // Null when the constructor stopped before starting KWin. The bus is a member and outlives
    // this body, so KWin is ended while its bus is still there.
    if (server_) server_->terminate();
}

std::vector<std::pair<std::string, std::string>> HeadlessKWin::clientEnv() const {
    // An absolute path, which Wayland clients use as it is instead of looking in XDG_RUNTIME_DIR.
    return {{"WAYLAND_DISPLAY", socket_},
            {"XDG_RUNTIME_DIR", bus_.runtimeDir()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"DISPLAY", ""},
            {"QT_QPA_PLATFORM", "wayland"},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "KDE"},
            {"XDG_DATA_HOME", dataHome_}};
}

}  // namespace varrelin::test
