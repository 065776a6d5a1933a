/*
 * Turns hand recordings, one JSON object per line, into frames and events and back into text.
 * RecordingReader takes the first non-blank line as a header if it is one, then hands each further
 * line to parseRecordedEvent, which sorts frames from events and checks the values before building
 * anything. Problems travel as Failure values from the innermost parser outwards, and the reader
 * adds the line number. The encoders write the same keys the parsers look for, so a key or a form
 * changed on one side must change on the other. Code that has to keep the written key order uses
 * ordered_json, as plain json sorts its keys.
 */
#include "tracking/Recording.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace varrelin {

using nlohmann::json;

namespace {

// A template because both json and ordered_json values come through here. is_number has to be
// tested first: get<double> throws on a string or an object.
template <class Json>
bool finiteNumber(const Json& v) {
    return v.is_number() && std::isfinite(v.template get<double>());
}

// Reads one entry of a frame's "hands". The first problem ends the parse, so a hand is returned
// whole or not at all. Joints the object leaves out stay unset, and an empty "joints" object is
// accepted.
Result<HandSample> parseHand(const json& h) {
    if (!h.is_object()) {
        return Failure{"a hand must be an object"};
    }
    HandSample s;
    if (const auto c = h.find("chirality"); c != h.end()) {
        // An unsigned JSON integer is never -1; reading it as signed would wrap a huge one to -1.
        const bool fits =
            c->is_number_integer() &&
            (c->is_number_unsigned() ? c->get<unsigned long long>() <= 1
                                     : c->get<long long>() >= -1 && c->get<long long>() <= 1);
        if (!fits) {
            return Failure{"\"chirality\" must be -1, 0 or 1"};
        }
        // A hand without "chirality" skips this block and keeps 0, unknown.
        s.chirality = static_cast<int>(c->get<long long>());
    }
    const auto joints = h.find("joints");
    if (joints == h.end() || !joints->is_object()) {
        return Failure{"a hand needs a \"joints\" object"};
    }
    for (const auto& [name, v] : joints->items()) {
        const auto joint = jointNameFromText(name);
        if (!joint) {
            return Failure{"unknown joint name \"" + name + "\""};
        }
        if (!v.is_array() || v.size() != 3 || !finiteNumber(v[0]) || !finiteNumber(v[1]) ||
            !finiteNumber(v[2])) {
            return Failure{"joint \"" + name + "\" must be [x, y, confidence] with finite numbers"};
        }
        // Coordinates beyond 0..1 are allowed, since a joint may lie outside the picture; only
        // those past the limit on either side are refused.
        if (std::abs(v[0].get<double>()) > kMaxJointCoordinate ||
            std::abs(v[1].get<double>()) > kMaxJointCoordinate) {
            return Failure{"joint \"" + name + "\" lies more than " +
                           std::to_string(static_cast<int>(kMaxJointCoordinate)) +
                           " pictures outside the picture"};
        }
        // Checked as a double before it is narrowed to float, so a value just above 1, such as
        // 1.00000000001, is refused and not rounded to 1.
        const double conf = v[2].get<double>();
        if (conf < 0 || conf > 1) {
            return Failure{"joint \"" + name + "\" has a confidence outside 0..1"};
        }
        s.set(*joint, {v[0].get<double>(), v[1].get<double>()}, static_cast<float>(conf));
    }
    return s;
}

// A time on the recording's clock, or why not.
template <class Json>
Result<double> readTime(const Json& v, const std::string& key) {
    if (!finiteNumber(v)) return Failure{"\"" + key + "\" must be a number of seconds"};
    const double t = v.template get<double>();
    // The limit holds on both sides of zero and the limit itself passes, so negative times are
    // valid.
    if (std::abs(t) > kMaxRecordingTime) {
        return Failure{"\"" + key + "\" must be within 1e9 seconds of 0, not " + v.dump()};
    }
    return t;
}

template <class Json>
Result<RecordedDisplay> readDisplay(const Json& d) {
    // One message serves every fault in a display, whether a missing key, a wrong type or a number
    // out of range.
    const auto fail = [] {
        return Failure{
            "\"display\" must be {\"points\": [width, height] (1 to 32768), "
            "\"scale\": 0.25 to 8, \"doubleClick\": 0.05 to 5 seconds}"};
    };
    if (!d.is_object()) return fail();
    const auto points = d.find("points");
    const auto scale = d.find("scale");
    const auto click = d.find("doubleClick");
    // The order of these tests matters: end() must not be dereferenced, and a const JSON array
    // must not be indexed past its size, so presence, type and length come before the elements.
    if (points == d.end() || !points->is_array() || points->size() != 2 ||
        !finiteNumber((*points)[0]) || !finiteNumber((*points)[1]) || scale == d.end() ||
        !finiteNumber(*scale) || click == d.end() || !finiteNumber(*click)) {
        return fail();
    }
    RecordedDisplay out;
    out.points = {(*points)[0].template get<double>(), (*points)[1].template get<double>()};
    out.scale = scale->template get<double>();
    out.doubleClick = click->template get<double>();
    const auto side = [](double v) { return v >= 1 && v <= RecordedDisplay::kMaxSide; };
    if (!side(out.points.width) || !side(out.points.height) || !(out.scale >= 0.25) ||
        !(out.scale <= 8) || !(out.doubleClick >= 0.05) || !(out.doubleClick <= 5)) {
        return fail();
    }
    return out;
}

template <class Json>
Json displayJson(const RecordedDisplay& d) {
    // The two numbers in braces become a JSON array, as in [1920, 1080], which is the form
    // readDisplay asks for.
    Json j;
    j["points"] = {d.points.width, d.points.height};
    j["scale"] = d.scale;
    j["doubleClick"] = d.doubleClick;
    return j;
}

// The values come out in the order Json iterates: as written for ordered_json, sorted by key for
// plain json. Callers that care about order must pass ordered_json.
template <class Json>
Result<SettingValues> readSettings(const Json& s) {
    if (!s.is_object()) return Failure{"\"settings\" must be an object"};
    SettingValues out;
    for (const auto& [key, v] : s.items()) {
        if (v.is_boolean()) {
            out.emplace_back(key, v.template get<bool>());
        } else if (finiteNumber(v)) {
            out.emplace_back(key, v.template get<double>());
        } else {
            // Strings, nulls, lists and objects end up here; one such value refuses the whole
            // settings object.
            return Failure{"setting \"" + key + "\" must be a number or true/false"};
        }
    }
    return out;
}

// Builds a frame from a parsed object. "t", "size" and "hands" are required and "control" is
// optional; other keys are ignored here, unlike in eventFrom, which refuses them.
Result<RecordedFrame> frameFrom(const json& j) {
    RecordedFrame f;
    const auto t = j.find("t");
    if (t == j.end()) return Failure{"\"t\" must be a number of seconds"};
    auto time = readTime(*t, "t");
    if (!time) return time.failure();
    f.t = *time;
    const auto size = j.find("size");
    if (size == j.end() || !size->is_array() || size->size() != 2 || !finiteNumber((*size)[0]) ||
        !finiteNumber((*size)[1]) || (*size)[0].get<double>() <= 0 ||
        (*size)[1].get<double>() <= 0) {
        return Failure{"\"size\" must be [width, height] in pixels, both positive"};
    }
    if ((*size)[0].get<double>() > kMaxFrameSide || (*size)[1].get<double>() > kMaxFrameSide) {
        return Failure{"\"size\" must be at most 65536 pixels a side"};
    }
    f.width = (*size)[0].get<double>();
    f.height = (*size)[1].get<double>();
    if (const auto c = j.find("control"); c != j.end()) {
        if (!c->is_boolean()) {
            return Failure{"\"control\" must be true or false"};
        }
        f.control = c->get<bool>();
    }
    const auto hands = j.find("hands");
    if (hands == j.end() || !hands->is_array()) {
        return Failure{"\"hands\" must be a list"};
    }
    // An empty list is valid and gives a frame without hands, while one bad hand fails the whole
    // frame.
    for (const auto& h : *hands) {
        auto sample = parseHand(h);
        if (!sample) return sample.failure();
        f.hands.push_back(std::move(*sample));
    }
    return f;
}

Result<json> objectOf(const std::string& line) {
    // The false makes the parser return a discarded value for malformed text where it would
    // otherwise throw, so bad input stays a Failure.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) {
        return Failure{"not valid JSON"};
    }
    if (!j.is_object()) {
        return Failure{"a frame must be a JSON object"};
    }
    return j;
}

// The one key besides "t" (and a knock's "felt") that says what a line without hands is.
constexpr const char* kEventKeys[] = {"tick",        "control",  "knock",   "calibrating",
                                      "calibration", "settings", "keyDown", "pointer",
                                      "display",     "trusted"};

// Finds the single event key of a line and builds the matching event. It also takes the raw text,
// because j has already lost the order in which settings were written.
Result<RecordedEvent::What> eventFrom(const json& j, const std::string& line) {
    const char* kind = nullptr;
    for (const auto& [key, v] : j.items()) {
        if (key == "t" || key == "felt") continue;
        const char* known = nullptr;
        for (const char* k : kEventKeys) {
            if (key == k) known = k;
        }
        // Fails on an unknown key and on a second event key. For example {"t": 1, "tick": true,
        // "control": true} stops at "tick": plain json yields "control" first, so kind is already
        // set.
        if (!known || kind) {
            return Failure{
                "a line holds \"hands\" or one of \"tick\", \"control\", "
                "\"knock\", \"calibrating\", \"calibration\", \"settings\", "
                "\"keyDown\", \"pointer\", \"display\""};
        }
        // Points to the literal in kEventKeys, not into the JSON key, so it stays valid after the
        // loop.
        kind = known;
    }
    if (!kind) return Failure{"\"hands\" must be a list"};
    const std::string k = kind;
    const json& v = j[k];
    // The loop above skips "felt" for every kind of event, so a stray one has to be caught here.
    if (k != "knock" && j.contains("felt")) return Failure{"\"felt\" belongs to a knock"};
    if (k == "tick") {
        // Compared as JSON values: false fails, and so does the number 1.
        if (v != true) return Failure{"\"tick\" must be true"};
        return RecordedEvent::What{GlideTick{}};
    }
    if (k == "control" || k == "calibrating" || k == "trusted") {
        if (!v.is_boolean()) return Failure{"\"" + k + "\" must be true or false"};
        if (k == "control") return RecordedEvent::What{ControlSwitched{v.get<bool>()}};
        if (k == "trusted") return RecordedEvent::What{TrustChanged{v.get<bool>()}};
        return RecordedEvent::What{CalibrationCollecting{v.get<bool>()}};
    }
    if (k == "knock") {
        // "felt" must be known to exist before j["felt"] is read below, because indexing a const
        // object with a missing key is undefined.
        if (!finiteNumber(v) || v.get<double>() < 0 || !j.contains("felt")) {
            return Failure{"a knock needs its peak \"knock\" (0 or more g) and \"felt\""};
        }
        auto felt = readTime(j["felt"], "felt");
        if (!felt) return felt.failure();
        return RecordedEvent::What{KnockFelt{v.get<double>(), *felt}};
    }
    if (k == "calibration") {
        // null is a real event, an installed calibration with no record, and is kept apart from a
        // missing key.
        if (v.is_null()) return RecordedEvent::What{CalibrationInstalled{std::nullopt}};
        if (!v.is_object()) return Failure{"\"calibration\" must be an object or null"};
        return RecordedEvent::What{CalibrationInstalled{v.dump()}};
    }
    if (k == "settings") {
        // In the order written, as the header's are.
        const auto ordered = nlohmann::ordered_json::parse(line, nullptr, false);
        // The same line has already parsed as an object with this key, so the second parse
        // succeeds and the const lookup finds "settings".
        auto values = readSettings(ordered["settings"]);
        if (!values) return values.failure();
        return RecordedEvent::What{SettingsChanged{*std::move(values)}};
    }
    if (k == "keyDown" || k == "pointer") {
        auto at = readTime(v, k);
        if (!at) return at.failure();
        if (k == "keyDown") return RecordedEvent::What{KeyPressed{*at}};
        return RecordedEvent::What{PointerUsed{*at}};
    }
    // Whatever kind is left is taken as a display. A key added to kEventKeys needs its own branch
    // above, or its value would be read as one here.
    auto display = readDisplay(v);
    if (!display) return display.failure();
    return RecordedEvent::What{DisplayChanged{*display}};
}

}  // namespace

Result<RecordedFrame> parseRecordedFrame(const std::string& line) {
    auto j = objectOf(line);
    if (!j) return j.failure();
    return frameFrom(*j);
}

// Decides between frame and event before reading either. "hands" wins, so a frame carrying
// "control" stays a frame although "control" is also an event key. A line with no known key goes
// to frameFrom too, which then names what is missing.
Result<RecordedEvent> parseRecordedEvent(const std::string& line) {
    auto j = objectOf(line);
    if (!j) return j.failure();
    const bool event = std::any_of(std::begin(kEventKeys), std::end(kEventKeys),
                                   [&](const char* k) { return j->contains(k); });
    if (j->contains("hands") || !event) {
        auto frame = frameFrom(*j);
        if (!frame) return frame.failure();
        // For a frame the time is held twice, in the event and in the frame itself, and both start
        // out equal.
        const double t = frame->t;
        return RecordedEvent{t, *std::move(frame)};
    }
    const auto t = j->find("t");
    if (t == j->end()) return Failure{"\"t\" must be a number of seconds"};
    auto time = readTime(*t, "t");
    if (!time) return time.failure();
    auto what = eventFrom(*j, line);
    if (!what) return what.failure();
    return RecordedEvent{*time, *std::move(what)};
}

// Has three outcomes: a Failure, an empty optional at the end of the input, or the next event. The
// first failure is kept and returned on every later call, so reading never resumes after a bad
// line.
Result<std::optional<RecordedEvent>> RecordingReader::nextEvent() {
    if (failed_) return *failed_;
    std::string line;
    while (std::getline(in_, line)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
        ++line_;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (first_) {
            // Cleared before parsing, so one line at most is tried as a header. A header further
            // down is read as a frame and fails for want of "t".
            first_ = false;
            auto header = parseRecordingHeader(line);
            if (!header) return fail(header.message());
            header_ = *std::move(header);
            // A first line that is no header falls through and is parsed as an event, so
            // recordings without a header read the same way.
            if (header_) continue;
        }
        auto event = parseRecordedEvent(line);
        if (!event) return fail(event.message());
        return std::optional<RecordedEvent>(*std::move(event));
    }
    return std::optional<RecordedEvent>();
}

// Passes over the events between frames and drops them; a caller that needs them must use
// nextEvent. A malformed event line still fails here.
Result<std::optional<RecordedFrame>> RecordingReader::next() {
    for (;;) {
        auto event = nextEvent();
        if (!event) return event.failure();
        if (!*event) return std::optional<RecordedFrame>();
        if (auto* frame = std::get_if<RecordedFrame>(&(*event)->what)) {
            return std::optional<RecordedFrame>(std::move(*frame));
        }
    }
}

Failure RecordingReader::fail(const std::string& problem) {
    failed_ = Failure{"line " + std::to_string(line_) + ": " + problem};
    return *failed_;
}

Result<std::vector<RecordedFrame>> readRecordedFrames(RecordingReader& reader) {
    std::vector<RecordedFrame> frames;
    auto next = reader.next();
    // Stops on a failure as well as at the end, so next has to be checked afterwards. When it
    // failed, the frames gathered so far are discarded.
    for (; next && *next; next = reader.next()) frames.push_back(**std::move(next));
    if (!next) return next.failure();
    return frames;
}

std::string encodeRecordingHeader(const RecordingHeader& header) {
    using json = nlohmann::ordered_json;  // the settings in table order
    json settings = json::object();
    for (const auto& [key, value] : header.settings) {
        // A setting keeps its type, so a switch is written as true or false and a number as a
        // number, which is how readSettings tells them apart. The init-capture of key is there
        // because C++17 lambdas cannot capture a structured binding by name.
        std::visit([&settings, &key = key](auto v) { settings[key] = v; }, value);
    }
    json h = {{"settings", std::move(settings)}};
    if (header.calibration) {
        // The record is JSON itself; kept as an object so the file stays readable.
        json record = json::parse(*header.calibration, nullptr, false);
        // A record that does not parse is left out and the rest of the header is still written.
        if (!record.is_discarded()) h["calibration"] = std::move(record);
    }
    if (header.display) h["display"] = displayJson<json>(*header.display);
    if (header.control) h["control"] = *header.control;
    if (header.trusted) h["trusted"] = *header.trusted;
    if (header.calibrating) h["calibrating"] = true;
    if (header.keyDown) h["keyDown"] = *header.keyDown;
    if (header.pointer) h["pointer"] = *header.pointer;
    if (header.glideTicks) h["glideTicks"] = true;
    return json{{"recording", std::move(h)}}.dump();
}

// An empty optional means "not a header", a Failure means a header with something wrong in it.
// Text that is not JSON counts as the former, so the caller goes on to parse it as an event and
// reports it there.
Result<std::optional<RecordingHeader>> parseRecordingHeader(const std::string& line) {
    using json = nlohmann::ordered_json;
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("recording")) return std::optional<RecordingHeader>();
    const json& h = j["recording"];
    if (!h.is_object()) {
        return Failure{"\"recording\" must be an object"};
    }
    RecordingHeader header;
    if (const auto s = h.find("settings"); s != h.end()) {
        auto values = readSettings(*s);
        if (!values) return values.failure();
        header.settings = *std::move(values);
    }
    if (const auto c = h.find("calibration"); c != h.end()) {
        if (!c->is_object()) {
            return Failure{"\"calibration\" must be an object"};
        }
        // Kept as text again. The dump is compact, so spacing from the file is lost, but
        // ordered_json keeps the key order.
        header.calibration = c->dump();
    }
    if (const auto d = h.find("display"); d != h.end()) {
        auto display = readDisplay(*d);
        if (!display) return display.failure();
        header.display = *display;
    }
    // Each of these keys may be absent, and the field then keeps its initial value; a present key
    // of the wrong type fails the header.
    for (const char* key : {"control", "trusted", "calibrating", "glideTicks"}) {
        const auto v = h.find(key);
        if (v == h.end()) continue;
        if (!v->is_boolean()) return Failure{"\"" + std::string(key) + "\" must be true or false"};
        if (std::string(key) == "control") header.control = v->get<bool>();
        if (std::string(key) == "trusted") header.trusted = v->get<bool>();
        if (std::string(key) == "calibrating") header.calibrating = v->get<bool>();
        if (std::string(key) == "glideTicks") header.glideTicks = v->get<bool>();
    }
    for (const char* key : {"keyDown", "pointer"}) {
        const auto v = h.find(key);
        if (v == h.end()) continue;
        auto at = readTime(*v, key);
        if (!at) return at.failure();
        (std::string(key) == "keyDown" ? header.keyDown : header.pointer) = *at;
    }
    return std::optional<RecordingHeader>(std::move(header));
}

std::string encodeRecordedFrame(const RecordedFrame& frame) {
    // Started as an explicit array, and joints below as an explicit object, because a default json
    // value would be written as null when nothing is added, and the parsers refuse null for both.
    json hands = json::array();
    for (const auto& h : frame.hands) {
        json joints = json::object();
        for (const auto joint : kAllJoints) {
            const auto i = static_cast<size_t>(joint);
            // A joint needs both its point and its confidence to be written. One left out here
            // reads back as not reported.
            if (!h.points[i] || !h.confidence[i]) continue;
            // The float confidence is widened to double, so 0.9f is written as 0.8999999761581421;
            // reading narrows it to the same float again.
            joints[std::string(jointNameText(joint))] = {h.points[i]->x, h.points[i]->y,
                                                         *h.confidence[i]};
        }
        hands.push_back({{"chirality", h.chirality}, {"joints", std::move(joints)}});
    }
    json j = {{"t", frame.t}, {"size", {frame.width, frame.height}}, {"hands", std::move(hands)}};
    if (frame.control) j["control"] = *frame.control;
    return j.dump();
}

std::string encodeRecordedEvent(const RecordedEvent& event) {
    // A frame is written with its own t; event.t is not used for it.
    if (const auto* frame = std::get_if<RecordedFrame>(&event.what)) {
        return encodeRecordedFrame(*frame);
    }
    using ojson = nlohmann::ordered_json;  // "t" first, for whoever reads the file
    ojson j;
    j["t"] = event.t;
    // The chain has no final else, so an event type added without a branch would still compile and
    // give a line holding only "t", which parseRecordedEvent refuses.
    std::visit(
        [&j](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, GlideTick>) {
                j["tick"] = true;
            } else if constexpr (std::is_same_v<E, ControlSwitched>) {
                j["control"] = e.on;
            } else if constexpr (std::is_same_v<E, KnockFelt>) {
                j["knock"] = e.g;
                j["felt"] = e.felt;
            } else if constexpr (std::is_same_v<E, CalibrationCollecting>) {
                j["calibrating"] = e.on;
            } else if constexpr (std::is_same_v<E, CalibrationInstalled>) {
                ojson record = e.record ? ojson::parse(*e.record, nullptr, false) : ojson();
                // No record and an unparseable one are both written as null, which eventFrom reads
                // back as a calibration without a record.
                j["calibration"] = record.is_discarded() ? ojson() : std::move(record);
            } else if constexpr (std::is_same_v<E, SettingsChanged>) {
                ojson values = ojson::object();
                for (const auto& [key, value] : e.values) {
                    std::visit([&values, &key = key](auto v) { values[key] = v; }, value);
                }
                j["settings"] = std::move(values);
            } else if constexpr (std::is_same_v<E, KeyPressed>) {
                j["keyDown"] = e.at;
            } else if constexpr (std::is_same_v<E, PointerUsed>) {
                j["pointer"] = e.at;
            } else if constexpr (std::is_same_v<E, DisplayChanged>) {
                j["display"] = displayJson<ojson>(e.display);
            } else if constexpr (std::is_same_v<E, TrustChanged>) {
                j["trusted"] = e.trusted;
            }
        },
        event.what);
    return j.dump();
}

}  // namespace varrelin
