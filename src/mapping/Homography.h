#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/Point.h"

namespace varrelin::Homography {

// A 3x3 matrix in row order.
using Matrix = std::array<double, 9>;

// Projects p through h (at least 9 numbers, row order). Where the denominator vanishes (|w| <=
// 1e-12), or h is too short to be a matrix, p comes back unchanged.
Point apply(Point p, std::span<const double> h);

// The homography carrying src[i] onto dst[i], rescaled so that its last entry is 1: exact for
// four pairs, the least-squares fit of the linearised equations for more. None when there are
// fewer than four pairs, the lists differ in length, or the points are degenerate (a singular
// system, or a fit that is itself singular, as three collinear points can produce).
std::optional<Matrix> solve(const std::vector<Point>& src, const std::vector<Point>& dst);

// The similarity that moves a point set's centroid to the origin and its mean distance from it
// to sqrt(2), and its inverse: (t, inv).
std::pair<Matrix, Matrix> normalizer(const std::vector<Point>& points);

// The product a * b.
Matrix mul(const Matrix& a, const Matrix& b);

}  // namespace varrelin::Homography
