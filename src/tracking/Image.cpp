/*
 * Makes a mirrored copy of an RGB picture, scaled down or at the same size. A same-size result is
 * copied in reverse column order; any other size is sampled bilinearly, with column positions and
 * weights worked out once and reused for every row.
 */
#include "tracking/Image.h"

#include <algorithm>
#include <cmath>

namespace varrelin {

Image mirroredScaled(const Image& source, double s) {
    // Written as !(s > 0) so that a NaN scale is refused too.
    if (!source.valid() || !(s > 0)) return {};
    s = std::min(s, 1.0);
    const int w = source.width;
    const int h = source.height;
    // At least one pixel a side, so a thin picture does not vanish: 100 x 1 at s = 0.1 gives 10 x
    // 1.
    const int outW = std::max(1, static_cast<int>(std::lround(w * s)));
    const int outH = std::max(1, static_cast<int>(std::lround(h * s)));
    Image out(outW, outH);
    if (outW == w && outH == h) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = source.row(y);
            uint8_t* o = out.row(y);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = in + static_cast<size_t>(w - 1 - x) * 3;
                o[x * 3] = p[0];
                o[x * 3 + 1] = p[1];
                o[x * 3 + 2] = p[2];
            }
        }
        return out;
    }
    // Pixel centres: output x' + 0.5 shows source w - (x' + 0.5) / sx, and likewise for y.
    const double sx = static_cast<double>(outW) / w;
    // Taken from the rounded size rather than from s, so the output spans the whole source.
    const double sy = static_cast<double>(outH) / h;
    std::vector<int> x0(outW), x1(outW);
    std::vector<float> fx(outW);
    for (int x = 0; x < outW; ++x) {
        // With w = 4 and outW = 2, x = 0 gives 4 - 1 - 0.5 = 2.5, halfway between columns 2 and 3.
        // The clamp keeps edge pixels inside the row.
        const double src = std::clamp(w - (x + 0.5) / sx - 0.5, 0.0, w - 1.0);
        x0[x] = static_cast<int>(src);
        x1[x] = std::min(x0[x] + 1, w - 1);
        fx[x] = static_cast<float>(src - x0[x]);
    }
    for (int y = 0; y < outH; ++y) {
        const double src = std::clamp((y + 0.5) / sy - 0.5, 0.0, h - 1.0);
        const int y0 = static_cast<int>(src);
        const int y1 = std::min(y0 + 1, h - 1);
        const float fy = static_cast<float>(src - y0);
        const uint8_t* r0 = source.row(y0);
        const uint8_t* r1 = source.row(y1);
        uint8_t* o = out.row(y);
        for (int x = 0; x < outW; ++x) {
            const uint8_t* a = r0 + x0[x] * 3;
            const uint8_t* b = r0 + x1[x] * 3;
            const uint8_t* c = r1 + x0[x] * 3;
            const uint8_t* d = r1 + x1[x] * 3;
            for (int ch = 0; ch < 3; ++ch) {
                const float top = a[ch] + (b[ch] - a[ch]) * fx[x];
                const float bottom = c[ch] + (d[ch] - c[ch]) * fx[x];
                // The cast truncates, so 0.5 is added to round to nearest.
                o[x * 3 + ch] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
            }
        }
    }
    return out;
}

}  // namespace varrelin
