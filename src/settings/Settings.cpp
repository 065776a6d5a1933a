/*
 * Loads, assigns and lists the preferences, visiting the settings table and picking the code for
 * each kind at compile time. Loading fills the values straight from the store, while an assignment
 * updates the value, raises the generation count, writes the store and then runs the setting's
 * effect, if it has one. Assignment by key parses its text and ends in the same setters.
 */
#include "settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace varrelin {

namespace {

// NaN would pass through both comparisons unchanged, so callers check for a finite value first.
double clampInto(const SettingRange& r, double v) {
    return std::min(std::max(v, r.min), r.max);
}

}  // namespace

template <>
double Setting<double>::sliderPosition(double value) const {
    if (scale == SliderScale::linear) return value;
    return std::log(value / range.min) / std::log(range.max / range.min);
}

// The inverse of sliderPosition: on the range 0.004 to 0.3, position 0.5 gives 0.004 * sqrt(75),
// about 0.035.
template <>
double Setting<double>::valueAtSlider(double position) const {
    if (scale == SliderScale::linear) return position;
    return range.min * std::pow(range.max / range.min, position);
}

void Settings::load() {
    // Values are assigned directly and not through set(), which would write each one back to the
    // store and run its effect.
    forEach([this](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Setting<double>>) {
            const auto stored = store_.getDouble(s.key);
            s.value_ =
                stored && std::isfinite(*stored) ? clampInto(s.range, *stored) : s.defaultValue;
        } else if constexpr (std::is_same_v<S, Setting<bool>>) {
            s.value_ = store_.getBool(s.key).value_or(s.defaultValue);
        } else {
            const auto stored = store_.getText(s.key);
            const int choice = stored ? s.indexOf(*stored) : -1;
            s.index_ = choice >= 0 ? choice : s.defaultIndex;
        }
    });
    // A stored 0.005 lies inside the setting's range yet becomes 0.013 here. The floor belongs to
    // loading alone; set() accepts values down to the range's own minimum.
    knockThreshold.value_ = std::max(knockThreshold.get(), minKnock);
    // Raised after the values are in place: a reader that sees the new count through generation()
    // also sees them. One load counts once, however many settings it changed.
    generation_.fetch_add(1, std::memory_order_release);
}

// The ChoiceSetting constructor calls this to find defaultIndex, so choices must stay declared
// before that member.
int ChoiceSetting::indexOf(const std::string& name) const {
    for (size_t i = 0; i < choices.size(); ++i)
        if (name == choices[i].name) return static_cast<int>(i);
    return -1;
}

void Settings::set(ChoiceSetting& setting, int index) {
    if (index < 0 || index >= static_cast<int>(setting.choices.size())) return;
    setting.index_ = index;
    generation_.fetch_add(1, std::memory_order_release);
    store_.setText(setting.key, setting.choices[static_cast<size_t>(index)].name);
    if (&setting == &trackingQuality && onTrackingQualityChanged) onTrackingQualityChanged();
}

void Settings::set(Setting<double>& setting, double value) {
    if (!std::isfinite(value)) return;
    value = clampInto(setting.range, value);
    setting.value_ = value;
    generation_.fetch_add(1, std::memory_order_release);
    store_.setDouble(setting.key, value);
    // Effects are matched by the setting's address and run last, when the new value can already be
    // read and has been handed to the store. Assigning an equal value runs them again.
    if (&setting == &smoothing && onSmoothingChanged) onSmoothingChanged();
    if (&setting == &knockThreshold && onKnockThresholdChanged) onKnockThresholdChanged(value);
}

void Settings::set(Setting<bool>& setting, bool value) {
    setting.value_ = value;
    generation_.fetch_add(1, std::memory_order_release);
    store_.setBool(setting.key, value);
}

Settings::ByKey Settings::setByKey(const std::string& key, const std::string& text) {
    ByKey result = ByKey::unknownKey;
    forEach([&](auto& s) {
        // forEach cannot stop early, so once a key has matched, the remaining settings are skipped
        // here.
        if (result != ByKey::unknownKey || key != s.key) return;
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Setting<double>>) {
            // strtod sets errno on a range error but never clears it, so an old error would
            // otherwise reject a good number.
            errno = 0;
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // Empty text needs its own test, since end then points at the terminator just as after
            // a full parse. "0.4x" fails because end stops at the x.
            if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
                result = ByKey::unfitValue;
                return;
            }
            // Judged on the number as typed, before set() clamps it: "50" for dwellRadius reports
            // clamped and assigns 40.
            result = v < s.range.min || v > s.range.max ? ByKey::clamped : ByKey::assigned;
            set(s, v);
        } else if constexpr (std::is_same_v<S, Setting<bool>>) {
            if (text == "true" || text == "1") {
                set(s, true);
            } else if (text == "false" || text == "0") {
                set(s, false);
            } else {
                result = ByKey::unfitValue;
                return;
            }
            result = ByKey::assigned;
        } else {
            const int index = s.indexOf(text);
            if (index < 0) {
                result = ByKey::unfitValue;
                return;
            }
            set(s, index);
            result = ByKey::assigned;
        }
    });
    return result;
}

std::optional<SettingRange> Settings::rangeOf(const std::string& key) const {
    std::optional<SettingRange> out;
    forEach([&](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Setting<double>>) {
            // This is the table's range, so for the knock threshold it starts at 0.004, below the
            // floor that load() applies.
            if (key == s.key) out = s.range;
        }
    });
    return out;
}

std::optional<std::vector<std::string>> Settings::choicesOf(const std::string& key) const {
    std::optional<std::vector<std::string>> out;
    forEach([&](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ChoiceSetting>) {
            if (key != s.key) return;
            // Makes the result present before the names go in; a key that matches no choice
            // setting leaves it absent.
            out.emplace();
            for (const SettingChoice& c : s.choices) out->push_back(c.name);
        }
    });
    return out;
}

std::vector<std::pair<std::string, std::variant<double, bool>>> Settings::values() const {
    std::vector<std::pair<std::string, std::variant<double, bool>>> out;
    forEach([&out](const auto& s) {
        // Choices are dropped at compile time, as the variant holds only a number or a switch.
        if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, ChoiceSetting>) {
            out.emplace_back(s.key, s.get());
        }
    });
    return out;
}

}  // namespace varrelin
