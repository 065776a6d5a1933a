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
    // Which hand models run: auto takes the full models where the computer has room for them.
    // The indices are TrackingQuality's.
    ChoiceSetting trackingQuality{"trackingQuality", {"auto", "fast", "accurate"}, 0};

    // Reads every key in table order; a missing or mistyped value gives the default. Writes
    // nothing.
    void load();
    void set(Setting<double>& setting, double value);
    void set(Setting<bool>& setting, bool value);
    // An index outside the choices changes nothing.
    void set(ChoiceSetting& setting, int index);
    // Assigns a setting by its store key, as text ("0.4", "true", "accurate"); false when the key
    // is unknown or the text does not fit the setting's type.
    bool setByKey(const std::string& key, const std::string& text);
    // Every setting in table order, by store key, as it is now. The tracking quality is left out:
    // it picks the camera's models and plays no part in what recorded hands do.
    std::vector<std::pair<std::string, std::variant<double, bool>>> values() const;

    // Effects filled in by the engine.
    std::function<void()> onSmoothingChanged;
    std::function<void(double)> onKnockThresholdChanged;
    std::function<void()> onTrackingQualityChanged;

    // The knock slider is logarithmic: position 0..1 maps to 0.004..0.3 g.
    static double knockThresholdForSlider(double position);
    static double sliderForKnockThreshold(double threshold);

  private:
    SettingsStore& store_;
};

}  // namespace varrelin
