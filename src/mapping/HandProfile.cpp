/*
 * Condenses a calibration session into a bounding box, a median palm size and a side, each from
 * its own list, so an empty list leaves the other results usable.
 */
#include "mapping/HandProfile.h"

#include <algorithm>
#include <cstdlib>

#include "common/Math.h"

namespace varrelin {

HandProfile handProfile(const CalibSession& session) {
    HandProfile p;
    if (!session.captured.empty()) {
        double minX = session.captured[0].x, maxX = minX;
        double minY = session.captured[0].y, maxY = minY;
        for (const Point& c : session.captured) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        p.zone = {minX, minY, maxX - minX, maxY - minY};
    } else {
        p.zone = {0, 0, 0, 0};
    }
    if (!session.palms.empty()) p.palm = upperMedian(session.palms);
    const int n = static_cast<int>(session.chiralities.size());
    int sum = 0;
    for (int c : session.chiralities) sum += c;
    // Undecided unless the lead is a third of at least five readings: 4 against 2 gives 3 * 2 >= 6
    // and decides, 3 against 2 gives 3 * 1 < 5 and stays 0.
    if (n >= 5 && 3 * std::abs(sum) >= n) p.chirality = sum > 0 ? 1 : (sum < 0 ? -1 : 0);
    return p;
}

}  // namespace varrelin
