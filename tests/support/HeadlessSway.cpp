/*
 * Starts a sway compositor as another user, waits until it serves both Wayland and IPC clients,
 * and then queries it by running command-line tools. The constructor fills the server folder,
 * launches the process and polls that folder for the sockets. If a step fails, it records the
 * reason in error_ and returns early, so callers check that before anything else. Screenshots,
 * commands and window lookups run as separate processes with the environment from clientEnv(), and
 * the last two find the IPC socket afresh on each call.
 */
#include "HeadlessSway.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "RunProcess.h"

namespace varrelin::test {

using namespace std::chrono_literals;

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

HeadlessSway::HeadlessSway(const std::vector<std::string>& extraConfig) {
    const std::string dir = serverDir_.path();
    if (dir.empty() || clientDir_.path().empty()) {
        error_ = "no temporary folder";
        return;
    }
    const std::string config = dir + "/config";
    {
        std::ofstream out(config);
        // Position 0 0 makes sway's layout coordinates equal to output coordinates, which
        // windowFrame() relies on when it returns a rect unchanged. The extra lines come last, so
        // they can override these settings.
        out << "output HEADLESS-1 resolution 1920x1080 position 0 0\n"
               "xwayland disable\n"
               "default_border none\n";
        for (const auto& line : extraConfig) out << line << "\n";
    }
    // sway creates its sockets in this folder, so its user must own it. Giving files away takes
    // root, hence the error text.
    if (chown(dir.c_str(), kNobody, kNobody) != 0 || chown(config.c_str(), kNobody, kNobody) != 0) {
        error_ = "cannot hand the runtime folder to nobody (tests run as root)";
        return;
    }
    ChildProcess::Options options;
    options.env = {{"XDG_RUNTIME_DIR", dir},
                   {"WLR_BACKENDS", "headless"},
                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                   {"WLR_RENDERER", "pixman"},
                   {"WAYLAND_DISPLAY", ""},
                   {"DISPLAY", ""},
                   {"HOME", dir},
                   {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    options.captureOut = false;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "sway", "--config", config},
        options);
    // Ready once the socket exists and a client can take a picture of the output.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The name test accepts "wayland-1" but skips its lock file "wayland-1.lock", which contains a
    // dot.
    while (socket_.empty() && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                socket_ = e.path();
        }
        if (socket_.empty()) std::this_thread::sleep_for(20ms);
        // A server that has exited ends the wait at once instead of using up the 20 seconds.
        if (!server_->running()) break;
    }
    if (socket_.empty()) {
        error_ = "sway did not start (is the package sway installed?)";
        return;
    }
    // swaymsg() gives -1 until the IPC socket file exists, so this loop covers both a missing
    // socket and one that does not answer yet. It shares the deadline of the loop above. On
    // failure socket_ stays set, so a non-empty socket() does not prove success.
    while (swaymsg({"-t", "get_outputs"}) != 0) {
        if (std::chrono::steady_clock::now() > deadline || !server_->running()) {
            error_ = "sway does not answer on its IPC socket" +
                     std::string(server_->running() ? "" : " (it exited)");
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

HeadlessSway::~HeadlessSway() {
    // server_ is null when the constructor gave up before the launch.
    if (server_) server_->terminate();
}

std::vector<std::pair<std::string, std::string>> HeadlessSway::clientEnv() const {
    // The socket lies in the server's folder, not in the client's XDG_RUNTIME_DIR, so a bare name
    // such as "wayland-1" would not be found.
    return {{"WAYLAND_DISPLAY", socket_},
            {"XDG_RUNTIME_DIR", clientDir_.path()},
            {"DISPLAY", ""},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + clientDir_.path() + "/no-bus"}};
}

bool HeadlessSway::screenshot(const std::string& pngPath) const {
    return runProcess({"/usr/bin/grim", pngPath}, "", clientEnv()).status == 0;
}

std::string HeadlessSway::ipcSocket() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(serverDir_.path(), ec)) {
        const std::string name = e.path().filename();
        if (name.rfind("sway-ipc.", 0) == 0) return e.path();
    }
    return {};
}

std::optional<Rect> HeadlessSway::windowFrame(const std::string& appId) const {
    const std::string ipc = ipcSocket();
    if (ipc.empty()) return std::nullopt;
    const auto r = runProcess({"/usr/bin/swaymsg", "--raw", "--socket", ipc, "-t", "get_tree"}, "",
                              clientEnv());
    // With exceptions off, output that is not JSON, such as the empty output of a failed swaymsg,
    // becomes a discarded value and so nullopt.
    const auto tree = nlohmann::json::parse(r.out, nullptr, false);
    if (tree.is_discarded()) return std::nullopt;
    std::optional<Rect> found;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (found) return;
        // Outputs and workspaces have no string app_id; the type check passes over them and
        // guarantees the key exists for the lookup that follows.
        if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId) {
            const auto& rect = node["rect"];
            found = Rect{rect["x"].get<double>(), rect["y"].get<double>(),
                         rect["width"].get<double>(), rect["height"].get<double>()};
            return;
        }
        // Depth first, with tiled children before floating ones, which decides the match when
        // several windows share an app id.
        for (const char* key : {"nodes", "floating_nodes"}) {
            if (node.contains(key))
                for (const auto& child : node[key]) visit(child);
        }
    };
    visit(tree);
    return found;
}

int HeadlessSway::swaymsg(const std::vector<std::string>& args) const {
    const std::string ipc = ipcSocket();
    if (ipc.empty()) return -1;
    std::vector<std::string> argv{"/usr/bin/swaymsg", "--socket", ipc};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, "", clientEnv()).status;
}

}  // namespace varrelin::test
