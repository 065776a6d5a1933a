/*
 * Parses the command line of a run into RunOptions without opening a file. One loop walks the
 * arguments, and an option with a value pulls in the next argument through a helper that moves the
 * loop's index. The Given flags are set beside their values so that withHeader and pickBackends
 * can tell a typed value from a default. A repeated option replaces its earlier value, except
 * --set, whose pairs add up.
 */
#include "RunOptions.h"

#include <cstdlib>

#include "ScreenSize.h"

namespace varrelin::replay {

Result<RunOptions> parseRunOptions(const std::vector<std::string>& args) {
    RunOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option's value, none when the option ends the line.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            // Moving i keeps the loop from reading the value again as an argument. The next
            // argument is taken whatever it looks like; a still names the option, since it refers
            // to the element and not to the index.
            return args[++i];
        };
        if (a == "--screen") {
            const auto v = value();
            if (!v) return Failure{"--screen needs WIDTHxHEIGHT"};
            const auto s = parseScreen(*v);
            if (!s) return Failure{"--screen: \"" + *v + "\" is not WIDTHxHEIGHT"};
            o.screen = *s;
            o.screenGiven = true;
        } else if (a == "--scale") {
            const auto v = value();
            // A missing value becomes 0, which is out of range and so gets the same message. The
            // negated test below also refuses NaN, for which both comparisons are false.
            const double f = v ? std::strtod(v->c_str(), nullptr) : 0;
            if (!(f >= 0.25 && f <= 8)) return Failure{"--scale needs a factor from 0.25 to 8"};
            o.scale = f;
            o.scaleGiven = true;
        } else if (a == "--double-click") {
            const auto v = value();
            char* end = nullptr;
            const double s = v ? std::strtod(v->c_str(), &end) : 0;
            // The number must reach the end of the text: "0.4s" stops at the s and is refused. !v
            // is tested first because end is still null when there is no value.
            if (!v || v->empty() || *end != '\0' || !(s >= 0.05 && s <= 5)) {
                return Failure{"--double-click needs seconds from 0.05 to 5"};
            }
            o.doubleClick = s;
            o.doubleClickGiven = true;
        } else if (a == "--calibration") {
            const auto v = value();
            if (!v) return Failure{"--calibration needs a file"};
            o.calibrationPath = *v;
        } else if (a == "--set") {
            const auto v = value();
            if (!v) return Failure{"--set needs KEY=VALUE"};
            // Splits at the first =, so A=B=C gives key A and value B=C. An empty value passes and
            // is judged later by applySettings.
            const auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0) {
                return Failure{"--set: \"" + *v + "\" is not KEY=VALUE"};
            }
            o.sets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--control") {
            const auto v = value();
            if (!v || (*v != "on" && *v != "off")) return Failure{"--control needs on or off"};
            o.control = *v == "on";
            o.controlGiven = true;
        } else if (a == "--untrusted") {
            o.trusted = false;
            // No option says the opposite: without this one the header's permission applies, or
            // else the default of true.
            o.trustedGiven = true;
        } else if (a == "--desktop") {
            const auto v = value();
            if (!v || (*v != "x11" && *v != "wlroots" && *v != "gnome" && *v != "kwin" &&
                       *v != "print")) {
                return Failure{"--desktop needs x11, wlroots, gnome, kwin or print"};
            }
            // The check above has let through five names, so the last arm can only mean print.
            o.desktop = *v == "x11"       ? RunDesktop::x11
                        : *v == "wlroots" ? RunDesktop::wlroots
                        : *v == "gnome"   ? RunDesktop::gnome
                        : *v == "kwin"    ? RunDesktop::kwin
                                          : RunDesktop::print;
        } else if (a == "--accessibility") {
            const auto v = value();
            if (!v || (*v != "atspi" && *v != "none")) {
                return Failure{"--accessibility needs atspi or none"};
            }
            o.atspi = *v == "atspi";
        } else if (a == "--knocks") {
            const auto v = value();
            if (!v) return Failure{"--knocks needs a file"};
            o.knocksPath = *v;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // A lone - gets past this test and becomes the path, for standard input.
            return Failure{"unknown option \"" + a + "\""};
        } else if (o.path.empty()) {
            o.path = a;
        } else {
            return Failure{"unexpected argument \"" + a + "\""};
        }
    }
    // An empty argument leaves path empty too and ends here.
    if (o.path.empty()) return Failure{"name a hand recording, or - for standard input"};
    return o;
}

}  // namespace varrelin::replay
