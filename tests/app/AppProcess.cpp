/*
 * Runs the real application for a test in surroundings of its own and drives it from outside.
 * Constructing an AppProcess brings up an Xvfb server, a session bus and a temporary folder, then
 * forks the application with environment variables pointing at them and polls its probe socket
 * until it answers. From then on queries travel over the socket as one line out and one JSON line
 * back, while clicks and keys go through XTest on the test's own X connection. The application's
 * pid_ is shared state: waitForExit resets it after reaping, and restart and the destructor act on
 * it.
 */
#include "AppProcess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PrivateDesktop.h"

namespace varrelin::test {

namespace {

using Clock = std::chrono::steady_clock;

// mkdtemp fills in the Xs in place, so the template is a writable array. An empty result means
// failure.
std::string makeTempDir() {
    char tmpl[] = "/tmp/varrelin-apptest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Ends a child that leads its own process group, along with that group, and reaps it. The guard
// matters because a failed fork's -1 would be negated into process 1. After SIGTERM the child gets
// about 2 s (100 polls of 20 ms) before SIGKILL.
void stopGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

TempFile::TempFile(const std::string& text) {
    char name[] = "/tmp/varrelin-test.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    std::ofstream out(name);
    out << text;
    // Set only after a successful flush, so a non-empty path means the text was written out.
    if (out.flush()) path_ = name;
}

TempFile::~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

PrivateX::PrivateX(const std::string& screen, const std::vector<std::string>& without) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The new group takes the child's pid as its id, which lets stopGroup signal -pid without
        // hitting the test program.
        setpgid(0, 0);
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd,          "-screen",
                                      "0",    screen,       "-nolisten", "tcp"};
        for (const std::string& e : without) {
            args.push_back("-extension");
            args.push_back(e);
        }
        // These pointers refer into args, so args must be complete before this loop: a later
        // push_back could move the strings.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only when execvp fails; _exit skips the exit handlers copied from the test
        // program.
        _exit(127);
    }
    // The parent must drop its write end. Otherwise a server that dies without writing would never
    // cause an end of file, and the read loop below would block forever.
    close(fds[1]);
    std::string number;
    char c;
    // Xvfb writes the display number once it accepts connections.
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    x_ = XOpenDisplay(display_.c_str());
    // ok() looks at display_ alone, so a failed connection has to clear it.
    if (!x_) display_.clear();
}

PrivateX::~PrivateX() {
    if (x_) XCloseDisplay(x_);
    stopGroup(pid_);
}

AppProcess::AppProcess(std::vector<std::string> args, Setup setup)
    : x_(setup.screen, setup.without),
      bus_(std::make_unique<PrivateSessionBus>(std::string(), /*withAccessibility=*/false)),
      scale_(setup.scale) {
    // An early return leaves dir_ empty and pid_ at -1, the state that restart and the destructor
    // check for.
    if (!x_.ok() || !bus_->ok()) return;
    dir_ = makeTempDir();
    if (dir_.empty()) return;
    socket_ = dir_ + "/probe";
    config_ = dir_ + "/config";
    env_ = setup.env;
    xtest_ = std::find(setup.without.begin(), setup.without.end(), "XTEST") == setup.without.end();
    if (setup.beforeStart) setup.beforeStart(*this);
    pid_ = spawn(std::move(args), true);
    ready_ = waitUntilReady();
}

const std::string& AppProcess::busAddress() const {
    return bus_->address();
}

// Returns the child's pid, or -1 when fork fails. With ownGroup the child can be ended through
// stopGroup; without it the child stays in the test program's group and must be ended by its own
// pid, as runAnother does.
pid_t AppProcess::spawn(std::vector<std::string> args, bool ownGroup) {
    const std::string scale = std::to_string(scale_);
    const pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup) setpgid(0, 0);
        setenv("DISPLAY", x_.display().c_str(), 1);
        setenv("VARRELIN_PROBE", socket_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No camera, whatever this machine has plugged in (a test may name a folder of its own).
        setenv("VARRELIN_VIDEO_DEVICES", (dir_ + "/no-cameras").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_SCREEN_SCALE_FACTORS");
        // Applied after the defaults above, so a test's entry replaces them. QT_SCALE_FACTOR is
        // settled afterwards and therefore follows scale_, the factor clickItem multiplies by.
        for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
        if (scale_ != 1) {
            setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
        } else {
            unsetenv("QT_SCALE_FACTOR");
        }
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        if (!std::getenv("VARRELIN_TEST_VERBOSE")) dup2(devnull, 2);
        std::vector<char*> argv;
        std::string bin = VARRELIN_APP_BIN;
        argv.push_back(bin.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

bool AppProcess::waitUntilReady() {
    const bool ready =
        waitFor([this] { return command("get engine controlEnabled").contains("value"); },
                std::chrono::seconds(20));
    // Without a window manager the first click on the window only makes it active: spend it on
    // the title, which does nothing.
    if (ready && xtest_) clickItem("headerTitle");
    return ready;
}

// The child is reaped on both paths: by the poll when it ends in time, or after SIGKILL when the
// limit passes. Death by a signal gives none, just as a timeout does.
std::optional<int> AppProcess::runAnother(std::vector<std::string> args,
                                          std::chrono::milliseconds limit) {
    if (dir_.empty()) return std::nullopt;
    const pid_t pid = spawn(std::move(args), false);
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

bool AppProcess::restart(std::vector<std::string> args) {
    // A started process keeps pid_ positive until waitForExit has reaped it, so a test must end it
    // that way, or through quitAndWait or signalAndWait, before restarting.
    if (dir_.empty() || pid_ > 0) return false;
    pid_ = spawn(std::move(args), true);
    ready_ = waitUntilReady();
    return ready_;
}

AppProcess::~AppProcess() {
    // The application is stopped while its bus and X server still run; those are members,
    // destroyed after this body.
    stopGroup(pid_);
    if (dir_.empty()) return;
    // A process of the stopped group may still be writing its last lines into the folder; a throw
    // here would end the whole test program, so try again once and otherwise leave it.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (ec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::filesystem::remove_all(dir_, ec);
    }
}

nlohmann::json probeCommand(const std::string& socketPath, const std::string& line) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return {{"error", "socket"}};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(s);
        return {{"error", "not listening"}};
    }
    const std::string out = line + "\n";
    if (write(s, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        close(s);
        return {{"error", "write"}};
    }
    std::string reply;
    char buf[65536];
    timeval tv{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // A stream may deliver the reply in pieces, so reading goes on until a newline. The 10 s
    // timeout applies to each read, not to the whole reply.
    while (reply.find('\n') == std::string::npos) {
        const ssize_t n = read(s, buf, sizeof(buf));
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(s);
    // With exceptions turned off, empty or cut-off text comes back as a discarded value instead of
    // a throw.
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) return {{"error", "no answer"}};
    return parsed;
}

nlohmann::json AppProcess::command(const std::string& line) {
    return probeCommand(socket_, line);
}

nlohmann::json AppProcess::get(const std::string& path, const std::string& property) {
    const auto r = command("get " + path + " " + property);
    return r.contains("value") ? r["value"] : nlohmann::json();
}

bool AppProcess::set(const std::string& path, const std::string& property,
                     const std::string& json) {
    // An error object has no "ok" member, so a failed exchange counts as false.
    return command("set " + path + " " + property + " " + json).value("ok", false);
}

nlohmann::json AppProcess::item(const std::string& name) {
    const auto tree = command("tree");
    if (!tree.contains("items")) return {};
    for (const auto& i : tree["items"]) {
        if (i.value("name", "") == name) return i;
    }
    return {};
}

bool AppProcess::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    // The condition is checked before the clock, so one that already holds succeeds even with a
    // zero limit.
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool AppProcess::clickItem(const std::string& name) {
    const auto i = name.find('/') == std::string::npos
                       ? item(name)
                       : command("get " + name + " visible").value("item", nlohmann::json());
    if (i.is_null() || !i.contains("rect")) return false;
    const auto& r = i["rect"];
    // The rectangle is x, y, width, height in logical pixels. With [100, 50, 40, 20] and a scale
    // of 2 the click lands at ((100 + 20) * 2, (50 + 10) * 2) = (240, 120).
    const int x = static_cast<int>((r[0].get<double>() + r[2].get<double>() / 2) * scale_);
    const int y = static_cast<int>((r[1].get<double>() + r[3].get<double>() / 2) * scale_);
    Display* d = x_.x();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    // XSync makes the server handle the press before the pause; left in Xlib's buffer, it could
    // arrive together with the release.
    XSync(d, False);
    // A press and release at the very same instant is not taken as a click by the controls.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
}

void AppProcess::pressKeys(const std::vector<unsigned long>& keysyms) {
    Display* d = x_.x();
    // Keys go down in the given order and up in reverse, so modifiers must come first in the list
    // to be held around the key.
    for (auto k : keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
    }
    XFlush(d);
}

std::optional<int> AppProcess::quitAndWait(std::chrono::milliseconds limit) {
    command("quit");
    return waitForExit(limit);
}

std::optional<int> AppProcess::signalAndWait(int signal, std::chrono::milliseconds limit) {
    // Without the first check, a pid_ of -1 would make kill signal every process the user may
    // signal.
    if (pid_ <= 0 || kill(pid_, signal) != 0) return std::nullopt;
    return waitForExit(limit);
}

std::optional<int> AppProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be reused by the system. Clearing it keeps the
            // destructor from signalling a stranger and lets restart proceed.
            pid_ = -1;
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string AppProcess::log() const {
    // The path follows the XDG_STATE_HOME given in spawn. A log that does not exist yet reads as
    // empty text, so polling it early is fine.
    std::ifstream in(dir_ + "/state/varrelin/varrelin.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool AppProcess::leftButtonHeld() {
    Display* d = x_.x();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & Button1Mask) != 0;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" stands
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace varrelin::test
