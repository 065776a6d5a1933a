#include "PostedCompare.h"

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
    size_t i = 0, k = 0, merged = 0, moves = 0;
    // Where the last exact match was, to show where the two part.
    size_t lastI = 0, lastK = 0;
    while (i < posted.size() && k < replayed.size()) {
        if (same(posted[i], replayed[k])) {
            moves += isMove(posted[i]);
            lastI = i++;
            lastK = k++;
        } else if (isMove(replayed[k]) && k + 1 < replayed.size() && isMove(replayed[k + 1])) {
            ++k;  // merged into the next move where it was posted
            ++merged;
        } else {
            break;
        }
    }
    std::ostringstream out;
    if (i == posted.size() && k == replayed.size()) {
        if (merged * 10 <= moves) return {};
        out << merged << " of " << moves + merged << " replayed moves are missing where posted";
        return out.str();
    }
    out << "posted " << posted.size() << " events, replayed " << replayed.size()
        << "; they part after posted #" << lastI << " = replayed #" << lastK << "\nposted:\n"
        << around(posted, lastI + 1) << "replayed:\n"
        << around(replayed, lastK + 1);
    return out.str();
}

}  // namespace varrelin::test
