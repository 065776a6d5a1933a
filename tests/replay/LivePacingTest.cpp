// The wall-clock side of `varrelin-replay run --desktop x11`: how replay time maps onto the host's
// clock, and how the real input monitor's events are placed on the replay's time line.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "app/replay/PacedInputMonitor.h"
#include "app/replay/WallPacer.h"
#include "common/Clock.h"

using namespace varrelin;
using varrelin::replay::PacedInputMonitor;
using varrelin::replay::WallPacer;

namespace {

// An input monitor whose events the test sends by hand.
class FakeInputMonitor final : public InputMonitor {
  public:
    // Counts its stops in the caller's counter, which outlives it.
    explicit FakeInputMonitor(int& counter) : stops(counter) {}
    bool start(PointerHandler h) override {
        handler = std::move(h);
        return true;
    }
    void stop() override { ++stops; }
    double secondsSinceLastKeyDown() const override { return keyAge; }
    void send(double t, bool ours) const { handler(t, ours); }

    PointerHandler handler;
    int& stops;
    double keyAge = 42;
};

}  // namespace

TEST(WallPacer, TheFirstStepFixesTheMappingAndALateReplayNeverWaits) {
    ManualClock wall(50);
    WallPacer pacer(wall);
    EXPECT_EQ(pacer.replayTimeOf(50), std::nullopt) << "no replay time before the replay starts";

    pacer.waitFor(1005);  // the first frame: replay time 1005 is wall time 50
    EXPECT_EQ(pacer.replayTimeOf(50), 1005.0);
    EXPECT_EQ(pacer.replayTimeOf(51.25), 1006.25);
    EXPECT_EQ(pacer.replayTimeOf(49.5), 1004.5);

    // The host is already past the wall time of replay time 1006: no wait, and the mapping stays.
    wall.set(60);
    pacer.waitFor(1006);
    EXPECT_EQ(pacer.replayTimeOf(60), 1015.0);
}

TEST(PacedInputMonitor, PlacesRealEventsOnTheReplayTimeLine) {
    ManualClock wall(200);
    WallPacer pacer(wall);
    int stops = 0;
    auto real = std::make_unique<FakeInputMonitor>(stops);
    FakeInputMonitor& fed = *real;
    std::vector<std::pair<double, bool>> heard;
    {
        PacedInputMonitor monitor(std::move(real), pacer);
        ASSERT_TRUE(monitor.start([&](double t, bool ours) { heard.emplace_back(t, ours); }));
        fed.send(199, false);  // before the first frame: left out
        EXPECT_TRUE(heard.empty());

        pacer.waitFor(1005);
        fed.send(201.5, false);
        fed.send(202, true);
        EXPECT_EQ(heard, (std::vector<std::pair<double, bool>>{{1006.5, false}, {1007, true}}));
        EXPECT_EQ(monitor.secondsSinceLastKeyDown(), 42);
        monitor.stop();
        EXPECT_EQ(stops, 1);
    }
    // Destroying it stops the real monitor too, so no event arrives after the pacer is gone.
    EXPECT_EQ(stops, 2);
}
