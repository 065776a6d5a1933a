/*
 * Reads and writes hand recordings as text with one JSON object per line: an optional header, then
 * frames. RecordingReader goes through the lines in order, tries the first non-blank one as a
 * header and parses the others as frames. Malformed input comes back as a Failure, to which the
 * reader adds the line number, and the reader stays failed from then on. The encoders write the
 * same keys that the parsers look up.
 */
#include "tracking/Recording.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace varrelin {

using nlohmann::json;

namespace {

// A template because the header is parsed as ordered_json and frames as plain json. The type test
// comes first, since get<double> throws on a value such as a string.
template <class Json>
bool finiteNumber(const Json& v) {
    return v.is_number() && std::isfinite(v.template get<double>());
}

Result<HandSample> parseHand(const json& h) {
    if (!h.is_object()) {
        return Failure{"a hand must be an object"};
    }
    HandSample s;
    // Optional: without it the hand stays at 0, unknown. A value written as 1.0 is refused because
    // it is not an integer.
    if (const auto c = h.find("chirality"); c != h.end()) {
        // An unsigned JSON integer is never -1; reading it as signed would wrap a huge one to -1.
        const bool fits =
            c->is_number_integer() &&
            (c->is_number_unsigned() ? c->get<unsigned long long>() <= 1
                                     : c->get<long long>() >= -1 && c->get<long long>() <= 1);
        if (!fits) {
            return Failure{"\"chirality\" must be -1, 0 or 1"};
        }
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
        // The size is tested before the elements are read, so a short array fails here instead of
        // being indexed past its end.
        if (!v.is_array() || v.size() != 3 || !finiteNumber(v[0]) || !finiteNumber(v[1]) ||
            !finiteNumber(v[2])) {
            return Failure{"joint \"" + name + "\" must be [x, y, confidence] with finite numbers"};
        }
        const double conf = v[2].get<double>();
        // Checked as a double, before narrowing to float. The coordinates only have to be finite,
        // so a joint outside the picture is accepted.
        if (conf < 0 || conf > 1) {
            return Failure{"joint \"" + name + "\" has a confidence outside 0..1"};
        }
        s.set(*joint, {v[0].get<double>(), v[1].get<double>()}, static_cast<float>(conf));
    }
    return s;
}

}  // namespace

Result<RecordedFrame> parseRecordedFrame(const std::string& line) {
    // The false turns exceptions off; bad text gives a discarded value instead.
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) {
        return Failure{"not valid JSON"};
    }
    if (!j.is_object()) {
        return Failure{"a frame must be a JSON object"};
    }
    RecordedFrame f;
    const auto t = j.find("t");
    if (t == j.end() || !finiteNumber(*t)) {
        return Failure{"\"t\" must be a number of seconds"};
    }
    f.t = t->get<double>();
    const auto size = j.find("size");
    if (size == j.end() || !size->is_array() || size->size() != 2 || !finiteNumber((*size)[0]) ||
        !finiteNumber((*size)[1]) || (*size)[0].get<double>() <= 0 ||
        (*size)[1].get<double>() <= 0) {
        return Failure{"\"size\" must be [width, height] in pixels, both positive"};
    }
    f.width = (*size)[0].get<double>();
    f.height = (*size)[1].get<double>();
    // Optional, and left unset when missing, which stays distinct from an explicit false.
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
    for (const auto& h : *hands) {
        auto sample = parseHand(h);
        // One bad hand rejects the whole frame, so a frame never comes back with some of its hands
        // dropped.
        if (!sample) return sample.failure();
        f.hands.push_back(std::move(*sample));
    }
    return f;
}

// Has three outcomes: a frame, an empty optional at the end of the input, or a Failure.
Result<std::optional<RecordedFrame>> RecordingReader::next() {
    // Repeats the first failure, so a caller that goes on reading cannot skip past the bad line.
    if (failed_) return *failed_;
    std::string line;
    while (std::getline(in_, line)) {
        // Counted before blank lines are skipped, so messages give the line's real place in the
        // input.
        ++line_;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (first_) {
            // Cleared whatever the outcome: only the first non-blank line may be a header. A
            // header further down is parsed as a frame and fails for want of "t".
            first_ = false;
            auto header = parseRecordingHeader(line);
            if (!header) return fail(header.message());
            header_ = *std::move(header);
            // If the line was no header, control falls through and the same line is parsed as the
            // first frame.
            if (header_) continue;
        }
        auto frame = parseRecordedFrame(line);
        if (!frame) return fail(frame.message());
        return std::optional<RecordedFrame>(*std::move(frame));
    }
    return std::optional<RecordedFrame>();
}

Failure RecordingReader::fail(const std::string& problem) {
    failed_ = Failure{"line " + std::to_string(line_) + ": " + problem};
    return *failed_;
}

Result<std::vector<RecordedFrame>> readRecordedFrames(RecordingReader& reader) {
    std::vector<RecordedFrame> frames;
    auto next = reader.next();
    // The first test is for failure, the second for the end of the input.
    for (; next && *next; next = reader.next()) frames.push_back(**std::move(next));
    // A failure discards the frames read so far, so callers get the whole recording or none of it.
    if (!next) return next.failure();
    return frames;
}

std::string encodeRecordingHeader(const RecordingHeader& header) {
    using json = nlohmann::ordered_json;  // the settings in table order
    json settings = json::object();
    for (const auto& [key, value] : header.settings) {
        // The visitor passes on the value's own type, so a bool is written as true or false and
        // not as a number.
        std::visit([&settings, &key = key](auto v) { settings[key] = v; }, value);
    }
    json h = {{"settings", std::move(settings)}};
    if (header.calibration) {
        // The record is JSON itself; kept as an object so the file stays readable.
        json record = json::parse(*header.calibration, nullptr, false);
        // Calibration text that does not parse is left out, and the header is still written.
        if (!record.is_discarded()) h["calibration"] = std::move(record);
    }
    return json{{"recording", std::move(h)}}.dump();
}

Result<std::optional<RecordingHeader>> parseRecordingHeader(const std::string& line) {
    using json = nlohmann::ordered_json;
    const json j = json::parse(line, nullptr, false);
    // A line that is not valid JSON also counts as no header here; the reader then hands it to
    // parseRecordedFrame, which reports the error.
    if (!j.is_object() || !j.contains("recording")) return std::optional<RecordingHeader>();
    const json& h = j["recording"];
    if (!h.is_object()) {
        return Failure{"\"recording\" must be an object"};
    }
    RecordingHeader header;
    if (const auto s = h.find("settings"); s != h.end()) {
        if (!s->is_object()) {
            return Failure{"\"settings\" must be an object"};
        }
        for (const auto& [key, v] : s->items()) {
            if (v.is_boolean()) {
                header.settings.emplace_back(key, v.get<bool>());
            } else if (finiteNumber(v)) {
                // Integers become doubles too, so 3 is read as 3.0.
                header.settings.emplace_back(key, v.get<double>());
            } else {
                return Failure{"setting \"" + key + "\" must be a number or true/false"};
            }
        }
    }
    if (const auto c = h.find("calibration"); c != h.end()) {
        if (!c->is_object()) {
            return Failure{"\"calibration\" must be an object"};
        }
        // Turned back into text, the form encodeRecordingHeader takes. Only its being an object is
        // checked here.
        header.calibration = c->dump();
    }
    return std::optional<RecordingHeader>(std::move(header));
}

std::string encodeRecordedFrame(const RecordedFrame& frame) {
    json hands = json::array();
    for (const auto& h : frame.hands) {
        json joints = json::object();
        for (const auto joint : kAllJoints) {
            const auto i = static_cast<size_t>(joint);
            // A joint needs both its point and its confidence to be written; otherwise its key is
            // missing and it reads back as absent.
            if (!h.points[i] || !h.confidence[i]) continue;
            joints[std::string(jointNameText(joint))] = {h.points[i]->x, h.points[i]->y,
                                                         *h.confidence[i]};
        }
        hands.push_back({{"chirality", h.chirality}, {"joints", std::move(joints)}});
    }
    json j = {{"t", frame.t}, {"size", {frame.width, frame.height}}, {"hands", std::move(hands)}};
    // Written only when set, so that unset and false stay different after reading back.
    if (frame.control) j["control"] = *frame.control;
    return j.dump();
}

}  // namespace varrelin
