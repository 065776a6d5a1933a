/*
 * Checks that a calibration record survives the trip to JSON text and back, and that damaged or
 * implausible text is refused. Tests build a CalibrationData or a raw string, pass it through
 * encodeCalibration or decodeCalibration, and treat an empty result as refusal. Accepted and
 * refused strings sit in two tables whose entries often differ by one detail, so together they fix
 * where the decoder draws its lines. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "mapping/CalibrationData.h"

namespace varrelin {
namespace {

using Json = nlohmann::json;

// Fills every field that the round trip covers except q, which the full-record test adds itself.
// The values differ from field to field, so two swapped fields would break the equality check.
CalibrationData trackpadRecord() {
    CalibrationData d;
    d.h = {2.91, -0.12, -0.77, 0.05, 4.02, -1.13, 0.08, -0.21, 1};
    d.errorPx = 0;
    // The quarter second has an exact binary form and shows that fractions of a second are kept.
    d.date = 788918400.25;
    d.points = 4;
    d.model = PointerModel::homography;
    d.chirality = 1;
    d.palm = 0.1375;
    d.zone = std::vector<double>{0.33, 0.29, 0.31, 0.2};
    d.samples = std::vector<std::vector<double>>{{0.33, 0.29, 0.01, -1.2, -0.02, -0.02},
                                                 {0.64, 0.3, 0.02, -1.1, 1.02, -0.02}};
    d.anchor = "aim";
    d.kind = "trackpad";
    d.lidAngle = 112;
    return d;
}

// Holds just the four required keys, with the identity matrix as h. The trailing-garbage case
// appends one character to it, so that character alone must cause the refusal.
const char* const kMinimal = R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4})";

TEST(CalibrationJson, DateIsSecondsSince2001) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    // timegm reads the fields as UTC, where mktime would use the local time zone and shift the
    // expected number from machine to machine.
    const double unix2026 = static_cast<double>(timegm(&tm));
    CalibrationData d;
    d.h = std::vector<double>(9, 0.0);
    d.date = unix2026 - kReferenceDateUnixSeconds;
    const Json j = Json::parse(*encodeCalibration(d));
    EXPECT_EQ(j["date"].get<double>(), 788918400.0);
    const double now = referenceDateNow();
    // The lower bound lies 400 days before the start of 2026, so a machine with a somewhat late
    // clock still passes, while seconds counted from boot would fall far below it.
    EXPECT_GT(now, 788918400.0 - 400 * 86400.0);  // a plausible wall clock, not uptime
}

TEST(CalibrationJson, FullRecordRoundTripsFieldForField) {
    CalibrationData d = trackpadRecord();
    // The record's model stays homography, so this also shows that q is written and read back when
    // the model is not quadratic.
    d.q = std::vector<double>{0.5, 0.4, 2, 0.1, 1, 0, 0.5, 0, 0, 0.2, 0, 1, 0, 0.25, -1};
    const auto bytes = encodeCalibration(d);
    ASSERT_TRUE(bytes);
    const Json j = Json::parse(*bytes);
    EXPECT_EQ(j["model"], "homography");
    EXPECT_EQ(j["kind"], "trackpad");
    // Twelve fields from trackpadRecord plus q make 13 keys. A field added to the encoder and set
    // here changes this count.
    EXPECT_EQ(j.size(), 13u);
    const auto back = decodeCalibration(*bytes);
    ASSERT_TRUE(back);
    // Exact equality, with no tolerance: the text must carry enough digits to give back the same
    // doubles.
    EXPECT_EQ(*back, d);
}

TEST(CalibrationJson, AbsentFieldsStayAbsent) {
    CalibrationData d;
    d.h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    d.errorPx = 12.5;
    d.date = 1.5;
    d.points = 5;
    d.chirality = 0;  // present even when 0
    const auto bytes = encodeCalibration(d);
    ASSERT_TRUE(bytes);
    const Json j = Json::parse(*bytes);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // Comparing the whole key list also catches an absent field written as null, which a check
    // through the decoder alone would miss, since null reads as absent.
    EXPECT_EQ(keys, (std::vector<std::string>{"chirality", "date", "errorPx", "h", "points"}));
    const auto back = decodeCalibration(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
    // These test whether the optional holds anything, not what its value is.
    EXPECT_FALSE(back->model);
    EXPECT_FALSE(back->lidAngle);
}

TEST(CalibrationJson, NonFiniteNumbersCannotBeEncoded) {
    for (int field = 0; field < 4; ++field) {
        CalibrationData d = trackpadRecord();
        // Even fields get NaN and odd ones infinity: h and palm are tried with NaN, errorPx and a
        // nested sample with infinity. JSON has no number for either, so the whole record is
        // refused, however deep the bad value sits.
        const double bad = field % 2 ? std::numeric_limits<double>::infinity() : std::nan("");
        if (field == 0) d.h[3] = bad;
        if (field == 1) d.errorPx = bad;
        if (field == 2) d.palm = bad;
        if (field == 3) (*d.samples)[1][4] = bad;
        EXPECT_FALSE(encodeCalibration(d)) << field;
    }
}

TEST(CalibrationJson, ReadsOlderAndLooserForms) {
    struct Case {
        const char* name;
        std::string json;
    };
    // Some entries have a near twin in the refusal table: 4.0 points pass where 4.5 fail, and ten
    // numbers in h pass where eight fail. The far-corner matrix sends (0,0) to (-99, 99), still
    // accepted, while an offset of -101 is refused.
    const Case cases[] = {
        {"minimal", kMinimal},
        {"unknown keys ignored",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"extra":{"a":[1]}})"},
        {"null optionals read as absent",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"anchor":null,"zone":null})"},
        {"whole number with a fraction part",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4.0})"},
        {"long h", R"({"h":[1,0,0,0,1,0,0,0,1,7],"errorPx":0,"date":0,"points":4})"},
        {"quadratic with its 15",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"quadratic","q":[0,0,1,0,1,0,0,0,0,0,0,1,0,0,0]})"},
        {"regression model without q",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"aimCurved"})"},
        {"a corner 99 screens away",
         R"({"h":[1,0,-99,0,1,99,0,0,1],"errorPx":0,"date":0,"points":4})"},
        {"whitespace",
         " \n{ \"h\" : [1,0,0,0,1,0,0,0,1], \"errorPx\":3e0, \"date\":-12.5, \"points\":5 }\n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(decodeCalibration(c.json)) << c.name;
    }
    // Decoded once more to look at the content: keys missing from the text must leave their
    // optionals empty, not filled with a default.
    const auto old = decodeCalibration(kMinimal);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->anchor);
    EXPECT_FALSE(old->kind);
    EXPECT_FALSE(old->lidAngle);
}

TEST(CalibrationJson, RefusesWrongOrDamagedRecords) {
    struct Case {
        const char* name;
        std::string json;
    };
    // The last entries are well-formed JSON refused for where they map points. With 1e-9 as the
    // last element of h, (1,1) is divided by 1e-9 and lands at 1e9. In the overflow case, (1,1)
    // gives 2e300 / 1e-11, beyond the largest double. The q of 15 numbers that suits quadratic is
    // too short for aim. The deeply nested text must come back as a refusal, not exhaust the
    // stack.
    const Case cases[] = {
        {"missing points", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0})"},
        {"missing h", R"({"errorPx":0,"date":0,"points":4})"},
        {"missing date", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"points":4})"},
        {"missing errorPx", R"({"h":[1,0,0,0,1,0,0,0,1],"date":0,"points":4})"},
        {"null required", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":null,"date":0,"points":4})"},
        {"unknown model",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"cubic"})"},
        {"model not text",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":1})"},
        {"points fractional", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4.5})"},
        {"points too large",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":9999999999})"},
        {"points as text", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":"4"})"},
        {"date as text", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":"2026-01-01","points":4})"},
        {"boolean number", R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":false,"date":0,"points":4})"},
        {"h holds text", R"({"h":[1,0,0,0,"1",0,0,0,1],"errorPx":0,"date":0,"points":4})"},
        {"h not a list", R"({"h":{"0":1},"errorPx":0,"date":0,"points":4})"},
        {"h shorter than 9", R"({"h":[1,0,0,0,1,0,0,0],"errorPx":0,"date":0,"points":4})"},
        {"q too short for quadratic",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"quadratic","q":[0,0,1]})"},
        {"q too short for aim",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"aim","q":[0,0,1,0,0,1,0,0,0,0,0,0,0,0,0]})"},
        {"q too short for aimCurved",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"aimCurved","q":[0,0,1,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"},
        {"chirality fractional",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"chirality":0.5})"},
        {"zone holds null",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"zone":[0,null,1,1]})"},
        {"samples not nested",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"samples":[1,2]})"},
        {"anchor not text",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"anchor":["aim"]})"},
        {"lidAngle as text",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"lidAngle":"110"})"},
        {"a list, not an object", "[1,2,3]"},
        {"empty", ""},
        {"truncated", R"({"h":[1,0,0,0,1,0,0)"},
        {"trailing garbage", std::string(kMinimal) + "x"},
        {"not UTF-8",
         "{\"h\":[1,0,0,0,1,0,0,0,1],\"errorPx\":0,\"date\":0,\"points\":4,\"kind\":\"\xff\xfe\"}"},
        {"nested deep", std::string(100000, '[')},
        {"homography of huge numbers",
         R"({"h":[1e308,0,0,0,1e308,0,0,0,1],"errorPx":0,"date":0,"points":4})"},
        {"a corner near the horizon (w tiny)",
         R"({"h":[1,0,0,0,1,0,0,0,1e-9],"errorPx":0,"date":0,"points":4})"},
        {"a corner 101 screens away",
         R"({"h":[1,0,-101,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4})"},
        {"overflow to infinity inside the mapping",
         R"({"h":[1e300,1e300,0,0,1,0,0,0,1e-11],"errorPx":0,"date":0,"points":4})"},
        {"quadratic far off the screen",
         R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"quadratic","q":[0,0,1e9,0,1,0,0,0,0,0,0,1,0,0,0]})"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decodeCalibration(c.json)) << c.name;
    }
}

}  // namespace
}  // namespace varrelin
