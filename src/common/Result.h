#pragma once

// A value, or the message that says why there is none. For the calls whose failure has a reason
// the user or the log should see; where no reason travels, std::optional stays enough.
#include <string>
#include <utility>
#include <variant>

namespace varrelin {

// What a failed call returns; converts to any Result.
struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    // Why it failed; only when !ok().
    const std::string& message() const { return std::get<1>(state_).message; }
    // The failure as it stands, to hand up to the caller's own Result.
    Failure failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// Success without a value, or why not.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& message() const { return failure_.message; }
    Failure failure() const { return failure_; }

  private:
    Failure failure_;
    bool failed_ = false;
};

}  // namespace varrelin
