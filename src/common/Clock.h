#pragma once

namespace varrelin {

// Monotonic time in seconds of uptime. Gesture intervals are measured on it, never on wall time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SystemClock final : public Clock {
  public:
    double now() const override;
    static SystemClock& instance();
};

// A clock that only moves when told to: tests and replays drive time from recorded frames.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double t = 0) : t_(t) {}
    double now() const override { return t_; }
    void set(double t) { t_ = t; }
    void advance(double dt) { t_ += dt; }

  private:
    double t_;
};

}  // namespace varrelin
