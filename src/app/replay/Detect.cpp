// detect: runs the hand detector on photographs and videos and prints a hand recording.
#ifdef VARRELIN_HAVE_VISION

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Command.h"
#include "tracking/CameraTracker.h"
#include "tracking/Recording.h"
#include "vision/camera/MediaFiles.h"
#include "vision/detector/HandTracker.h"

namespace varrelin::replay {

namespace {

// On any other word this returns false and leaves *out as it was.
bool parseVariant(const std::string& v, detector::ModelVariant* out) {
    if (v == "lite")
        *out = detector::ModelVariant::lite;
    else if (v == "full")
        *out = detector::ModelVariant::full;
    else
        return false;
    return true;
}

RecordedFrame frameOf(double t, const Image& image, const std::vector<DetectedHand>& hands) {
    RecordedFrame f;
    f.t = t;
    f.width = image.width;
    f.height = image.height;
    for (const auto& h : hands) f.hands.push_back(CameraTracker::sampleFrom(h));
    return f;
}

// Options and file names may come in any order, since the whole list is read before the tracker is
// created. A usage error therefore ends with status 2 before anything is printed to standard
// output.
int detect(const std::vector<std::string>& args) {
    detector::DetectorOptions options;
    std::vector<std::string> files;
    bool names = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value, so the loop does not take it for a file name. Null when the
        // option is the last argument.
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (a == "--palm" || a == "--landmark") {
            const std::string* v = value();
            if (!v || !parseVariant(*v, a == "--palm" ? &options.palm : &options.landmark)) {
                std::fprintf(stderr, "detect: %s needs lite or full\n", a.c_str());
                return 2;
            }
        } else if (a == "--threads") {
            const std::string* v = value();
            char* end = nullptr;
            const long n = v ? std::strtol(v->c_str(), &end, 10) : 0;
            // The order matters: end is still null when no value was given, so v is tested first.
            // "4x" fails on the leftover x, and an empty value parses as 0 and fails the range.
            if (!v || *end != '\0' || n < 1 || n > 16) {
                std::fprintf(stderr, "detect: --threads needs a number from 1 to 16\n");
                return 2;
            }
            options.threads = static_cast<int>(n);
        } else if (a == "--names") {
            // The names go to standard error, which keeps standard output a pure recording.
            names = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "detect: unknown option \"%s\"\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "detect: name one or more pictures or videos\n");
        return 2;
    }
    auto made = detector::HandTracker::create(options);
    if (!made) {
        std::fprintf(stderr, "detect: %s\n", made.message().c_str());
        return 2;
    }
    auto tracker = *std::move(made);
    int status = 0;
    double t = 0;  // pictures follow each other one second apart; videos keep their own timing
    for (const std::string& file : files) {
        if (names) std::fprintf(stderr, "%s\n", file.c_str());
        if (isVideoFile(file)) {
            const double start = t;
            double last = start;
            const auto done =
                detectVideo(file, *tracker, [&](double ft, const Image& img, const auto& hands) {
                    last = start + ft;
                    std::cout << encodeRecordedFrame(frameOf(last, img, hands)) << '\n';
                });
            // Frames printed before the failure stay in the output, and the remaining files are
            // still processed; only the exit status remembers it.
            if (!done) {
                std::fprintf(stderr, "detect: %s\n", done.message().c_str());
                status = 2;
            }
            // A video that starts at 3 and whose last frame is at 2.5 ends at 5.5, so the next
            // file starts at 6.5. Without any frame, last is still start and the time moves on by
            // 1.
            t = last + 1;
            continue;
        }
        auto image = loadImage(file);
        // An unreadable picture prints no frame and leaves t alone, so the next file takes its
        // time.
        if (!image) {
            std::fprintf(stderr, "detect: %s\n", image.message().c_str());
            status = 2;
            continue;
        }
        // A failed detection still gives a frame, with no hands in it.
        auto hands = tracker->detectStill(*image);
        std::cout << encodeRecordedFrame(
                         frameOf(t, *image, hands ? *hands : std::vector<DetectedHand>{}))
                  << '\n';
        t += 1;
    }
    std::cout.flush();
    return status;
}

const Registration registration{
    {"detect", "detect FILE... [--palm lite|full] [--landmark lite|full] [--threads N] [--names]",
     detect}};

}  // namespace

}  // namespace varrelin::replay

#endif  // VARRELIN_HAVE_VISION
