// The hand detector on the real photographs and clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "DetectorSupport.h"
#include "analysis/PoseAnalyzer.h"
#include "tracking/CameraTracker.h"
#include "vision/camera/MediaFiles.h"
#include "vision/detector/HandTracker.h"

using namespace varrelin;
using namespace varrelin::detector;
namespace fs = std::filesystem;

namespace {

// Directory order is unspecified, so the paths are sorted to keep printed lists and "the first
// five files" the same from run to run. The error code overload makes a missing folder give an
// empty list instead of throwing, so callers that compute a share of the pictures must check that
// there were some.
std::vector<fs::path> images(const std::string& label) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(test::sharedDataDir() / "images" / label, ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Loading models is slow, so one tracker per pair of palm and landmark variants is built on first
// use and kept in a static map. Tests that ask for the same pair share the instance and must not
// change its models. Map references stay valid when other entries are added, so a returned
// reference lasts for the whole run.
HandTracker& tracker(ModelVariant palm = DetectorOptions{}.palm,
                     ModelVariant landmark = DetectorOptions{}.landmark) {
    static std::map<std::pair<int, int>, std::unique_ptr<HandTracker>> made;
    auto& t = made[{int(palm), int(landmark)}];
    if (!t) {
        DetectorOptions o;
        o.palm = palm;
        o.landmark = landmark;
        o.modelDir = test::modelDir();
        // This made hides the map of the same name. The slot t was bound before that and still
        // refers to the map's entry, which is where the new tracker is stored.
        auto made = HandTracker::create(o);
        EXPECT_TRUE(made) << made.message();
        if (made) t = *std::move(made);
    }
    return *t;
}

// Mirrors left to right: column x is taken from column width - 1 - x, so in a 100-pixel row column
// 0 comes from column 99, byte 297. Whole pixels are copied three bytes at a time, which keeps the
// channel order as it was.
Image flipped(const Image& img) {
    Image out(img.width, img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            std::copy_n(img.row(y) + (img.width - 1 - x) * 3, 3, out.row(y) + x * 3);
    return out;
}

// A macro and not a function, so that both checks expand in the body of the test itself. The last
// one has no semicolon because the line that uses the macro supplies it.
#define REQUIRE_MODELS_AND_DATA() \
    VARRELIN_REQUIRE_MODELS();    \
    VARRELIN_REQUIRE_SHARED_DATA()

}  // namespace

// Two different standards apply. For pictures with a hand, a share of misses is allowed and the
// missed files are printed, while every picture in no_hand must come back empty.
TEST(HandDetector, FindsHandsInPhotographsAndNoneWithout) {
    REQUIRE_MODELS_AND_DATA();
    int withHand = 0, found = 0;
    std::string misses;
    for (const char* label :
         {"point", "open_palm", "fist", "two_fingers", "pinch", "other", "two_hands"}) {
        for (const auto& file : images(label)) {
            auto img = loadImage(file);
            ASSERT_TRUE(img) << file;
            auto hands = tracker().detectStill(*img);
            ASSERT_TRUE(hands) << file;
            ++withHand;
            // Counts pictures and not hands, so a two_hands picture adds one at most.
            if (!hands->empty())
                ++found;
            else
                misses += " " + file.filename().string();
            if (std::string(label) == "two_hands") {
                // Outside the 95% tolerance: a single two_hands picture with one hand found fails
                // the test.
                EXPECT_EQ(hands->size(), 2u) << file;
            }
            EXPECT_LE(hands->size(), 2u);
        }
    }
    std::printf("hands found in %d of %d photographs with a hand; missed:%s\n", found, withHand,
                misses.c_str());
    // With no pictures the share below would hold as 0 >= 0, so an empty data folder has to fail
    // here.
    ASSERT_GT(withHand, 0);
    // The product is not rounded: for 41 pictures the limit is 38.95, so 39 must be found.
    EXPECT_GE(found, 0.95 * withHand);

    for (const auto& file : images("no_hand")) {
        auto img = loadImage(file);
        ASSERT_TRUE(img);
        auto hands = tracker().detectStill(*img);
        ASSERT_TRUE(hands);
        EXPECT_TRUE(hands->empty()) << file << " has no hand";
    }
}

// Runs the chain from detectStill through sampleFrom and features to classify, once per landmark
// variant, and prints a row per label showing which poses the pictures were taken for.
TEST(HandDetector, PoseOfPhotographsMatchesLabel) {
    REQUIRE_MODELS_AND_DATA();
    const std::pair<const char*, Pose> labels[] = {{"point", Pose::point},
                                                   {"open_palm", Pose::openPalm},
                                                   {"fist", Pose::fist},
                                                   {"two_fingers", Pose::twoFinger}};
    // Both pinch limits come from the same setting, 0.5, and are computed once so that the two
    // landmark variants are judged alike.
    const double down = PoseAnalyzer::pinchDown(0.5), up = PoseAnalyzer::pinchUp(0.5);
    for (ModelVariant variant : {ModelVariant::lite, ModelVariant::full}) {
        int total = 0, right = 0;
        std::printf("landmark model %s\n", variant == ModelVariant::lite ? "lite" : "full");
        std::printf("%-12s %6s %6s %6s %6s %6s %6s %6s\n", "label", "point", "pinch", "two", "open",
                    "fist", "other", "none");
        for (const auto& [label, want] : labels) {
            std::map<std::string, int> row;
            for (const auto& file : images(label)) {
                auto img = loadImage(file);
                ASSERT_TRUE(img);
                // The palm model stays lite in both rounds, so a difference between the two tables
                // comes from the landmark model.
                auto hands = tracker(ModelVariant::lite, variant).detectStill(*img);
                ASSERT_TRUE(hands);
                // "none" also remains when a hand was found but features gives no result. Either
                // way the picture counts in total and so as a miss.
                std::string got = "none";
                if (!hands->empty()) {
                    const auto s = CameraTracker::sampleFrom(hands->front());
                    // The cast comes before the division. As integers 1280 / 720 would be 1, where
                    // the real aspect ratio is about 1.78.
                    if (auto f = PoseAnalyzer::features(s, double(img->width) / img->height)) {
                        const Pose p = PoseAnalyzer::classify(*f, down, up);
                        got = std::string(poseName(p));
                        if (p == want) ++right;
                    }
                }
                ++row[got];
                ++total;
            }
            std::printf(
                "%-12s %6d %6d %6d %6d %6d %6d %6d\n", label,
                row[std::string(poseName(Pose::point))], row[std::string(poseName(Pose::pinch))],
                row[std::string(poseName(Pose::twoFinger))],
                row[std::string(poseName(Pose::openPalm))], row[std::string(poseName(Pose::fist))],
                row[std::string(poseName(Pose::other))], row["none"]);
        }
        std::printf("pose matches label on %d of %d\n", right, total);
        ASSERT_GT(total, 0);
        // The bound covers the four labels together, so 20 pictures need 17 right, and a weak
        // label can be made up for by the others. The printed rows show where the misses are. It
        // is checked separately for each landmark variant.
        EXPECT_GE(right, 0.85 * total);
    }
}

// Uses the detector as its own reference: the same picture is detected as it is and flipped, and
// the two results must be mirror images. No hand-made joint positions are needed.
TEST(HandDetector, FlippingThePictureMirrorsXAndChirality) {
    REQUIRE_MODELS_AND_DATA();
    int compared = 0;
    for (const char* label : {"point", "open_palm", "two_fingers", "fist"}) {
        // Webcam-framed pictures; the 100-pixel crops are too small for a stable comparison.
        std::vector<fs::path> files;
        // rfind with position 0 tests for a prefix, so this keeps the files whose names do not
        // start with "sld".
        for (const auto& f : images(label))
            if (f.filename().string().rfind("sld", 0) != 0) files.push_back(f);
        // At most five pictures per label, so 20 in all, of which the last check needs 12 with a
        // verdict.
        for (size_t i = 0; i < files.size() && i < 5; ++i) {
            auto img = loadImage(files[i]);
            ASSERT_TRUE(img);
            auto a = tracker().detectStill(*img);
            auto b = tracker().detectStill(flipped(*img));
            ASSERT_TRUE(a && b);
            // With one hand in each view there is no question of which hand belongs to which.
            // Other pictures are skipped, and the count at the end catches too many skips.
            if (a->size() != 1 || b->size() != 1) continue;
            const HandSample sa = CameraTracker::sampleFrom(a->front());
            const HandSample sb = CameraTracker::sampleFrom(b->front());
            // The median joint lands on the mirror position; a finger whose identity is ambiguous
            // in a view (which of two raised fingers is the index) may differ.
            std::vector<double> gaps;
            for (JointName j : kAllJoints) {
                const auto pa = sa.p(j, 0), pb = sb.p(j, 0);
                ASSERT_TRUE(pa && pb);
                // A joint at x = 0.3 should appear at 0.7 in the flipped picture, and 1 - 0.7
                // brings it back to a gap of 0. The y coordinate is unaffected by the flip.
                gaps.push_back(std::hypot(pa->x - (1 - pb->x), pa->y - pb->y));
            }
            std::sort(gaps.begin(), gaps.end());
            const Point palm = *sa.p(JointName::wrist, 0) - *sa.p(JointName::middleMCP, 0);
            // Coordinates are fractions of the picture's width and height, so x is scaled to
            // express the length in picture heights. In a 1280 x 720 picture a palm vector of
            // (0.09, 0.12) becomes (0.16, 0.12), a length of 0.2, and the median gap must stay
            // below 0.03.
            const double palmLength = std::hypot(palm.x * img->width / img->height, palm.y);
            EXPECT_LT(gaps[gaps.size() / 2], 0.15 * palmLength) << files[i];
            // The median lets nearly half the joints be far off, so the wrist is checked by itself
            // against a fixed limit.
            const auto wa = sa.p(JointName::wrist, 0), wb = sb.p(JointName::wrist, 0);
            EXPECT_NEAR(wa->x, 1 - wb->x, 0.04) << files[i];
            // Zero means no left/right verdict. Without this check a verdict in one view only
            // would count as a disagreement, and two zeros would count as a comparison.
            if (sa.chirality != 0 && sb.chirality != 0) {
                EXPECT_EQ(sa.chirality, -sb.chirality) << files[i];
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 12) << "too few hands with a left/right verdict to compare";
}

// The flip test shows that the sign changes with the picture. This one fixes which sign is which:
// 1 for a right hand, so -1 for the same picture mirrored.
TEST(HandDetector, ChiralityNamesTheUsersHand) {
    REQUIRE_MODELS_AND_DATA();
    // A right hand (the clip it comes from is published as a right-hand recording, filmed
    // without mirroring): palm to the camera, fingers up, thumb on the picture's right.
    struct Case {
        const char* file;
        int chirality;
    } cases[] = {{"images/open_palm/dexvideo_t10.00.jpg", 1}};
    for (const auto& c : cases) {
        auto img = loadImage(test::sharedDataDir() / c.file);
        ASSERT_TRUE(img) << c.file;
        auto hands = tracker().detectStill(*img);
        ASSERT_TRUE(hands);
        ASSERT_EQ(hands->size(), 1u) << c.file;
        EXPECT_EQ(CameraTracker::sampleFrom(hands->front()).chirality, c.chirality) << c.file;
        auto mirrored = tracker().detectStill(flipped(*img));
        ASSERT_TRUE(mirrored && mirrored->size() == 1u);
        EXPECT_EQ(CameraTracker::sampleFrom(mirrored->front()).chirality, -c.chirality) << c.file;
    }
}

TEST(HandDetector, LandmarksAgreeWithPublishedReferenceOnClip) {
    REQUIRE_MODELS_AND_DATA();
    const fs::path video = test::sharedDataDir() / "videos/tfjs_asl_hand_25fps_13s.mp4";
    std::ifstream in(test::sharedDataDir() / "videos/tfjs_asl_hand_25fps_13s.landmarks2d.json");
    ASSERT_TRUE(in);
    const auto reference = nlohmann::json::parse(in);
    std::vector<double> errors;  // mean joint error per frame, in units of the palm length
    int frame = 0, missing = 0;
    // The reference came from the full landmark model; compare like with like.
    const auto done = detectVideo(
        video, tracker(ModelVariant::lite, ModelVariant::full),
        [&](double, const Image& img, const auto& hands) {
            // Counted before the early returns, so frame ends up as the number of frames in the
            // clip. Frames beyond the end of the reference add neither an error nor a miss.
            const int i = frame++;
            if (i >= static_cast<int>(reference.size())) return;
            if (hands.empty()) {
                ++missing;
                return;
            }
            const auto& ref = reference[i];
            // Converts to the reference's pixels, whose origin is at the top left. The detector's
            // y grows upwards, so y = 0.75 in a picture 360 high is row 90. The frames must have
            // the size the reference was measured at, as nothing is rescaled here.
            auto px = [&](const DetectedHand& h, int j) {
                return std::pair<double, double>{h.joints[j]->x * img.width,
                                                 (1 - h.joints[j]->y) * img.height};
            };
            // Joints 0 and 9 of the reference, not of the detected hand, give the unit, so a badly
            // detected hand cannot shrink its own error.
            const double palm = std::hypot(ref[0][0].get<double>() - ref[9][0].get<double>(),
                                           ref[0][1].get<double>() - ref[9][1].get<double>());
            double sum = 0;
            for (int j = 0; j < 21; ++j) {
                const auto [x, y] = px(hands.front(), j);
                sum += std::hypot(x - ref[j][0].get<double>(), y - ref[j][1].get<double>());
            }
            // A sum of 105 pixels is 5 per joint, and with a palm of 50 pixels that is 0.1 palm
            // lengths.
            errors.push_back(sum / 21 / palm);
        });
    ASSERT_TRUE(done) << done.message();
    ASSERT_FALSE(errors.empty());
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    // For any non-empty list this index is below the size: 325 errors give index 292. The check
    // for an empty list above has to come first.
    const double p90 = errors[errors.size() * 9 / 10];
    std::printf(
        "clip: %d frames, %d without a hand; joint error vs reference: median %.3f, 90%% %.3f palm "
        "lengths\n",
        frame, missing, median, p90);
    // Integer division: of 325 frames, 16 may lack a hand. Those frames have no entry in errors,
    // so this is the check that limits them.
    EXPECT_LE(missing, frame / 20);
    EXPECT_LT(median, 0.10);
    EXPECT_LT(p90, 0.25);
}

TEST(HandDetector, TrackingBoundsThePalmSearch) {
    REQUIRE_MODELS_AND_DATA();
    const fs::path video = test::sharedDataDir() / "videos/dex_hand_pinch_fist_10-20.7s.mp4";
    struct Case {
        int maxHands, interval;
    } cases[] = {{2, 10}, {1, 10}};
    for (const auto& c : cases) {
        // Builds its own tracker because maxHands and palmInterval differ from the shared ones,
        // and because the callback asks this instance after each frame whether the palm search
        // ran.
        DetectorOptions o;
        o.modelDir = test::modelDir();
        o.maxHands = c.maxHands;
        o.palmInterval = c.interval;
        auto made = HandTracker::create(o);
        ASSERT_TRUE(made) << made.message();
        auto t = *std::move(made);
        int frames = 0, withHand = 0, palmRuns = 0, palmRunsWhileTracked = 0;
        bool trackedBefore = false;
        const auto done = detectVideo(video, *t, [&](double, const Image&, const auto& hands) {
            ++frames;
            withHand += !hands.empty();
            palmRuns += t->lastRanPalm();
            // Must run before trackedBefore is updated, since it asks whether the previous frame
            // had a hand. A search on the frame that first finds a hand is thereby not counted as
            // one made while tracking.
            if (trackedBefore && t->lastRanPalm()) ++palmRunsWhileTracked;
            trackedBefore = !hands.empty();
        });
        ASSERT_TRUE(done) << done.message();
        std::printf("maxHands %d: %d frames, hand in %d, palm search on %d\n", c.maxHands, frames,
                    withHand, palmRuns);
        EXPECT_GE(withHand, frames * 9 / 10);
        if (c.maxHands == 1) {
            EXPECT_EQ(palmRunsWhileTracked, 0) << "a tracked hand needs no palm search";
        } else {
            // With room for a second hand the search goes on at intervals: 320 frames at an
            // interval of 10 allow 33.
            EXPECT_LE(palmRunsWhileTracked, frames / c.interval + 1);
        }
        // Counts searches without a tracked hand too, so it also limits how often tracking may be
        // lost: 300 frames allow fewer than 75.
        EXPECT_LT(palmRuns, frames / 4);
    }
}

TEST(HandDetector, NoHandsInClipWithoutHands) {
    REQUIRE_MODELS_AND_DATA();
    int frames = 0, withHand = 0;
    const auto done =
        detectVideo(test::sharedDataDir() / "videos/opencv_vtest_pedestrians_nohand_8s.mp4",
                    tracker(), [&](double, const Image&, const auto& hands) {
                        ++frames;
                        withHand += !hands.empty();
                    });
    ASSERT_TRUE(done) << done.message();
    std::printf("pedestrians: hands reported in %d of %d frames\n", withHand, frames);
    // An empty clip would pass the next check as 0 <= 0.
    EXPECT_GT(frames, 0);
    // The division rounds down: 80 frames allow one false hand, and fewer than 50 allow none.
    EXPECT_LE(withHand, frames / 50);
}

// Feeds made-up landmarks straight into toDetected, so it runs without models or pictures.
TEST(HandDetector, JointConfidenceFallsOutsideTheImage) {
    HandLandmarks lm;
    lm.presence = 0.8;
    lm.crop = {0.5, 0.5, 0.5, 0.5, 0};  // 100 px side in a 200 x 200 image: margin 10 px
    // Points that are not moved below sit in the centre of the image and keep the full presence as
    // their confidence, as joint 0 shows.
    for (auto& p : lm.points) p = {0.5, 0.5};
    lm.points[1] = {1.0, 0.5};    // on the border
    lm.points[2] = {1.025, 0.5};  // 5 px outside
    lm.points[3] = {0.5, -0.05};  // 10 px above
    lm.points[4] = {-0.2, 1.2};   // far outside
    lm.leftScore = 0.9;
    const DetectedHand h = HandTracker::toDetected(lm, 200, 200);
    EXPECT_FLOAT_EQ(h.joints[0]->confidence, 0.8f);
    EXPECT_FLOAT_EQ(h.joints[1]->confidence, 0.8f);
    // 1.025 * 200 is 205, 5 pixels past the border and half the margin, which leaves half of 0.8.
    // Joint 3 is a full margin outside and drops to 0.
    EXPECT_NEAR(h.joints[2]->confidence, 0.4f, 1e-5);
    EXPECT_NEAR(h.joints[3]->confidence, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(h.joints[4]->confidence, 0.0f);
    // The y coordinate is turned over but not clamped: 1 - (-0.05) is 1.05, so a joint above the
    // picture keeps a value above 1.
    EXPECT_NEAR(h.joints[3]->y, 1.05, 1e-9) << "detector convention: origin bottom left";
    EXPECT_EQ(h.handedness, Handedness::right)
        << "a left score on an unmirrored frame is the right hand";
    // Covers both sides and the middle, where a score of exactly 0.5 names neither hand. The first
    // element spells out std::pair because the list takes its element type from it.
    for (auto [score, side] :
         {std::pair{0.1, Handedness::left}, {0.5, Handedness::unknown}, {0.6, Handedness::right}}) {
        lm.leftScore = score;
        EXPECT_EQ(HandTracker::toDetected(lm, 200, 200).handedness, side) << score;
    }
}

TEST(HandDetector, CutOffFingersLoseConfidenceInRealPhoto) {
    REQUIRE_MODELS_AND_DATA();
    auto img = loadImage(test::sharedDataDir() / "images/open_palm/dexvideo_t10.00.jpg");
    ASSERT_TRUE(img);
    auto full = tracker().detectStill(*img);
    ASSERT_TRUE(full && full->size() == 1u);
    // Cut the picture just below the middle fingertip's knuckle so the tip falls outside.
    const auto& tip = *full->front().joints[static_cast<size_t>(JointName::middleTip)];
    const auto& pip = *full->front().joints[static_cast<size_t>(JointName::middlePIP)];
    // Halfway between tip and PIP joint, turned into a row from the top: heights of 0.875 and
    // 0.625 average 0.75, which in a picture of 720 rows is row 180.
    const int cutY =
        static_cast<int>((1 - (tip.y + pip.y) / 2) * img->height);  // image rows from the top
    // Makes sure a real strip is removed, and keeps a zero or negative row from reaching the copy
    // below.
    ASSERT_GT(cutY, 10);
    Image lower(img->width, img->height - cutY);
    // Skips cutY whole rows of width * 3 bytes, which relies on the rows lying top first without
    // padding. What remains is exactly the size of lower.
    std::copy(img->pixels.begin() + static_cast<long>(cutY) * img->width * 3, img->pixels.end(),
              lower.pixels.begin());
    auto cut = tracker().detectStill(lower);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 1u) << "the rest of the hand is still found";
    const auto& h = cut->front();
    const float wrist = h.joints[static_cast<size_t>(JointName::wrist)]->confidence;
    const float middleTip = h.joints[static_cast<size_t>(JointName::middleTip)]->confidence;
    EXPECT_GT(wrist, 0.5f);
    EXPECT_LT(middleTip, wrist) << "the cut-off fingertip is less sure than the wrist";
}

// The three cases build on each other in one folder: no files, then a palm file that is not a
// model, then real models in the wrong place. Each must fail in create with a message that tells
// the cases apart.
TEST(HandDetector, MissingOrWrongModelsAreClearErrors) {
    const fs::path dir =
        fs::temp_directory_path() / ("varrelin-models-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    DetectorOptions o;
    o.modelDir = dir;
    const auto noFiles = HandTracker::create(o);
    ASSERT_FALSE(noFiles);
    EXPECT_NE(noFiles.message().find(modelFileName(true, o.palm)), std::string::npos)
        << noFiles.message();

    { std::ofstream(dir / modelFileName(true, o.palm)) << "not a model at all"; }
    // The braces above close the stream, so the text is on disk before create reads it. TFL3 is
    // the identifier that TensorFlow Lite model files carry.
    const auto notAModel = HandTracker::create(o);
    ASSERT_FALSE(notAModel);
    EXPECT_NE(notAModel.message().find("TFL3"), std::string::npos) << notAModel.message();

    // The first two cases need no real models, so just this part depends on them.
    if (!test::modelDir().empty()) {
        // The palm model where the landmark model belongs.
        const std::string palm = modelFileName(true, o.palm),
                          landmark = modelFileName(false, o.landmark);
        // Has to overwrite, because the text file from the case before has the same name.
        fs::copy_file(test::modelDir() / palm, dir / palm, fs::copy_options::overwrite_existing);
        fs::copy_file(test::modelDir() / palm, dir / landmark,
                      fs::copy_options::overwrite_existing);
        const auto swapped = HandTracker::create(o);
        ASSERT_FALSE(swapped);
        EXPECT_NE(swapped.message().find("not a hand landmark model"), std::string::npos)
            << swapped.message();
    }
    fs::remove_all(dir);
}

// A switchable detector asked for the full models runs exactly what a detector made with them
// runs, and back; one made for tools keeps its models; missing full models are named and the
// lite ones go on.
TEST(HandDetector, SwitchesBetweenTheLiteAndFullModels) {
    REQUIRE_MODELS_AND_DATA();
    auto photo = loadImage(test::sharedDataDir() / "images/open_palm/dexvideo_t10.00.jpg");
    ASSERT_TRUE(photo);
    DetectorOptions o;
    o.modelDir = test::modelDir();
    o.switchable = true;
    auto made = HandTracker::create(o);
    ASSERT_TRUE(made) << made.message();
    HandTracker& t = **made;
    EXPECT_EQ(t.models(), ModelSet::lite);
    // Flattens the result to x and y of each joint in order, so two runs can be compared with ==.
    // A failed detection gives an empty list, the same as no hands.
    const auto points = [](const std::optional<std::vector<DetectedHand>>& hands) {
        std::vector<double> out;
        if (!hands) return out;
        for (const auto& h : *hands)
            for (const auto& j : h.joints) out.insert(out.end(), {j->x, j->y});
        return out;
    };
    const auto lite = points(tracker().detectStill(*photo));
    const auto full = points(tracker(ModelVariant::full, ModelVariant::full).detectStill(*photo));
    // The comparisons below show which models ran only if the two sets give different points, and
    // points at all for the lite one.
    ASSERT_FALSE(lite.empty());
    ASSERT_NE(lite, full);
    ASSERT_TRUE(t.useModels(ModelSet::full)) << t.modelsError();
    EXPECT_EQ(t.models(), ModelSet::full);
    // Exact equality is intended: the same models on the same picture must give the same numbers,
    // with nothing left over from the set used before.
    EXPECT_EQ(points(t.detectStill(*photo)), full);
    ASSERT_TRUE(t.useModels(ModelSet::lite));
    EXPECT_EQ(points(t.detectStill(*photo)), lite);

    EXPECT_FALSE(tracker().useModels(ModelSet::full)) << "made for tools: fixed models";
    EXPECT_EQ(tracker().models(), ModelSet::lite);
    EXPECT_FALSE(tracker().modelsError().empty());

    const fs::path dir =
        fs::temp_directory_path() / ("varrelin-lite-only-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Copies the lite palm model and then the lite landmark model, and leaves the full ones out.
    for (const bool palm : {true, false}) {
        const std::string name = modelFileName(palm, ModelVariant::lite);
        fs::copy_file(test::modelDir() / name, dir / name, fs::copy_options::overwrite_existing);
    }
    o.modelDir = dir;
    // The options still say switchable, so missing full models must not stop create. They are
    // reported when the switch is asked for.
    auto liteOnly = HandTracker::create(o);
    ASSERT_TRUE(liteOnly) << liteOnly.message();
    EXPECT_FALSE((*liteOnly)->useModels(ModelSet::full));
    EXPECT_NE((*liteOnly)->modelsError().find("palm_detection_full.tflite"), std::string::npos)
        << (*liteOnly)->modelsError();
    EXPECT_EQ((*liteOnly)->models(), ModelSet::lite);
    EXPECT_TRUE((*liteOnly)->detectStill(*photo)) << "the lite models go on";
    fs::remove_all(dir);
}
