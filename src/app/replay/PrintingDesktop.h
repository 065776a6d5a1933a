#pragma once

#include "Printer.h"
#include "services/DesktopEvents.h"

namespace varrelin::replay {

// A desktop that prints what would be posted, one line an event, coordinates to 1/100 point.
class PrintingDesktop final : public DesktopEvents {
  public:
    explicit PrintingDesktop(const Printer& out) : out_(out) {}
    void postMouse(MouseEventType type, Point p, MouseButton, int clicks) override;
    void postScroll(int32_t pixels) override;
    void warp(Point p) override;
    bool canPost() const override { return true; }

  private:
    const Printer& out_;
};

}  // namespace varrelin::replay
