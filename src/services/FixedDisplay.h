#pragma once

#include "services/DisplayInfo.h"

namespace varrelin {

// A display of a given size with no cursor to report: for runs without a desktop, and for a
// desktop whose backend cannot say where its pointer is.
class FixedDisplay final : public DisplayInfo {
  public:
    explicit FixedDisplay(Size size) : size_(size) {}
    Size mainDisplaySize() const override { return size_; }
    // Qt's default when the desktop does not say otherwise.
    double doubleClickInterval() const override { return 0.4; }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

  private:
    Size size_;
};

}  // namespace varrelin
