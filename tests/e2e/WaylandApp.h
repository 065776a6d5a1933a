#pragma once

// The real application on a private compositor, for the tests that run it there: started on a
// recorded hand, read and steered through its probe, and the checks of its ring and of the
// clicks under it that every compositor's test makes.
#include <QImage>
#include <QPointF>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "common/Point.h"
#include "services/DesktopEvents.h"

namespace varrelin::test {

// A pointing hand held still, long enough for the whole test (the recording repeats anyway).
std::string heldPointingHand();

struct RunningApp {
    std::string socket;
    std::string folder;
    std::unique_ptr<ChildProcess> process;

    // Starts the application on a hand recording (a pointing hand held still unless given), its
    // probe, settings and log in `where`; true once its engine answers.
    bool start(const std::string& where, std::vector<std::pair<std::string, std::string>> env,
               std::vector<std::string> args = {}, const std::string& hands = heldPointingHand());
    // Asks it to quit and waits until it has; false when it did not end in time.
    bool quit();
    std::string log() const;
    nlohmann::json get(const std::string& path, const std::string& property) const;
    bool set(const std::string& path, const std::string& property, const std::string& json) const;
    bool call(const std::string& path, const std::string& method) const;
};

// Pixels that differ between two screenshots of the same size; their bounding box in `box`.
int differingPixels(const QImage& a, const QImage& b, QRect& box);

// Waits until the ring is shown and has stopped moving (the hand is held still); its point.
std::optional<QPointF> settledRing(const RunningApp& app);

// Takes pictures (shoot writes `path`, false when it could not) until one differs from `before`,
// for up to `limit`: how many pixels differ, and in `changed` where.
int pixelsChanged(const QImage& before, const std::string& path, std::chrono::milliseconds limit,
                  const std::function<bool()>& shoot, QRect& changed);

// Takes pictures (shoot writes `path`, false when it could not) until two in a row are the same
// and differ from `before` (empty: from anything): a change has been drawn in full and holds.
// False when that did not happen within `limit`.
bool settledPicture(const QImage& before, const std::string& path, std::chrono::milliseconds limit,
                    const std::function<bool()>& shoot);

// Takes pictures (shoot writes `path`, false when it could not) until one differs from `before`,
// which showed the ring at p: what changed must be that ring and nothing else.
void expectOnlyTheRingGone(const QImage& before, const std::string& path, Point p,
                           std::chrono::seconds limit, const std::function<bool()>& shoot);

// Clicks at p with a pointer device of the test's own and checks the client received the click.
// origin: where the client's surface sits on the screen. A fresh virtual device may miss its first
// events, and mutter drops a device's first motion after another device moved the pointer, so the
// pointer moves one point aside and back until the client sees it arrive.
void clickForTheClient(DesktopEvents& pointer, ChildProcess& client, Point p, Point origin);

// Copies a screenshot to $VARRELIN_KEEP_SCREENSHOTS/NAME when that names a folder, for a person to
// look at.
void keepScreenshot(const std::string& path, const std::string& name);

}  // namespace varrelin::test
