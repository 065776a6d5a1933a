#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AtspiTree.h"
#include "ChildProcess.h"

namespace varrelin::test {

// The GTK 4 widget factory on an X server, with its window and its switch as the accessibility
// bus shows them (extents relative to the window); both empty when it did not show its switch
// within a minute.
struct Gtk4Factory {
    std::unique_ptr<ChildProcess> process;
    std::optional<AtspiNode> window, toggle;
};

// `env` names the X display and the accessibility bus. Without a GPU, GTK's GL renderer draws on
// the CPU and the factory's animations keep it at two or three cores (on two it is not on the
// accessibility bus after minutes): the cairo renderer, the default here, draws the same widgets
// for a fraction.
inline Gtk4Factory startGtk4WidgetFactory(std::vector<std::pair<std::string, std::string>> env,
                                          const std::string& home,
                                          const std::string& renderer = "cairo") {
    using namespace std::chrono_literals;
    ChildProcess::Options options;
    options.env = std::move(env);
    options.env.push_back({"GDK_BACKEND", "x11"});
    options.env.push_back({"GSK_RENDERER", renderer});
    options.env.push_back({"HOME", home});
    options.captureOut = false;
    Gtk4Factory f;
    f.process =
        std::make_unique<ChildProcess>(std::vector<std::string>{"gtk4-widget-factory"}, options);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!f.toggle && std::chrono::steady_clock::now() < deadline) {
        if (const auto tree = atspiTree("gtk4-widget-factory", true, true)) {
            f.window = findAtspiNode(*tree, "frame", std::nullopt);
            f.toggle = findAtspiNode(*tree, "check box", "GtkSwitch");
        }
        if (!f.toggle) std::this_thread::sleep_for(50ms);
    }
    if (!f.window) f.toggle.reset();
    return f;
}

}  // namespace varrelin::test
