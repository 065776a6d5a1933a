#pragma once

namespace varrelin {

// The full-screen calibration window. The application implements it; everything is called on
// the main thread.
class CalibrationWindow {
  public:
    virtual ~CalibrationWindow() = default;
    // Shows the window (closing any open one first) with its Space/Escape keys.
    virtual void open() = 0;
    // Removes the key handling and hides the window. Harmless when closed.
    virtual void close() = 0;
};

}  // namespace varrelin
