// calibrate: runs a hand recording through a calibration session and prints its outcome.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Input.h"
#include "ScreenSize.h"
#include "common/DebugLog.h"
#include "common/ManualQueue.h"
#include "engine/HandSelector.h"
#include "mapping/Calibrator.h"
#include "rig/HeadlessServices.h"
#include "settings/SettingsStore.h"
#include "tracking/Recording.h"

namespace varrelin::replay {

namespace {

using Json = nlohmann::ordered_json;

// Stands in for the sounds a calibration session plays, since a replay has nobody to hear them.
class SilentSounds final : public Sounds {
  public:
    void play(NamedSound) override {}
};

class NoWindow final : public CalibrationWindow {
  public:
    void open() override {}
    void close() override {}
};

// Plays the part of the application around a Calibrator: it supplies the clock, the two queues,
// the display and the settings, feeds in the recorded hands and prints one JSON object at the end.
// Status 2 means bad arguments or unreadable input; a calibration that fails or does not finish is
// a normal outcome and returns 0.
int calibrate(const std::vector<std::string>& args) {
    std::optional<CalibMode> mode;
    std::string path;
    Size screen{1920, 1080};
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--screen") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "calibrate: --screen needs WxH, e.g. 1920x1080\n");
                return 2;
            }
            // The increment consumes the option's value, so args[i] in the message below is that
            // value and not "--screen".
            const auto s = parseScreen(args[++i]);
            if (!s) {
                std::fprintf(stderr, "calibrate: --screen: \"%s\" is not WxH, e.g. 1920x1080\n",
                             args[i].c_str());
                return 2;
            }
            // Arguments that are not options are taken by position: the first has to be the mode,
            // the second is the file, and a third is an error. --screen may stand anywhere among
            // them.
            screen = *s;
        } else if (!mode) {
            mode = calibModeFromRaw(args[i]);
            if (!mode) {
                std::fprintf(stderr, "calibrate: mode must be trackpad or aim, not \"%s\"\n",
                             args[i].c_str());
                return 2;
            }
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "calibrate: unexpected argument \"%s\"\n", args[i].c_str());
            return 2;
        }
    }
    if (!mode || path.empty()) {
        std::fprintf(stderr, "calibrate: usage: calibrate trackpad|aim FILE|- [--screen WxH]\n");
        return 2;
    }
    std::unique_ptr<std::ifstream> holder;
    std::istream* in = openInput(path, holder);
    if (!in) {
        std::fprintf(stderr, "calibrate: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    // Read everything first so that a damaged file gives an error, not half an outcome.
    RecordingReader reader(*in);
    auto read = readRecordedFrames(reader);
    if (!read) {
        std::fprintf(stderr, "calibrate: %s: %s\n", path.c_str(), read.message().c_str());
        return 2;
    }
    const std::vector<RecordedFrame> frames = *std::move(read);

    // Log lines go to standard error, which keeps standard output to the single JSON result.
    DebugLog::setMirror([](const std::string& line) { std::fputs(line.c_str(), stderr); });

    // Time starts at the first frame, so the session begins on the recording's own clock. An empty
    // recording starts at 0 and ends as "collecting".
    ManualClock clock(frames.empty() ? 0 : frames.front().t);
    // Both queues are drained by the loop below on this one thread, so the order of work depends
    // on the recording and not on thread timing.
    ManualQueue mainThread(clock);
    ManualQueue engine(clock);
    headless::FixedDisplay display(screen);
    SilentSounds sounds;
    NoWindow window;
    MemorySettingsStore store;
    PointerMapping mapping(display);
    StoredCalibration stored(store, engine, mapping);
    Calibrator::Hooks hooks;
    // The hands come from a recording, so no camera permission is needed.
    hooks.cameraAuthorized = [] { return true; };
    hooks.log = [](const std::string& line) { DebugLog::write(line); };
    // Declared after the objects it is given, so it is destroyed before them.
    Calibrator calibrator(mainThread, engine, clock, display, sounds, window, stored, hooks);
    HandSelector selector;

    calibrator.startCalibration(*mode);
    std::optional<double> lastT;
    for (const RecordedFrame& frame : frames) {
        clock.set(frame.t);
        const double aspect =
            frame.width > 0 && frame.height > 0 ? frame.width / frame.height : 16.0 / 9.0;
        // As in the engine: the hand is chosen with no profile while calibrating.
        const auto hand = selector.selectHand(frame.hands, frame.t, {nullptr, true, false, aspect});
        // The step is limited to 0 to 0.2 s, and the first frame, which has none before it, counts
        // as 1/30 s. Frames at 1.00, 1.05 and 3.00 give 1/30, 0.05 and 0.2; a time that goes back
        // gives 0.
        const double dt = lastT ? std::min(std::max(frame.t - *lastT, 0.0), 0.2) : 1.0 / 30;
        lastT = frame.t;
        calibrator.step(hand, frame.t, dt, aspect);
        // The engine's queue runs first, so work it hands to the main thread can be done within
        // the same frame. The phase is checked only after both have run.
        engine.runPending();
        mainThread.runPending();
        // Once the session has finished, the remaining frames cannot change the outcome.
        if (calibrator.calib() && calibrator.calib()->phase.isFinished()) break;
    }

    Json out;
    const auto& s = calibrator.calib();
    if (s && s->phase.kind == Phase::Kind::done) {
        out["phase"] = "done";
        out["error"] = s->phase.error;
        // The record is taken from the stored calibration and parsed again, so that it is nested
        // in the output as JSON and not as a quoted string. It is null when nothing is stored or
        // it cannot be encoded.
        const auto bytes =
            stored.calibration() ? encodeCalibration(*stored.calibration()) : std::nullopt;
        out["record"] = bytes ? Json::parse(*bytes) : Json(nullptr);
    } else if (s && s->phase.kind == Phase::Kind::failed) {
        out["phase"] = "failed";
        out["message"] = s->phase.message;
    } else {
        // The recording ended before the session did; index tells how far it got, or 0 without a
        // session.
        out["phase"] = "collecting";
        out["index"] = s ? s->index : 0;
    }
    // Flushed while the mirror is still set, and the mirror is removed only afterwards.
    DebugLog::flush();
    DebugLog::setMirror({});
    std::cout << out.dump() << '\n';
    std::cout.flush();
    return 0;
}

const Registration registration{
    {"calibrate", "calibrate trackpad|aim FILE|- [--screen WxH]", calibrate}};

}  // namespace

}  // namespace varrelin::replay
