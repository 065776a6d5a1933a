#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varrelin {

// A plain picture: packed 8-bit RGB, rows top to bottom without padding. Camera frames, detector
// input and the preview all use it, so nothing above the camera needs an imaging library.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes

    static constexpr int kChannels = 3;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * kChannels) {}

    bool empty() const { return width <= 0 || height <= 0; }
    bool valid() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<size_t>(width) * height * kChannels;
    }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width * kChannels; }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<size_t>(y) * width * kChannels;
    }
};

// The image mirrored left to right and scaled by s (0 < s <= 1) with bilinear sampling: the
// pixel at x' shows the source at x = w - x'/s.
Image mirroredScaled(const Image& source, double s);

}  // namespace varrelin
