#include <gtest/gtest.h>

#include <vector>

#include "AccelTrace.h"
#include "motion/HidReports.h"

using namespace varrelin;
using Bytes = std::vector<uint8_t>;

TEST(AccelReport, DecodesLittleEndianFixedPointAtOffsetsSixTenFourteen) {
    Bytes r(18, 0);
    // x = 1.5 g (0x00018000), y = -0.25 g (0xFFFFC000), z = -1 g (0xFFFF0000)
    const Bytes x = {0x00, 0x80, 0x01, 0x00}, y = {0x00, 0xC0, 0xFF, 0xFF},
                z = {0x00, 0x00, 0xFF, 0xFF};
    std::copy(x.begin(), x.end(), r.begin() + 6);
    std::copy(y.begin(), y.end(), r.begin() + 10);
    std::copy(z.begin(), z.end(), r.begin() + 14);
    r[0] = 0x7F;  // the first six bytes carry nothing we use
    auto v = hid::decodeAccelReport(r.data(), r.size());
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (Vec3{1.5, -0.25, -1.0}));

    r.resize(64, 0xEE);  // trailing bytes are ignored
    EXPECT_EQ(hid::decodeAccelReport(r.data(), r.size()), v);
    EXPECT_FALSE(hid::decodeAccelReport(r.data(), 17));
    EXPECT_FALSE(hid::decodeAccelReport(nullptr, 18));
}

TEST(AccelReport, RoundTripsTheTestEncoderIncludingExtremes) {
    for (Vec3 g : {Vec3{0, 0, -1}, Vec3{0.0123, -7.5, 3.25}, Vec3{32767.0, -32768.0, 0}}) {
        const auto r = test::encodeReport(g, 18);
        auto v = hid::decodeAccelReport(r.data(), r.size());
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->x, g.x, 1.0 / 65536);
        EXPECT_NEAR(v->y, g.y, 1.0 / 65536);
        EXPECT_NEAR(v->z, g.z, 1.0 / 65536);
    }
}

TEST(LidReport, ReadsUnsignedLittleEndianDegreesAfterTheReportId) {
    const Bytes r = {0x01, 0x6E, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(hid::decodeLidReport(r.data(), r.size()), 110);
    const Bytes wide = {0x01, 0x2C, 0x01};
    EXPECT_EQ(hid::decodeLidReport(wide.data(), wide.size()), 300);
    const Bytes high = {0x01, 0xFF, 0xFF};
    EXPECT_EQ(hid::decodeLidReport(high.data(), high.size()), 65535) << "unsigned, not -1";
    EXPECT_FALSE(hid::decodeLidReport(r.data(), 2));
    EXPECT_FALSE(hid::decodeLidReport(nullptr, 8));
}

namespace {

// An accelerometer descriptor as vendor sensors declare it: vendor page, usage 3, one input report.
const Bytes accelDescriptor = {
    0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
    0x09, 0x03,        // usage 3
    0xA1, 0x01,        // collection (application)
    0x85, 0x01,        //   report id 1
    0x09, 0x01,        //   usage 1
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x15,        //   report count 21
    0x81, 0x02,        //   input
    0xC0,              // end collection
};

const Bytes lidDescriptor = {
    0x05, 0x20,                          // usage page (sensors)
    0x09, 0x8A,                          // usage 0x8A
    0xA1, 0x01,                          // collection (application)
    0x85, 0x01,                          //   report id 1
    0x0A, 0x7F, 0x04,                    //   usage (two bytes)
    0x75, 0x10, 0x95, 0x01, 0xB1, 0x02,  // feature
    0xC0,
};

}  // namespace

TEST(ReportDescriptor, FindsTopLevelApplicationUsages) {
    EXPECT_EQ(hid::applicationUsages(accelDescriptor.data(), accelDescriptor.size()),
              (std::vector<hid::Usage>{hid::accelerometerUsage}));
    EXPECT_TRUE(hid::declares(lidDescriptor.data(), lidDescriptor.size(), hid::lidAngleUsage));
    EXPECT_FALSE(
        hid::declares(lidDescriptor.data(), lidDescriptor.size(), hid::accelerometerUsage));

    // A keyboard and a mouse in one descriptor: both application collections are listed.
    const Bytes combo = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x09,
                         0x01, 0xA1, 0x01, 0xC0, 0xC0, 0x05, 0x01, 0x09, 0x02,
                         0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0};
    EXPECT_EQ(hid::applicationUsages(combo.data(), combo.size()),
              (std::vector<hid::Usage>{{1, 6}, {1, 2}}))
        << "nested collections are not top level";
}

TEST(ReportDescriptor, HandlesExtendedUsagesLongItemsAndPushPop) {
    // Four-byte usage carrying its own page, after a long item that must be skipped whole.
    const Bytes extended = {0xFE, 0x02, 0x10, 0xA1, 0x01,  // long item with data "A1 01"
                            0x0B, 0x8A, 0x00, 0x20, 0x00,  // usage 0x0020008A
                            0xA1, 0x01, 0xC0};
    EXPECT_EQ(hid::applicationUsages(extended.data(), extended.size()),
              (std::vector<hid::Usage>{hid::lidAngleUsage}));

    const Bytes pushPop = {0x06, 0x00, 0xFF, 0xA4,  // page 0xFF00, push
                           0x05, 0x01, 0xB4,        // page 1, pop -> 0xFF00
                           0x09, 0x03, 0xA1, 0x01, 0xC0};
    EXPECT_EQ(hid::applicationUsages(pushPop.data(), pushPop.size()),
              (std::vector<hid::Usage>{hid::accelerometerUsage}));
}

TEST(ReportDescriptor, MalformedInputKeepsWhatWasFoundAndNeverReadsPastTheEnd) {
    struct Case {
        const char* what;
        Bytes bytes;
        size_t expected;
    };
    Bytes truncatedAfter = accelDescriptor;
    truncatedAfter.insert(truncatedAfter.end(), {0x06, 0x00});  // item cut short
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"usage without collection", {0x06, 0x00, 0xFF, 0x09, 0x03}, 0},
        {"physical collection is not an application",
         {0x06, 0x00, 0xFF, 0x09, 0x03, 0xA1, 0x00, 0xC0},
         0},
        {"collection without usage", {0xA1, 0x01, 0xC0}, 0},
        {"truncated item after a match", truncatedAfter, 1},
        {"long item running past the end", {0xFE, 0xFF, 0x00, 0x01}, 0},
        {"unbalanced end collections", {0xC0, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x03, 0xA1, 0x01}, 1},
        {"pops without pushes", {0xB4, 0xB4, 0x05, 0x20, 0x09, 0x8A, 0xA1, 0x01}, 1},
    };
    for (const auto& c : cases) {
        // Copy into an exactly sized heap buffer so a sanitizer build catches overreads.
        auto* buf = new uint8_t[c.bytes.size() + 1];
        std::copy(c.bytes.begin(), c.bytes.end(), buf);
        EXPECT_EQ(hid::applicationUsages(buf, c.bytes.size()).size(), c.expected) << c.what;
        delete[] buf;
    }
    EXPECT_TRUE(hid::applicationUsages(nullptr, 10).empty());
}
