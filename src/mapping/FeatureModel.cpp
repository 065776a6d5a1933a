/*
 * Maps a pointer input to a position as two weighted sums over one shared feature list: apply
 * takes the list from feats, and its length then decides where the second set of weights starts in
 * q.
 */
#include "mapping/FeatureModel.h"

namespace varrelin::FeatureModel {

std::vector<double> feats(PointerModel model, std::span<const double> q,
                          const PointerInput& input) {
    if (q.size() < 6) return {};
    const double u = (input.tip.x - q[0]) * q[2];
    const double v = (input.tip.y - q[1]) * q[2];
    const double du = (input.dir.x - q[3]) * q[5];
    const double dv = (input.dir.y - q[4]) * q[5];
    switch (model) {
        case PointerModel::aim:
            return {1, u, v, du, dv};
        case PointerModel::aimCurved:
            return {1, u, v, u * u, u * v, v * v, du, dv};
        default:
            return {1, u, v};
    }
}

Point apply(PointerModel model, std::span<const double> q, const PointerInput& input) {
    const std::vector<double> f = feats(model, q, input);
    const size_t k = f.size();
    // With aim k is 5, so q needs 16 numbers: x weights at 6 to 10, y weights at 11 to 15.
    if (k == 0 || q.size() < 6 + 2 * k) return input.tip;
    double x = 0, y = 0;
    for (size_t i = 0; i < k; ++i) {
        x += f[i] * q[6 + i];
        y += f[i] * q[6 + k + i];
    }
    return {x, y};
}

}  // namespace varrelin::FeatureModel
