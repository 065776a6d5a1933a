/*
 * Finds palms in a whole image. load() refuses a model whose tensor shapes differ from what the
 * decoder indexes by. detect() then letterboxes the image into the model input, runs the model and
 * decodes the anchor rows that pass the score threshold, and weightedNms() merges overlapping
 * boxes. handRect() turns one result into the crop around a hand. The anchor table built at load
 * time has to follow the row order of the model output, and detect() reuses the model's buffers
 * and scratch_, so calls on one detector must not overlap.
 */
#include "vision/detector/PalmDetector.h"

#include <algorithm>
#include <cmath>

#include "vision/detector/Preprocess.h"

namespace varrelin::detector {

namespace {

constexpr int kSize = 192;
// 24 * 24 * 2 + 12 * 12 * 6 = 1152 + 864 = 2016, the number of entries makeAnchors() produces; the
// two must change together.
constexpr int kAnchors = 2016;
constexpr int kValues = 18;

std::vector<NPoint> makeAnchors() {
    // Stride 8: 24 x 24 cells with 2 anchors each; stride 16: 12 x 12 cells with 6 each.
    std::vector<NPoint> anchors;
    anchors.reserve(kAnchors);
    const struct { int grid, perCell; } layers[] = {{24, 2}, {12, 6}};
    for (const auto& l : layers) {
        // Order is row, column, then the anchors of one cell. Entries 0 and 1 both sit at (0.5 /
        // 24, 0.5 / 24); entry 1152 is the first of the coarse grid, at (0.5 / 12, 0.5 / 12).
        for (int y = 0; y < l.grid; ++y)
            for (int x = 0; x < l.grid; ++x)
                for (int k = 0; k < l.perCell; ++k)
                    anchors.push_back({(x + 0.5) / l.grid, (y + 0.5) / l.grid});
    }
    return anchors;
}

double iou(const PalmDetection& a, const PalmDetection& b) {
    const double iw = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
    const double ih = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
    if (iw <= 0 || ih <= 0) return 0;
    const double inter = iw * ih;
    const double uni =
        (a.xmax - a.xmin) * (a.ymax - a.ymin) + (b.xmax - b.xmin) * (b.ymax - b.ymin) - inter;
    return uni > 0 ? inter / uni : 0;
}

}  // namespace

Result<std::unique_ptr<PalmDetector>> PalmDetector::load(const std::filesystem::path& file,
                                                         const ThreadPool* pool) {
    auto loaded = XnnModel::load(file, pool);
    if (!loaded) return loaded.failure();
    auto xnn = *std::move(loaded);
    // detect() walks the raw output pointers by kAnchors and kValues with no further bounds check,
    // so a model of another shape has to be refused here.
    if (xnn->inputCount() != 1 || xnn->outputCount() != 2 ||
        !XnnModel::shapeIs(xnn->inputShape(0), {1, kSize, kSize, 3}) ||
        !XnnModel::shapeIs(xnn->outputShape(0), {1, kAnchors, kValues}) ||
        !XnnModel::shapeIs(xnn->outputShape(1), {1, kAnchors, 1})) {
        return Failure{file.string() +
                       ": not a palm detection model (unexpected inputs or outputs)"};
    }
    std::unique_ptr<PalmDetector> d(new PalmDetector());
    d->model_ = std::move(xnn);
    d->anchors_ = makeAnchors();
    return d;
}

std::vector<PalmDetection> weightedNms(std::vector<PalmDetection> in, double iouThreshold) {
    std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    std::vector<PalmDetection> out;
    std::vector<bool> used(in.size(), false);
    for (size_t i = 0; i < in.size(); ++i) {
        if (used[i]) continue;
        PalmDetection sum{};
        double total = 0;
        for (size_t j = i; j < in.size(); ++j) {
            // Overlap is measured against the group's best box, not the running average, so a
            // group cannot drift. The j != i test lets a zero-area box, whose IoU with itself is
            // 0, still join its own group.
            if (used[j] || (j != i && iou(in[i], in[j]) <= iouThreshold)) continue;
            used[j] = true;
            const double w = in[j].score;
            total += w;
            sum.xmin += w * in[j].xmin;
            sum.ymin += w * in[j].ymin;
            sum.xmax += w * in[j].xmax;
            sum.ymax += w * in[j].ymax;
            for (size_t k = 0; k < sum.keypoints.size(); ++k) {
                sum.keypoints[k].x += w * in[j].keypoints[k].x;
                sum.keypoints[k].y += w * in[j].keypoints[k].y;
            }
        }
        // The merged entry keeps the score of its best member. Scores 0.9 and 0.6 with xmin 0.10
        // and 0.20 give (0.09 + 0.12) / 1.5 = 0.14.
        PalmDetection d = in[i];
        if (total > 0) {
            d.xmin = sum.xmin / total;
            d.ymin = sum.ymin / total;
            d.xmax = sum.xmax / total;
            d.ymax = sum.ymax / total;
            for (size_t k = 0; k < d.keypoints.size(); ++k)
                d.keypoints[k] = {sum.keypoints[k].x / total, sum.keypoints[k].y / total};
        }
        out.push_back(d);
    }
    return out;
}

std::optional<std::vector<PalmDetection>> PalmDetector::detect(const Image& image,
                                                               double minScore) {
    if (!image.valid()) return std::nullopt;
    const int W = image.width, H = image.height;
    // Letterbox: the whole frame, aspect kept, centred in the square input.
    const double s = std::min(static_cast<double>(kSize) / W, static_cast<double>(kSize) / H);
    // A 640 x 480 image gives s = 0.3, a scaled size of 192 x 144, ox = 0 and oy = 24.
    const double ox = (kSize - W * s) / 2, oy = (kSize - H * s) / 2;
    Affine toImage{1 / s, 0, -ox / s, 0, 1 / s, -oy / s};
    sampleInput(image, toImage, kSize, false, model_->input(0), scratch_);
    if (!model_->run()) return std::nullopt;

    const float* boxes = model_->output(0);
    const float* scores = model_->output(1);
    // The threshold is turned into a logit once, so rejected anchors cost no exp(); a minScore of
    // 0.5 becomes 0.
    const double logitMin = std::log(minScore / (1 - minScore));
    std::vector<PalmDetection> found;
    for (int i = 0; i < kAnchors; ++i) {
        // The clamp keeps exp(-raw) finite. A NaN score passes through it and is dropped by the
        // negated comparison below.
        const double raw = std::clamp<double>(scores[i], -100, 100);
        if (!(raw >= logitMin)) continue;
        const float* v = boxes + static_cast<size_t>(i) * kValues;
        const NPoint a = anchors_[i];
        // Letterboxed input, normalised → image pixels → normalised image.
        auto toNorm = [&](double lx, double ly) {
            // With the 640 x 480 image, ly = 0.125 is row 24 and maps to 0, ly = 0.875 is row 168
            // and maps to 1; points in the bars fall outside 0..1.
            return NPoint{(lx * kSize - ox) / s / W, (ly * kSize - oy) / s / H};
        };
        // The raw values are in input pixels relative to the anchor centre: v[0] = 19.2 moves the
        // box centre by 0.1.
        const double cx = v[0] / kSize + a.x, cy = v[1] / kSize + a.y;
        const double w = v[2] / kSize, h = v[3] / kSize;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !(w > 0) || !(h > 0)) continue;
        PalmDetection d;
        d.score = 1 / (1 + std::exp(-raw));
        const NPoint p0 = toNorm(cx - w / 2, cy - h / 2), p1 = toNorm(cx + w / 2, cy + h / 2);
        d.xmin = p0.x;
        d.ymin = p0.y;
        d.xmax = p1.x;
        d.ymax = p1.y;
        for (int k = 0; k < 7; ++k)
            d.keypoints[k] = toNorm(v[4 + 2 * k] / kSize + a.x, v[5 + 2 * k] / kSize + a.y);
        found.push_back(d);
    }
    return weightedNms(std::move(found), 0.3);
}

RotatedRect PalmDetector::handRect(const PalmDetection& palm, int imageW, int imageH) {
    RotatedRect r;
    r.cx = (palm.xmin + palm.xmax) / 2;
    r.cy = (palm.ymin + palm.ymax) / 2;
    r.w = palm.xmax - palm.xmin;
    r.h = palm.ymax - palm.ymin;
    r.rotation = uprightRotation(palm.keypoints[0], palm.keypoints[2], imageW, imageH);
    return transformRect(r, imageW, imageH, 2.6, 0, -0.5);
}

}  // namespace varrelin::detector
