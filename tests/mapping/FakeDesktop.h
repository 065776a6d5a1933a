/*
 * Test doubles for the display and the sounds. The display's size stays public so that a test can
 * change it between steps, and sounds are kept in the order played, so that tests can compare the
 * whole sequence.
 */
#pragma once

#include <string>
#include <vector>

#include "services/DesktopEvents.h"
#include "services/Sounds.h"

namespace varrelin::test {

// A main display of a chosen size.
class FakeDisplay final : public DisplayInfo {
  public:
    explicit FakeDisplay(Size s = {1920, 1080}) : size(s) {}
    Size mainDisplaySize() const override { return size; }
    double doubleClickInterval() const override { return 0.5; }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }
    Size size;
};

// Remembers every sound played.
class RecordingSounds final : public Sounds {
  public:
    void play(NamedSound sound) override { played.push_back(sound); }
    std::vector<NamedSound> played;
};

}  // namespace varrelin::test
