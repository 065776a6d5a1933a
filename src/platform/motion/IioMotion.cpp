/*
 * Finds accelerometer and lid angle channels in the IIO sysfs tree and turns their raw values into
 * samples. Opening an accelerometer first raises its sampling rate, then tries the kernel buffer,
 * and falls back to polling the raw attributes when any step of the buffer setup fails. For the
 * buffer, the scan element files are parsed into types, laid out as byte offsets in a record, and
 * used to cut the byte stream into samples. Both readers share one base that holds scale, offset
 * and the stop signal, so their samples come out in the same unit.
 */
#include "platform/motion/IioMotion.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/motion/SysFs.h"

namespace varrelin {

// ---- scan format ----

std::optional<IioScanType> IioScanType::parse(const std::string& text) {
    // Walks the text with one cursor. For "le:s12/16>>4" it takes the byte order, then the sign
    // letter, then bits 12, storageBits 16 and shift 4, leaving repeat at 1.
    IioScanType t;
    const char* s = text.c_str();
    if (text.compare(0, 3, "le:") == 0) {
        t.bigEndian = false;
    } else if (text.compare(0, 3, "be:") == 0) {
        t.bigEndian = true;
    } else {
        return std::nullopt;
    }
    s += 3;
    if (*s == 's' || *s == 'S') {
        t.isSigned = true;
    } else if (*s == 'u' || *s == 'U') {
        t.isSigned = false;
    } else {
        return std::nullopt;
    }
    ++s;
    const auto number = [&s](int& out) {
        // Demanding a digit first shuts out the signs and leading spaces that strtol would accept.
        // The cursor moves on success only, and the cap of 1024 also catches the huge value strtol
        // gives on overflow.
        if (*s < '0' || *s > '9') return false;
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (v < 0 || v > 1024) return false;
        out = int(v);
        s = end;
        return true;
    };
    if (!number(t.bits) || *s++ != '/' || !number(t.storageBits)) return std::nullopt;
    if (*s == 'X') {
        ++s;
        if (!number(t.repeat) || t.repeat < 1) return std::nullopt;
    }
    // The second character is looked at only when the first is '>', so a text that ends early is
    // not read past its terminator.
    if (s[0] != '>' || s[1] != '>') return std::nullopt;
    s += 2;
    if (!number(t.shift)) return std::nullopt;
    while (*s == '\n' || *s == ' ') ++s;
    if (*s != '\0') return std::nullopt;
    const bool storageOk =
        t.storageBits == 8 || t.storageBits == 16 || t.storageBits == 32 || t.storageBits == 64;
    // These limits keep extract() within defined behaviour: at most 8 storage bytes, a shift below
    // 64 and at least one value bit.
    if (!storageOk || t.bits < 1 || t.bits > t.storageBits || t.shift >= t.storageBits) {
        return std::nullopt;
    }
    return t;
}

// Gathers the bytes from most to least significant, drops the padding, then extends the sign. With
// "le:s12/16>>4" the bytes 40 FF give 0xFF40, shifted to 0xFF4; bit 11 is set, so the result is
// -12. With a repeat above 1, this reads the first element.
int64_t IioScanType::extract(const uint8_t* bytes) const {
    const size_t n = storageBytes();
    uint64_t raw = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bigEndian ? bytes[i] : bytes[n - 1 - i];
        raw = (raw << 8) | b;
    }
    raw >>= shift;
    // Shifting a 64-bit one by 64 is undefined, so full-width values skip both the mask and the
    // sign extension.
    if (bits < 64) raw &= (uint64_t(1) << bits) - 1;
    if (isSigned && bits < 64 && (raw & (uint64_t(1) << (bits - 1)))) {
        raw |= ~((uint64_t(1) << bits) - 1);
    }
    return static_cast<int64_t>(raw);
}

// Three 2-byte channels followed by one of 8 bytes get offsets 0, 2 and 4, then 6 is rounded up to
// 8. The data ends at 16, already a multiple of the largest size 8, so recordSize is 16. Channels
// with equal indexes keep the order they came in.
std::optional<IioScanLayout> IioScanLayout::build(std::vector<Channel> channels) {
    std::stable_sort(channels.begin(), channels.end(),
                     [](const Channel& a, const Channel& b) { return a.index < b.index; });
    IioScanLayout layout;
    size_t offset = 0;
    size_t largest = 1;
    for (auto& c : channels) {
        const size_t size = c.type.storageBytes();
        // A zero size would divide by zero in the rounding below.
        if (size == 0) return std::nullopt;
        offset = (offset + size - 1) / size * size;
        c.offset = offset;
        offset += size * size_t(c.type.repeat);
        largest = std::max(largest, size);
    }
    // A record size of zero would keep the reader's record loop from ever advancing.
    if (offset == 0) return std::nullopt;
    layout.recordSize = (offset + largest - 1) / largest * largest;
    layout.channels = std::move(channels);
    return layout;
}

// The pointer leads into this layout's vector, so it lasts only as long as that vector is neither
// changed nor destroyed.
const IioScanLayout::Channel* IioScanLayout::find(const std::string& name) const {
    for (const auto& c : channels) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// ---- devices ----

namespace {

struct Axis {
    double scale = 1;
    double offset = 0;
};

// Per-axis attribute first, then the shared one.
double attribute(const std::string& dir, const std::string& axis, const char* what,
                 double fallback) {
    if (auto v = sysfs::readNumber(dir + "/in_accel_" + axis + "_" + what)) return *v;
    if (auto v = sysfs::readNumber(dir + "/in_accel_" + what)) return *v;
    return fallback;
}

std::optional<int64_t> parseInteger(const char* text, size_t length) {
    // The bytes come from pread without a terminator; the copy gives strtoll one.
    std::string s(text, length);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() || errno != 0) return std::nullopt;
    while (*end == '\n' || *end == ' ') ++end;
    if (*end != '\0') return std::nullopt;
    return v;
}

class IioAccelerometerBase : public AccelerometerSource {
  public:
    // Scale and offset are read once here, so a later change to these attributes does not reach a
    // running source.
    explicit IioAccelerometerBase(const std::string& dir) {
        static const char* names[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i) {
            axes_[i].scale = attribute(dir, names[i], "scale", 1);
            axes_[i].offset = attribute(dir, names[i], "offset", 0);
        }
    }
    void stop() override { stop_.raise(); }

  protected:
    // The offset is added in raw units before scaling. With offset 0 and scale 0.00980665, a raw
    // value of 1000 becomes 9.80665 m/s², which is 1 g.
    Vec3 toG(const int64_t raw[3]) const {
        double g[3];
        for (int i = 0; i < 3; ++i) {
            g[i] = (double(raw[i]) + axes_[i].offset) * axes_[i].scale /
                   IioMotionDevices::standardGravity;
        }
        return {g[0], g[1], g[2]};
    }

    Axis axes_[3];
    sysfs::StopSignal stop_;
};

// Reads in_accel_{x,y,z}_raw at the sampling frequency.
class PolledAccelerometer final : public IioAccelerometerBase {
  public:
    // Takes over the three descriptors; the destructor closes them.
    PolledAccelerometer(const std::string& dir, double rateHz, int fds[3])
        : IioAccelerometerBase(dir), period_(1.0 / rateHz) {
        std::copy(fds, fds + 3, fds_);
    }
    ~PolledAccelerometer() override {
        for (int fd : fds_) ::close(fd);
    }

    void run(AccelerometerSink& sink) override {
        // Splits the period into whole seconds and nanoseconds: 500 Hz gives 0 s and about
        // 2,000,000 ns, 1 Hz gives 1 s and 0 ns.
        const timespec wait{time_t(period_), long((period_ - std::floor(period_)) * 1e9)};
        for (;;) {
            int64_t raw[3];
            bool ok = true;
            for (int i = 0; i < 3 && ok; ++i) {
                char buf[64];
                // Reading at offset 0 makes sysfs produce a fresh value; a plain read would
                // continue after the old text. One byte of the buffer stays unused.
                const ssize_t n = ::pread(fds_[i], buf, sizeof buf - 1, 0);
                std::optional<int64_t> v;
                if (n > 0) v = parseInteger(buf, size_t(n));
                ok = v.has_value();
                if (ok) raw[i] = *v;
            }
            // A failed axis drops the whole sample, since raw is then only partly filled, and the
            // loop tries again after the wait.
            if (ok) sink.sample(toG(raw));
            // The stop descriptor is the only one polled, so a timeout means the next sample is
            // due and a ready result means stop.
            pollfd p{stop_.fd(), POLLIN, 0};
            const int r = ::ppoll(&p, 1, &wait, nullptr);
            if (r > 0) return;
            // An interrupted wait just brings the next sample forward.
            if (r < 0 && errno != EINTR) return;
        }
    }

  private:
    double period_;
    int fds_[3] = {-1, -1, -1};
};

// Reads scan records from the device's buffer (/dev/iio:deviceN).
class BufferedAccelerometer final : public IioAccelerometerBase {
  public:
    BufferedAccelerometer(const std::string& dir, int fd, IioScanLayout layout)
        : IioAccelerometerBase(dir), dir_(dir), fd_(fd), layout_(std::move(layout)) {
        // These point into layout_, the member, not the moved-from parameter. run() follows them
        // without a null check, so the caller has to pass a layout that contains the three axes.
        axis_[0] = layout_.find("accel_x");
        axis_[1] = layout_.find("accel_y");
        axis_[2] = layout_.find("accel_z");
    }
    ~BufferedAccelerometer() override {
        ::close(fd_);
        // Turns off the buffer that openBuffered enabled; the scan elements stay enabled.
        sysfs::write(dir_ + "/buffer/enable", "0");
    }

    void run(AccelerometerSink& sink) override {
        std::vector<uint8_t> pending;
        // Room for 32 records, so a backlog is drained in few reads.
        std::vector<uint8_t> chunk(layout_.recordSize * 32);
        while (stop_.waitReadable(fd_)) {
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
            size_t at = 0;
            // Only whole records are decoded. With recordSize 16 and 40 pending bytes, records at
            // 0 and 16 are handed on, and the last 8 bytes wait for the next read.
            for (; at + layout_.recordSize <= pending.size(); at += layout_.recordSize) {
                int64_t raw[3];
                for (int i = 0; i < 3; ++i) {
                    raw[i] = axis_[i]->type.extract(pending.data() + at + axis_[i]->offset);
                }
                sink.sample(toG(raw));
            }
            pending.erase(pending.begin(), pending.begin() + long(at));
        }
    }

  private:
    std::string dir_;
    int fd_;
    IioScanLayout layout_;
    const IioScanLayout::Channel* axis_[3] = {};
};

bool hasAccelerometer(const std::string& dir) {
    return sysfs::exists(dir + "/in_accel_x_raw") && sysfs::exists(dir + "/in_accel_y_raw") &&
           sysfs::exists(dir + "/in_accel_z_raw");
}

// The location has to match exactly, while the label only needs to contain the word, as in
// "accel-base".
bool onBase(const std::string& dir) {
    const auto location = sysfs::readLine(dir + "/location");
    const auto label = sysfs::readLine(dir + "/label");
    return (location && *location == "base") || (label && label->find("base") != std::string::npos);
}

// Covers every channel that is switched on, not just the three axes, because an extra one such as
// a timestamp also takes space in the record and can move the others.
std::optional<IioScanLayout> enabledLayout(const std::string& dir) {
    const std::string scan = dir + "/scan_elements";
    std::vector<IioScanLayout::Channel> channels;
    for (const auto& file : sysfs::list(scan, "in_")) {
        // Six characters are the shortest "in_" plus "_en", which also keeps the subtraction from
        // wrapping.
        if (file.size() < 6 || file.compare(file.size() - 3, 3, "_en") != 0) continue;
        const auto en = sysfs::readNumber(scan + "/" + file);
        if (!en || *en != 1) continue;
        const std::string stem = file.substr(0, file.size() - 3);  // "in_accel_x"
        const auto index = sysfs::readNumber(scan + "/" + stem + "_index");
        const auto typeText = sysfs::readLine(scan + "/" + stem + "_type");
        // One enabled channel that cannot be described makes the offsets of the rest unreliable,
        // so the whole layout is given up.
        if (!index || !typeText) return std::nullopt;
        const auto type = IioScanType::parse(*typeText);
        if (!type) return std::nullopt;
        channels.push_back({stem.substr(3), int(*index), *type, 0});
    }
    return IioScanLayout::build(std::move(channels));
}

std::unique_ptr<AccelerometerSource> openBuffered(const std::string& dir, const std::string& node) {
    const std::string scan = dir + "/scan_elements";
    if (!sysfs::exists(dir + "/buffer/enable") || !sysfs::exists(scan + "/in_accel_x_en")) {
        return nullptr;
    }
    // A device that needs a trigger and has none would fill its buffer never.
    if (const auto trigger = sysfs::readLine(dir + "/trigger/current_trigger");
        trigger && trigger->empty()) {
        return nullptr;
    }
    // Opening first: a buffer that another reader holds answers EBUSY and is left alone.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The kernel refuses changes to scan elements while the buffer runs, so it is switched off
    // first and on again once the layout is known.
    bool ok = sysfs::write(dir + "/buffer/enable", "0");
    for (const char* axis : {"x", "y", "z"}) {
        ok = ok && sysfs::write(scan + "/in_accel_" + std::string(axis) + "_en", "1");
    }
    // A watermark of 1 lets poll wake for a single record instead of a batch. Its failure is
    // tolerated, as it affects delay and not the data.
    if (sysfs::exists(dir + "/buffer/watermark")) sysfs::write(dir + "/buffer/watermark", "1");
    // Read back after the writes, so it reflects what the device has really enabled.
    auto layout = ok ? enabledLayout(dir) : std::nullopt;
    ok = layout && layout->find("accel_x") && layout->find("accel_y") && layout->find("accel_z") &&
         sysfs::write(dir + "/buffer/enable", "1");
    if (!ok) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<BufferedAccelerometer>(dir, fd, std::move(*layout));
}

// The rates a device offers: a list "12.5 25 50" or a range "[min step max]".
std::optional<double> rateNearestWanted(const std::string& available, double wanted) {
    std::vector<double> values;
    const bool range = !available.empty() && available[0] == '[';
    const char* p = available.c_str() + (range ? 1 : 0);
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // Parsing ends at the first text that is not a number, which is the closing bracket of a
        // range or the end of a list.
        if (end == p) break;
        if (std::isfinite(v)) values.push_back(v);
        p = end;
    }
    if (range) {
        if (values.size() != 3 || values[2] <= 0) return std::nullopt;
        // With 500 wanted, "[1 1 1000]" gives 500 and "[10 10 200]" gives 200. The step has to be
        // present but does not affect the result.
        return std::clamp(wanted, std::max(values[0], 0.0), values[2]);
    }
    // The highest rate not above the wanted one wins, and the lowest one above it is used only
    // when there is none. With 500 wanted, "12.5 25 50" gives 50, "400 800" gives 400 and "1000
    // 2000" gives 1000.
    std::optional<double> below, above;
    for (double v : values) {
        if (v <= 0) continue;
        if (v <= wanted && (!below || v > *below)) below = v;
        if (v > wanted && (!above || v < *above)) above = v;
    }
    return below ? below : above;
}

std::unique_ptr<AccelerometerSource> openPolled(const std::string& dir) {
    // Used when neither attribute holds a positive number.
    double rate = IioMotionDevices::defaultRateHz;
    for (const char* name : {"/in_accel_sampling_frequency", "/sampling_frequency"}) {
        if (auto v = sysfs::readNumber(dir + name); v && *v > 0) {
            rate = *v;
            break;
        }
    }
    // Keeps the polling period between 1 ms and 1 s, whatever the device reports.
    rate = std::clamp(rate, 1.0, 1000.0);
    int fds[3];
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        fds[i] = ::open((dir + "/in_accel_" + axes[i] + "_raw").c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) {
            // Closes the axes opened so far, as no object owns them yet.
            for (int j = 0; j < i; ++j) ::close(fds[j]);
            return nullptr;
        }
    }
    return std::make_unique<PolledAccelerometer>(dir, rate, fds);
}

class IioLid final : public LidAngleSource {
  public:
    IioLid(std::string raw, double scale, double offset)
        : raw_(std::move(raw)), scale_(scale), offset_(offset) {}
    std::optional<int> angle() override {
        const auto v = sysfs::readNumber(raw_);
        if (!v) return std::nullopt;
        const double degrees = (*v + offset_) * scale_;
        // The bound keeps the rounded value well inside the range of int.
        if (!std::isfinite(degrees) || std::fabs(degrees) > 1e6) return std::nullopt;
        return int(std::lround(degrees));
    }

  private:
    std::string raw_;
    double scale_;
    double offset_;
};

}  // namespace

IioMotionDevices::IioMotionDevices(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

std::optional<std::string> IioMotionDevices::findAccelerometer() const {
    std::optional<std::string> first;
    for (const auto& name : sysfs::list(devicesDir(), "iio:device")) {
        const std::string dir = devicesDir() + "/" + name;
        if (!hasAccelerometer(dir)) continue;
        // A base sensor ends the search at once; otherwise the first complete accelerometer in
        // name order is kept as a fallback.
        if (onBase(dir)) return dir;
        if (!first) first = dir;
    }
    return first;
}

std::optional<std::string> IioMotionDevices::findLid() const {
    for (const auto& name : sysfs::list(devicesDir(), "iio:device")) {
        const std::string dir = devicesDir() + "/" + name;
        if (sysfs::exists(dir + "/in_angl_raw") || sysfs::exists(dir + "/in_angl0_raw")) return dir;
    }
    return std::nullopt;
}

// Asks for a report every 2 ms (500 Hz) or the nearest rate the device offers, so that a knock
// of a few milliseconds is seen; a device that does not say what it offers is left as it is.
void IioMotionDevices::wakeUp(const std::string& dir) {
    // The accelerometer's own attribute goes before the device-wide one. The first that lists its
    // rates settles the matter, even if no rate fits or the write is refused.
    for (const char* prefix : {"/in_accel_", "/"}) {
        const std::string attribute = dir + prefix + "sampling_frequency";
        const auto available = sysfs::readLine(attribute + "_available");
        if (!available || !sysfs::exists(attribute)) continue;
        if (const auto rate = rateNearestWanted(*available, wantedRateHz)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", *rate);
            sysfs::write(attribute, text);  // a refusal leaves the device's own rate
        }
        return;
    }
}

std::unique_ptr<AccelerometerSource> IioMotionDevices::openAccelerometer() {
    const auto dir = findAccelerometer();
    if (!dir) return nullptr;
    // The sysfs folder and the device node share a name, so ".../iio:device0" leads to
    // "/dev/iio:device0" with the default root.
    const std::string name = dir->substr(dir->rfind('/') + 1);
    // Comes before both openers, because openPolled takes its period from the rate that is set
    // here.
    wakeUp(*dir);
    if (auto buffered = openBuffered(*dir, devRoot_ + "/" + name)) return buffered;
    return openPolled(*dir);
}

std::unique_ptr<LidAngleSource> IioMotionDevices::openLid() {
    const auto dir = findLid();
    if (!dir) return nullptr;
    const std::string channel = sysfs::exists(*dir + "/in_angl_raw") ? "in_angl" : "in_angl0";
    // Looks for the channel's own attribute, then the shared "in_angl_" one. This matters for
    // in_angl0, whose scale may be given for the type as a whole.
    const auto number = [&](const char* what, double fallback) {
        if (auto v = sysfs::readNumber(*dir + "/" + channel + "_" + what)) return *v;
        if (auto v = sysfs::readNumber(*dir + "/in_angl_" + what)) return *v;
        return fallback;
    };
    return std::make_unique<IioLid>(*dir + "/" + channel + "_raw", number("scale", 1),
                                    number("offset", 0));
}

}  // namespace varrelin
