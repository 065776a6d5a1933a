/*
 * Table-driven checks of three input conversions: scrolled pixels to whole wheel clicks, 32-bit
 * millisecond stamps to seconds on the local clock, and key events against a grabbed combination.
 * The wheel rows run through one object and depend on the rows before them, while the time and key
 * rows stand alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/WheelClicks.h"
#include "platform/x11/ServerTime.h"

using namespace varrelin;

TEST(WheelClicks, CarriesWhatDoesNotFillAClick) {
    struct Step {
        int32_t pixels;
        int32_t clicks;
        int32_t carried;
    };
    const std::vector<Step> steps = {
        {10, 0, 10},   {39, 0, 49},  {1, 1, 0},      // slow scrolling adds up
        {120, 2, 20},  {-25, 0, -5}, {-45, -1, 0},   // a turn back uses up the carried pixels
        {-400, -8, 0}, {400, 8, 0},  {-49, 0, -49},  // the largest step the engine posts
        {0, 0, -49},   {99, 1, 0},
    };
    // Shared by all rows, so reordering them changes the expected values: 20 carried, then -25
    // leaves -5, and -45 makes -50, one click back.
    WheelClicks wheel;
    int32_t total = 0, clicked = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pixels);
        EXPECT_EQ(wheel.add(s.pixels), s.clicks);
        EXPECT_EQ(wheel.carried(), s.carried);
        total += s.pixels;
        clicked += s.clicks;
        EXPECT_EQ(clicked * WheelClicks::pixelsPerClick + wheel.carried(), total);  // nothing lost
    }
}

TEST(ServerTime, ConvertsAcrossTheThirtyTwoBitWrap) {
    struct Case {
        const char* what;
        uint32_t stampMs;
        double now;
        double expected;
    };
    const double wrap = 4294967.296;  // 2^32 ms in seconds
    // 0xFFFFFF00 is 256 ms before the wrap and is read 10 ms after it, hence the age of 0.266 s.
    // Stamps 100 s ahead or 99 s old give the current time instead.
    const std::vector<Case> cases = {
        {"recent", 99'900, 100.0, 99.9},
        {"same millisecond", 100'000, 100.0005, 100.0},
        {"stamp before the wrap, read after it", 0xFFFFFF00u, wrap + 0.010, wrap + 0.010 - 0.266},
        {"stamp after the wrap", 5, wrap * 2 + 0.100, wrap * 2 + 0.005},
        {"slightly ahead (rounding)", 100'020, 100.0, 100.02},
        {"from the future: another host", 200'000, 100.0, 100.0},
        {"older than a minute: another host", 1'000, 100.0, 100.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(serverTimeToClock(c.stampMs, c.now), c.expected, 1e-3) << c.what;
    }
}

#include "platform/x11/HotKeyGrab.h"

TEST(HotKeyGrab, MatchesControlAltTWhateverTheLocksAndNothingElse) {
    // Shift 0x1, Lock 0x2, Control 0x4, Mod1 (Alt) 0x8, Mod2 (NumLock) 0x10, Mod4 (Super) 0x40.
    HotKeyGrab g;
    g.keycode = 28;
    g.modifiers = 0x4 | 0x8;
    g.ignoredLocks = 0x2 | 0x10;
    struct Case {
        uint8_t keycode;
        uint16_t state;
        bool expected;
    };
    // 0x0E, 0x1C and 0x1E add only ignored locks to 0x0C; 0x0D adds Shift and 0x4C Super, which
    // must prevent a match.
    const std::vector<Case> cases = {
        {28, 0x0C, true},  {28, 0x0E, true},         {28, 0x1C, true},
        {28, 0x1E, true},  {28, 0x0C | 0x100, true},  // a pointer button held changes nothing
        {28, 0x04, false}, {28, 0x08, false},        {28, 0x0D, false},
        {28, 0x4C, false}, {28, 0x00, false},        {29, 0x0C, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.matches(c.keycode, c.state), c.expected) << int(c.keycode) << " " << c.state;
}
