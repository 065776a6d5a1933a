#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Knocks.h"
#include "RunOptions.h"
#include "common/Result.h"
#include "tracking/HandPoseDetector.h"
#include "tracking/Recording.h"
#ifdef VARRELIN_HAVE_VISION
#include "vision/camera/MediaFiles.h"
#endif

namespace varrelin::replay {

// The files a run reads, opened and checked before the engine is built, so that a bad file stops
// the run before anything is printed.
struct RunInputs {
    std::vector<KnockEvent> knocks;
    // The record the engine starts calibrated with: --calibration's file, else the recording's
    // header's.
    std::optional<std::string> calibration;
    // A video goes through the real detector, frame by frame, as the camera would deliver it.
    std::unique_ptr<HandPoseDetector> detector;
#ifdef VARRELIN_HAVE_VISION
    std::unique_ptr<VideoReader> video;
#endif
    // Otherwise the lines of a hand recording, the first one read already (with the header).
    std::unique_ptr<std::ifstream> file;
    std::unique_ptr<RecordingReader> reader;
    std::optional<RecordedEvent> firstEvent;

    const RecordingHeader* header() const {
        return reader && reader->header() ? &*reader->header() : nullptr;
    }
};

// `input`, when given, is read instead of the file the options name.
Result<RunInputs> loadInputs(const RunOptions& options, std::istream* input = nullptr);

// The options with what a saved recording's header says filled in where the command line said
// nothing: the display's size, scale and double-click interval, and touch control and the input
// permission at the start.
RunOptions withHeader(RunOptions options, const RunInputs& inputs);

}  // namespace varrelin::replay
