#pragma once

// Stand-ins for the desktop services when the engine runs without a desktop of its own (replay,
// benchmarks, a session with no display): a screen of a given size, no keyboard, no accessible
// controls, a camera that may be opened and no ring.
#include <functional>

#include "services/AccessibilityService.h"
#include "services/CameraAccess.h"
#include "services/FixedDisplay.h"
#include "services/OverlayController.h"
#include "services/UserInput.h"

namespace varrelin::headless {

using varrelin::FixedDisplay;

class NoKeyboard final : public UserInput {
  public:
    double secondsSinceLastKeyDown() const override { return 1e9; }
};

// Answers the trust question as told and finds no element anywhere.
class NoControls final : public AccessibilityService {
  public:
    explicit NoControls(bool trusted = true) : trusted_(trusted) {}
    bool isTrusted() override { return trusted_; }
    bool requestTrust() override { return trusted_; }
    ElementRef elementAt(Point) override { return nullptr; }
    std::optional<AccessibleRole> role(const Element&) override { return std::nullopt; }
    std::optional<Rect> frame(const Element&) override { return std::nullopt; }
    ElementRef parent(const Element&) override { return nullptr; }

  private:
    bool trusted_;
};

class CameraAllowed final : public CameraAccess {
  public:
    CameraAuthorization status() override { return CameraAuthorization::authorized; }
    void request(std::function<void(bool)> answer) override { answer(true); }
};

class NoRing final : public OverlayController {
  public:
    void setActive(bool) override {}
    void screenChanged() override {}
    void update(Point, OverlayMode, bool, double) override {}
    void ripple(Point, Color) override {}
};

}  // namespace varrelin::headless
