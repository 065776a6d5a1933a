/*
 * Evaluates two second-degree polynomials, one per output axis, on the point after shifting it by
 * q[0] and q[1] and scaling by q[2].
 */
#include "mapping/Quadratic.h"

namespace varrelin::Quadratic {

Point apply(Point p, std::span<const double> q) {
    if (q.size() < 15) return p;
    const double u = (p.x - q[0]) * q[2];
    const double v = (p.y - q[1]) * q[2];
    const double t[6] = {1, u, v, u * u, u * v, v * v};
    double x = 0, y = 0;
    for (int i = 0; i < 6; ++i) {
        x += q[3 + i] * t[i];
        y += q[9 + i] * t[i];
    }
    return {x, y};
}

}  // namespace varrelin::Quadratic
