#pragma once

#include <span>
#include <vector>

#include "analysis/PointerInput.h"
#include "common/Point.h"
#include "mapping/PointerModel.h"

namespace varrelin::FeatureModel {

// The regression features of an input: [1, u, v, du, dv] for aim, [1, u, v, u², uv, v², du, dv]
// for aimCurved, [1, u, v] otherwise, with q = [cx, cy, s, dcx, dcy, ds, a.., b..]. A q too short
// for its first six numbers gives an empty list.
std::vector<double> feats(PointerModel model, std::span<const double> q, const PointerInput& input);

// X = sum f_i * q[6 + i], Y = sum f_i * q[6 + k + i]. A q shorter than 6 + 2k gives the tip back
// unchanged.
Point apply(PointerModel model, std::span<const double> q, const PointerInput& input);

}  // namespace varrelin::FeatureModel
