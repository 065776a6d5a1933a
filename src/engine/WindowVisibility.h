#pragma once

#include <functional>
#include <utility>

namespace varrelin {

// Whether the main window is on screen, as last read. Asking the window is not free, so the
// 20 Hz motion tick works from the cached answer; the camera control and the tick itself read it
// again now and then. Main thread only.
class WindowVisibility {
  public:
    // read: asks the window now. Absent: never visible.
    explicit WindowVisibility(std::function<bool()> read) : read_(std::move(read)) {}

    bool cached() const { return cached_; }
    // Asks the window and keeps the answer.
    bool refresh() {
        cached_ = read_ ? read_() : false;
        return cached_;
    }

  private:
    std::function<bool()> read_;
    bool cached_ = true;
};

}  // namespace varrelin
