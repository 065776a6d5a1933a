#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Point.h"
#include "mapping/Calibrator.h"
#include "services/AccessibilityService.h"
#include "services/CameraAccess.h"
#include "services/DesktopEvents.h"
#include "services/DisplayInfo.h"
#include "services/InputMonitor.h"
#include "services/OverlayController.h"
#include "services/Sounds.h"

namespace varrelin::test {

// One event that reached the desktop.
struct PostedEvent {
    enum class Kind { move, drag, down, up, rightDown, rightUp, scroll, warp };
    Kind kind;
    Point p;
    int clicks = 0;
    int amount = 0;  // scroll pixels
};

const char* postedKindName(PostedEvent::Kind kind);

// A desktop that records every posted event in order instead of moving anything.
class RecordingDesktop final : public DesktopEvents {
  public:
    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    void postScroll(int32_t pixels) override;
    void warp(Point p) override;
    bool canPost() const override { return postingAllowed; }

    std::vector<PostedEvent> ofKind(PostedEvent::Kind kind) const;
    size_t count(PostedEvent::Kind kind) const { return ofKind(kind).size(); }
    // Every event that is not a move, drag or warp.
    std::vector<PostedEvent> buttons() const;
    int scrollSum() const;

    std::vector<PostedEvent> events;
    bool postingAllowed = true;
};

// A main display of a chosen size with a chosen double-click interval.
class FakeDisplay final : public DisplayInfo {
  public:
    explicit FakeDisplay(Size s = {1920, 1080}) : size(s) {}
    Size mainDisplaySize() const override { return size; }
    double doubleClickInterval() const override { return doubleClick; }
    std::optional<Point> cursorPosition() const override { return cursor; }

    Size size;
    double doubleClick = 0.5;
    std::optional<Point> cursor;
};

// The user's real devices: a key-press age the test sets (or a key-press time on a clock, the
// age then growing as a keyboard's does), and a pointer-event stream the test drives through
// emit().
class FakeUserInput final : public InputMonitor {
  public:
    double secondsSinceLastKeyDown() const override {
        return lastKeyT && clock ? clock->now() - *lastKeyT : keyAge;
    }
    bool start(PointerHandler h) override {
        handler = std::move(h);
        return true;
    }
    void stop() override { handler = nullptr; }
    // A pointer event at t; ours: a synthetic event we posted ourselves.
    void emit(double t, bool ours = false) {
        if (handler) handler(t, ours);
    }

    double keyAge = 1e9;
    std::optional<double> lastKeyT;
    const Clock* clock = nullptr;
    PointerHandler handler;
};

// Camera permission with a chosen status; requests are answered at once.
class FakeCameraAccess final : public CameraAccess {
  public:
    CameraAuthorization status() override { return current; }
    void request(std::function<void(bool)> answer) override {
        ++requests;
        if (grantOnRequest)
            current = CameraAuthorization::authorized;
        else
            current = afterRefusal;
        answer(grantOnRequest);
    }

    CameraAuthorization current = CameraAuthorization::authorized;
    bool grantOnRequest = true;
    // The status after a refused request: denied (a camera we may not open), or still not
    // determined (no camera at all).
    CameraAuthorization afterRefusal = CameraAuthorization::denied;
    int requests = 0;
};

// The ring, recorded.
class RecordingOverlay final : public OverlayController {
  public:
    struct Ripple {
        Point p;
        Color color;
    };
    void setActive(bool a) override { active.push_back(a); }
    void screenChanged() override { ++screenChanges; }
    void update(Point p, OverlayMode mode, bool visible, double hold) override {
        updates.push_back({p, mode, visible, hold});
    }
    void ripple(Point p, Color color) override { ripples.push_back({p, color}); }

    std::vector<bool> active;
    int screenChanges = 0;
    std::vector<OverlayRequest> updates;
    std::vector<Ripple> ripples;
};

// Remembers every sound played.
class RecordingSounds final : public Sounds {
  public:
    void play(NamedSound sound) override { played.push_back(sound); }
    std::vector<NamedSound> played;
};

// The calibration window, as open/close calls.
class RecordingCalibrationWindow final : public CalibrationWindow {
  public:
    void open() override {
        ++opened;
        isOpen = true;
    }
    void close() override { isOpen = false; }
    int opened = 0;
    bool isOpen = false;
};

}  // namespace varrelin::test
