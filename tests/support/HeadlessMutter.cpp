/*
 * Brings up PipeWire, WirePlumber when screen casts are wanted, and then mutter, with or without
 * XWayland, all on one private bus and in one runtime folder. Each must answer before the next
 * step begins, since the later ones rely on the earlier. The waits share a single deadline, and
 * the first failure stores a message and ends the constructor. Teardown runs in the opposite
 * order.
 */
#include "HeadlessMutter.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "RunProcess.h"
#include "XServerAnswers.h"

namespace varrelin::test {

using namespace std::chrono_literals;

namespace {

// Asks the bus itself, not the service, so a name nobody owns yet is an ordinary answer. That call
// succeeds too, with "boolean false", which is why the status alone is not enough and the printed
// text is searched.
bool nameOwned(const std::string& bus, const std::string& name) {
    const auto r = runProcess({"/usr/bin/dbus-send", "--bus=" + bus, "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return r.status == 0 && r.out.find("boolean true") != std::string::npos;
}

}  // namespace

HeadlessMutter::HeadlessMutter(bool xwayland, bool screenCast) {
    if (!bus_.ok()) {
        error_ = "no private session bus (is dbus-daemon installed?)";
        return;
    }
    const std::string dir = bus_.runtimeDir();
    // Shared by the servers and by the pw-cli probes below: with the same PIPEWIRE_RUNTIME_DIR the
    // probes reach this PipeWire and not the user's. The memory backend keeps GSettings from
    // reading or changing the user's stored settings.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_RUNTIME_DIR", dir},
        {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
        {"WAYLAND_DISPLAY", ""},
        {"DISPLAY", ""},
        {"HOME", dir},
        {"GSETTINGS_BACKEND", "memory"},
        {"PIPEWIRE_RUNTIME_DIR", dir}};
    ChildProcess::Options options;
    options.env = env;
    options.captureOut = false;
    // In the bus's process group: ending the bus ends them too, whatever happens to us.
    options.group = bus_.group();
    pipewire_ = std::make_unique<ChildProcess>(std::vector<std::string>{"pipewire"}, options);
    // Set once for the whole start, so time spent waiting for PipeWire is no longer available to
    // mutter or XWayland.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Ready once its core answers a client.
    while (runProcess({"/usr/bin/pw-cli", "info", "0"}, "", env).status != 0) {
        // Checking the process as well reports an early exit at once instead of after the full 30
        // seconds.
        if (std::chrono::steady_clock::now() > deadline || !pipewire_->running()) {
            error_ = "pipewire did not start (is the package pipewire installed?)";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Without screen casts wireplumber_ stays null, which the destructor allows for.
    if (screenCast) {
        wireplumber_ =
            std::make_unique<ChildProcess>(std::vector<std::string>{"wireplumber"}, options);
        // Streams are linked once its policy runs; the default-nodes metadata comes with it.
        while (runProcess({"/usr/bin/pw-cli", "ls", "Metadata"}, "", env)
                   .out.find("metadata.name = \"default\"") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !wireplumber_->running()) {
                error_ = "wireplumber did not start (is the package wireplumber installed?)";
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    // mutter tells its X display on standard error; it goes to a file read below.
    const std::string log = dir + "/mutter.log";
    // exec replaces the shell, so the process watched below is mutter itself. The display name
    // given here must match the socket path that follows.
    std::vector<std::string> argv{"sh", "-c",
                                  "exec mutter --headless --wayland --virtual-monitor 1920x1080 "
                                  "--wayland-display wayland-0" +
                                      std::string(xwayland ? "" : " --no-x11") + " 2>" + log};
    server_ = std::make_unique<ChildProcess>(argv, options);
    socket_ = dir + "/wayland-0";
    while (!std::filesystem::exists(socket_) ||
           !nameOwned(bus_.address(), "org.gnome.Mutter.RemoteDesktop")) {
        // The socket and the bus name appear independently, so the loop goes on until both are
        // there.
        if (std::chrono::steady_clock::now() > deadline || !server_->running()) {
            error_ = "mutter did not start (is the package mutter installed?)";
            socket_.clear();
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A failure after this point concerns XWayland only: error_ is set but socket_ keeps its path.
    if (!xwayland) return;
    // "Using public X11 display :N, (using :M for managed services)"
    const std::regex shown("public X11 display (:[0-9]+)");
    // The log is read again from its start each round because mutter may still be writing it. The
    // capture keeps the colon, so a line naming display :1 gives ":1", ready to use as DISPLAY.
    while (xDisplay_.empty()) {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::smatch m;
        if (std::regex_search(text, m, shown)) {
            xDisplay_ = m[1];
            // XWayland admits only clients with the cookie mutter wrote next to its socket.
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test; the rest of the file name varies. Without a match xAuthority_ stays
                // empty.
                if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                    xAuthority_ = e.path();
            }
        } else if (std::chrono::steady_clock::now() > deadline) {
            error_ = "mutter started no XWayland";
            return;
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    // mutter listens on the display's socket itself and starts XWayland behind it.
    while (!xServerAnswers(xDisplay_, xAuthority_, 1s)) {
        if (std::chrono::steady_clock::now() > deadline || !server_->running()) {
            error_ = "mutter's XWayland does not answer on " + xDisplay_ +
                     " (is the package xwayland installed?)";
            // clientEnv passes this on as DISPLAY, so X clients are told of no display, as when
            // XWayland was not asked for.
            xDisplay_.clear();
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

bool HeadlessMutter::answers(std::chrono::seconds limit) const {
    // After a failed start there may be nothing to ask, so no call is made. Otherwise the limit
    // goes to dbus-send in milliseconds, 5 seconds as 5000, and a main loop that stays stuck
    // beyond it makes the call fail, which gives false.
    if (!error_.empty()) return false;
    // The first call a remote-desktop client makes, answered on mutter's main loop (unlike
    // introspection, which its bus thread answers).
    const auto r =
        runProcess({"/usr/bin/dbus-send", "--bus=" + bus_.address(), "--print-reply",
                    "--reply-timeout=" + std::to_string(limit.count() * 1000),
                    "--dest=org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                    "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
    return r.status == 0;
}

HeadlessMutter::~HeadlessMutter() {
    // mutter goes first because it is a client of the other two. Each pointer is null when the
    // constructor ended before reaching it.
    if (server_) server_->terminate();
    if (wireplumber_) wireplumber_->terminate();
    if (pipewire_) pipewire_->terminate();
}

// Qt programs are told to use Wayland even when an X display is offered beside it. Without
// XWayland both DISPLAY and XAUTHORITY are empty.
std::vector<std::pair<std::string, std::string>> HeadlessMutter::clientEnv() const {
    return {{"WAYLAND_DISPLAY", socket_},   {"XDG_RUNTIME_DIR", bus_.runtimeDir()},
            {"DISPLAY", xDisplay_},         {"XAUTHORITY", xAuthority_},
            {"QT_QPA_PLATFORM", "wayland"}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
}

}  // namespace varrelin::test
