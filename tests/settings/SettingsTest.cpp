/*
 * Exercises Settings against an in-memory store: values go from the store into the settings
 * through load, and from set or setByKey back into the store under each setting's key. Every test
 * builds its own store and then a Settings on top of it, so nothing carries over between tests;
 * the store is declared first because later assignments still write to it. Checks on loaded values
 * need load to run first, while the slider conversions work without it. The earlier tests pin
 * single settings by name, and the last two walk the whole table with forEach, so a setting added
 * there is picked up by their loops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "settings/Settings.h"

using namespace varrelin;

// Pins each default by value, so changing a default means changing it here too. The empty store at
// the end matters as much: a load that saved defaults would freeze them for that user.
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

// Fills the store before load with values of the wrong type and with a knock threshold that is too
// low. A wrong type falls back to the default, while 0.004 is a proper number and is raised to
// 0.013.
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

    // Loading again on the same object rereads the store, and 0.05 lies above the floor, so it
    // comes through unchanged.
    store.setDouble("knockThreshold2", 0.05);
    s.load();
    EXPECT_EQ(s.knockThreshold.get(), 0.05);
}

TEST(Settings, AssignmentWritesUnderTheKeyAndRunsItsEffect) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    int filters = 0;
    // Starts at -1, which no threshold can be, so the 0.02 seen later must have come through the
    // callback.
    double knock = -1;
    s.onSmoothingChanged = [&] { ++filters; };
    s.onKnockThresholdChanged = [&](double v) { knock = v; };

    s.set(s.smoothing, 0.35);
    EXPECT_EQ(filters, 1) << "every assignment runs its effect, changed or not";
    EXPECT_EQ(store.getDouble("steadiness3"), 0.35);
    // Assigning another setting leaves the smoothing effect alone: the count stays at 1.
    s.set(s.pinchSensitivity, 0.9);
    EXPECT_EQ(filters, 1);
    s.set(s.rightClickGesture, true);
    EXPECT_EQ(store.getBool("rightClickHold"), true);
    EXPECT_FALSE(store.contains("rightClickGesture"));
    s.set(s.knockThreshold, 0.02);
    EXPECT_EQ(knock, 0.02);
    EXPECT_EQ(store.getDouble("knockThreshold2"), 0.02);
}

// Text must fit as a whole: "2.5x" fails on its trailing letter, and "nan" fails although it reads
// as a floating-point value. Switches take "true" or "1" here but not "yes". The result tells a
// bad value (unfitValue) from a key that names no setting (unknownKey).
TEST(Settings, SetByKeyParsesText) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    EXPECT_EQ(s.setByKey("scrollSpeed", "2.5"), Settings::ByKey::assigned);
    EXPECT_EQ(s.scrollSpeed.get(), 2.5);
    EXPECT_EQ(s.setByKey("reverseScroll", "true"), Settings::ByKey::assigned);
    EXPECT_TRUE(s.reverseScroll.get());
    EXPECT_EQ(s.setByKey("dwellClick", "1"), Settings::ByKey::assigned);
    EXPECT_EQ(s.setByKey("dwellSeconds", "1.2"), Settings::ByKey::assigned);
    EXPECT_EQ(s.setByKey("dwellRadius", "20"), Settings::ByKey::assigned);
    EXPECT_TRUE(s.dwellClick.get());
    EXPECT_EQ(store.getDouble("dwellSeconds"), 1.2);
    EXPECT_EQ(s.dwellRadius.get(), 20);
    EXPECT_EQ(s.setByKey("dwellSeconds", "long"), Settings::ByKey::unfitValue);
    EXPECT_EQ(s.setByKey("scrollSpeed", "2.5x"), Settings::ByKey::unfitValue);
    EXPECT_EQ(s.setByKey("scrollSpeed", "nan"), Settings::ByKey::unfitValue);
    EXPECT_EQ(s.setByKey("reverseScroll", "yes"), Settings::ByKey::unfitValue);
    EXPECT_EQ(s.setByKey("rightClickGesture", "true"), Settings::ByKey::unknownKey)
        << "the key, not the property name";
    EXPECT_EQ(s.setByKey("calibration", "{}"), Settings::ByKey::unknownKey);
}

// Each number setting accepts what its slider offers, wherever the value comes from: a stored
// value outside loads as the nearest end (the store keeps what it holds until the next
// assignment), an assignment is clamped, and a value that is no number changes nothing.
TEST(Settings, NumbersStayInTheirRanges) {
    struct Case {
        const char* key;
        double stored;
        double loaded;
    };
    // Finite values go to the nearest end however large they are, so 1e308 for dwellRadius loads
    // as 40. NAN and INFINITY have no nearest end here and load as the defaults, 1.5 and 12. A
    // negative knockThreshold2 loads as 0.013, the load floor, and not as the slider's lower end
    // of 0.004.
    const Case cases[] = {
        {"steadiness3", -0.5, 0},       {"steadiness3", 7, 1},      {"pinchSensitivity", 1e308, 1},
        {"scrollSpeed", -5, 0.3},       {"scrollSpeed", 1e306, 4},  {"knockThreshold2", 5, 0.3},
        {"knockThreshold2", -1, 0.013}, {"dwellSeconds", 0, 0.3},   {"dwellSeconds", 60, 2},
        {"dwellRadius", 1e308, 40},     {"dwellRadius", -1e308, 4}, {"scrollSpeed", NAN, 1.5},
        {"dwellRadius", INFINITY, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " stored as " + std::to_string(c.stored));
        MemorySettingsStore store;
        store.setDouble(c.key, c.stored);
        Settings s(store);
        s.load();
        // Lies outside every range, so a key that values() doesn't list fails the comparison below
        // instead of passing unnoticed.
        double loaded = -1;
        for (const auto& [k, v] : s.values()) {
            if (k == c.key) loaded = std::get<double>(v);
        }
        EXPECT_EQ(loaded, c.loaded);
        const auto range = s.rangeOf(c.key);
        ASSERT_TRUE(range);
        EXPECT_TRUE(loaded >= range->min && loaded <= range->max);
    }

    MemorySettingsStore store;
    Settings s(store);
    s.load();
    s.set(s.scrollSpeed, 1e306);
    EXPECT_EQ(s.scrollSpeed.get(), 4);
    EXPECT_EQ(store.getDouble("scrollSpeed"), 4) << "the clamped value is what is stored";
    // An assignment that isn't finite keeps the current value: scrollSpeed stays at the clamped 4
    // instead of returning to its default 1.5, and dwellRadius stays at 12 instead of dropping to
    // its lower end.
    s.set(s.scrollSpeed, NAN);
    s.set(s.dwellRadius, -INFINITY);
    EXPECT_EQ(s.scrollSpeed.get(), 4);
    EXPECT_EQ(s.dwellRadius.get(), 12);
    // "-3" is a number, so it is assigned as 0.3 and reported as clamped. "1e400" is too large for
    // a double and is refused, which leaves scrollSpeed at 4.
    EXPECT_EQ(s.setByKey("dwellSeconds", "-3"), Settings::ByKey::clamped);
    EXPECT_EQ(s.dwellSeconds.get(), 0.3);
    EXPECT_EQ(s.setByKey("scrollSpeed", "1e400"), Settings::ByKey::unfitValue);
    EXPECT_EQ(s.scrollSpeed.get(), 4);
    EXPECT_FALSE(s.rangeOf("reverseScroll"));
    EXPECT_FALSE(s.rangeOf("noSuchSetting"));
}

TEST(Settings, KnockSliderIsLogarithmic) {
    MemorySettingsStore store;
    const Settings s(store);
    const Setting<double>& knock = s.knockThreshold;
    EXPECT_NEAR(knock.valueAtSlider(0), 0.004, 1e-15);
    EXPECT_NEAR(knock.valueAtSlider(1), 0.3, 1e-12);
    EXPECT_NEAR(knock.valueAtSlider(0.5), std::sqrt(0.004 * 0.3), 1e-12);
    EXPECT_NEAR(knock.sliderPosition(0.3), 1.0, 1e-12);
    EXPECT_NEAR(knock.sliderPosition(knock.valueAtSlider(0.37)), 0.37, 1e-12);
    EXPECT_EQ(s.scrollSpeed.valueAtSlider(2.5), 2.5);
    EXPECT_EQ(s.scrollSpeed.sliderPosition(2.5), 2.5);
}

// The tracking quality is a choice stored by its name: auto unless the store names another
// choice; only the three names assign it; every assignment runs its effect.
TEST(Settings, TrackingQualityIsAChoiceStoredByName) {
    MemorySettingsStore store;
    Settings s(store);
    s.load();
    EXPECT_STREQ(s.trackingQuality.name(), "auto");
    EXPECT_FALSE(store.contains("trackingQuality"));
    // One Settings object goes through all four texts, so "Accurate" after "fast" also shows that
    // an unknown name resets the choice to auto instead of keeping the last one. Names are
    // case-sensitive, and an index written as text is no name.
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
    // Assignment goes by index, storage by name: index 2 is written as "accurate". Valid indices
    // are 0 to 2, so 3 and -1 below test just past both ends.
    s.set(s.trackingQuality, 2);
    EXPECT_EQ(store.getText("trackingQuality"), "accurate");
    EXPECT_EQ(changed, 1);
    s.set(s.trackingQuality, 3);
    s.set(s.trackingQuality, -1);
    EXPECT_STREQ(s.trackingQuality.name(), "accurate");
    EXPECT_EQ(changed, 1) << "an index outside the choices changes nothing";
    EXPECT_EQ(s.setByKey("trackingQuality", "fast"), Settings::ByKey::assigned);
    EXPECT_EQ(s.trackingQuality.get(), 1);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(s.setByKey("trackingQuality", "best"), Settings::ByKey::unfitValue);
    EXPECT_FALSE(s.rangeOf("trackingQuality"));
    EXPECT_EQ(store.getText("trackingQuality"), "fast");
    // values() leaves the choice out, which is why TableIsWhole adds one to its size when counting
    // keys.
    for (const auto& [key, value] : s.values()) EXPECT_NE(key, "trackingQuality");
}

// The table of settings: every key names one setting, every default is one the setting accepts,
// and everything the window shows of a setting is filled in.
TEST(Settings, TableIsWhole) {
    MemorySettingsStore store;
    Settings s(store);
    std::vector<std::string> keys;
    // The generic lambda is compiled once per setting type, and if constexpr drops the branches
    // whose members that type lacks. decay_t strips the const reference first; without it no
    // comparison would match.
    s.forEach([&](const auto& setting) {
        using S = std::decay_t<decltype(setting)>;
        SCOPED_TRACE(setting.key);
        keys.push_back(setting.key);
        EXPECT_STRNE(setting.label, "");
        if constexpr (std::is_same_v<S, Setting<double>>) {
            EXPECT_LT(setting.range.min, setting.range.max);
            EXPECT_GE(setting.defaultValue, setting.range.min);
            EXPECT_LE(setting.defaultValue, setting.range.max);
            EXPECT_GE(setting.unit.decimals, 0);
            // A logarithm needs a positive lower end; zero would have no finite position on the
            // slider.
            if (setting.scale == SliderScale::logarithmic) EXPECT_GT(setting.range.min, 0);
            EXPECT_NEAR(setting.valueAtSlider(setting.sliderPosition(setting.defaultValue)),
                        setting.defaultValue, 1e-12);
        } else if constexpr (std::is_same_v<S, ChoiceSetting>) {
            // A failed ASSERT returns from the lambda only, so the loop over choices is skipped
            // for this setting and forEach goes on to the next.
            ASSERT_FALSE(setting.choices.empty());
            EXPECT_GE(setting.defaultIndex, 0) << "the default is one of the choices";
            for (size_t i = 0; i < setting.choices.size(); ++i) {
                EXPECT_STRNE(setting.choices[i].label, "");
                // If two choices shared a name, indexOf would give both the same index and one of
                // the two checks would fail.
                EXPECT_EQ(setting.indexOf(setting.choices[i].name), static_cast<int>(i))
                    << setting.choices[i].name << " names one choice";
            }
        }
    });
    // Sorting puts equal keys next to each other, so comparing neighbours finds every duplicate.
    // They are collected in a list so that a failure prints the offending keys.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> twice;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] == keys[i - 1]) twice.push_back(keys[i]);
    EXPECT_EQ(twice, std::vector<std::string>{}) << "a key names one setting";
    EXPECT_EQ(keys.size(), s.values().size() + 1) << "every number and switch, and the choice";
}

// Whatever each setting is set to comes back from the store: every setting is written under its
// own key and read from it again.
TEST(Settings, StoreRoundTripsEverySetting) {
    MemorySettingsStore store;
    Settings written(store);
    written.load();
    written.forEach([&](auto& setting) {
        using S = std::decay_t<decltype(setting)>;
        // The knock threshold also has to stay above its load floor of 0.013 to come back
        // unchanged: 0.004 + 0.296 / 3.7 gives 0.084.
        if constexpr (std::is_same_v<S, Setting<double>>) {
            // Away from the default and from both ends, on no round number.
            written.set(setting, setting.range.min + (setting.range.max - setting.range.min) / 3.7);
        } else if constexpr (std::is_same_v<S, Setting<bool>>) {
            written.set(setting, !setting.defaultValue);
        } else {
            const int n = static_cast<int>(setting.choices.size());
            // Steps to the next choice and wraps around, so with at least two choices it differs
            // from the default: index 0 of 3 becomes 1, and index 2 would become 0.
            written.set(setting, (setting.defaultIndex + 1) % n);
        }
    });
    // A second object starts from its own defaults, so any other value it holds after load can
    // only have come from the store.
    Settings read(store);
    read.load();
    int settings = 0;
    read.forEach([&](const auto& setting) {
        SCOPED_TRACE(setting.key);
        ++settings;
        EXPECT_TRUE(store.contains(setting.key));
        if constexpr (std::is_same_v<std::decay_t<decltype(setting)>, ChoiceSetting>) {
            EXPECT_NE(setting.get(), setting.defaultIndex);
        } else {
            EXPECT_NE(setting.get(), setting.defaultValue);
        }
    });
    // Compares the doubles exactly, so a store that rounded them would fail. The choice is
    // compared separately because values() doesn't include it.
    EXPECT_EQ(read.values(), written.values());
    EXPECT_EQ(read.trackingQuality.get(), written.trackingQuality.get());
    EXPECT_EQ(store.values().size(), static_cast<size_t>(settings)) << "one value per setting";
}
