#pragma once

// For `varrelin-replay run` of a saved recording: the display and the keyboard as the recording
// says they were, changing when it says they changed.
#include "common/Clock.h"
#include "services/DisplayInfo.h"
#include "services/UserInput.h"
#include "tracking/Recording.h"

namespace varrelin::replay {

// The main display the engine posts to. One thread (the replay's) sets and reads it.
class ReplayDisplay final : public DisplayInfo {
  public:
    explicit ReplayDisplay(const RecordedDisplay& d) : d_(d) {}
    void set(const RecordedDisplay& d) { d_ = d; }
    Size mainDisplaySize() const override { return d_.points; }
    double devicePixelRatio() const override { return d_.scale; }
    double doubleClickInterval() const override { return d_.doubleClick; }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

  private:
    RecordedDisplay d_;
};

// The recorded key presses, and the real keyboard as well when a live desktop's is watched: the
// younger of the two ages.
class ReplayKeyboard final : public UserInput {
  public:
    ReplayKeyboard(const Clock& clock, const UserInput* live) : clock_(clock), live_(live) {}
    void pressedAt(double t) { lastKey_ = t; }
    double secondsSinceLastKeyDown() const override {
        double age = live_ ? live_->secondsSinceLastKeyDown() : 1e9;
        if (lastKey_) age = std::min(age, clock_.now() - *lastKey_);
        return age;
    }

  private:
    const Clock& clock_;
    const UserInput* live_;
    std::optional<double> lastKey_;
};

}  // namespace varrelin::replay
