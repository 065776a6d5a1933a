/*
 * Fits a plane projection to point pairs and applies one to a point. solve normalises both point
 * sets, sums the equations of all pairs into one 8x8 system, eliminates it, and multiplies the
 * normalisation back out. It gives up when a pivot, the determinant or the last entry is too
 * small, so a returned matrix is finite and ends in 1. apply is used on the points inside solve as
 * well as with the finished matrix.
 */
#include "mapping/Homography.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varrelin::Homography {

Point apply(Point p, std::span<const double> h) {
    if (h.size() < 9) return p;
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    if (std::fabs(w) > 1e-12) {
        return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
    }
    return p;
}

std::pair<Matrix, Matrix> normalizer(const std::vector<Point>& points) {
    const double n = static_cast<double>(points.size());
    double cx = 0, cy = 0;
    for (const Point& p : points) {
        cx += p.x;
        cy += p.y;
    }
    if (!points.empty()) {
        cx /= n;
        cy /= n;
    }
    double d = 0;
    for (const Point& p : points) d += std::hypot(p.x - cx, p.y - cy);
    if (!points.empty()) d /= n;
    // Coinciding points have no spread to scale by; a factor of 1 keeps both matrices below
    // finite.
    const double s = d > 1e-9 ? std::sqrt(2.0) / d : 1.0;
    const Matrix t{s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1};
    // t sends x to s * (x - cx), so dividing by s and adding cx leads back to x.
    const Matrix inv{1 / s, 0, cx, 0, 1 / s, cy, 0, 0, 1};
    return {t, inv};
}

Matrix mul(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += a[row * 3 + k] * b[k * 3 + col];
            r[row * 3 + col] = sum;
        }
    }
    return r;
}

std::optional<Matrix> solve(const std::vector<Point>& src, const std::vector<Point>& dst) {
    const size_t n = src.size();
    if (n < 4 || dst.size() != n) return std::nullopt;
    const auto [t1, t1inv] = normalizer(src);
    const auto [t2, t2inv] = normalizer(dst);
    (void)t1inv;
    (void)t2;

    double a[8][8] = {};
    double b[8] = {};
    // Adds one equation to the normal equations (A^T A) h = A^T b, so the system stays 8x8 however
    // many pairs there are.
    auto accumulate = [&](const double(&r)[8], double c) {
        for (int j = 0; j < 8; ++j) {
            for (int k = 0; k < 8; ++k) a[j][k] += r[j] * r[k];
            b[j] += c * r[j];
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const Point s = apply(src[i], t1);
        const Point d = apply(dst[i], t2);
        const double x = s.x, y = s.y, u = d.x, v = d.y;
        // Comes from u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) multiplied by its denominator,
        // which makes it linear in the eight unknowns; the ninth entry is fixed at 1. The next row
        // does the same for v.
        const double r1[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y};
        const double r2[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
        accumulate(r1, u);
        accumulate(r2, v);
    }

    // Gauss-Jordan with partial pivoting; the earlier row wins on equal magnitudes.
    for (int i = 0; i < 8; ++i) {
        int p = i;
        for (int row = i + 1; row < 8; ++row) {
            if (std::fabs(a[row][i]) > std::fabs(a[p][i])) p = row;
        }
        // Written as a negated comparison so that a NaN pivot is refused too.
        if (!(std::fabs(a[p][i]) > 1e-12)) return std::nullopt;
        if (p != i) {
            for (int j = 0; j < 8; ++j) std::swap(a[i][j], a[p][j]);
            std::swap(b[i], b[p]);
        }
        for (int r = 0; r < 8; ++r) {
            if (r == i) continue;
            const double f = a[r][i] / a[i][i];
            if (f == 0) continue;
            // Starting at column i is enough, because earlier rounds have already cleared the
            // pivot row to the left of it.
            for (int j = i; j < 8; ++j) a[r][j] -= f * a[i][j];
            b[r] -= f * b[i];
        }
    }
    Matrix hn{};
    for (int i = 0; i < 8; ++i) hn[i] = b[i] / a[i][i];
    hn[8] = 1;

    // Three collinear points can still satisfy the equations with a rank-one matrix that sends
    // every other point to one place: reject such a singular fit instead of storing it.
    double scale = 0;
    for (double e : hn) scale = std::max(scale, std::fabs(e));
    const double det = hn[0] * (hn[4] * hn[8] - hn[5] * hn[7]) -
                       hn[1] * (hn[3] * hn[8] - hn[5] * hn[6]) +
                       hn[2] * (hn[3] * hn[7] - hn[4] * hn[6]);
    // The determinant grows with the cube of the entries, so the limit is tied to the cube of the
    // largest one and does not depend on the overall scale.
    if (!(std::fabs(det) > 1e-9 * scale * scale * scale)) return std::nullopt;

    // Read from the right: normalise the source point, apply the fit, then undo the normalisation
    // of the destination.
    Matrix h = mul(mul(t2inv, hn), t1);
    if (!(std::fabs(h[8]) > 1e-12)) return std::nullopt;
    const double h8 = h[8];
    for (double& e : h) e /= h8;
    for (double e : h) {
        if (!std::isfinite(e)) return std::nullopt;
    }
    return h;
}

}  // namespace varrelin::Homography
