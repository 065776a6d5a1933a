#include "platform/atspi/AtspiPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace varrelin {

bool atspiWindowRelativeToolkit(const std::string& toolkit, const std::string& version) {
    if (toolkit != "GTK" && toolkit != "gtk") return false;
    return std::atoi(version.c_str()) >= 4;
}

std::optional<double> atspiExtentsScale(const Rect& reported, const Rect& device) {
    if (!(reported.width > 0 && reported.height > 0 && device.width > 0 && device.height > 0))
        return std::nullopt;
    const double measured = device.width / reported.width;
    const double common = std::round(measured * 4) / 4;
    const double scale =
        common > 0 && std::abs(measured - common) <= 0.04 * common ? common : measured;
    if (!(scale >= 0.25 && scale <= 8)) return std::nullopt;
    // The heights may differ by a title bar or a client-side border, no more.
    const double slack = std::max(0.12 * device.height, 64.0);
    if (std::abs(reported.height * scale - device.height) > slack) return std::nullopt;
    return scale;
}

std::optional<AtspiPlacement> atspiPlaceWindow(const Rect& reported, const Rect& device,
                                               bool windowRelative) {
    const auto scale = atspiExtentsScale(reported, device);
    if (!scale) return std::nullopt;
    AtspiPlacement p;
    p.windowRelative = windowRelative;
    p.scale = *scale;
    if (windowRelative) {
        const Point border{(device.width - reported.width * p.scale) / 2,
                           (device.height - reported.height * p.scale) / 2};
        p.origin = Point{device.x, device.y} + border - Point{reported.x, reported.y} * p.scale;
        return p;
    }
    const Point centre = p.toDevice(reported).center();
    if (centre.x < device.minX() || centre.x > device.maxX() || centre.y < device.minY() ||
        centre.y > device.maxY())
        return std::nullopt;
    return p;
}

double atspiPlacementMismatch(const AtspiPlacement& placement, const Rect& reported,
                              const Rect& device) {
    const Rect placed = placement.toDevice(reported);
    return std::abs(placed.minX() - device.minX()) + std::abs(placed.minY() - device.minY()) +
           std::abs(placed.maxX() - device.maxX()) + std::abs(placed.maxY() - device.maxY());
}

}  // namespace varrelin
