/*
 * Finds which window sway shows at a point by asking the compositor over its IPC socket.
 * SwayIpc::connect picks a socket, tree sends one request and returns the JSON reply,
 * parseSwayTree flattens that into a front-to-back list of visible windows, and swayViewAt takes
 * the first frame that holds the point. The list's order is its only record of stacking, so it
 * must not be re-sorted in between. A failed connection or exchange comes back as null or nullopt.
 */
#include "platform/wayland/SwayWindows.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varrelin {

namespace {

using nlohmann::json;

Rect rectOf(const json& r) {
    if (!r.is_object()) return {};
    return {r.value("x", 0.0), r.value("y", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

// Layout containers carry the same types as windows; a positive pid is what tells a window apart.
bool isView(const json& node) {
    const std::string type = node.value("type", "");
    return (type == "con" || type == "floating_con") && node.contains("pid") &&
           node["pid"].is_number_integer() && node["pid"].get<int>() > 0;
}

}  // namespace

std::vector<SwayView> parseSwayTree(const std::string& text) {
    const json tree = json::parse(text, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return {};
    Point corner;
    bool cornerKnown = false;
    std::vector<SwayView> fullScreen, floating, tiled;
    const std::function<void(const json&, bool)> visit = [&](const json& node, bool inFloating) {
        if (!node.is_object()) return;
        // The first real output met sets the origin; __i3 is sway's internal one, which holds the
        // scratchpad.
        if (node.value("type", "") == "output" && node.value("name", "") != "__i3" &&
            !cornerKnown) {
            const Rect r = rectOf(node.value("rect", json()));
            corner = {r.x, r.y};
            cornerKnown = true;
        }
        if (isView(node) && node.value("visible", false)) {
            const Rect r = rectOf(node.value("rect", json()));
            const Rect w = rectOf(node.value("window_rect", json()));
            SwayView v;
            v.pid = node["pid"].get<int>();
            // window_rect is relative to rect: a rect at 1930, 40 with a window_rect of 2, 25,
            // 800, 600 gives a frame at 1932, 65. With an output corner of 1920, 0 the final frame
            // starts at 12, 65.
            v.frame = {r.x + w.x, r.y + w.y, w.width, w.height};
            if (node.contains("name") && node["name"].is_string()) v.title = node["name"];
            v.xwayland = node.value("shell", "") == "xwayland";
            if (node.value("fullscreen_mode", 0) != 0) {
                fullScreen.push_back(std::move(v));
            } else if (inFloating || node.value("type", "") == "floating_con") {
                floating.push_back(std::move(v));
            } else {
                tiled.push_back(std::move(v));
            }
        }
        if (const auto it = node.find("nodes"); it != node.end() && it->is_array()) {
            for (const auto& child : *it) visit(child, inFloating);
        }
        if (const auto it = node.find("floating_nodes"); it != node.end() && it->is_array()) {
            for (const auto& child : *it) visit(child, true);
        }
    };
    visit(tree, false);
    std::vector<SwayView> out(fullScreen.begin(), fullScreen.end());
    // Later floating siblings are nearer the front, hence the reverse order; a hit test then meets
    // them before the tiled windows they cover.
    out.insert(out.end(), floating.rbegin(), floating.rend());
    out.insert(out.end(), tiled.begin(), tiled.end());
    for (auto& v : out)
        v.frame = {v.frame.x - corner.x, v.frame.y - corner.y, v.frame.width, v.frame.height};
    return out;
}

std::optional<SwayView> swayViewAt(const std::vector<SwayView>& views, Point p) {
    for (const auto& v : views) {
        if (v.frame.contains(p)) return v;
    }
    return std::nullopt;
}

namespace {

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the terminator that the copy below includes; a longer path is
    // refused, as cutting it would name another socket.
    if (path.size() >= sizeof(addr.sun_path)) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::connect(const std::string& socketPath) {
    std::vector<std::string> candidates;
    if (!socketPath.empty()) {
        candidates.push_back(socketPath);
    } else if (const char* env = std::getenv("SWAYSOCK"); env && *env) {
        candidates.push_back(env);
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // A program started outside sway's own children (a user service) is not told the
        // socket; sway makes it in the runtime folder as sway-ipc.UID.PID.sock.
        const std::string prefix = "sway-ipc." + std::to_string(getuid()) + ".";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(runtime, ec)) {
            const std::string name = e.path().filename();
            if (name.rfind(prefix, 0) == 0 && name.size() > 5 &&
                name.compare(name.size() - 5, 5, ".sock") == 0)
                candidates.push_back(e.path());
        }
    }
    for (const auto& path : candidates) {
        // The first socket that accepts wins, so a leftover file of an ended session is passed
        // over.
        if (const int fd = connectTo(path); fd >= 0)
            return std::unique_ptr<SwayIpc>(new SwayIpc(fd));
    }
    return nullptr;
}

SwayIpc::~SwayIpc() {
    close(fd_);
}

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
constexpr int kAnswerMs = 500;

bool readFully(int fd, char* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        // The limit restarts with each wait, so it bounds silence from sway and not the whole
        // read: 500 ms without a byte gives up.
        if (poll(&p, 1, kAnswerMs) <= 0) return false;
        const ssize_t n = read(fd, into + got, size - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> SwayIpc::tree() {
    char header[14];
    std::memcpy(header, kMagic, 6);
    const uint32_t length = 0, type = kGetTree;
    // Length and type go out in the machine's own byte order, as the protocol wants. 6 + 4 + 4
    // bytes fill the header, and a length of 0 means no payload follows.
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the process.
    if (send(fd_, header, sizeof header, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof header))
        return std::nullopt;
    char reply[14];
    if (!readFully(fd_, reply, sizeof reply) || std::memcmp(reply, kMagic, 6) != 0)
        return std::nullopt;
    uint32_t size = 0, replyType = 0;
    std::memcpy(&size, reply + 6, 4);
    std::memcpy(&replyType, reply + 10, 4);
    // Checked before the body is allocated, so a wrong length cannot ask for more than 64 MiB.
    if (replyType != kGetTree || size > 64u << 20) return std::nullopt;
    std::string body(size, '\0');
    if (!readFully(fd_, body.data(), size)) return std::nullopt;
    return body;
}

}  // namespace varrelin
