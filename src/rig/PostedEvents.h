#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "services/DesktopEvents.h"

namespace varrelin {

// One posted event as `varrelin-replay run` prints it, coordinates to 1/100 point:
// {"event": "down", "x": 812.5, "y": 400, "clicks": 1} (move, drag, down, up, rightDown, rightUp;
// moves and drags without clicks), {"event": "scroll", "amount": -3}, {"event": "warp", ...}.
nlohmann::ordered_json mouseEventJson(MouseEventType type, Point p, int clicks);
nlohmann::ordered_json scrollEventJson(int32_t pixels);
nlohmann::ordered_json warpEventJson(Point p);

// Passes every event on to the desktop and writes it to a file as well, one JSON line each,
// flushed at once: the application's test mode, so that a test can compare what the application
// posted with what a replay of its recording posts.
class EventLogDesktop final : public DesktopEvents {
  public:
    EventLogDesktop(DesktopEvents& desktop, const std::string& path)
        : desktop_(desktop), file_(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(file_); }

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    void postScroll(int32_t pixels) override;
    void warp(Point p) override;
    bool canPost() const override { return desktop_.canPost(); }

  private:
    void write(const nlohmann::ordered_json& j);
    DesktopEvents& desktop_;
    std::mutex lock_;
    std::ofstream file_;
};

}  // namespace varrelin
