#pragma once

#include <span>

#include "common/Point.h"

namespace varrelin::Quadratic {

// The quadratic regression mapping of older records. q = [cx, cy, s, a0..a5, b0..b5] (15
// numbers); a shorter q gives p back unchanged (decoding refuses such records anyway).
Point apply(Point p, std::span<const double> q);

}  // namespace varrelin::Quadratic
