/*
 * Runs the motion sensor readers against folders that stand in for /sys and /dev, with pipes and
 * FIFOs in place of device nodes. A test writes the sysfs files first, then builds a devices
 * object on the two folders, opens a source and runs it into a RecordingSink. The hidraw sources
 * deliver raw reports and the IIO sources deliver samples in g, so which list of the sink fills
 * tells which reader was at work. run() blocks, so a test has to arrange its end: it closes the
 * writing end of the pipe or has stop() called.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "motion/HidReports.h"
#include "platform/motion/HidrawMotion.h"
#include "platform/motion/IioMotion.h"
#include "platform/motion/LinuxMotionDevices.h"
#include "platform/motion/SysFs.h"

using namespace varrelin;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A fresh /sys and /dev stand-in under the temporary folder.
struct FakeTree {
    fs::path root;
    FakeTree() {
        // mkdtemp writes the generated name over the X's, so it needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/varrelin-motion-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root / "sys");
        fs::create_directories(root / "dev");
    }
    ~FakeTree() { fs::remove_all(root); }
    std::string sys() const { return (root / "sys").string(); }
    std::string dev() const { return (root / "dev").string(); }

    // Replaces the file if it is there, and creates missing folders. The path has to be relative:
    // joining an absolute one would drop root and write outside the tree.
    void file(const fs::path& rel, const std::string& content) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    // The placeholder tells a file that cannot be read from an empty one. The line comes back
    // without its newline, so a file written as "0\n" compares equal to "0".
    std::string read(const fs::path& rel) const {
        return sysfs::readLine((root / rel).string()).value_or("<missing>");
    }
    // Makes the sysfs side only, with no node under dev. The string is built from iterators
    // because descriptors contain zero bytes, at which a C string would end.
    void hidraw(const std::string& name, const Bytes& descriptor) const {
        file("sys/class/hidraw/" + name + "/device/report_descriptor",
             std::string(descriptor.begin(), descriptor.end()));
    }
};

// These three descriptors are what tells the nodes apart: the tests expect the first under
// hid::accelerometerUsage, the second under hid::lidAngleUsage and the third under neither.
const Bytes accelDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x03, 0xA1, 0x01,
                               0x75, 0x08, 0x95, 0x16, 0x81, 0x02, 0xC0};
const Bytes lidDescriptor = {0x05, 0x20, 0x09, 0x8A, 0xA1, 0x01, 0x85, 0x01,
                             0x75, 0x10, 0x95, 0x01, 0xB1, 0x02, 0xC0};
const Bytes keyboardDescriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0};

// Records what a source delivers; may stop the source after a number of samples.
struct RecordingSink final : AccelerometerSink {
    std::vector<Bytes> reports;
    std::vector<Vec3> samples;
    // Not owned; it has to outlive the run. Left null, the sink never stops the source.
    AccelerometerSource* stopAfter = nullptr;
    size_t stopCount = 0;
    // Copies the bytes, so what is recorded does not depend on the reader's buffer after the call.
    // Reports do not count towards stopCount.
    void report(const uint8_t* b, size_t n) override { reports.emplace_back(b, b + n); }
    void sample(const Vec3& g) override {
        samples.push_back(g);
        // This calls stop() from inside run(), on the same thread, so a source must allow that.
        // Polling sources have no end of stream and would otherwise run forever.
        if (stopAfter && samples.size() == stopCount) stopAfter->stop();
    }
};

// A pipe in packet mode: each write is read back as one whole report, like hidraw.
struct PacketPipe {
    // Index 0 is the reading end, which tests hand to the source through HidrawIo::open; this
    // struct closes only the writing end.
    int fds[2] = {-1, -1};
    PacketPipe() { EXPECT_EQ(::pipe2(fds, O_DIRECT | O_CLOEXEC), 0); }
    ~PacketPipe() {
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // A failed assertion leaves only this helper, not the test that called it.
    void send(const Bytes& b) const {
        ASSERT_EQ(::write(fds[1], b.data(), b.size()), ssize_t(b.size()));
    }
    // The reader still gets the packets already queued and then the end of the stream.
    void closeWriter() {
        ::close(fds[1]);
        // Keeps the destructor from closing the same number twice, when it may already belong to
        // another file.
        fds[1] = -1;
    }
};

}  // namespace

TEST(HidrawMotion, FindsEachSensorByItsDescriptorUsage) {
    FakeTree tree;
    tree.hidraw("hidraw0", keyboardDescriptor);
    tree.hidraw("hidraw2", lidDescriptor);
    // As plain text hidraw10 sorts before hidraw9, and it is created first here too; expecting
    // hidraw9 shows that the number in the name decides.
    tree.hidraw("hidraw10", accelDescriptor);
    tree.hidraw("hidraw9", accelDescriptor);
    // A node without a report_descriptor must be passed over without ending the search.
    tree.file("sys/class/hidraw/hidraw1/device/other", "no descriptor here");
    HidrawMotionDevices devices(tree.sys(), tree.dev(), {});
    EXPECT_EQ(devices.find(hid::accelerometerUsage), tree.dev() + "/hidraw9") << "name order";
    EXPECT_EQ(devices.find(hid::lidAngleUsage), tree.dev() + "/hidraw2");
    EXPECT_FALSE(devices.find({0x20, 0x73}));

    // Here even the class/hidraw folder is missing, which has to mean no device and not an error.
    FakeTree empty;
    HidrawMotionDevices none(empty.sys(), empty.dev());
    EXPECT_FALSE(none.openAccelerometer());
    EXPECT_FALSE(none.openLid());
}

TEST(HidrawMotion, AccelerometerReportsArriveWholeAndInOrderUntilTheDeviceGoes) {
    FakeTree tree;
    tree.hidraw("hidraw3", accelDescriptor);
    PacketPipe pipe;
    std::vector<std::string> opened;
    HidrawIo io;
    io.open = [&](const std::string& path) {
        opened.push_back(path);
        return pipe.fds[0];
    };
    HidrawMotionDevices devices(tree.sys(), tree.dev(), io);
    auto source = devices.openAccelerometer();
    ASSERT_TRUE(source);
    EXPECT_EQ(opened, std::vector<std::string>{tree.dev() + "/hidraw3"});

    // The lengths differ so that joined, cut or padded reports would show. The four packets fit in
    // the pipe, so they can be written before anyone reads and no second thread is needed.
    const std::vector<Bytes> sent = {Bytes(22, 1), Bytes(17, 2), Bytes(18, 3), Bytes(64, 4)};
    for (const auto& r : sent) pipe.send(r);
    pipe.closeWriter();
    RecordingSink sink;
    source->run(sink);  // returns at the end of the stream
    EXPECT_EQ(sink.reports, sent) << "short reports are the sensor's business, not the reader's";
}

TEST(HidrawMotion, StopEndsAWaitingReader) {
    FakeTree tree;
    tree.hidraw("hidraw0", accelDescriptor);
    PacketPipe pipe;
    HidrawIo io;
    io.open = [&](const std::string&) { return pipe.fds[0]; };
    // The devices object is a temporary, gone after this line, so the source must not depend on
    // it.
    auto source = HidrawMotionDevices(tree.sys(), tree.dev(), io).openAccelerometer();
    ASSERT_TRUE(source);
    RecordingSink sink;
    // The writing end stays open and nothing is sent, so only stop() can end this run. Whether it
    // arrives before or during the wait is left to the scheduler, and both must work.
    std::thread reader([&] { source->run(sink); });
    source->stop();
    reader.join();
    EXPECT_TRUE(sink.reports.empty());

    // A stop that comes before the run is not lost either.
    PacketPipe second;
    io.open = [&](const std::string&) { return second.fds[0]; };
    auto early = HidrawMotionDevices(tree.sys(), tree.dev(), io).openAccelerometer();
    early->stop();
    // Runs on the test's own thread with the writer open: if the earlier stop were forgotten, the
    // test would hang here.
    early->run(sink);
}

TEST(HidrawMotion, LidAngleIsFeatureReportOne) {
    FakeTree tree;
    tree.hidraw("hidraw1", lidDescriptor);
    struct Case {
        Bytes answer;
        ssize_t result;
        std::optional<int> angle;
    };
    // The angle follows the report number, low byte first: 0x10, 0x01 is 16 + 256 = 272. The
    // result is the length the driver claims: 2 leaves out the high byte, so there is no angle,
    // and 200 must not lead past the 8 bytes of the buffer.
    const Case cases[] = {
        {{0x01, 0x6E, 0x00, 0, 0, 0, 0, 0}, 8, 110},
        {{0x01, 0x72, 0x00}, 3, 114},
        {{0x01, 0x72}, 2, std::nullopt},                // too short
        {{}, -1, std::nullopt},                         // request failed
        {{0x01, 0x10, 0x01, 9, 9, 9, 9, 9}, 200, 272},  // a driver claiming more than fits
    };
    for (const auto& c : cases) {
        int pipeFds[2];
        // The source gets a real descriptor to hold, but nothing is read from it: the answers come
        // from getFeature.
        ASSERT_EQ(::pipe(pipeFds), 0);
        ::close(pipeFds[1]);
        HidrawIo io;
        io.open = [&](const std::string&) { return pipeFds[0]; };
        uint8_t idOnEntry = 0;
        size_t lengthAsked = 0;
        io.getFeature = [&](int, uint8_t* buf, size_t length) -> ssize_t {
            // The request carries the report number in the first byte of the buffer, so it is
            // saved before the answer overwrites it.
            idOnEntry = buf[0];
            lengthAsked = length;
            std::copy(c.answer.begin(), c.answer.end(), buf);
            return c.result;
        };
        auto lid = HidrawMotionDevices(tree.sys(), tree.dev(), io).openLid();
        ASSERT_TRUE(lid);
        // This call makes the request, so it has to come before the checks of what was asked.
        EXPECT_EQ(lid->angle(), c.angle);
        EXPECT_EQ(idOnEntry, 1);
        EXPECT_EQ(lengthAsked, 8u);
    }
}

// sysfs can list a sensor whose node this user may not open. That has to show when opening, as no
// source, and not later as one that never delivers.
TEST(HidrawMotion, DeviceThatCannotBeOpenedIsNoDevice) {
    FakeTree tree;
    tree.hidraw("hidraw0", accelDescriptor);
    tree.hidraw("hidraw1", lidDescriptor);
    HidrawIo io;
    io.open = [](const std::string&) { return -1; };
    io.getFeature = [](int, uint8_t*, size_t) -> ssize_t { return -1; };
    HidrawMotionDevices devices(tree.sys(), tree.dev(), io);
    EXPECT_FALSE(devices.openAccelerometer());
    EXPECT_FALSE(devices.openLid());
    // The real calls on a node that does not exist fail the same way.
    HidrawMotionDevices real(tree.sys(), tree.dev());
    EXPECT_FALSE(real.openAccelerometer());
}

// ---- IIO ----

TEST(IioScan, ParsesTypesAndExtractsValues) {
    struct Case {
        const char* text;
        Bytes storage;
        int64_t value;
    };
    // The text gives byte order, sign, used bits, storage bits and shift. For le:s12/16>>4 the
    // bytes F0 FF read as 0xFFF0, shifted to 0xFFF, which is -1 signed and 4095 unsigned. With a
    // repeat such as X3 only the first value is taken, so two bytes of storage are enough there.
    const Case cases[] = {
        {"le:s16/16>>0", {0x00, 0xFC}, -1024},
        {"be:s16/16>>0", {0xFC, 0x00}, -1024},
        {"le:s12/16>>4", {0xF0, 0xFF}, -1},
        {"le:u12/16>>4", {0xF0, 0xFF}, 4095},
        {"le:s32/32>>0", {0x00, 0x00, 0x01, 0x00}, 65536},
        {"be:u8/8>>0", {0xFE}, 254},
        {"le:s64/64>>0", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"le:s16/16X3>>0\n", {0x05, 0x00}, 5},
    };
    for (const auto& c : cases) {
        auto t = IioScanType::parse(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->extract(c.storage.data()), c.value) << c.text;
    }
    // Among the refused: more used bits than storage, storage that is no whole number of bytes, a
    // shift that leaves nothing, zero bits or repeats, numbers too large to hold, and text after
    // the shift. A closing newline, as sysfs writes it, is accepted above.
    for (const char* bad : {"", "le", "xe:s16/16>>0", "le:q16/16>>0", "le:s17/16>>0",
                            "le:s16/12>>0", "le:s16/16", "le:s16/16>>16", "le:s0/16>>0",
                            "le:s16/16>>0 junk", "le:s16/16X0>>0", "le:s99999999999/16>>0"}) {
        EXPECT_FALSE(IioScanType::parse(bad)) << bad;
    }
}

TEST(IioScan, LayoutAlignsEachChannelAndPadsTheRecord) {
    const auto s16 = *IioScanType::parse("le:s16/16>>0");
    const auto s64 = *IioScanType::parse("le:s64/64>>0");
    // The channels are given out of order because the layout goes by index, the second field; the
    // last field is the offset that build fills in.
    auto layout = IioScanLayout::build({{"timestamp", 3, s64, 0},
                                        {"accel_z", 2, s16, 0},
                                        {"accel_x", 0, s16, 0},
                                        {"accel_y", 1, s16, 0}});
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->find("accel_x")->offset, 0u);
    EXPECT_EQ(layout->find("accel_y")->offset, 2u);
    EXPECT_EQ(layout->find("accel_z")->offset, 4u);
    // x, y and z end at byte 6, and an 8-byte value has to start at a multiple of 8, so bytes 6
    // and 7 are padding.
    EXPECT_EQ(layout->find("timestamp")->offset, 8u);
    EXPECT_EQ(layout->recordSize, 16u);
    EXPECT_FALSE(layout->find("anglvel_x"));

    auto odd = IioScanLayout::build(
        {{"accel_x", 0, s16, 0}, {"accel_y", 1, s16, 0}, {"accel_z", 2, s16, 0}});
    // Without the timestamp the widest channel has 2 bytes, so three of them need no padding.
    EXPECT_EQ(odd->recordSize, 6u);
    EXPECT_FALSE(IioScanLayout::build({}));
}

namespace {

// A base accelerometer as cros-ec and HID sensor hubs present it, 1024 LSB per g.
void accelDevice(const FakeTree& tree, const std::string& name, const std::string& location, int x,
                 int y, int z) {
    const std::string d = "sys/bus/iio/devices/" + name + "/";
    tree.file(d + "name", "cros-ec-accel");
    tree.file(d + "location", location + "\n");
    tree.file(d + "in_accel_x_raw", std::to_string(x) + "\n");
    tree.file(d + "in_accel_y_raw", std::to_string(y) + "\n");
    tree.file(d + "in_accel_z_raw", std::to_string(z) + "\n");
    // The scale turns counts into m/s², and the source divides by 9.80665 to get g: a raw -512 is
    // about -4.903 m/s², or -0.5 g.
    tree.file(d + "in_accel_scale", "0.009576806\n");  // 9.80665 / 1024
    tree.file(d + "sampling_frequency", "1000\n");
}

// Adds what a device needs to be read through its buffer. The start values (axes off, buffer off,
// watermark 4) differ from what the source sets, so a test can see each change. Indexes and types
// have to match the bytes record() builds.
void scanElements(const FakeTree& tree, const std::string& name) {
    const std::string s = "sys/bus/iio/devices/" + name + "/scan_elements/";
    const char* axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        tree.file(s + "in_accel_" + axes[i] + "_en", "0\n");
        tree.file(s + "in_accel_" + axes[i] + "_index", std::to_string(i) + "\n");
        tree.file(s + "in_accel_" + axes[i] + "_type", "le:s16/16>>0\n");
    }
    // The timestamp is on from the start, which makes a record 16 bytes long instead of 6.
    tree.file(s + "in_timestamp_en", "1\n");
    tree.file(s + "in_timestamp_index", "3\n");
    tree.file(s + "in_timestamp_type", "le:s64/64>>0\n");
    tree.file("sys/bus/iio/devices/" + name + "/buffer/enable", "0\n");
    tree.file("sys/bus/iio/devices/" + name + "/buffer/watermark", "4\n");
}

// Builds one record as scanElements describes it: three little-endian values at bytes 0, 2 and 4,
// two bytes of padding, then the timestamp at 8. An x of -1024 is 0xFC00 and is stored as 00 FC.
Bytes record(int16_t x, int16_t y, int16_t z) {
    Bytes r(16, 0);
    const int16_t v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        r[size_t(2 * i)] = uint8_t(uint16_t(v[i]) & 0xFF);
        r[size_t(2 * i + 1)] = uint8_t(uint16_t(v[i]) >> 8);
    }
    r[8] = 0x42;  // timestamp bytes are skipped
    return r;
}

}  // namespace

TEST(IioMotion, PrefersTheBaseAccelerometerAndPollsItInG) {
    FakeTree tree;
    // An IIO device without acceleration channels, first by name, must not be mistaken for an
    // accelerometer.
    tree.file("sys/bus/iio/devices/iio:device0/in_illuminance_raw", "80\n");
    // The lid's sensor comes before the base's by name, so choosing the first match would give the
    // wrong one.
    accelDevice(tree, "iio:device1", "lid", 0, 1024, 0);
    accelDevice(tree, "iio:device2", "base", 0, -512, -1024);
    IioMotionDevices devices(tree.sys(), tree.dev());
    EXPECT_EQ(devices.findAccelerometer(), tree.sys() + "/bus/iio/devices/iio:device2");

    auto source = devices.openAccelerometer();
    ASSERT_TRUE(source);
    RecordingSink sink;
    sink.stopAfter = source.get();
    // There are no scan_elements here, so the source polls the raw files, and only the sink can
    // end that.
    sink.stopCount = 3;
    source->run(sink);
    ASSERT_EQ(sink.samples.size(), 3u);
    EXPECT_NEAR(sink.samples[0].x, 0, 1e-6);
    EXPECT_NEAR(sink.samples[0].y, -0.5, 1e-6);
    EXPECT_NEAR(sink.samples[0].z, -1.0, 1e-6);
}

TEST(IioMotion, PerAxisScaleAndOffsetWinAndUnreadableValuesAreSkipped) {
    FakeTree tree;
    accelDevice(tree, "iio:device0", "base", 10, 0, 0);
    tree.file("sys/bus/iio/devices/iio:device0/in_accel_x_scale", "0.5\n");
    tree.file("sys/bus/iio/devices/iio:device0/in_accel_x_offset", "-2\n");
    auto source = IioMotionDevices(tree.sys(), tree.dev()).openAccelerometer();
    ASSERT_TRUE(source);
    RecordingSink sink;
    sink.stopAfter = source.get();
    sink.stopCount = 1;
    source->run(sink);
    ASSERT_EQ(sink.samples.size(), 1u);
    // The offset is added before scaling: (10 - 2) * 0.5 = 4 m/s², about 0.408 g. With the shared
    // scale or without the offset the result would be different.
    EXPECT_NEAR(sink.samples[0].x, (10 - 2) * 0.5 / 9.80665, 1e-9);
}

TEST(IioMotion, ReadsTheBufferWhenItCanAndRestoresItAfterwards) {
    FakeTree tree;
    accelDevice(tree, "iio:device0", "base", 0, 0, 0);
    scanElements(tree, "iio:device0");
    const std::string node = tree.dev() + "/iio:device0";
    // The FIFO has no writer until after the source is opened, so the source must open it without
    // waiting for one.
    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    {
        auto source = IioMotionDevices(tree.sys(), tree.dev()).openAccelerometer();
        ASSERT_TRUE(source);
        const std::string dir = "sys/bus/iio/devices/iio:device0/";
        // These are set by opening the source, before run() is called. A watermark of 1 lets a
        // read return as soon as one record is there instead of four.
        EXPECT_EQ(tree.read(dir + "buffer/enable"), "1");
        EXPECT_EQ(tree.read(dir + "buffer/watermark"), "1");
        EXPECT_EQ(tree.read(dir + "scan_elements/in_accel_y_en"), "1");

        // Opening a FIFO for writing waits until somebody has it open for reading, so this has to
        // follow openAccelerometer.
        const int writer = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        Bytes stream;
        for (const auto& r : {record(0, 0, -1024), record(512, -256, -1024), record(1, 2, 3)}) {
            stream.insert(stream.end(), r.begin(), r.end());
        }
        // Records split across writes are put back together.
        ASSERT_EQ(::write(writer, stream.data(), 20), 20);
        // The first 20 bytes ended inside the second record, after its x and y; these are the
        // other 28 of 48.
        ASSERT_EQ(::write(writer, stream.data() + 20, stream.size() - 20),
                  ssize_t(stream.size() - 20));
        ::close(writer);

        RecordingSink sink;
        source->run(sink);  // until the writer is gone
        ASSERT_EQ(sink.samples.size(), 3u);
        EXPECT_NEAR(sink.samples[0].z, -1.0, 1e-6);
        EXPECT_NEAR(sink.samples[1].x, 0.5, 1e-6);
        EXPECT_NEAR(sink.samples[1].y, -0.25, 1e-6);
        EXPECT_NEAR(sink.samples[2].z, 3 / 1024.0, 1e-6);
    }
    // Checked after the inner block, when the source is destroyed; the tree has to outlive it for
    // the buffer to be switched off.
    EXPECT_EQ(tree.read("sys/bus/iio/devices/iio:device0/buffer/enable"), "0");
}

TEST(IioMotion, FallsBackToPollingWithoutADeviceNodeOrWithoutATrigger) {
    // The first round has scan elements but no node under dev. The second has the node and a
    // trigger file with nothing in it.
    for (bool withNode : {false, true}) {
        FakeTree tree;
        accelDevice(tree, "iio:device0", "base", 0, 0, 1024);
        scanElements(tree, "iio:device0");
        if (withNode) {
            // The buffer exists but waits for a trigger nobody set.
            tree.file("sys/bus/iio/devices/iio:device0/trigger/current_trigger", "\n");
            const std::string node = tree.dev() + "/iio:device0";
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        }
        auto source = IioMotionDevices(tree.sys(), tree.dev()).openAccelerometer();
        ASSERT_TRUE(source);
        // The buffer must not be switched on and then given up: it has to stay off in both rounds.
        EXPECT_EQ(tree.read("sys/bus/iio/devices/iio:device0/buffer/enable"), "0") << "left alone";
        RecordingSink sink;
        sink.stopAfter = source.get();
        sink.stopCount = 2;
        source->run(sink);
        EXPECT_EQ(sink.samples.size(), 2u);
        EXPECT_NEAR(sink.samples[1].z, 1.0, 1e-6);
    }
}

TEST(IioMotion, LidAngleFromTheHingeChannel) {
    struct Case {
        std::map<std::string, std::string> files;
        std::optional<int> angle;
    };
    // Without a scale the raw value is the angle; with one, 1136 * 0.1 = 113.6 is rounded to 114.
    // Negative angles pass through unchanged.
    const Case cases[] = {
        {{{"in_angl_raw", "110\n"}}, 110},
        {{{"in_angl0_raw", "1136\n"}, {"in_angl_scale", "0.1\n"}}, 114},
        {{{"in_angl0_raw", "-5\n"}}, -5},
        {{{"in_angl_raw", "open\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeTree tree;
        for (const auto& [name, content] : c.files) {
            tree.file("sys/bus/iio/devices/iio:device4/" + name, content);
        }
        auto lid = IioMotionDevices(tree.sys(), tree.dev()).openLid();
        // The channel's file is enough for a lid to be opened; text that is not a number shows
        // only as a missing angle.
        ASSERT_TRUE(lid);
        EXPECT_EQ(lid->angle(), c.angle);
    }
    FakeTree none;
    EXPECT_FALSE(IioMotionDevices(none.sys(), none.dev()).openLid());
}

TEST(LinuxMotion, HidrawFirstThenIio) {
    FakeTree tree;
    accelDevice(tree, "iio:device0", "base", 0, 0, 1024);
    tree.file("sys/bus/iio/devices/iio:device1/in_angl_raw", "97\n");
    PacketPipe pipe;
    HidrawIo io;
    // Each open gets a duplicate of its own, since the lid and the accelerometer are both opened
    // on this pipe. The original stays with the test, which closes it at the end.
    io.open = [&](const std::string&) { return ::dup(pipe.fds[0]); };
    io.getFeature = [](int, uint8_t* buf, size_t) -> ssize_t {
        buf[1] = 120;
        buf[2] = 0;
        return 3;
    };
    {
        // No hidraw entry exists yet, so both sensors have to come from IIO, although the hidraw
        // calls would work.
        LinuxMotionDevices iioOnly(tree.sys(), tree.dev(), io);
        auto lid = iioOnly.openLid();
        ASSERT_TRUE(lid);
        EXPECT_EQ(lid->angle(), 97);
        auto accel = iioOnly.openAccelerometer();
        ASSERT_TRUE(accel);
        RecordingSink sink;
        sink.stopAfter = accel.get();
        sink.stopCount = 1;
        accel->run(sink);
        EXPECT_EQ(sink.samples.size(), 1u) << "IIO delivers samples";
    }
    tree.hidraw("hidraw0", accelDescriptor);
    tree.hidraw("hidraw1", lidDescriptor);
    // The IIO files are still there, so an angle of 120 rather than 97 shows that hidraw goes
    // first.
    LinuxMotionDevices both(tree.sys(), tree.dev(), io);
    auto lid = both.openLid();
    ASSERT_TRUE(lid);
    EXPECT_EQ(lid->angle(), 120);
    auto accel = both.openAccelerometer();
    ASSERT_TRUE(accel);
    pipe.send(Bytes(18, 0));
    // The queued report is still delivered; after it the end of the stream lets run() return.
    pipe.closeWriter();
    RecordingSink sink;
    accel->run(sink);
    EXPECT_EQ(sink.reports.size(), 1u) << "hidraw delivers reports";
    ::close(pipe.fds[0]);
}

TEST(IioMotion, AsksForTheOfferedRateNearestFiveHundredHertz) {
    struct Case {
        const char* available;
        const char* written;  // what sampling_frequency holds afterwards
    };
    // A plain list gives the nearest entry: 400 is 100 away from 500, 800 is 300 away. Brackets
    // hold lowest, step and highest, so [0.1 0.1 1000] allows 500 itself and [1 1 200] stops at
    // 200. The rate is written without trailing zeros.
    const Case cases[] = {
        {"12.5 25 50 100 200 400 800 1600\n", "400"},
        {"[0.1 0.1 1000]\n", "500"},
        {"[1 1 200]\n", "200"},
        {"1000 2000\n", "1000"},
        {"0.000000 10.000000\n", "10"},
        {"\n", "1000"},  // nothing offered: left alone
        {"none\n", "1000"},
    };
    for (const auto& c : cases) {
        FakeTree tree;
        accelDevice(tree, "iio:device0", "base", 0, 0, 1024);  // sampling_frequency 1000
        tree.file("sys/bus/iio/devices/iio:device0/sampling_frequency_available", c.available);
        // The source is destroyed at the end of this statement and the rate is read afterwards, so
        // unlike the buffer it is not put back.
        ASSERT_TRUE(IioMotionDevices(tree.sys(), tree.dev()).openAccelerometer());
        EXPECT_EQ(tree.read("sys/bus/iio/devices/iio:device0/sampling_frequency"), c.written)
            << c.available;
    }
    FakeTree perChannel;
    accelDevice(perChannel, "iio:device0", "base", 0, 0, 1024);
    const std::string d = "sys/bus/iio/devices/iio:device0/";
    // A rate file for the acceleration channels goes before the device-wide one, and its own list
    // of offered rates is used.
    perChannel.file(d + "in_accel_sampling_frequency", "10\n");
    perChannel.file(d + "in_accel_sampling_frequency_available", "10 100 500 1000\n");
    ASSERT_TRUE(IioMotionDevices(perChannel.sys(), perChannel.dev()).openAccelerometer());
    EXPECT_EQ(perChannel.read(d + "in_accel_sampling_frequency"), "500");
    EXPECT_EQ(perChannel.read(d + "sampling_frequency"), "1000") << "the device-wide one untouched";
}
