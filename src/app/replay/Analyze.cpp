// analyze: names the pose and prints the features of every hand of a recording.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Input.h"
#include "analysis/PoseAnalyzer.h"
#include "tracking/Recording.h"

namespace varrelin::replay {

namespace {

using Json = nlohmann::ordered_json;

Json point(Point p) {
    return Json::array({p.x, p.y});
}

// Keys are printed in the order they are set here, because Json is the ordered variant. The middle
// fingertip may be missing from an otherwise usable hand, and is then written as null so that
// every line has the same keys.
Json featuresJson(const HandFeatures& f) {
    Json j;
    j["indexTip"] = point(f.indexTip);
    j["thumbTip"] = point(f.thumbTip);
    j["middleTip"] = f.middleTip ? point(*f.middleTip) : Json(nullptr);
    j["ext"] = f.ext;
    j["straightness"] = f.straightness;
    j["reach"] = f.reach;
    j["pinch"] = f.pinch;
    j["midPinch"] = f.midPinch;
    j["fingerLift"] = f.fingerLift;
    j["knuckles"] = point(f.knuckles);
    j["palm"] = f.palm;
    j["indexDir"] = point(f.indexDir);
    j["aimPoint"] = point(f.aimPoint);
    return j;
}

// Works through the recording one frame at a time and prints as it goes, so a recording that turns
// out damaged part way still gives the lines before the damage, then a message and status 2. A
// frame with no hands prints nothing.
int analyze(const std::vector<std::string>& args) {
    std::string path;
    double sensitivity = 0.5;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pinch-sensitivity") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "analyze: --pinch-sensitivity needs a number\n");
                return 2;
            }
            const std::string& v = args[++i];
            char* end = nullptr;
            errno = 0;
            sensitivity = std::strtod(v.c_str(), &end);
            // Together these tests catch an empty string, which leaves end on its terminator,
            // "0.5x", where parsing stops at the x, "1e999", which overflows and sets errno, and
            // "nan" or "inf", which parse in full but are not finite.
            if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(sensitivity)) {
                std::fprintf(stderr, "analyze: --pinch-sensitivity: \"%s\" is not a number\n",
                             v.c_str());
                return 2;
            }
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "analyze: unexpected argument \"%s\"\n", args[i].c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "analyze: name a recording file, or - for standard input\n");
        return 2;
    }
    // Owns the opened file, so it has to live as long as in is used; for standard input it stays
    // null.
    std::unique_ptr<std::ifstream> holder;
    std::istream* in = openInput(path, holder);
    if (!in) {
        std::fprintf(stderr, "analyze: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    // With the default sensitivity of 0.5, down is 0.12 + 0.16 * 0.5 = 0.20 and up is 0.30.
    const double down = PoseAnalyzer::pinchDown(sensitivity);
    const double up = PoseAnalyzer::pinchUp(sensitivity);
    RecordingReader reader(*in);
    auto next = reader.next();
    // The loop stops either on a failed read or on a good read that holds no frame, which is the
    // end of the input. The check of next after the loop tells the two apart.
    for (; next && *next; next = reader.next()) {
        const auto& frame = *next;
        const double aspect = frame->width / frame->height;
        for (size_t i = 0; i < frame->hands.size(); ++i) {
            Json line;
            line["t"] = frame->t;
            line["hand"] = i;
            if (const auto f = PoseAnalyzer::features(frame->hands[i], aspect)) {
                line["pose"] = std::string(poseName(PoseAnalyzer::classify(*f, down, up)));
                line["features"] = featuresJson(*f);
            } else {
                // A hand without its core joints still gets its line, with both values null, so
                // hand numbers have no gaps within a frame.
                line["pose"] = nullptr;
                line["features"] = nullptr;
            }
            std::cout << line.dump() << '\n';
        }
    }
    std::cout.flush();
    if (!next) {
        std::fprintf(stderr, "analyze: %s: %s\n", path.c_str(), next.message().c_str());
        return 2;
    }
    return 0;
}

const Registration registration{{"analyze", "analyze FILE|- [--pinch-sensitivity S]", analyze}};

}  // namespace

}  // namespace varrelin::replay
