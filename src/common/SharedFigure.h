#pragma once

#include <atomic>

namespace varrelin {

// A number one thread keeps up to date and another reads now and then, such as a timing figure
// the engine queue writes and the main thread logs. Each read and write is whole; no order
// between figures is promised, none is needed.
class SharedFigure {
  public:
    SharedFigure(double v = 0) : v_(v) {}  // NOLINT: converts as the plain double did
    SharedFigure(const SharedFigure& other) : v_(other.load()) {}
    SharedFigure& operator=(const SharedFigure& other) {
        store(other.load());
        return *this;
    }
    SharedFigure& operator=(double v) {
        store(v);
        return *this;
    }
    operator double() const { return load(); }  // NOLINT: reads as the plain double did

    double load() const { return v_.load(std::memory_order_relaxed); }
    void store(double v) { v_.store(v, std::memory_order_relaxed); }

  private:
    std::atomic<double> v_;
};

}  // namespace varrelin
