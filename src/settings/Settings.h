#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "settings/SettingsStore.h"

namespace varrelin {

// The values a number setting accepts: what the window's slider offers. A value that enters from
// anywhere else (the settings file, the command line, a recording) is brought into it.
struct SettingRange {
    double min;
    double max;
};

// How the window shows a number beside its slider: the unit as written after the value (with its
// space) and the decimals. A number without a unit is not shown.
struct SettingUnit {
    const char* text = "";
    int decimals = 0;
};

// How a number's slider runs: over the values themselves, or from 0 to 1 across a range that
// spans orders of magnitude, each step multiplying the value alike.
enum class SliderScale { linear, logarithmic };

// One user preference: its store key, default, accepted range (numbers only), the window's label
// (and, for numbers, unit and slider) and current value. The engine queue reads it without a
// lock while the main thread assigns it, hence the atomic.
template <class T>
class Setting {
  public:
    Setting(const char* key, T defaultValue, const char* label) requires std::is_same_v<T, bool>
        : key(key), defaultValue(defaultValue), label(label), value_(defaultValue) {}
    Setting(const char* key, T defaultValue, SettingRange range, const char* label,
            SettingUnit unit = {},
            SliderScale scale = SliderScale::linear) requires std::is_same_v<T, double>
        : key(key),
          defaultValue(defaultValue),
          range(range),
          label(label),
          unit(unit),
          scale(scale),
          value_(defaultValue) {}
    T get() const { return value_.load(std::memory_order_relaxed); }
    operator T() const { return get(); }

    // Where a value sits on the window's slider, and back (numbers only).
    double sliderPosition(double value) const requires std::is_same_v<T, double>;
    double valueAtSlider(double position) const requires std::is_same_v<T, double>;

    const char* const key;
    const T defaultValue;
    const SettingRange range{0, 1};
    const char* const label;
    const SettingUnit unit{};
    const SliderScale scale = SliderScale::linear;

  private:
    friend class Settings;
    std::atomic<T> value_;
};

// One of a choice setting's values: its stored name and the window's label for it.
struct SettingChoice {
    const char* name;
    const char* label;
};

// A preference that takes one of a few named values, stored by its name. The engine queue and the
// camera queue read it without a lock, hence the atomic.
class ChoiceSetting {
  public:
    ChoiceSetting(const char* key, const char* defaultName, std::vector<SettingChoice> choices,
                  const char* label)
        : key(key),
          choices(std::move(choices)),
          defaultIndex(indexOf(defaultName)),
          label(label),
          index_(defaultIndex) {}
    int get() const { return index_.load(std::memory_order_relaxed); }
    operator int() const { return get(); }
    const char* name() const { return choices[static_cast<size_t>(get())].name; }
    // The index of a choice's name, or -1.
    int indexOf(const std::string& name) const;

    const char* const key;
    const std::vector<SettingChoice> choices;  // the values it takes, in the window's order
    const int defaultIndex;
    const char* const label;

  private:
    friend class Settings;
    std::atomic<int> index_;
};

// The table of settings, one entry each, in the order they are loaded:
//   NUMBER(name, Name, store key, default, range, label[, unit[, slider scale]])
//   SWITCH(name, Name, store key, default, label)
//   CHOICE(name, Name, store key, default, choices, label)
// `name` is the setting in code and in the window (`Name` the same, capitalised, for its setter);
// the store key is what settings files and recordings hold, so it stays when a name changes.
// Each use expands the table with one macro per kind (see Settings and EngineBridge).
// clang-format off
#define VARRELIN_SETTINGS(NUMBER, SWITCH, CHOICE)                                              \
    NUMBER(smoothing, Smoothing, "steadiness3", 0.35, {0, 1}, "Steadiness")                    \
    NUMBER(pinchSensitivity, PinchSensitivity, "pinchSensitivity", 0.5, {0, 1},                \
           "Pinch sensitivity")                                                                \
    NUMBER(scrollSpeed, ScrollSpeed, "scrollSpeed", 1.5, {0.3, 4}, "Scroll speed",             \
           {"\u00d7", 1})                                                                      \
    SWITCH(reverseScroll, ReverseScroll, "reverseScroll", false, "Reverse scroll direction")   \
    SWITCH(pinchClick, PinchClick, "pinchClick", true, "Pinch to click")                       \
    SWITCH(twoFingerScroll, TwoFingerScroll, "twoFingerScroll", true, "Two-finger scroll")     \
    SWITCH(rightClickGesture, RightClickGesture, "rightClickHold", false,                      \
           "Long hold = right-click")                                                          \
    SWITCH(knockClick, KnockClick, "knockClick", true, "Knock to click")                       \
    SWITCH(showRing, ShowRing, "showRing", true, "Show touch ring")                            \
    SWITCH(snapToButtons, SnapToButtons, "snapToButtons", true, "Snap to small buttons")       \
    NUMBER(knockThreshold, KnockThreshold, "knockThreshold2", 0.016, {0.004, 0.3},             \
           "Knock threshold", {" g", 3}, SliderScale::logarithmic)                             \
    SWITCH(dwellClick, DwellClick, "dwellClick", false, "Dwell to click")                      \
    NUMBER(dwellSeconds, DwellSeconds, "dwellSeconds", 0.8, {0.3, 2}, "Dwell time", {" s", 1}) \
    NUMBER(dwellRadius, DwellRadius, "dwellRadius", 12, {4, 40}, "Dwell area", {" pt", 0})     \
    CHOICE(trackingQuality, TrackingQuality, "trackingQuality", "auto",                        \
           {{"auto", "Auto"}, {"fast", "Fast"}, {"accurate", "Accurate"}}, "Tracking quality")
// clang-format on

// The user's preferences. Loaded once from the store; every assignment is written back at once
// and then runs its effect.
class Settings {
  public:
    static constexpr double minKnock = 0.013;

    explicit Settings(SettingsStore& store) : store_(store) {}

    // The settings of the table above. Loading raises the knock threshold (in g) to at least
    // minKnock. The tracking quality picks the hand models (auto: the full ones where the
    // computer has room for them); its choices are in TrackingQuality's order.
    // clang-format off
#define VARRELIN_NUMBER_MEMBER(name, Name, ...) Setting<double> name{__VA_ARGS__};
#define VARRELIN_SWITCH_MEMBER(name, Name, ...) Setting<bool> name{__VA_ARGS__};
#define VARRELIN_CHOICE_MEMBER(name, Name, ...) ChoiceSetting name{__VA_ARGS__};
    VARRELIN_SETTINGS(VARRELIN_NUMBER_MEMBER, VARRELIN_SWITCH_MEMBER, VARRELIN_CHOICE_MEMBER)
#undef VARRELIN_NUMBER_MEMBER
#undef VARRELIN_SWITCH_MEMBER
#undef VARRELIN_CHOICE_MEMBER
    // clang-format on

    // Calls f with every setting in table order.
    template <class F>
    void forEach(F&& f) {
#define VARRELIN_VISIT(name, ...) f(name);
        VARRELIN_SETTINGS(VARRELIN_VISIT, VARRELIN_VISIT, VARRELIN_VISIT)
#undef VARRELIN_VISIT
    }
    template <class F>
    void forEach(F&& f) const {
        const_cast<Settings*>(this)->forEach([&f](const auto& s) { f(s); });
    }

    // Reads every key in table order; a missing or mistyped value gives the default, a number
    // outside its range the nearest end of it. Writes nothing.
    void load();
    // A number that is not finite changes nothing; one outside the range is clamped into it.
    void set(Setting<double>& setting, double value);
    void set(Setting<bool>& setting, bool value);
    // An index outside the choices changes nothing.
    void set(ChoiceSetting& setting, int index);

    // What an assignment by store key did.
    enum class ByKey {
        assigned,
        clamped,     // a number outside the setting's range: the nearest end of it was assigned
        unknownKey,  // no setting has this key
        unfitValue,  // the text is no finite number (or true/false, 1/0 for a switch, or one of
                     // a choice's names)
    };
    // Assigns a setting by its store key, as text ("0.4", "true", "accurate").
    ByKey setByKey(const std::string& key, const std::string& text);
    // The range of the number setting with this key; none for a switch, a choice or an unknown
    // key.
    std::optional<SettingRange> rangeOf(const std::string& key) const;
    // The names of the choice setting with this key; none for any other key.
    std::optional<std::vector<std::string>> choicesOf(const std::string& key) const;
    // Every number and switch in table order, by store key, as it is now. The tracking quality
    // is left out: it picks the camera's models and plays no part in what recorded hands do.
    std::vector<std::pair<std::string, std::variant<double, bool>>> values() const;
    // Counts assignments: a reader on another thread can tell cheaply whether anything changed.
    std::uint64_t generation() const {
        return generation_.load(std::memory_order_acquire);
    }

    // Effects filled in by the engine.
    std::function<void()> onSmoothingChanged;
    std::function<void(double)> onKnockThresholdChanged;
    std::function<void()> onTrackingQualityChanged;

  private:
    SettingsStore& store_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace varrelin
