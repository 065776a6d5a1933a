#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace varrelin {

// A one-entry hand-off between threads that keeps only the newest value: a writer replaces the
// value that waits, a reader takes it once. `put` says whether nothing was waiting, so the
// writer schedules the reader once per waiting value rather than once per put; values put while
// one waits replace it and are never handed over.
template <class T>
class NewestValue {
  public:
    // The slot held under its lock, for bookkeeping that must agree with what waits (a count
    // kept beside it). Each operation of NewestValue itself is one such hold.
    class Locked {
      public:
        bool pending() const { return value_.has_value(); }
        // Replaces the waiting value. True when nothing was waiting: schedule the reader then.
        bool put(T value) {
            const bool wasEmpty = !value_;
            value_ = std::move(value);
            return wasEmpty;
        }
        // The waiting value, which leaves the slot; empty when none waits.
        std::optional<T> take() {
            std::optional<T> value;
            value.swap(value_);
            return value;
        }

      private:
        friend class NewestValue;
        explicit Locked(NewestValue& slot) : lock_(slot.mutex_), value_(slot.value_) {}
        std::unique_lock<std::mutex> lock_;
        std::optional<T>& value_;
    };

    Locked lock() { return Locked(*this); }
    bool put(T value) { return lock().put(std::move(value)); }
    std::optional<T> take() { return lock().take(); }
    bool pending() const {
        std::lock_guard guard(mutex_);
        return value_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace varrelin
