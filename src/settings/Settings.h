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

// One user preference: its store key, default, accepted range (numbers only) and current value.
// The engine queue reads it without a lock while the main thread assigns it, hence the atomic.
template <class T>
class Setting {
  public:
    Setting(const char* key, T defaultValue) requires std::is_same_v<T, bool>
        : key(key), defaultValue(defaultValue), value_(defaultValue) {}
    Setting(const char* key, T defaultValue, SettingRange range) requires std::is_same_v<T, double>
        : key(key), defaultValue(defaultValue), range(range), value_(defaultValue) {}
    T get() const { return value_.load(std::memory_order_relaxed); }
    operator T() const { return get(); }

    const char* const key;
    const T defaultValue;
    const SettingRange range{0, 1};

  private:
    friend class Settings;
    std::atomic<T> value_;
};

// A preference that takes one of a few named values, stored by its name. The engine queue and the
// camera queue read it without a lock, hence the atomic.
class ChoiceSetting {
  public:
    ChoiceSetting(const char* key, std::vector<const char*> choices, int defaultIndex)
        : key(key), choices(std::move(choices)), defaultIndex(defaultIndex), index_(defaultIndex) {}
    int get() const { return index_.load(std::memory_order_relaxed); }
    operator int() const { return get(); }
    const char* name() const { return choices[static_cast<size_t>(get())]; }
    // The index of a choice's name, or -1.
    int indexOf(const std::string& name) const;

    const char* const key;
    const std::vector<const char*> choices;  // the values it takes, by name, in the window's order
    const int defaultIndex;

  private:
    friend class Settings;
    std::atomic<int> index_;
};

// The user's preferences. Loaded once from the store; every assignment is written back at once
// and then runs its effect.
class Settings {
  public:
    static constexpr double minKnock = 0.013;

    explicit Settings(SettingsStore& store) : store_(store) {}

    // The table: key, default and, for numbers, the range, in the order they are loaded.
    Setting<double> smoothing{"steadiness3", 0.35, {0, 1}};
    Setting<double> pinchSensitivity{"pinchSensitivity", 0.5, {0, 1}};
    Setting<double> scrollSpeed{"scrollSpeed", 1.5, {0.3, 4}};
    Setting<bool> reverseScroll{"reverseScroll", false};
    Setting<bool> pinchClick{"pinchClick", true};
    Setting<bool> twoFingerScroll{"twoFingerScroll", true};
    Setting<bool> rightClickGesture{"rightClickHold", false};
    Setting<bool> knockClick{"knockClick", true};
    Setting<bool> showRing{"showRing", true};
    Setting<bool> snapToButtons{"snapToButtons", true};
    // In g; the slider is logarithmic (below). Loading raises it to at least minKnock.
    Setting<double> knockThreshold{"knockThreshold2", 0.016, {0.004, 0.3}};
    // Dwell to click: off by default; seconds to hold still and how far (points) it may drift.
    Setting<bool> dwellClick{"dwellClick", false};
    Setting<double> dwellSeconds{"dwellSeconds", 0.8, {0.3, 2}};
    Setting<double> dwellRadius{"dwellRadius", 12, {4, 40}};
    // Which hand models run: auto takes the full models where the computer has room for them.
    // Its choices are its accepted values, in TrackingQuality's order. A choice, not a number or
    // a switch, it is loaded and assigned by key beside the table below.
    ChoiceSetting trackingQuality{"trackingQuality", {"auto", "fast", "accurate"}, 0};

    // Calls f with every number and switch in table order.
    template <class F>
    void forEach(F&& f) {
        f(smoothing);
        f(pinchSensitivity);
        f(scrollSpeed);
        f(reverseScroll);
        f(pinchClick);
        f(twoFingerScroll);
        f(rightClickGesture);
        f(knockClick);
        f(showRing);
        f(snapToButtons);
        f(knockThreshold);
        f(dwellClick);
        f(dwellSeconds);
        f(dwellRadius);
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
    // Every number and switch in table order, by store key, as it is now. The tracking quality
    // is left out: it picks the camera's models and plays no part in what recorded hands do.
    std::vector<std::pair<std::string, std::variant<double, bool>>> values() const;
    // Counts assignments: a reader on another thread can tell cheaply whether anything changed.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Effects filled in by the engine.
    std::function<void()> onSmoothingChanged;
    std::function<void(double)> onKnockThresholdChanged;
    std::function<void()> onTrackingQualityChanged;

    // The knock slider is logarithmic: position 0..1 maps to 0.004..0.3 g.
    static double knockThresholdForSlider(double position);
    static double sliderForKnockThreshold(double threshold);

  private:
    SettingsStore& store_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace varrelin
