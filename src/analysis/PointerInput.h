#pragma once

#include "common/Point.h"

namespace varrelin {

// A pointing position in sample coordinates and the index direction (knuckle to tip, divided by
// the palm size, x aspect-corrected).
struct PointerInput {
    Point tip;
    Point dir;
};

}  // namespace varrelin
