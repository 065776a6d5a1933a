#pragma once

// For `varrelin-replay run --desktop x11`: the desktop's real input reaches the replayed engine as
// it reaches the application, with each real pointer event placed at the replay time that matches
// its wall-clock time, so moving the real mouse pauses the replay's hand control.
#include <memory>

#include "WallPacer.h"
#include "services/InputMonitor.h"

namespace varrelin::replay {

class PacedInputMonitor final : public InputMonitor {
  public:
    // `real` stamps its events on the clock `pacer` was made with.
    PacedInputMonitor(std::unique_ptr<InputMonitor> real, const WallPacer& pacer)
        : real_(std::move(real)), pacer_(pacer) {}
    ~PacedInputMonitor() override { real_->stop(); }

    // Events before the replay's first frame have no replay time and are left out.
    bool start(PointerHandler handler) override {
        return real_->start([this, handler = std::move(handler)](double wallT, bool ours) {
            if (const auto t = pacer_.replayTimeOf(wallT)) handler(*t, ours);
        });
    }
    void stop() override { real_->stop(); }
    // An age, the same on either clock while the replay keeps pace.
    double secondsSinceLastKeyDown() const override { return real_->secondsSinceLastKeyDown(); }

  private:
    std::unique_ptr<InputMonitor> real_;
    const WallPacer& pacer_;
};

}  // namespace varrelin::replay
