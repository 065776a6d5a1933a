#pragma once

#include <string>

namespace varrelin {

// The phase of a knock calibration with the value each phase carries. Two phases are equal when
// their kind and their value are.
struct KnockCalib {
    enum class Kind { idle, quiet, tapping, done, failed };

    Kind kind = Kind::idle;
    double progress = 0;   // quiet: fraction of the quiet time done, 0..1
    int taps = 0;          // tapping: taps collected so far
    double threshold = 0;  // done: the new threshold in g
    std::string message;   // failed: what to tell the user

    static KnockCalib idle() { return {}; }
    static KnockCalib quiet(double progress) { return {Kind::quiet, progress, 0, 0, {}}; }
    static KnockCalib tapping(int taps) { return {Kind::tapping, 0, taps, 0, {}}; }
    static KnockCalib done(double threshold) { return {Kind::done, 0, 0, threshold, {}}; }
    static KnockCalib failed(std::string message) {
        return {Kind::failed, 0, 0, 0, std::move(message)};
    }

    bool is(Kind k) const { return kind == k; }

    friend bool operator==(const KnockCalib& a, const KnockCalib& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::idle:
                return true;
            case Kind::quiet:
                return a.progress == b.progress;
            case Kind::tapping:
                return a.taps == b.taps;
            case Kind::done:
                return a.threshold == b.threshold;
            case Kind::failed:
                return a.message == b.message;
        }
        return false;
    }
};

}  // namespace varrelin
