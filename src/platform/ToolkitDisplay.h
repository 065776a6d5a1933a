#pragma once

#include <mutex>

#include "platform/ScreenMapping.h"
#include "services/DisplayInfo.h"

namespace varrelin {

// The main display and the user's double-click interval as the application's toolkit reports
// them. The application keeps it current from the toolkit's screen signals; backends and the
// engine read it from any thread. It knows no cursor.
class ToolkitDisplay final : public DisplayInfo {
  public:
    explicit ToolkitDisplay(Size points = {1920, 1080}, double ratio = 1.0,
                            double doubleClickInterval = 0.4)
        : size_(points), ratio_(saneScale(ratio)), doubleClick_(doubleClickInterval) {}

    void setMainDisplay(Size points, double ratio) {
        std::lock_guard lock(mutex_);
        size_ = points;
        ratio_ = saneScale(ratio);
    }
    void setDoubleClickInterval(double seconds) {
        std::lock_guard lock(mutex_);
        if (seconds > 0) doubleClick_ = seconds;
    }

    Size mainDisplaySize() const override {
        std::lock_guard lock(mutex_);
        return size_;
    }
    double devicePixelRatio() const override {
        std::lock_guard lock(mutex_);
        return ratio_;
    }
    double doubleClickInterval() const override {
        std::lock_guard lock(mutex_);
        return doubleClick_;
    }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

  private:
    mutable std::mutex mutex_;
    Size size_;
    double ratio_;
    double doubleClick_;
};

}  // namespace varrelin
