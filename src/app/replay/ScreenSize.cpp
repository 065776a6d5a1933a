/*
 * Parses a screen size by cutting the text at its first "x" and holding both halves to the same
 * strict number rule.
 */
#include "ScreenSize.h"

#include <cstdlib>

namespace varrelin::replay {

std::optional<Size> parseScreen(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<double> {
        if (s.empty() || s.size() > 6) return std::nullopt;
        for (char c : s) {
            // Digits only, which shuts out signs, points, exponents and a second "x":
            // "1920x1080x2" leaves "1080x2" as the height and is refused.
            if (c < '0' || c > '9') return std::nullopt;
        }
        const double v = std::strtod(s.c_str(), nullptr);
        // Zero passes the digit check, so "0x600" is turned down here.
        return v > 0 ? std::optional<double>(v) : std::nullopt;
    };
    const auto w = number(text.substr(0, x)), h = number(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

}  // namespace varrelin::replay
