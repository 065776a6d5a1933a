#pragma once

// For `varrelin-replay run --desktop x11`: the replayed events go to a real desktop as well as to
// the printed log, each at the moment of the recording it belongs to, so that the receiving
// programs see the same timing (a double click stays a double click, two clicks a second apart
// stay two clicks).
#include <chrono>
#include <memory>
#include <thread>

#include "common/Clock.h"
#include "platform/DesktopEvents.h"

namespace varrelin::replay {

class LiveDesktop final : public DesktopEvents {
public:
    // `clock` is the replay's manual clock; the first event goes out at once, the others follow
    // at their distance from it.
    LiveDesktop(std::unique_ptr<DesktopEvents> live, DesktopEvents& log, const Clock& clock)
        : live_(std::move(live)), log_(log), clock_(clock) {}

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override {
        pace();
        live_->postMouse(type, p, button, clicks);
        log_.postMouse(type, p, button, clicks);
    }
    void postScroll(int32_t pixels) override {
        pace();
        live_->postScroll(pixels);
        log_.postScroll(pixels);
    }
    void warp(Point p) override {
        pace();
        live_->warp(p);
        log_.warp(p);
    }
    bool canPost() const override { return live_->canPost(); }

private:
    void pace() {
        if (!started_) {
            started_ = true;
            start_ = clock_.now();
            wallStart_ = std::chrono::steady_clock::now();
            return;
        }
        const auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(clock_.now() - start_));
        std::this_thread::sleep_until(due);
    }

    std::unique_ptr<DesktopEvents> live_;
    DesktopEvents& log_;
    const Clock& clock_;
    bool started_ = false;
    double start_ = 0;
    std::chrono::steady_clock::time_point wallStart_;
};

}  // namespace varrelin::replay
