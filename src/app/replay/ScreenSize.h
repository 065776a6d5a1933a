#pragma once

#include <optional>
#include <string>

#include "common/Point.h"

namespace varrelin::replay {

// "1920x1080" -> size; none unless both are positive whole numbers of at most six digits.
std::optional<Size> parseScreen(const std::string& text);

}  // namespace varrelin::replay
