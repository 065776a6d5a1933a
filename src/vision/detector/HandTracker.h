#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "tracking/HandPoseDetector.h"
#include "vision/detector/LandmarkModel.h"
#include "vision/detector/PalmDetector.h"

namespace varrelin::detector {

enum class ModelVariant { lite, full };

struct DetectorOptions {
    // Measured on the shared photographs and this machine: the full palm model finds no more
    // hands than the lite one and costs more; the full landmark model names one or two more poses
    // right but doubles the cost of a tracked frame (about 7 ms against 3.5 ms on one thread).
    ModelVariant palm = ModelVariant::lite;
    ModelVariant landmark = ModelVariant::lite;
    int threads = 1;
    // The detector switches to the other model set when asked (useModels): the application's
    // camera, where the trackingQuality setting chooses. Off, it keeps the models named above,
    // so tools and replays give the same output on every machine.
    bool switchable = false;
    int maxHands = 2;
    // While some but not all wanted hands are tracked, look for another palm every this many
    // frames; with no hand tracked, on every frame.
    int palmInterval = 10;
    double minPalmScore = 0.5;
    double minPresence = 0.5;
    // Model folder; empty: VARRELIN_MODEL_DIR, then the installed folder, then the build tree's.
    std::filesystem::path modelDir;
};

const char* modelFileName(bool palm, ModelVariant variant);

// The folder holding the four hand models, or a message naming the places tried.
Result<std::filesystem::path> findModelDir();

// The two-stage hand detector: the palm detector finds hands, the landmark model places their 21
// joints and its result steers the next frame's crop, so the palm detector runs only while fewer
// hands are tracked than wanted (and then, with one hand tracked, only every palmInterval frames).
//
// Joint confidence: the hand's presence score, lowered for joints that lie outside the image:
// presence * clamp(1 - d / m, 0, 1), with d the joint's distance outside the image border and m a
// tenth of the crop's side (both in pixels). A joint a tenth of a crop beyond the edge has
// confidence 0, so the analysis treats joints the camera cannot see as not seen.
//
// Chirality: the landmark model scores "left" for a mirrored image; camera frames here are not
// mirrored, so a high score means the user's right hand. Scores within 0.05 of 0.5 are unknown.
class HandTracker final : public HandPoseDetector {
  public:
    // The detector with its models loaded, or why they cannot be.
    static Result<std::unique_ptr<HandTracker>> create(const DetectorOptions& options);

    std::optional<std::vector<DetectedHand>> detect(const Image& frame) override;
    void reset() override;
    // Both full models for ModelSet::full, both lite ones for lite (a mix of the two, as the
    // options may ask, counts as lite); the other set is loaded on the first switch and kept.
    // Tracked hands carry over.
    bool switchable() const override { return options_.switchable; }
    bool useModels(ModelSet set) override;
    ModelSet models() const override { return models_; }
    std::string modelsError() const override { return modelsError_; }

    // A photograph rather than a stream: forgets tracked hands, searches the whole picture (also
    // with a border around it, for hands that fill the picture) and refines each crop once.
    std::optional<std::vector<DetectedHand>> detectStill(const Image& image);

    // Raw results of the last detect(), for tools and tests.
    const std::vector<HandLandmarks>& lastLandmarks() const { return last_; }
    bool lastRanPalm() const { return lastRanPalm_; }
    const DetectorOptions& options() const { return options_; }
    PalmDetector& palm() { return *palm_; }
    LandmarkModel& landmarks() { return *landmark_; }

    static DetectedHand toDetected(const HandLandmarks& lm, int imageW, int imageH);

  private:
    HandTracker() = default;
    std::optional<std::vector<HandLandmarks>> track(const Image& frame, bool forcePalm,
                                                    int refinements);

    struct Models {
        std::unique_ptr<PalmDetector> palm;
        std::unique_ptr<LandmarkModel> landmark;
    };
    static Result<Models> loadModels(const std::filesystem::path& dir, ModelVariant palm,
                                     ModelVariant landmark, const ThreadPool* pool);

    DetectorOptions options_;
    std::filesystem::path dir_;
    std::unique_ptr<ThreadPool> pool_;
    // The running models, and the other set once it has been loaded.
    std::unique_ptr<PalmDetector> palm_;
    std::unique_ptr<LandmarkModel> landmark_;
    Models other_;
    ModelSet models_ = ModelSet::lite;
    std::string modelsError_;
    std::vector<RotatedRect> tracked_;
    int framesSincePalm_ = 0;
    std::vector<HandLandmarks> last_;
    bool lastRanPalm_ = false;
};

}  // namespace varrelin::detector
