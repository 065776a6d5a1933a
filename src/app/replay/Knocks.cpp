/*
 * Turns JSON Lines text into a list of knocks in time order. Each line passes through the same
 * checks, first its form and then its values, and the first one to break a rule ends the reading,
 * so the caller gets the whole list or an error and no partial result.
 */
#include "Knocks.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace varrelin::replay {

Result<std::vector<KnockEvent>> readKnocks(std::istream& in) {
    std::vector<KnockEvent> knocks;
    std::string line;
    int number = 0;
    // Lets the first knock have any finite time, even a negative one. Equal times pass, since only
    // a smaller one is refused.
    double lastT = -INFINITY;
    const auto fail = [&](const std::string& what) {
        return Failure{"line " + std::to_string(number) + ": " + what};
    };
    while (std::getline(in, line)) {
        // Blank lines are counted too, so the number in a message matches the line in the file.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // With exceptions turned off, bad JSON comes back as a discarded value.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
        const auto t = j.find("t");
        const auto g = j.find("g");
        if (t == j.end() || !t->is_number() || g == j.end() || !g->is_number()) {
            return fail("needs numbers \"t\" and \"g\"");
        }
        const KnockEvent k{t->get<double>(), g->get<double>()};
        if (!std::isfinite(k.t) || k.t < lastT) {
            return fail("knock times must be finite and never go back");
        }
        if (!std::isfinite(k.g) || k.g < 0) return fail("\"g\" must be a peak of 0 or more");
        lastT = k.t;
        knocks.push_back(k);
    }
    return knocks;
}

}  // namespace varrelin::replay
