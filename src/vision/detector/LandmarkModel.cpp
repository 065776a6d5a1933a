/*
 * Runs the hand landmark model on one crop of an image. load() accepts a file only if it has the
 * input shape and the output sizes that run() relies on. run() samples the crop into the model's
 * input and uses the same affine map to bring the landmarks back to image coordinates.
 */
#include "vision/detector/LandmarkModel.h"

#include <algorithm>
#include <cmath>

#include "vision/detector/Preprocess.h"

namespace varrelin::detector {

namespace {
constexpr int kSize = 224;
}  // namespace

Result<std::unique_ptr<LandmarkModel>> LandmarkModel::load(const std::filesystem::path& file,
                                                           const ThreadPool* pool) {
    auto loaded = XnnModel::load(file, pool);
    if (!loaded) return loaded.failure();
    auto xnn = *std::move(loaded);
    // Outputs: landmarks (21 x 3, crop pixels), hand presence, handedness, world landmarks.
    if (xnn->inputCount() != 1 || xnn->outputCount() != 4 ||
        !XnnModel::shapeIs(xnn->inputShape(0), {1, kSize, kSize, 3}) || xnn->outputSize(0) != 63 ||
        xnn->outputSize(1) != 1 || xnn->outputSize(2) != 1) {
        return Failure{file.string() +
                       ": not a hand landmark model (unexpected inputs or outputs)"};
    }
    std::unique_ptr<LandmarkModel> m(new LandmarkModel());
    m->model_ = std::move(xnn);
    return m;
}

std::optional<HandLandmarks> LandmarkModel::run(const Image& image, const RotatedRect& crop) {
    if (!image.valid()) return std::nullopt;
    const Affine toImage = cropToImage(crop, image.width, image.height, kSize);
    sampleInput(image, toImage, kSize, true, model_->input(0), scratch_);
    if (!model_->run()) return std::nullopt;
    HandLandmarks out;
    out.crop = crop;
    const float* lm = model_->output(0);
    for (int i = 0; i < 21; ++i) {
        // Of the three values per landmark the first two are used. An upright 448 px crop with its
        // corner at (100, 50) has scale 2, so (112, 112) becomes pixel (324, 274). Points are not
        // clamped and may lie outside 0..1.
        const NPoint p = toImage.apply(lm[3 * i], lm[3 * i + 1]);
        out.points[i] = {p.x / image.width, p.y / image.height};
    }
    out.presence = model_->output(1)[0];
    out.leftScore = model_->output(2)[0];
    // A NaN presence would not count as below the tracker's minPresence and would be kept as a
    // hand, so it fails the run here. A low presence is still a result.
    if (!std::isfinite(out.presence) || !std::isfinite(out.leftScore)) return std::nullopt;
    for (const auto& p : out.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return out;
}

}  // namespace varrelin::detector
