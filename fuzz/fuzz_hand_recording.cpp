// A hand recording is a file the user hands to the replay tool: any bytes must read as frames up
// to the first bad line and then stop with a message, never crash. Every frame that reads must be
// usable as it is (finite times and sizes, confidences in 0..1, chirality -1..1) and must read
// back unchanged after being written out again. Then the whole replay runs on the same bytes, as
// `varrelin-replay run` would (its clock bounded to two minutes of recording, so that each input
// takes moments): it must end with status 0 or 2, and every event it posts must be a number on
// the screen.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "RunReplay.h"
#include "tracking/Recording.h"

namespace {

using namespace varrelin;

void checkUsable(const RecordedFrame& f) {
    if (!std::isfinite(f.t)) __builtin_trap();
    if (!std::isfinite(f.width) || !std::isfinite(f.height)) __builtin_trap();
    if (!(f.width > 0) || !(f.height > 0)) __builtin_trap();
    for (const HandSample& h : f.hands) {
        if (h.chirality < -1 || h.chirality > 1) __builtin_trap();
        for (size_t i = 0; i < h.points.size(); ++i) {
            // Points and confidences come in pairs.
            if (h.points[i].has_value() != h.confidence[i].has_value()) __builtin_trap();
            if (!h.points[i]) continue;
            if (!std::isfinite(h.points[i]->x) || !std::isfinite(h.points[i]->y)) __builtin_trap();
            if (!(*h.confidence[i] >= 0 && *h.confidence[i] <= 1)) __builtin_trap();
        }
    }
}

bool same(const RecordedFrame& a, const RecordedFrame& b) {
    if (a.t != b.t || a.width != b.width || a.height != b.height) return false;
    if (a.hands.size() != b.hands.size()) return false;
    for (size_t k = 0; k < a.hands.size(); ++k) {
        const HandSample& x = a.hands[k];
        const HandSample& y = b.hands[k];
        if (x.chirality != y.chirality || x.points != y.points || x.confidence != y.confidence) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RecordingReader reader(in);
    int lastLine = 0;
    auto next = reader.next();
    for (; next && *next; next = reader.next()) {
        const auto& frame = *next;
        checkUsable(*frame);
        // Line numbers only grow: a message names the line the problem is on.
        if (reader.lineNumber() <= lastLine) __builtin_trap();
        lastLine = reader.lineNumber();

        const std::string line = encodeRecordedFrame(*frame);
        if (line.find('\n') != std::string::npos) __builtin_trap();  // one frame, one line
        const auto back = parseRecordedFrame(line);
        if (!back || !same(*frame, *back)) __builtin_trap();
    }
    if (!next) {
        if (next.message().empty() || reader.lineNumber() < 1) __builtin_trap();
        // Once failed, the reader stays failed rather than resuming mid-file.
        if (reader.next()) __builtin_trap();
    }
    const Size screen = reader.header() && reader.header()->display
                            ? reader.header()->display->points
                            : Size{1920, 1080};

    std::istringstream replayed(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream printed;
    std::streambuf* out = std::cout.rdbuf(printed.rdbuf());
    replay::RunOptions options;
    options.path = "input";
    const int status = replay::runReplay(options, &replayed, {.span = 120}, /*quiet=*/true);
    std::cout.rdbuf(out);
    if (status != 0 && status != 2) __builtin_trap();
    std::istringstream lines(printed.str());
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) __builtin_trap();
        if (!j.contains("event")) continue;
        if (j["event"] == "scroll") {
            const auto a = j["amount"].get<long long>();
            if (a == 0 || a < -400 || a > 400) __builtin_trap();
            continue;
        }
        if (!j["x"].is_number() || !j["y"].is_number()) __builtin_trap();
        const double x = j["x"].get<double>(), y = j["y"].get<double>();
        if (!(x >= 0 && y >= 0 && x <= screen.width && y <= screen.height)) __builtin_trap();
    }
    return 0;
}
