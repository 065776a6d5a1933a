#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "settings/Settings.h"

using namespace varrelin;

TEST(Settings, FreshUserGetsTheDefaults) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    EXPECT_EQ(s.smoothing.get(), 0.35);
    EXPECT_EQ(s.pinchSensitivity.get(), 0.5);
    EXPECT_EQ(s.scrollSpeed.get(), 1.5);
    EXPECT_FALSE(s.reverseScroll.get());
    EXPECT_TRUE(s.pinchClick.get());
    EXPECT_TRUE(s.twoFingerScroll.get());
    EXPECT_FALSE(s.rightClickGesture.get());
    EXPECT_TRUE(s.knockClick.get());
    EXPECT_TRUE(s.showRing.get());
    EXPECT_TRUE(s.snapToButtons.get());
    EXPECT_EQ(s.knockThreshold.get(), 0.016);
    EXPECT_FALSE(s.dwellClick.get());
    EXPECT_EQ(s.dwellSeconds.get(), 0.8);
    EXPECT_EQ(s.dwellRadius.get(), 12);
    EXPECT_TRUE(store.values().empty()) << "loading writes nothing back";
}

TEST(Settings, LoadAppliesTypeRulesAndKnockFloor) {
    MemorySettingsStore store;
    store.setText("scrollSpeed", "fast");
    store.setDouble("knockThreshold2", 0.004);
    store.setBool("rightClickHold", true);
    store.setDouble("steadiness3", 0.8);
    store.setData("pinchClick", "\x01");
    Settings s(store);
    s.load();
    EXPECT_EQ(s.scrollSpeed.get(), 1.5) << "text reads as absent";
    EXPECT_EQ(s.knockThreshold.get(), 0.013);
    EXPECT_TRUE(s.rightClickGesture.get());
    EXPECT_EQ(s.smoothing.get(), 0.8);
    EXPECT_TRUE(s.pinchClick.get()) << "data reads as absent";

    store.setDouble("knockThreshold2", 0.05);
    s.load();
    EXPECT_EQ(s.knockThreshold.get(), 0.05);
}

TEST(Settings, AssignmentWritesUnderTheKeyAndRunsItsEffect) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    int filters = 0;
    double knock = -1;
    s.onSmoothingChanged = [&] { ++filters; };
    s.onKnockThresholdChanged = [&](double v) { knock = v; };

    s.set(s.smoothing, 0.35);
    EXPECT_EQ(filters, 1) << "every assignment runs its effect, changed or not";
    EXPECT_EQ(store.getDouble("steadiness3"), 0.35);
    s.set(s.pinchSensitivity, 0.9);
    EXPECT_EQ(filters, 1);
    s.set(s.rightClickGesture, true);
    EXPECT_EQ(store.getBool("rightClickHold"), true);
    EXPECT_FALSE(store.contains("rightClickGesture"));
    s.set(s.knockThreshold, 0.02);
    EXPECT_EQ(knock, 0.02);
    EXPECT_EQ(store.getDouble("knockThreshold2"), 0.02);
}

TEST(Settings, SetByKeyParsesText) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    EXPECT_TRUE(s.setByKey("scrollSpeed", "2.5"));
    EXPECT_EQ(s.scrollSpeed.get(), 2.5);
    EXPECT_TRUE(s.setByKey("reverseScroll", "true"));
    EXPECT_TRUE(s.reverseScroll.get());
    EXPECT_TRUE(s.setByKey("dwellClick", "1"));
    EXPECT_TRUE(s.setByKey("dwellSeconds", "1.2"));
    EXPECT_TRUE(s.setByKey("dwellRadius", "20"));
    EXPECT_TRUE(s.dwellClick.get());
    EXPECT_EQ(store.getDouble("dwellSeconds"), 1.2);
    EXPECT_EQ(s.dwellRadius.get(), 20);
    EXPECT_FALSE(s.setByKey("dwellSeconds", "long"));
    EXPECT_FALSE(s.setByKey("scrollSpeed", "2.5x"));
    EXPECT_FALSE(s.setByKey("scrollSpeed", "nan"));
    EXPECT_FALSE(s.setByKey("reverseScroll", "yes"));
    EXPECT_FALSE(s.setByKey("rightClickGesture", "true")) << "the key, not the property name";
    EXPECT_FALSE(s.setByKey("calibration", "{}"));
}

TEST(Settings, KnockSliderIsLogarithmic) {
    EXPECT_NEAR(Settings::knockThresholdForSlider(0), 0.004, 1e-15);
    EXPECT_NEAR(Settings::knockThresholdForSlider(1), 0.3, 1e-12);
    EXPECT_NEAR(Settings::sliderForKnockThreshold(0.3), 1.0, 1e-12);
    EXPECT_NEAR(Settings::sliderForKnockThreshold(Settings::knockThresholdForSlider(0.37)), 0.37,
                1e-12);
}

// The tracking quality is a choice stored by its name: auto unless the store names another
// choice; only the three names assign it; every assignment runs its effect.
TEST(Settings, TrackingQualityIsAChoiceStoredByName) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    EXPECT_STREQ(s.trackingQuality.name(), "auto");
    EXPECT_FALSE(store.contains("trackingQuality"));
    for (const auto& [stored, expected] : std::vector<std::pair<std::string, std::string>>{
             {"accurate", "accurate"}, {"fast", "fast"}, {"Accurate", "auto"}, {"2", "auto"}}) {
        store.setText("trackingQuality", stored);
        s.load();
        EXPECT_EQ(s.trackingQuality.name(), expected) << stored;
    }
    store.setDouble("trackingQuality", 2);
    s.load();
    EXPECT_STREQ(s.trackingQuality.name(), "auto") << "a number is no choice";

    int changed = 0;
    s.onTrackingQualityChanged = [&] { ++changed; };
    s.set(s.trackingQuality, 2);
    EXPECT_EQ(store.getText("trackingQuality"), "accurate");
    EXPECT_EQ(changed, 1);
    s.set(s.trackingQuality, 3);
    s.set(s.trackingQuality, -1);
    EXPECT_STREQ(s.trackingQuality.name(), "accurate");
    EXPECT_EQ(changed, 1) << "an index outside the choices changes nothing";
    EXPECT_TRUE(s.setByKey("trackingQuality", "fast"));
    EXPECT_EQ(s.trackingQuality.get(), 1);
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(s.setByKey("trackingQuality", "best"));
    EXPECT_EQ(store.getText("trackingQuality"), "fast");
    for (const auto& [key, value] : s.values()) EXPECT_NE(key, "trackingQuality");
}
