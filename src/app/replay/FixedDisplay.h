#pragma once

#include "platform/DesktopEvents.h"

namespace varrelin::replay {

// A display of a given size for headless runs; no cursor to report.
class FixedDisplay final : public DisplayInfo {
public:
    explicit FixedDisplay(Size s) : size_(s) {}
    Size mainDisplaySize() const override { return size_; }
    // Qt's default when the desktop does not say otherwise.
    double doubleClickInterval() const override { return 0.4; }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

private:
    Size size_;
};

}  // namespace varrelin::replay
