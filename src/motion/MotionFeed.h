#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motion/KnockCalib.h"
#include "motion/Vec3.h"

namespace varrelin {

// A sparkline on the motion card; it registers itself with the feed and is held weakly.
class SparklineView {
  public:
    virtual ~SparklineView() = default;
    // The motion peak of each of the last ticks, oldest first, and the knock threshold, in g.
    virtual void render(const std::vector<double>& history, double threshold) = 0;
};

// The motion and knock state the window shows. Written on the main thread only; every assignment
// tells `changed` which property it was.
class MotionFeed {
  public:
    using Date = std::chrono::system_clock::time_point;
    enum class Property { lidAngle, gravity, available, rateHz, lastKnock, knockNote, knockCalib };

    static constexpr const char* initialKnockNote = "Tap the palm rest or lid edge to test";

    std::function<void(Property)> changed;

    const std::optional<int>& lidAngle() const { return lidAngle_; }
    const Vec3& gravity() const { return gravity_; }
    bool available() const { return available_; }
    double rateHz() const { return rateHz_; }
    const std::optional<Date>& lastKnock() const { return lastKnock_; }
    const std::string& knockNote() const { return knockNote_; }
    const KnockCalib& knockCalib() const { return knockCalib_; }

    void setLidAngle(std::optional<int> v) { assign(lidAngle_, v, Property::lidAngle); }
    void setGravity(Vec3 v) { assign(gravity_, v, Property::gravity); }
    void setAvailable(bool v) { assign(available_, v, Property::available); }
    void setRateHz(double v) { assign(rateHz_, v, Property::rateHz); }
    void setLastKnock(std::optional<Date> v) { assign(lastKnock_, v, Property::lastKnock); }
    void setKnockNote(std::string v) { assign(knockNote_, std::move(v), Property::knockNote); }
    void setKnockCalib(KnockCalib v) { assign(knockCalib_, std::move(v), Property::knockCalib); }

    // Sparkline views; expired ones are dropped as they are met.
    void addSpark(const std::shared_ptr<SparklineView>& view) { sparks_.push_back(view); }
    void renderSparks(const std::vector<double>& history, double threshold) {
        std::erase_if(sparks_, [](const auto& w) { return w.expired(); });
        for (const auto& w : sparks_) {
            if (auto view = w.lock()) view->render(history, threshold);
        }
    }

  private:
    template <class T, class V>
    void assign(T& field, V&& value, Property p) {
        field = std::forward<V>(value);
        if (changed) changed(p);
    }

    std::vector<std::weak_ptr<SparklineView>> sparks_;
    std::optional<int> lidAngle_;
    Vec3 gravity_{0, 0, -1};
    bool available_ = false;
    double rateHz_ = 0;
    std::optional<Date> lastKnock_;
    std::string knockNote_ = initialKnockNote;
    KnockCalib knockCalib_;
};

}  // namespace varrelin
