#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace varrelin {

// How a stored calibration maps a hand position to the screen. Stored by its raw value.
enum class PointerModel { homography, quadratic, aim, aimCurved };

inline constexpr std::array<PointerModel, 4> kAllPointerModels = {
    PointerModel::homography, PointerModel::quadratic, PointerModel::aim, PointerModel::aimCurved};

std::string_view pointerModelRaw(PointerModel model);
// Only the four raw values are accepted.
std::optional<PointerModel> pointerModelFromRaw(std::string_view raw);

// How many numbers the model's `q` must hold: 15, 16 or 22; 0 for the homography (uses `h`).
size_t pointerModelParameterCount(PointerModel model);

}  // namespace varrelin
