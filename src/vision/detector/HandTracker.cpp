/*
 * Finds hands in two stages and follows them from frame to frame. After create() has loaded the
 * models, track() does the work for both detect() and detectStill(): it starts from the crops in
 * tracked_, lets the palm detector add some when hands are missing, runs the landmark model on
 * each and stores new crops for the next frame. useModels() swaps the model pair and leaves
 * tracked_ alone. These calls share their state without a lock, so they must not overlap.
 */
#include "vision/detector/HandTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace varrelin::detector {

namespace fs = std::filesystem;

const char* modelFileName(bool palm, ModelVariant variant) {
    if (palm)
        return variant == ModelVariant::full ? "palm_detection_full.tflite"
                                             : "palm_detection_lite.tflite";
    return variant == ModelVariant::full ? "hand_landmark_full.tflite"
                                         : "hand_landmark_lite.tflite";
}

Result<fs::path> findModelDir() {
    std::vector<fs::path> places;
    // A folder the user names is the only one looked in: finding other models behind its back
    // would hide a wrong setting.
    if (const char* env = std::getenv("VARRELIN_MODEL_DIR"); env && *env) {
        places.emplace_back(env);
    } else {
#ifdef VARRELIN_RELATIVE_MODEL_DIR
        // Beside the program's own prefix (bin/../share/...), so an installed tree or an unpacked
        // package works wherever it was put.
        std::error_code exeError;
        const fs::path exe = fs::read_symlink("/proc/self/exe", exeError);
        if (!exeError)
            places.push_back(exe.parent_path().parent_path() / VARRELIN_RELATIVE_MODEL_DIR);
#endif
#ifdef VARRELIN_INSTALLED_MODEL_DIR
        places.emplace_back(VARRELIN_INSTALLED_MODEL_DIR);
#endif
#ifdef VARRELIN_BUILD_MODEL_DIR
        places.emplace_back(VARRELIN_BUILD_MODEL_DIR);
#endif
    }
    std::string tried;
    for (const auto& p : places) {
        std::error_code ec;
        // The error code keeps exists() from throwing, so an unreadable folder just counts as
        // tried. One palm and one landmark file decide; the other two variants are not looked for.
        if (fs::exists(p / modelFileName(true, ModelVariant::lite), ec) &&
            fs::exists(p / modelFileName(false, ModelVariant::full), ec))
            return p;
        tried += (tried.empty() ? "" : ", ") + p.string();
    }
    return Failure{"hand models not found (looked in " +
                   (tried.empty() ? std::string("no folder") : tried) +
                   "); run scripts/fetch-models.sh or set VARRELIN_MODEL_DIR"};
}

Result<std::unique_ptr<HandTracker>> HandTracker::create(const DetectorOptions& options) {
    fs::path dir = options.modelDir;
    if (dir.empty()) {
        auto found = findModelDir();
        if (!found) return found.failure();
        dir = *found;
    }
    std::unique_ptr<HandTracker> t(new HandTracker());
    t->options_ = options;
    // Options out of range are pulled in, not refused: maxHands 5 becomes 2, and palmInterval 0
    // becomes 1, a palm search on each frame that lacks a hand.
    t->options_.maxHands = std::clamp(options.maxHands, 1, 2);
    t->options_.palmInterval = std::max(1, options.palmInterval);
    t->dir_ = dir;
    // The pool comes first because both models are loaded with a pointer to it. The detector owns
    // it, and the order of its members destroys it after them.
    t->pool_ = std::make_unique<ThreadPool>(options.threads);
    auto models = loadModels(dir, options.palm, options.landmark, t->pool_.get());
    if (!models) return models.failure();
    t->palm_ = std::move(models->palm);
    t->landmark_ = std::move(models->landmark);
    t->models_ = options.palm == ModelVariant::full && options.landmark == ModelVariant::full
                     ? ModelSet::full
                     : ModelSet::lite;
    return t;
}

Result<HandTracker::Models> HandTracker::loadModels(const fs::path& dir, ModelVariant palm,
                                                    ModelVariant landmark, const ThreadPool* pool) {
    Models m;
    auto p = PalmDetector::load(dir / modelFileName(true, palm), pool);
    if (!p) return p.failure();
    m.palm = *std::move(p);
    auto l = LandmarkModel::load(dir / modelFileName(false, landmark), pool);
    if (!l) return l.failure();
    m.landmark = *std::move(l);
    return m;
}

// After the first switch other_ holds the pair not in use, so a later switch is only a pointer
// swap. Loading comes before swapping: if it fails, the running pair stays and modelsError_ says
// why. A detector made with a mixed pair counts as lite, so asking it for lite changes nothing.
bool HandTracker::useModels(ModelSet set) {
    if (set == models_) return true;
    if (!options_.switchable) {
        modelsError_ = "this detector runs only the models it was made with";
        return false;
    }
    if (!other_.palm) {
        const ModelVariant v = set == ModelSet::full ? ModelVariant::full : ModelVariant::lite;
        auto loaded = loadModels(dir_, v, v, pool_.get());
        if (!loaded) {
            modelsError_ = loaded.message();
            return false;
        }
        other_ = *std::move(loaded);
    }
    std::swap(palm_, other_.palm);
    std::swap(landmark_, other_.landmark);
    models_ = set;
    modelsError_.clear();
    return true;
}

void HandTracker::reset() {
    tracked_.clear();
    framesSincePalm_ = 0;
    last_.clear();
}

DetectedHand HandTracker::toDetected(const HandLandmarks& lm, int imageW, int imageH) {
    DetectedHand hand;
    const double side = std::max(lm.crop.w * imageW, lm.crop.h * imageH);
    // The floor of 1 px keeps the division below from dividing by zero. A 200 px crop has a margin
    // of 20 px, so a joint 5 px outside with presence 0.9 gets 0.9 * 0.75 = 0.675.
    const double margin = std::max(1.0, 0.1 * side);
    const double presence = std::clamp(lm.presence, 0.0, 1.0);
    for (size_t i = 0; i < lm.points.size(); ++i) {
        const double px = lm.points[i].x * imageW, py = lm.points[i].y * imageH;
        const double dx = std::max({0.0, -px, px - imageW});
        const double dy = std::max({0.0, -py, py - imageH});
        const double outside = std::hypot(dx, dy);
        const double conf = presence * std::clamp(1 - outside / margin, 0.0, 1.0);
        // Detector convention: origin bottom left.
        hand.joints[i] =
            DetectedJoint{lm.points[i].x, 1 - lm.points[i].y, static_cast<float>(conf)};
    }
    if (lm.leftScore > 0.55)
        hand.handedness = Handedness::right;
    else if (lm.leftScore < 0.45)
        hand.handedness = Handedness::left;
    else
        hand.handedness = Handedness::unknown;
    return hand;
}

std::optional<std::vector<HandLandmarks>> HandTracker::track(const Image& frame, bool forcePalm,
                                                             int refinements) {
    const int W = frame.width, H = frame.height;
    // A copy, so tracked_ keeps its old crops until the run has succeeded. Tracked hands come
    // first; palms only fill the places left.
    std::vector<RotatedRect> candidates = tracked_;
    const bool wantMore = static_cast<int>(candidates.size()) < options_.maxHands;
    lastRanPalm_ = false;
    // With one hand of two tracked and an interval of 10, the palm detector runs, then rests for 9
    // frames. The counter also rises while enough hands are tracked, so after a long full stretch
    // a lost hand is searched for on the next frame.
    if (wantMore &&
        (forcePalm || candidates.empty() || framesSincePalm_ + 1 >= options_.palmInterval)) {
        auto palms = palm_->detect(frame, options_.minPalmScore);
        if (!palms) return std::nullopt;
        lastRanPalm_ = true;
        framesSincePalm_ = 0;
        for (const auto& p : *palms) {
            if (static_cast<int>(candidates.size()) >= options_.maxHands) break;
            const RotatedRect r = PalmDetector::handRect(p, W, H);
            const bool known =
                std::any_of(candidates.begin(), candidates.end(),
                            [&](const RotatedRect& c) { return overlap(c, r, W, H) > 0.3; });
            if (!known) candidates.push_back(r);
        }
    } else {
        ++framesSincePalm_;
    }

    std::vector<HandLandmarks> hands;
    for (const RotatedRect& rect : candidates) {
        auto lm = landmark_->run(frame, rect);
        if (!lm) return std::nullopt;
        // Each refinement crops again from the landmarks just found. A rerun that falls under
        // minPresence is dropped and the earlier result stays.
        for (int k = 0; k < refinements && lm->presence >= options_.minPresence; ++k) {
            auto again = landmark_->run(frame, rectFromLandmarks(lm->points, W, H));
            if (!again) return std::nullopt;
            if (again->presence >= options_.minPresence) lm = again;
        }
        // This is how a tracked hand is lost: no crop of it goes into next, which frees its place
        // for a palm.
        if (lm->presence < options_.minPresence) continue;
        hands.push_back(*lm);
    }
    // Two crops that settled on the same hand: keep the surer one.
    std::vector<HandLandmarks> kept;
    std::vector<RotatedRect> next;
    // The loop below keeps the first of overlapping hands, so this order decides. Stable sorting
    // lets a hand already tracked win a tie against a new palm.
    std::stable_sort(hands.begin(), hands.end(),
                     [](const auto& a, const auto& b) { return a.presence > b.presence; });
    for (const auto& h : hands) {
        // The crops compared are those drawn from the new landmarks, not the ones fed in, which
        // may have started apart.
        const RotatedRect r = rectFromLandmarks(h.points, W, H);
        const bool dup = std::any_of(next.begin(), next.end(), [&](const RotatedRect& c) {
            return overlap(c, r, W, H) > 0.5;
        });
        if (dup) continue;
        kept.push_back(h);
        next.push_back(r);
    }
    tracked_ = std::move(next);
    return kept;
}

std::optional<std::vector<DetectedHand>> HandTracker::detect(const Image& frame) {
    if (!frame.valid()) return std::nullopt;
    auto hands = track(frame, false, 0);
    if (!hands) {
        // Dropping the crops makes the next frame start with a palm search. Failure is nullopt; an
        // empty list means that the search ran and found no hand.
        tracked_.clear();
        return std::nullopt;
    }
    last_ = *hands;
    std::vector<DetectedHand> out;
    for (const auto& h : *hands) out.push_back(toDetected(h, frame.width, frame.height));
    return out;
}

namespace {
// The image centred on a canvas `factor` times its size, the border filled with its edge pixels.
Image padded(const Image& image, double factor, int* offX, int* offY) {
    const int W = static_cast<int>(std::lround(image.width * factor));
    const int H = static_cast<int>(std::lround(image.height * factor));
    *offX = (W - image.width) / 2;
    *offY = (H - image.height) / 2;
    Image out(W, H);
    for (int y = 0; y < H; ++y) {
        // Clamping repeats the nearest edge pixel. With factor 2, a 640 x 480 picture sits at
        // offset (320, 240) on a 1280 x 960 canvas.
        const int sy = std::clamp(y - *offY, 0, image.height - 1);
        for (int x = 0; x < W; ++x) {
            const int sx = std::clamp(x - *offX, 0, image.width - 1);
            const uint8_t* s = image.row(sy) + sx * 3;
            uint8_t* d = out.row(y) + x * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return out;
}
}  // namespace

std::optional<std::vector<DetectedHand>> HandTracker::detectStill(const Image& image) {
    if (!image.valid()) return std::nullopt;
    reset();
    auto hands = track(image, true, 2);
    if (!hands) return std::nullopt;
    std::vector<DetectedHand> out;
    if (!hands->empty()) {
        last_ = *hands;
        for (const auto& h : *hands) out.push_back(toDetected(h, image.width, image.height));
        reset();
        return out;
    }
    // A hand that fills the picture is too large for the palm detector: look again with a border.
    int ox = 0, oy = 0;
    const Image big = padded(image, 2.0, &ox, &oy);
    reset();
    hands = track(big, true, 1);
    // The stored crops are in units of the bordered canvas, so they must not be left for a later
    // call.
    reset();
    if (!hands) return std::nullopt;
    last_.clear();
    for (auto h : *hands) {
        for (auto& p : h.points) {
            // Back from canvas to picture: with 640 px in 1280, x = 0.2 is pixel 256, less the
            // offset 320 is -64, hence -0.1. Joints on the border thus fall outside 0..1, and
            // toDetected() lowers their confidence.
            p.x = (p.x * big.width - ox) / image.width;
            p.y = (p.y * big.height - oy) / image.height;
        }
        h.crop.cx = (h.crop.cx * big.width - ox) / image.width;
        h.crop.cy = (h.crop.cy * big.height - oy) / image.height;
        // Sizes take no offset, and the rotation stays because the canvas keeps the picture's
        // pixel scale.
        h.crop.w = h.crop.w * big.width / image.width;
        h.crop.h = h.crop.h * big.height / image.height;
        last_.push_back(h);
        out.push_back(toDetected(h, image.width, image.height));
    }
    return out;
}

}  // namespace varrelin::detector
