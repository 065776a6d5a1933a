#pragma once

#include <QQuickView>
#include <memory>

#include "mapping/Calibrator.h"

class QQmlEngine;

namespace varrelin {

// The full-screen calibration window over the primary screen, above the ring. Its view handles
// Space (capture now) and Escape (cancel) itself and consumes them; each open() makes a new
// window.
class CalibrationWindowController final : public CalibrationWindow {
  public:
    explicit CalibrationWindowController(QQmlEngine& engine);
    ~CalibrationWindowController() override;

    void open() override;
    void close() override;

    QQuickView* window() const { return window_.get(); }

  private:
    QQmlEngine& engine_;
    std::unique_ptr<QQuickView> window_;
};

}  // namespace varrelin
