#include "tracking/Recording.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace varrelin {

using nlohmann::json;

namespace {

template <class Json>
bool finiteNumber(const Json& v) {
    return v.is_number() && std::isfinite(v.template get<double>());
}

std::optional<HandSample> parseHand(const json& h, std::string* problem) {
    if (!h.is_object()) {
        *problem = "a hand must be an object";
        return std::nullopt;
    }
    HandSample s;
    if (const auto c = h.find("chirality"); c != h.end()) {
        // An unsigned JSON integer is never -1; reading it as signed would wrap a huge one to -1.
        const bool fits =
            c->is_number_integer() &&
            (c->is_number_unsigned() ? c->get<unsigned long long>() <= 1
                                     : c->get<long long>() >= -1 && c->get<long long>() <= 1);
        if (!fits) {
            *problem = "\"chirality\" must be -1, 0 or 1";
            return std::nullopt;
        }
        s.chirality = static_cast<int>(c->get<long long>());
    }
    const auto joints = h.find("joints");
    if (joints == h.end() || !joints->is_object()) {
        *problem = "a hand needs a \"joints\" object";
        return std::nullopt;
    }
    for (const auto& [name, v] : joints->items()) {
        const auto joint = jointNameFromText(name);
        if (!joint) {
            *problem = "unknown joint name \"" + name + "\"";
            return std::nullopt;
        }
        if (!v.is_array() || v.size() != 3 || !finiteNumber(v[0]) || !finiteNumber(v[1]) ||
            !finiteNumber(v[2])) {
            *problem = "joint \"" + name + "\" must be [x, y, confidence] with finite numbers";
            return std::nullopt;
        }
        const double conf = v[2].get<double>();
        if (conf < 0 || conf > 1) {
            *problem = "joint \"" + name + "\" has a confidence outside 0..1";
            return std::nullopt;
        }
        s.set(*joint, {v[0].get<double>(), v[1].get<double>()}, static_cast<float>(conf));
    }
    return s;
}

}  // namespace

std::optional<RecordedFrame> parseRecordedFrame(const std::string& line, std::string* problem) {
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) {
        *problem = "not valid JSON";
        return std::nullopt;
    }
    if (!j.is_object()) {
        *problem = "a frame must be a JSON object";
        return std::nullopt;
    }
    RecordedFrame f;
    const auto t = j.find("t");
    if (t == j.end() || !finiteNumber(*t)) {
        *problem = "\"t\" must be a number of seconds";
        return std::nullopt;
    }
    f.t = t->get<double>();
    const auto size = j.find("size");
    if (size == j.end() || !size->is_array() || size->size() != 2 || !finiteNumber((*size)[0]) ||
        !finiteNumber((*size)[1]) || (*size)[0].get<double>() <= 0 ||
        (*size)[1].get<double>() <= 0) {
        *problem = "\"size\" must be [width, height] in pixels, both positive";
        return std::nullopt;
    }
    f.width = (*size)[0].get<double>();
    f.height = (*size)[1].get<double>();
    if (const auto c = j.find("control"); c != j.end()) {
        if (!c->is_boolean()) {
            *problem = "\"control\" must be true or false";
            return std::nullopt;
        }
        f.control = c->get<bool>();
    }
    const auto hands = j.find("hands");
    if (hands == j.end() || !hands->is_array()) {
        *problem = "\"hands\" must be a list";
        return std::nullopt;
    }
    for (const auto& h : *hands) {
        auto sample = parseHand(h, problem);
        if (!sample) return std::nullopt;
        f.hands.push_back(std::move(*sample));
    }
    return f;
}

std::optional<RecordedFrame> RecordingReader::next() {
    if (error_) return std::nullopt;
    std::string line;
    while (std::getline(in_, line)) {
        ++line_;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string problem;
        if (first_) {
            first_ = false;
            header_ = parseRecordingHeader(line, &problem);
            if (!problem.empty()) {
                error_ = "line " + std::to_string(line_) + ": " + problem;
                return std::nullopt;
            }
            if (header_) continue;
        }
        auto frame = parseRecordedFrame(line, &problem);
        if (!frame) {
            error_ = "line " + std::to_string(line_) + ": " + problem;
            return std::nullopt;
        }
        return frame;
    }
    return std::nullopt;
}

std::string encodeRecordingHeader(const RecordingHeader& header) {
    using json = nlohmann::ordered_json;  // the settings in table order
    json settings = json::object();
    for (const auto& [key, value] : header.settings) {
        std::visit([&settings, &key = key](auto v) { settings[key] = v; }, value);
    }
    json h = {{"settings", std::move(settings)}};
    if (header.calibration) {
        // The record is JSON itself; kept as an object so the file stays readable.
        json record = json::parse(*header.calibration, nullptr, false);
        if (!record.is_discarded()) h["calibration"] = std::move(record);
    }
    return json{{"recording", std::move(h)}}.dump();
}

std::optional<RecordingHeader> parseRecordingHeader(const std::string& line, std::string* problem) {
    using json = nlohmann::ordered_json;
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("recording")) return std::nullopt;
    const json& h = j["recording"];
    if (!h.is_object()) {
        *problem = "\"recording\" must be an object";
        return std::nullopt;
    }
    RecordingHeader header;
    if (const auto s = h.find("settings"); s != h.end()) {
        if (!s->is_object()) {
            *problem = "\"settings\" must be an object";
            return std::nullopt;
        }
        for (const auto& [key, v] : s->items()) {
            if (v.is_boolean()) {
                header.settings.emplace_back(key, v.get<bool>());
            } else if (finiteNumber(v)) {
                header.settings.emplace_back(key, v.get<double>());
            } else {
                *problem = "setting \"" + key + "\" must be a number or true/false";
                return std::nullopt;
            }
        }
    }
    if (const auto c = h.find("calibration"); c != h.end()) {
        if (!c->is_object()) {
            *problem = "\"calibration\" must be an object";
            return std::nullopt;
        }
        header.calibration = c->dump();
    }
    return header;
}

std::string encodeRecordedFrame(const RecordedFrame& frame) {
    json hands = json::array();
    for (const auto& h : frame.hands) {
        json joints = json::object();
        for (const auto joint : kAllJoints) {
            const auto i = static_cast<size_t>(joint);
            if (!h.points[i] || !h.confidence[i]) continue;
            joints[std::string(jointNameText(joint))] = {h.points[i]->x, h.points[i]->y,
                                                         *h.confidence[i]};
        }
        hands.push_back({{"chirality", h.chirality}, {"joints", std::move(joints)}});
    }
    json j = {{"t", frame.t}, {"size", {frame.width, frame.height}}, {"hands", std::move(hands)}};
    if (frame.control) j["control"] = *frame.control;
    return j.dump();
}

}  // namespace varrelin
