/*
 * Picks the one hand to follow in a frame. Samples lacking a needed joint are dropped, the
 * calibration profile filters the rest by palm size and position, and the one nearest the recently
 * tracked knuckles is preferred. Failing that, the largest palm on the fitting side wins, unless a
 * recent track belongs to a gesture in progress. The choice is remembered as the track for the
 * next call.
 */
#include "engine/HandSelector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/Math.h"

namespace varrelin {

namespace {

struct Cand {
    const HandSample* s = nullptr;
    Point k;    // knuckle midpoint
    Point tip;  // index tip
    double palm = 0;
};

double distance(Point a, Point b, double aspect) {
    // Scaling x by the aspect gives both axes one unit: at aspect 1.5 an x gap of 0.2 counts as
    // 0.3.
    return std::hypot((a.x - b.x) * aspect, a.y - b.y);
}

struct Box {
    double minX, minY, maxX, maxY;
    bool contains(Point p) const { return minX <= p.x && p.x < maxX && minY <= p.y && p.y < maxY; }
};

}  // namespace

std::optional<HandSample> HandSelector::selectHand(const std::vector<HandSample>& samples, double t,
                                                   const Context& context) {
    const double aspect = context.aspect;
    std::vector<Cand> cands;
    for (const HandSample& s : samples) {
        const auto wrist = s.p(JointName::wrist, 0.3f);
        const auto indexMCP = s.p(JointName::indexMCP, 0.3f);
        const auto middleMCP = s.p(JointName::middleMCP, 0.3f);
        const auto indexTip = s.p(JointName::indexTip, 0.3f);
        if (!wrist || !indexMCP || !middleMCP || !indexTip) continue;
        double palm = distance(*wrist, *middleMCP, aspect);
        // The knuckle width can stand in when a tilted hand shortens the wrist-to-knuckle span;
        // without a little knuckle the span counts alone.
        if (const auto little = s.p(JointName::littleMCP, 0.2f)) {
            palm = std::max(palm, 1.3 * distance(*indexMCP, *little, aspect));
        }
        cands.push_back({&s, mid(*middleMCP, *indexMCP), *indexTip, palm});
    }
    const int n = static_cast<int>(cands.size());

    const CalibrationData* profile = context.calibActive ? nullptr : context.mapping;

    std::optional<Box> box;
    if (profile && profile->zone && profile->zone->size() == 4) {
        const auto& z = *profile->zone;
        // The margin has a floor: a width of 0.4 gives 0.18 on each side, a width of 0.1 gives
        // 0.08.
        const double dx = std::max(0.45 * z[2], 0.08);
        const double dy = std::max(0.45 * z[3], 0.08);
        box = Box{z[0] - dx, z[1] - dy, z[0] + z[2] + dx, z[1] + z[3] + dy};
    }

    std::vector<const Cand*> r;
    for (const Cand& c : cands) {
        // For a stored palm of 0.2, sizes from 0.11 to 0.38 pass.
        if (profile && profile->palm &&
            (c.palm < 0.55 * *profile->palm || c.palm > 1.9 * *profile->palm)) {
            continue;
        }
        if (box && !box->contains(c.tip) && !box->contains(c.k)) continue;
        r.push_back(&c);
    }

    std::vector<const Cand*> sided;
    for (const Cand* c : r) {
        const int side = profile && profile->chirality ? *profile->chirality : 0;
        // A side of 0 on either end matches anything. The list r keeps the other hands, so a
        // tracked hand survives a changed side reading.
        if (side == 0 || c->s->chirality == 0 || c->s->chirality == side) sided.push_back(c);
    }

    const Cand* chosen = nullptr;
    bool decided = false;
    if (lastTrackKnuckles && t - lastTrackT < 0.4) {
        if (!r.empty()) {
            const Cand* nearest = nullptr;
            double best = 0;
            for (const Cand* c : r) {
                const double d = distance(c->k, *lastTrackKnuckles, aspect);
                if (!nearest || d < best) {
                    nearest = c;
                    best = d;
                }
            }
            if (best < 0.22) {
                chosen = nearest;
                decided = true;
            }
        }
        // A gesture in progress is never handed to a different hand.
        if (!decided && context.gestureActive) return std::nullopt;
    }
    if (!decided) {
        for (const Cand* c : sided) {
            if (!chosen || c->palm > chosen->palm) chosen = c;
        }
    }

    const int ignored = chosen ? std::max(0, n - 1) : std::max(0, n);
    if (ignored != uiIgnored) {
        uiIgnored = ignored;
        if (onIgnoredChanged) onIgnoredChanged(ignored);
    }
    // The old track stays, so a hand reappearing nearby within 0.4 s of it is still recognised.
    if (!chosen) return std::nullopt;
    lastTrackKnuckles = chosen->k;
    lastTrackT = t;
    return *chosen->s;
}

void switchTrackedHand(StoredCalibration& stored) {
    const auto& current = stored.calibration();
    // An unset or zero side has no opposite to switch to.
    if (!current || !current->chirality || *current->chirality == 0) return;
    CalibrationData changed = *current;
    changed.chirality = -*current->chirality;
    stored.set(std::move(changed));
}

}  // namespace varrelin
