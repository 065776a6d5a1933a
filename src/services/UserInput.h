#pragma once

namespace varrelin {

// The user's real input, as seen by the input monitors.
class UserInput {
  public:
    virtual ~UserInput() = default;
    // Seconds since the user last pressed a key anywhere; a large number when never.
    virtual double secondsSinceLastKeyDown() const = 0;
};

}  // namespace varrelin
