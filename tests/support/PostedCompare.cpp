#include "PostedCompare.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "RunProcess.h"
#include "rig/PostedEvents.h"

namespace varrelin::test {

namespace {

using nlohmann::json;

json withoutTime(json j) {
    j.erase("t");
    return j;
}

bool same(const json& a, const json& b) {
    if (a.value("event", "") != b.value("event", "")) return false;
    for (const char* k : {"clicks", "amount"}) {
        if (a.contains(k) != b.contains(k) || (a.contains(k) && a[k] != b[k])) return false;
    }
    for (const char* k : {"x", "y"}) {
        if (a.contains(k) != b.contains(k)) return false;
        if (a.contains(k) && !(std::abs(a[k].get<double>() - b[k].get<double>()) <= 0.0101))
            return false;
    }
    return true;
}

bool isMove(const json& j) {
    const std::string e = j.value("event", "");
    return e == "move" || e == "drag";
}

std::string around(const PostedList& list, size_t at) {
    std::ostringstream out;
    for (size_t i = at >= 3 ? at - 3 : 0; i < list.size() && i < at + 4; ++i) {
        out << (i == at ? "  > " : "    ") << i << " " << list[i].dump() << "\n";
    }
    return out.str();
}

}  // namespace

PostedList printedEvents(const std::string& replayOutput) {
    PostedList out;
    for (const auto& line : lines(replayOutput)) {
        const json j = json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("event")) out.push_back(withoutTime(j));
    }
    return out;
}

PostedList loggedEvents(const std::string& log) {
    return printedEvents(log);
}

PostedList eventsOf(const RecordingDesktop& desktop) {
    PostedList out;
    for (const PostedEvent& e : desktop.events) {
        switch (e.kind) {
            case PostedEvent::Kind::move:
                out.push_back(mouseEventJson(MouseEventType::moved, e.p, e.clicks));
                break;
            case PostedEvent::Kind::drag:
                out.push_back(mouseEventJson(MouseEventType::leftDragged, e.p, e.clicks));
                break;
            case PostedEvent::Kind::down:
                out.push_back(mouseEventJson(MouseEventType::leftDown, e.p, e.clicks));
                break;
            case PostedEvent::Kind::up:
                out.push_back(mouseEventJson(MouseEventType::leftUp, e.p, e.clicks));
                break;
            case PostedEvent::Kind::rightDown:
                out.push_back(mouseEventJson(MouseEventType::rightDown, e.p, e.clicks));
                break;
            case PostedEvent::Kind::rightUp:
                out.push_back(mouseEventJson(MouseEventType::rightUp, e.p, e.clicks));
                break;
            case PostedEvent::Kind::scroll:
                out.push_back(scrollEventJson(e.amount));
                break;
            case PostedEvent::Kind::warp:
                out.push_back(warpEventJson(e.p));
                break;
        }
    }
    return out;
}

std::string postedDifference(const PostedList& posted, const PostedList& replayed) {
    // The fewest replayed moves left out for the rest of both lists to line up, from (i, k) on;
    // kNever when they cannot.
    const size_t P = posted.size(), R = replayed.size();
    constexpr int kNever = 1 << 30;
    std::vector<int> cost((P + 1) * (R + 1), kNever);
    const auto at = [&](size_t i, size_t k) -> int& { return cost[i * (R + 1) + k]; };
    at(P, R) = 0;
    for (size_t i = P + 1; i-- > 0;) {
        for (size_t k = R + 1; k-- > 0;) {
            if (i == P && k == R) continue;
            int best = kNever;
            if (i < P && k < R && same(posted[i], replayed[k])) best = at(i + 1, k + 1);
            if (k + 1 < R && isMove(replayed[k]) && isMove(replayed[k + 1]) &&
                at(i, k + 1) < kNever) {
                best = std::min(best, at(i, k + 1) + 1);
            }
            at(i, k) = best;
        }
    }
    std::ostringstream out;
    if (at(0, 0) < kNever) {
        size_t moves = 0;
        for (const auto& j : posted) moves += isMove(j);
        if (static_cast<size_t>(at(0, 0)) * 10 <= moves) return {};
        out << at(0, 0) << " replayed moves are missing where " << moves << " were posted";
        return out.str();
    }
    // Where they part: as far as exact matches carry both lists.
    size_t i = 0, k = 0;
    while (i < P && k < R && same(posted[i], replayed[k])) {
        ++i;
        ++k;
    }
    out << "posted " << P << " events, replayed " << R << "; they part at posted #" << i
        << ", replayed #" << k << "\nposted:\n"
        << around(posted, i) << "replayed:\n"
        << around(replayed, k);
    return out.str();
}

}  // namespace varrelin::test
