#include "PrivateDesktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RunProcess.h"

namespace varrelin::test {

using namespace std::chrono_literals;

XvfbServer::XvfbServer(const std::string& screen) {
    if (runtime_.path().empty()) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    ChildProcess::Options options;
    options.env = {{"XDG_RUNTIME_DIR", runtime_.path()}};
    options.captureOut = false;
    options.passFd = fds[1];
    // -displayfd: the server takes the first free display number and writes it to the descriptor
    // once it accepts connections, so parallel tests never race for a number.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset"},
        options);
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t got = read(fds[0], &c, 1);
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

PrivateSessionBus::PrivateSessionBus(const std::string& display, bool withAccessibility)
    : display_(display) {
    if (runtime_.path().empty()) return;
    const std::string socket = runtime_.path() + "/bus";
    // The machine's session config would start any installed service on first use (a desktop
    // portal, say), so a test would depend on what happens to be installed: services are looked
    // for only in a folder of the bus's own, which tests fill when they need one.
    const std::string config = runtime_.path() + "/bus.conf";
    std::filesystem::create_directories(serviceDir());
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><keep_umask/><listen>unix:path="
        << socket << "</listen><auth>EXTERNAL</auth><servicedir>" << serviceDir()
        << "</servicedir>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    auto line = daemon_->readLine(10s);
    if (!line || line->empty()) return;
    const std::string address = *line;
    if (withAccessibility) {
        // Switching the accessibility bus on is a GSettings write through dconf's service; both
        // keep their settings in the bus's folder, never the user's.
        const std::string settings = runtime_.path() + "/config";
        std::ofstream(serviceDir() + "/ca.desrt.dconf.service")
            << "[D-BUS Service]\nName=ca.desrt.dconf\nExec=/usr/bin/env XDG_CONFIG_HOME="
            << settings << " /usr/libexec/dconf-service\n";
        ChildProcess::Options options;
        options.env = {{"DBUS_SESSION_BUS_ADDRESS", address},
                       {"XDG_RUNTIME_DIR", runtime_.path()},
                       {"XDG_CONFIG_HOME", settings}};
        if (!display_.empty()) options.env.push_back({"DISPLAY", display_});
        options.group = daemon_->group();
        options.captureOut = false;
        launcher_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
            options);
        // Ready once the launcher owns its name on the session bus. Asking the bus (not the name)
        // keeps the daemon from starting a second launcher by activation.
        bool ready = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            ready = busNameOwned(address, "org.a11y.Bus");
            if (!ready) std::this_thread::sleep_for(20ms);
        }
        if (!ready) return;
    }
    address_ = address;
}

bool busNameOwned(const std::string& address, const std::string& name) {
    const auto r = runProcess({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return r.status == 0 && r.out.find("boolean true") != std::string::npos;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_) daemon_->terminate();
}

std::vector<std::pair<std::string, std::string>> PrivateSessionBus::env() const {
    std::vector<std::pair<std::string, std::string>> out{{"DBUS_SESSION_BUS_ADDRESS", address_},
                                                         {"XDG_RUNTIME_DIR", runtime_.path()}};
    if (!display_.empty()) out.push_back({"DISPLAY", display_});
    return out;
}

}  // namespace varrelin::test
