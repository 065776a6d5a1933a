/*
 * Wires a complete engine to fakes and recorders and gives tests short ways to steer it. The
 * options go into the fakes first, then the rig is built on them and booted; after that a test
 * assigns settings, feeds frames and reads back what the fakes and the log recorded.
 */
#include "EngineHarness.h"

#include <stdexcept>

namespace varrelin::test {

// The initializer order follows the member declarations: fakes, configured_, then rig, so
// configure runs before the rig can read a fake. The rig keeps pointers to the fakes and lambdas
// holding this, so the fakes must stay declared ahead of it and outlive it. One input object
// serves as both userInput and inputMonitor.
EngineHarness::EngineHarness(Options options)
    : configured_(configure(options)),
      rig(RigServices{
              .desktop = desktop,
              .display = &display,
              .userInput = &input,
              .accessibility = &accessibility,
              .cameraAccess = &cameraAccess,
              .overlay = &overlay,
              .inputMonitor = &input,
              .motionDevices = &motionDevices,
              .sounds = &sounds,
              .calibrationWindow = &calibrationWindow,
              .windowVisible = [this] { return windowVisible; },
              .log = [this](const std::string& line) { log.push_back(line); },
              .openPrivacy = [this](const std::string& anchor) { privacyOpened.push_back(anchor); },
          },
          RigOptions{.start = options.start,
                     .screen = options.screen,
                     .trusted = options.trusted,
                     .settleSnapping = false,
                     .mainTimers = options.mainTimers,
                     .engineTimers = options.glideTimer,
                     .exactTimes = true}) {
    rig.boot(options.control);
}

// Returns a value only so that it can run as the initializer of configured_. It may touch only
// members declared before that one; rig doesn't exist yet.
bool EngineHarness::configure(const Options& options) {
    display.size = options.screen;
    accessibility.trusted = options.trusted;
    cameraAccess.current = options.camera;
    cameraAccess.grantOnRequest = options.grantCamera;
    cameraAccess.afterRefusal = options.cameraAfterRefusal;
    return true;
}

void EngineHarness::set(const std::string& key, const std::string& value) {
    // A misspelt key would leave the test running on the defaults, a value outside the range on
    // another one.
    if (engine->settings().setByKey(key, value) != Settings::ByKey::assigned)
        throw std::invalid_argument("no setting " + key + "=" + value);
    // Runs the work the assignment queued, so the test goes on with the setting in effect.
    settle();
}

// No hand becomes an empty list, which is still delivered as a frame.
void EngineHarness::frame(const std::optional<HandSample>& hand, double t) {
    std::vector<HandSample> hands;
    if (hand) hands.push_back(*hand);
    frame(hands, t);
}

std::vector<std::string> EngineHarness::logged(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& l : log) {
        // A plain, case-sensitive substring match; empty text matches every line.
        if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
}

}  // namespace varrelin::test
