#include "PostedCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <unordered_map>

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

// What the output queue's move flush posts: a move, a drag, or a warp without the input
// permission.
bool isMove(const json& j) {
    const std::string e = j.value("event", "");
    return e == "move" || e == "drag" || e == "warp";
}

// The events whose queued task flushes the waiting move right before it is posted.
bool flushesFirst(const json& j) {
    const std::string e = j.value("event", "");
    return e == "down" || e == "up" || e == "rightDown";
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
    // The replay posts in the order the engine asked; the poster's own queue may have posted the
    // same requests otherwise. Its moves go into one waiting slot, which the next task that
    // flushes posts: the slot's own flush task, queued when its first move came, or a button task
    // queued before that, which flushes right before its event. So a posted move is the newest of
    // one run of requested moves (the others merged away), and it goes out either where the
    // run's first move was asked, or ahead of a waiting button event (down, up, right down) asked
    // before that. Other events keep their order; nothing goes out later than asked.
    std::vector<json> others;     // the replayed events that are not moves, in order
    std::vector<json> moves;      // the replayed moves, in order
    std::vector<size_t> askedAt;  // for each move: how many other events came before it
    for (const auto& j : replayed) {
        if (isMove(j)) {
            moves.push_back(j);
            askedAt.push_back(others.size());
        } else {
            others.push_back(j);
        }
    }
    size_t postedMoves = 0;
    for (const auto& j : posted) postedMoves += isMove(j);
    const size_t P = posted.size(), R = replayed.size(), N = others.size(), M = moves.size();
    const size_t maxMerged = postedMoves / 10;
    constexpr int kNever = 1 << 30;

    // The fewest merged moves for posted[a..] to be what others[b..] and moves[c..] became.
    std::unordered_map<std::uint64_t, int> memo;
    std::function<int(size_t, size_t, size_t)> fewest = [&](size_t a, size_t b, size_t c) -> int {
        if (a == P) return b == N && c == M ? 0 : kNever;
        const std::uint64_t key = (static_cast<std::uint64_t>(a) * (N + 1) + b) * (M + 1) + c;
        if (const auto found = memo.find(key); found != memo.end()) return found->second;
        int best = kNever;
        if (!isMove(posted[a])) {
            // Every move asked before this event went out before it.
            if (b < N && same(posted[a], others[b]) && (c == M || askedAt[c] > b)) {
                best = fewest(a + 1, b + 1, c);
            }
        } else {
            for (size_t j = c; j < M && j - c <= maxMerged; ++j) {
                if (!same(posted[a], moves[j])) continue;
                const bool ownFlush = askedAt[c] == b;
                const bool aheadOfButton = askedAt[c] > b && b < N && flushesFirst(others[b]) &&
                                           a + 1 < P && same(posted[a + 1], others[b]);
                if (!ownFlush && !aheadOfButton) continue;
                const int rest = fewest(a + 1, b, j + 1);
                if (rest < kNever) best = std::min(best, rest + static_cast<int>(j - c));
            }
        }
        memo.emplace(key, best);
        return best;
    };

    std::ostringstream out;
    const int merged = fewest(0, 0, 0);
    if (merged < kNever) {
        if (static_cast<size_t>(merged) <= maxMerged) return {};
        out << merged << " replayed moves are missing where " << postedMoves << " were posted";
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
