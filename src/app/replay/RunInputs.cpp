/*
 * Opens and checks the files of a run and completes the options from a recording's header.
 * loadInputs reads knocks and calibration first, then either opens a video with its hand tracker
 * or starts a RecordingReader and reads one event ahead. withHeader comes after it, since it needs
 * the header that this reading brought in.
 */
#include "RunInputs.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Input.h"
#include "mapping/CalibrationData.h"
#ifdef VARRELIN_HAVE_VISION
#include "vision/detector/HandTracker.h"
#endif

namespace varrelin::replay {

namespace {

// Call it straight after the failed open: errno holds the reason only until another call changes
// it.
Failure cannotRead(const std::string& path) {
    return Failure{"cannot read " + path + ": " + std::strerror(errno)};
}

}  // namespace

Result<RunInputs> loadInputs(const RunOptions& options, std::istream* given) {
    RunInputs in;
    if (options.knocksPath) {
        const std::string& path = *options.knocksPath;
        std::ifstream file(path);
        if (!file) return cannotRead(path);
        auto read = readKnocks(file);
        if (!read) return Failure{path + ": " + read.message()};
        in.knocks = *std::move(read);
    }
    if (options.calibrationPath) {
        const std::string& path = *options.calibrationPath;
        std::ifstream file(path, std::ios::binary);
        if (!file) return cannotRead(path);
        std::stringstream bytes;
        bytes << file.rdbuf();
        // Decoded just to check it; the raw bytes are kept, because the settings store takes them
        // in that form.
        if (!decodeCalibration(bytes.str())) {
            return Failure{path + ": not a readable calibration record"};
        }
        in.calibration = bytes.str();
    }

    const std::string& path = options.path;
#ifdef VARRELIN_HAVE_VISION
    // A given stream and standard input are read as recordings. The video path returns early with
    // reader null, so header() is null and withHeader changes nothing.
    if (!given && path != "-" && isVideoFile(path)) {
        in.video = std::make_unique<VideoReader>();
        if (const auto opened = in.video->open(path); !opened) return opened.failure();
        auto tracker = detector::HandTracker::create({});
        if (!tracker) return tracker.failure();
        in.detector = *std::move(tracker);
        return in;
    }
#endif
    // The reader goes on reading this stream during play, so a given stream must last until then;
    // an opened file is kept alive by in.file.
    std::istream* input = given ? given : openInput(path, in.file);
    if (!input) return cannotRead(path);
    in.reader = std::make_unique<RecordingReader>(*input);
    auto first = in.reader->nextEvent();
    if (!first) return Failure{path + ": " + first.message()};
    // Empty when the recording holds no event, which play() takes as its end.
    in.firstEvent = *std::move(first);
    // A saved recording's header says how it was made.
    const auto& header = in.reader->header();
    if (header && header->calibration && !options.calibrationPath) {
        if (!decodeCalibration(*header->calibration)) {
            return Failure{path + ": the header's calibration record is not readable"};
        }
        in.calibration = *header->calibration;
    }
    return in;
}

RunOptions withHeader(RunOptions o, const RunInputs& inputs) {
    const RecordingHeader* header = inputs.header();
    if (!header) return o;
    if (header->display) {
        // Each value has its own flag, so --scale alone still takes the size and the double click
        // from the header.
        if (!o.screenGiven) o.screen = header->display->points;
        if (!o.scaleGiven) o.scale = header->display->scale;
        if (!o.doubleClickGiven) o.doubleClick = header->display->doubleClick;
    }
    if (header->control && !o.controlGiven) o.control = *header->control;
    if (header->trusted && !o.trustedGiven) o.trusted = *header->trusted;
    return o;
}

}  // namespace varrelin::replay
