/*
 * Maps pointer input into the screen with a stored calibration and turns that record into JSON and
 * back. Encoding gives nothing when a number in the record is not finite. Decoding passes each
 * known key through a typed reader that answers false on failure, and one failure rejects the
 * whole record. What was read must then pass two gates in order: isApplicable() checks the list
 * lengths, and only then may mapsCornersNearTheScreen() run, because it calls map(), which reads
 * those lists.
 */
#include "mapping/CalibrationData.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "mapping/FeatureModel.h"
#include "mapping/Homography.h"
#include "mapping/Quadratic.h"

namespace varrelin {

using Json = nlohmann::json;

double referenceDateNow() {
    // The system clock counts from 1970, so the fixed offset between the two epochs is taken off.
    // A Unix time of 978307260 gives 60, one minute into 2001.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - kReferenceDateUnixSeconds;
}

Point CalibrationData::map(const PointerInput& input) const {
    // Regression needs both the model and its parameters. A record that names a model but has no
    // q, or one whose model is homography, falls through to h.
    if (model && q) {
        if (*model == PointerModel::quadratic) return Quadratic::apply(input.tip, *q);
        if (*model == PointerModel::aim || *model == PointerModel::aimCurved) {
            return FeatureModel::apply(*model, *q, input);
        }
    }
    return Homography::apply(input.tip, h);
}

bool CalibrationData::isApplicable() const {
    // h is required even when a regression model would do the mapping. A missing q passes, since
    // map() then uses h alone.
    if (h.size() < 9) return false;
    if (model && q && q->size() < pointerModelParameterCount(*model)) return false;
    return true;
}

bool CalibrationData::mapsCornersNearTheScreen() const {
    for (const Point corner : {Point{0, 0}, Point{1, 0}, Point{0, 1}, Point{1, 1}}) {
        // The direction is held at zero, so for the models that read it each corner is tried with
        // a single direction only.
        const Point n = map({corner, {0, 0}});
        // The test is a negated "within range" so that NaN, for which every comparison is false,
        // is rejected as well. A coordinate of 100 passes and 100.5 fails.
        if (!(std::abs(n.x) <= kMaxScreens && std::abs(n.y) <= kMaxScreens)) return false;
    }
    return true;
}

namespace {

// ---- encoding ----

bool allFinite(const std::vector<double>& v) {
    for (double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// ---- decoding: each reader fails (returns false) on a wrong type ----

bool readDouble(const Json& j, double& out) {
    // JSON integers count as numbers here, so 4 reads as 4.0. The value is written before the
    // finite check, so callers may use it only when the result is true.
    if (!j.is_number()) return false;
    out = j.get<double>();
    return std::isfinite(out);
}

bool readInt(const Json& j, int& out) {
    if (j.is_number_integer()) {
        // Unsigned values are read in their own type, because a very large one would turn negative
        // as int64. 3000000000 is above the int maximum of 2147483647 and fails instead of
        // wrapping.
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
            out = static_cast<int>(v);
            return true;
        }
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(v);
        return true;
    }
    if (j.is_number_float()) {
        // A whole number written with a fraction part (4.0) still reads as an integer.
        const double v = j.get<double>();
        if (!std::isfinite(v) || v != std::floor(v)) return false;
        // The range must be checked before the cast, since converting an out-of-range double to
        // int is undefined behaviour.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(v);
        return true;
    }
    return false;
}

bool readDoubles(const Json& j, std::vector<double>& out) {
    if (!j.is_array()) return false;
    out.clear();
    out.reserve(j.size());
    for (const Json& e : j) {
        double v = 0;
        if (!readDouble(e, v)) return false;
        out.push_back(v);
    }
    return true;
}

bool readString(const Json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}

// An optional key: missing or null leaves `out` absent; present with a wrong type fails.
template <class T, class Reader>
bool readOptional(const Json& obj, const char* key, std::optional<T>& out, Reader read) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    // Reading into a local value keeps a half-filled result out of the record when the reader
    // fails partway through a list.
    T value{};
    if (!read(*it, value)) return false;
    out = std::move(value);
    return true;
}

// Null gets no special treatment here: it goes to the reader, and the number and list readers used
// for required keys refuse it.
template <class T, class Reader>
bool readRequired(const Json& obj, const char* key, T& out, Reader read) {
    const auto it = obj.find(key);
    if (it == obj.end()) return false;
    return read(*it, out);
}

bool readModel(const Json& j, PointerModel& out) {
    if (!j.is_string()) return false;
    const auto m = pointerModelFromRaw(j.get_ref<const std::string&>());
    // An unknown name fails the read rather than leaving the model absent, which would silently
    // map the record through h.
    if (!m) return false;
    out = *m;
    return true;
}

// Rows may have any length, even zero. The mapping does not read samples, so no length check
// depends on them.
bool readSampleLists(const Json& j, std::vector<std::vector<double>>& out) {
    if (!j.is_array()) return false;
    out.clear();
    for (const Json& e : j) {
        std::vector<double> row;
        if (!readDoubles(e, row)) return false;
        out.push_back(std::move(row));
    }
    return true;
}

}  // namespace

std::optional<std::string> encodeCalibration(const CalibrationData& d) {
    // The JSON library writes non-finite numbers as null, which would make a required key
    // unreadable and an optional one look absent. Refusing here keeps such records from being
    // written.
    if (!allFinite(d.h) || !std::isfinite(d.errorPx) || !std::isfinite(d.date)) return std::nullopt;
    Json j = Json::object();
    j["h"] = d.h;
    j["errorPx"] = d.errorPx;
    j["date"] = d.date;
    j["points"] = d.points;
    if (d.model) j["model"] = std::string(pointerModelRaw(*d.model));
    if (d.q) {
        if (!allFinite(*d.q)) return std::nullopt;
        j["q"] = *d.q;
    }
    if (d.chirality) j["chirality"] = *d.chirality;
    if (d.palm) {
        if (!std::isfinite(*d.palm)) return std::nullopt;
        j["palm"] = *d.palm;
    }
    if (d.zone) {
        if (!allFinite(*d.zone)) return std::nullopt;
        j["zone"] = *d.zone;
    }
    if (d.samples) {
        for (const auto& row : *d.samples) {
            if (!allFinite(row)) return std::nullopt;
        }
        j["samples"] = *d.samples;
    }
    if (d.anchor) j["anchor"] = *d.anchor;
    if (d.kind) j["kind"] = *d.kind;
    if (d.lidAngle) j["lidAngle"] = *d.lidAngle;
    // Text fields come from our own code or from decoded (valid) JSON; replace rather than throw
    // should anything else ever reach them.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<CalibrationData> decodeCalibration(std::string_view bytes) {
    try {
        // With exceptions turned off, malformed text yields a discarded value, which is not an
        // object and so is refused by the next check.
        const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
        if (!j.is_object()) return std::nullopt;
        CalibrationData d;
        if (!readRequired(j, "h", d.h, readDoubles)) return std::nullopt;
        if (!readRequired(j, "errorPx", d.errorPx, readDouble)) return std::nullopt;
        if (!readRequired(j, "date", d.date, readDouble)) return std::nullopt;
        if (!readRequired(j, "points", d.points, readInt)) return std::nullopt;
        if (!readOptional(j, "model", d.model, readModel)) return std::nullopt;
        if (!readOptional(j, "q", d.q, readDoubles)) return std::nullopt;
        if (!readOptional(j, "chirality", d.chirality, readInt)) return std::nullopt;
        if (!readOptional(j, "palm", d.palm, readDouble)) return std::nullopt;
        if (!readOptional(j, "zone", d.zone, readDoubles)) return std::nullopt;
        if (!readOptional(j, "samples", d.samples, readSampleLists)) return std::nullopt;
        if (!readOptional(j, "anchor", d.anchor, readString)) return std::nullopt;
        if (!readOptional(j, "kind", d.kind, readString)) return std::nullopt;
        if (!readOptional(j, "lidAngle", d.lidAngle, readInt)) return std::nullopt;
        // A record whose parameter lists are too short cannot be applied without reading past
        // their end: it counts as unreadable.
        if (!d.isApplicable()) return std::nullopt;
        if (!d.mapsCornersNearTheScreen()) return std::nullopt;
        return d;
    } catch (...) {
        // Outside input: whatever goes wrong, the record is simply unreadable.
        return std::nullopt;
    }
}

}  // namespace varrelin
