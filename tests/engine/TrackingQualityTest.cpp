// The trackingQuality setting from the store and the window, through the engine, to the camera's
// detector.
#include <gtest/gtest.h>

#include <vector>

#include "EngineFakes.h"
#include "rig/EngineRig.h"

using namespace varrelin;
using namespace varrelin::test;

namespace {

// A detector with both model sets that notes which one each frame ran.
class TwoModelDetector final : public HandPoseDetector {
  public:
    // The vector belongs to the test, which declares it before the rig, so it outlives the
    // detector handed over to the rig.
    explicit TwoModelDetector(std::vector<ModelSet>& ran) : ran_(ran) {}
    std::optional<std::vector<DetectedHand>> detect(const Image&) override {
        // Notes the set in force while the frame runs, so a switch made after a frame does not
        // show in that frame's entry.
        ran_.push_back(models_);
        return std::vector<DetectedHand>{};
    }
    bool switchable() const override { return true; }
    bool useModels(ModelSet set) override {
        models_ = set;
        return true;
    }
    ModelSet models() const override { return models_; }

  private:
    std::vector<ModelSet>& ran_;
    // Starting at lite means that a first frame on full proves useModels was called before it.
    ModelSet models_ = ModelSet::lite;
};

}  // namespace

TEST(TrackingQuality, TheSettingReachesTheCamerasDetector) {
    RecordingDesktop desktop;
    MemorySettingsStore store;
    store.setText("trackingQuality", "accurate");
    std::vector<ModelSet> ran;
    std::vector<std::string> log;
    EngineRig rig(RigServices{.desktop = desktop,
                              .store = &store,
                              .log = [&](const std::string& line) { log.push_back(line); },
                              .detector = std::make_unique<TwoModelDetector>(ran)});
    rig.boot(true);
    const Image frame(64, 36);
    double t = 1000;
    const auto frames = [&](int n) {
        // The captured t runs on from call to call, so the second batch of frames is later than
        // the first.
        for (int i = 0; i < n; ++i) rig.capture(frame, t += 1.0 / 30);
    };
    frames(3);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.front(), ModelSet::full) << "the stored choice holds from the first frame";
    EXPECT_NE(
        std::find(log.begin(), log.end(), "tracking models: full (tracking quality accurate)"),
        log.end());

    // The window's choice, on the main thread.
    Settings& settings = rig.engine->settings();
    settings.set(settings.trackingQuality, settings.trackingQuality.indexOf("fast"));
    // Drops the entries from before the change, so the checks below see just the frames captured
    // after it.
    ran.clear();
    frames(3);
    ASSERT_FALSE(ran.empty());
    // Looks at the last of the three frames, which leaves room for the switch to land after the
    // first.
    EXPECT_EQ(ran.back(), ModelSet::lite);
    EXPECT_EQ(store.getText("trackingQuality"), "fast");
    EXPECT_EQ(rig.tracker.models, ModelSet::lite);
}
