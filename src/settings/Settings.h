#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "settings/SettingsStore.h"

namespace varrelin {

// One user preference: its store key, default and current value. The engine queue reads it
// without a lock while the main thread assigns it, hence the atomic.
template <class T>
class Setting {
  public:
    Setting(const char* key, T defaultValue)
        : key(key), defaultValue(defaultValue), value_(defaultValue) {}
    T get() const { return value_.load(std::memory_order_relaxed); }
    operator T() const { return get(); }

    const char* const key;
    const T defaultValue;

  private:
    friend class Settings;
    std::atomic<T> value_;
};

// The user's preferences. Loaded once from the store; every assignment is written back at once
// and then runs its effect.
class Settings {
  public:
    static constexpr double minKnock = 0.013;

    explicit Settings(SettingsStore& store) : store_(store) {}

    Setting<double> smoothing{"steadiness3", 0.35};
    Setting<double> pinchSensitivity{"pinchSensitivity", 0.5};
    Setting<double> scrollSpeed{"scrollSpeed", 1.5};
    Setting<bool> reverseScroll{"reverseScroll", false};
    Setting<bool> pinchClick{"pinchClick", true};
    Setting<bool> twoFingerScroll{"twoFingerScroll", true};
    Setting<bool> rightClickGesture{"rightClickHold", false};
    Setting<bool> knockClick{"knockClick", true};
    Setting<bool> showRing{"showRing", true};
    Setting<bool> snapToButtons{"snapToButtons", true};
    Setting<double> knockThreshold{"knockThreshold2", 0.016};
    // Dwell to click: off by default; seconds to hold still and how far (points) it may drift.
    Setting<bool> dwellClick{"dwellClick", false};
    Setting<double> dwellSeconds{"dwellSeconds", 0.8};
    Setting<double> dwellRadius{"dwellRadius", 12};

    // Reads every key in table order; a missing or mistyped value gives the default. Writes
    // nothing.
    void load();
    void set(Setting<double>& setting, double value);
    void set(Setting<bool>& setting, bool value);
    // Assigns a setting by its store key, as text ("0.4", "true"); false when the key is unknown
    // or the text does not fit the setting's type.
    bool setByKey(const std::string& key, const std::string& text);
    // Every setting in table order, by store key, as it is now.
    std::vector<std::pair<std::string, std::variant<double, bool>>> values() const;

    // Effects filled in by the engine.
    std::function<void()> onSmoothingChanged;
    std::function<void(double)> onKnockThresholdChanged;

    // The knock slider is logarithmic: position 0..1 maps to 0.004..0.3 g.
    static double knockThresholdForSlider(double position);
    static double sliderForKnockThreshold(double threshold);

  private:
    SettingsStore& store_;
};

}  // namespace varrelin
