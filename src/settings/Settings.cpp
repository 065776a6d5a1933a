#include "settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace varrelin {

void Settings::load() {
    const auto loadDouble = [this](Setting<double>& s) {
        s.value_ = store_.getDouble(s.key).value_or(s.defaultValue);
    };
    const auto loadBool = [this](Setting<bool>& s) {
        s.value_ = store_.getBool(s.key).value_or(s.defaultValue);
    };
    loadDouble(smoothing);
    loadDouble(pinchSensitivity);
    loadDouble(scrollSpeed);
    loadBool(reverseScroll);
    loadBool(pinchClick);
    loadBool(twoFingerScroll);
    loadBool(rightClickGesture);
    loadBool(knockClick);
    loadBool(showRing);
    loadBool(snapToButtons);
    loadDouble(knockThreshold);
    knockThreshold.value_ = std::max(knockThreshold.get(), minKnock);
    loadBool(dwellClick);
    loadDouble(dwellSeconds);
    loadDouble(dwellRadius);
    const auto stored = store_.getText(trackingQuality.key);
    const int choice = stored ? trackingQuality.indexOf(*stored) : -1;
    trackingQuality.index_ = choice >= 0 ? choice : trackingQuality.defaultIndex;
}

int ChoiceSetting::indexOf(const std::string& name) const {
    for (size_t i = 0; i < choices.size(); ++i)
        if (name == choices[i]) return static_cast<int>(i);
    return -1;
}

void Settings::set(ChoiceSetting& setting, int index) {
    if (index < 0 || index >= static_cast<int>(setting.choices.size())) return;
    setting.index_ = index;
    store_.setText(setting.key, setting.choices[static_cast<size_t>(index)]);
    if (&setting == &trackingQuality && onTrackingQualityChanged) onTrackingQualityChanged();
}

void Settings::set(Setting<double>& setting, double value) {
    setting.value_ = value;
    store_.setDouble(setting.key, value);
    if (&setting == &smoothing && onSmoothingChanged) onSmoothingChanged();
    if (&setting == &knockThreshold && onKnockThresholdChanged) onKnockThresholdChanged(value);
}

void Settings::set(Setting<bool>& setting, bool value) {
    setting.value_ = value;
    store_.setBool(setting.key, value);
}

bool Settings::setByKey(const std::string& key, const std::string& text) {
    for (auto* s : {&smoothing, &pinchSensitivity, &scrollSpeed, &knockThreshold, &dwellSeconds,
                    &dwellRadius}) {
        if (key != s->key) continue;
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
        set(*s, v);
        return true;
    }
    for (auto* s : {&reverseScroll, &pinchClick, &twoFingerScroll, &rightClickGesture, &knockClick,
                    &showRing, &snapToButtons, &dwellClick}) {
        if (key != s->key) continue;
        if (text == "true" || text == "1") {
            set(*s, true);
        } else if (text == "false" || text == "0") {
            set(*s, false);
        } else {
            return false;
        }
        return true;
    }
    if (key == trackingQuality.key) {
        const int index = trackingQuality.indexOf(text);
        if (index < 0) return false;
        set(trackingQuality, index);
        return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::variant<double, bool>>> Settings::values() const {
    std::vector<std::pair<std::string, std::variant<double, bool>>> out;
    for (const auto* s : {&smoothing, &pinchSensitivity, &scrollSpeed})
        out.emplace_back(s->key, s->get());
    for (const auto* s : {&reverseScroll, &pinchClick, &twoFingerScroll, &rightClickGesture,
                          &knockClick, &showRing, &snapToButtons})
        out.emplace_back(s->key, s->get());
    out.emplace_back(knockThreshold.key, knockThreshold.get());
    out.emplace_back(dwellClick.key, dwellClick.get());
    out.emplace_back(dwellSeconds.key, dwellSeconds.get());
    out.emplace_back(dwellRadius.key, dwellRadius.get());
    return out;
}

double Settings::knockThresholdForSlider(double position) {
    return 0.004 * std::pow(75.0, position);
}

double Settings::sliderForKnockThreshold(double threshold) {
    return std::log(threshold / 0.004) / std::log(75.0);
}

}  // namespace varrelin
