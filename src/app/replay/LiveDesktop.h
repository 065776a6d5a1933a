#pragma once

// For `varrelin-replay run --desktop x11`: the replayed events go to a real desktop as well as to
// the printed log, each at the moment of the recording it belongs to, so that the receiving
// programs see the same timing (a double click stays a double click, two clicks a second apart
// stay two clicks).
#include <memory>

#include "WallPacer.h"
#include "common/Clock.h"
#include "services/DesktopEvents.h"

namespace varrelin::replay {

class LiveDesktop final : public DesktopEvents {
  public:
    // `clock` is the replay's manual clock; `pacer` maps it onto the wall clock.
    LiveDesktop(std::unique_ptr<DesktopEvents> live, DesktopEvents& log, const Clock& clock,
                WallPacer& pacer)
        : live_(std::move(live)), log_(log), clock_(clock), pacer_(pacer) {}

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override {
        pacer_.waitFor(clock_.now());
        live_->postMouse(type, p, button, clicks);
        log_.postMouse(type, p, button, clicks);
    }
    void postScroll(int32_t pixels) override {
        pacer_.waitFor(clock_.now());
        live_->postScroll(pixels);
        log_.postScroll(pixels);
    }
    void warp(Point p) override {
        pacer_.waitFor(clock_.now());
        live_->warp(p);
        log_.warp(p);
    }
    bool canPost() const override { return live_->canPost(); }

  private:
    std::unique_ptr<DesktopEvents> live_;
    DesktopEvents& log_;
    const Clock& clock_;
    WallPacer& pacer_;
};

}  // namespace varrelin::replay
