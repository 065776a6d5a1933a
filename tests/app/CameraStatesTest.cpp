// The real application with each camera that cannot be used: the status pill, the setup row, the
// note over the preview and the log say the same true thing, and nothing waits forever for
// frames that cannot come. A photograph plays as a camera would, at a camera's pace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AppProcess.h"
#include "RunProcess.h"
#include "TestData.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string text(AppProcess& app, const std::string& path) {
    const auto v = app.get(path, "text");
    return v.is_string() ? v.get<std::string>() : "";
}

bool shown(AppProcess& app, const std::string& path) {
    return app.get(path, "visible") == true;
}

bool logSays(AppProcess& app, const std::string& what) {
    return AppProcess::waitFor([&] { return app.log().find(what) != std::string::npos; }, 10s);
}

// A folder of files to pass as --camera, removed at the end.
struct Files {
    fs::path root = fs::temp_directory_path() / ("varrelin-cameras-" + std::to_string(getpid()));
    Files() {
        fs::create_directories(root / "folder");
        std::ofstream(root / "notes.txt") << "a shopping list, not a video\n";
    }
    ~Files() { fs::remove_all(root); }
};

TEST(CameraStates, AFileThatCannotBeReadIsToldWithItsPathAndReason) {
    Files files;
    const struct {
        const char* what;
        fs::path file;
        std::string reason;
    } cases[] = {
        {"a file that does not exist", files.root / "nonexistent.mp4", "No such file or directory"},
        {"a folder", files.root / "folder", "it is a folder, not a video or picture"},
        {"a text file", files.root / "notes.txt", "not a video or picture Varrelin can read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppProcess app({"--camera", c.file.string()});
        ASSERT_TRUE(app.ok());
        const std::string said = "Could not open " + c.file.string() + ": " + c.reason;
        EXPECT_TRUE(logSays(app, "camera: " + said)) << app.log();
        EXPECT_TRUE(logSays(app, "camera source: file " + c.file.string())) << app.log();
        EXPECT_TRUE(AppProcess::waitFor(
            [&] { return text(app, "gestureText") == "Cannot read the file"; }, 10s))
            << text(app, "gestureText");
        EXPECT_EQ(text(app, "setupCamera/setupDetail"), said);
        EXPECT_EQ(app.get("setupCamera/setupStatus", "name"), "circle.dashed");
        EXPECT_TRUE(shown(app, "cameraError"));
        EXPECT_EQ(text(app, "cameraErrorText").rfind(said + ". Start Varrelin with --camera", 0),
                  0u)
            << text(app, "cameraErrorText");
        EXPECT_FALSE(shown(app, "cameraSpinner")) << "no frame is coming";
        EXPECT_FALSE(shown(app, "fpsText"));
        EXPECT_FALSE(shown(app, "privacyHelp")) << "nothing to allow";
    }
}

// No camera device at all (a device folder with none in it, as a machine without a webcam):
// no camera is what every part says, with what to plug in or check, and the help on joining the
// group "video" does not pop up, since there is no camera to allow.
TEST(CameraStates, NoCameraAtAllSaysSoAndOpensNoHelp) {
    Files files;
    const fs::path devices = files.root / "dev";
    fs::create_directories(devices);
    AppProcess::Setup setup;
    setup.env = {{"VARRELIN_VIDEO_DEVICES", devices.string()}};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    const std::string found = "nothing matches " + (devices / "video*").string();
    EXPECT_TRUE(logSays(app, "camera access: no camera found (" + found + ")")) << app.log();
    ASSERT_TRUE(logSays(app, "main display")) << "the start has been logged";
    EXPECT_EQ(text(app, "gestureText"), "No camera found");
    EXPECT_EQ(text(app, "setupCamera/setupDetail"), "No camera found \u2014 plug one in");
    EXPECT_FALSE(shown(app, "setupCamera/setupButton"));
    EXPECT_EQ(text(app, "cameraRequestTitle"), "No camera found");
    EXPECT_NE(text(app, "cameraRequestText").find("Plug in a USB camera"), std::string::npos);
    EXPECT_NE(text(app, "cameraRequestText").find(found), std::string::npos);
    EXPECT_FALSE(shown(app, "allowCameraButton"));
    EXPECT_FALSE(shown(app, "cameraSpinner"));
    EXPECT_FALSE(shown(app, "privacyHelp"));
}

// A camera the user may not open. Root opens every device node, so this runs only as an ordinary
// user; the refusal itself is checked as one in V4l2Camera.ANodeThatMayNotBeOpenedIsDeniedAndNamed.
TEST(CameraStates, ACameraThatMayNotBeOpenedOffersTheHelp) {
    if (geteuid() == 0) GTEST_SKIP() << "root may open any camera node";
    Files files;
    const fs::path devices = files.root / "dev";
    fs::create_directories(devices);
    std::ofstream(devices / "video0") << "";
    fs::permissions(devices / "video0", fs::perms::none);
    AppProcess::Setup setup;
    setup.env = {{"VARRELIN_VIDEO_DEVICES", devices.string()}};
    AppProcess app({}, setup);
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(logSays(
        app, "camera access: denied (" + (devices / "video0").string() + ": Permission denied)"))
        << app.log();
    EXPECT_EQ(text(app, "gestureText"), "Camera not allowed");
    EXPECT_EQ(text(app, "setupCamera/setupButton"), "Allow");
    ASSERT_TRUE(shown(app, "allowCameraButton"));
    ASSERT_TRUE(app.clickItem("allowCameraButton"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return shown(app, "privacyHelp"); }, 5s));
}

// A still photograph plays as a camera at a camera's pace (30 frames a second at most), not as
// fast as the detector can go (which was 80 to 290). The rate is read from the times of the
// frames the application handled (its --record file): a busy machine can only make it lower.
TEST(CameraStates, APhotoPlaysAtACamerasPace) {
    VARRELIN_REQUIRE_SHARED_DATA();
    const fs::path photo = sharedDataDir() / "images" / "point" / "subhi_2_pic00396.jpg";
    TempFile record("");
    ASSERT_FALSE(record.path().empty());
    AppProcess app({"--camera", photo.string(), "--record", record.path()});
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(AppProcess::waitFor([&] { return shown(app, "preview"); }, 10s));
    const auto frameTimes = [&record] {
        std::vector<double> times;
        std::ifstream in(record.path());
        for (std::string line; std::getline(in, line);) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            // Frames only: the engine's other steps (glide ticks, ...) have lines of their own.
            if (j.is_object() && j.contains("hands")) times.push_back(j["t"].get<double>());
        }
        return times;
    };
    // Three seconds of frames at the pace.
    ASSERT_TRUE(AppProcess::waitFor([&] { return frameTimes().size() > 90; }, 30s));
    const std::vector<double> t = frameTimes();
    const double rate = static_cast<double>(t.size() - 1) / (t.back() - t.front());
    EXPECT_LE(rate, 31.0) << t.size() << " frames in " << t.back() - t.front() << " s";
    EXPECT_EQ(app.get("setupCamera/setupStatus", "name"), "checkmark.circle.fill");
    EXPECT_EQ(text(app, "setupCamera/setupDetail"), "Hand tracking on-device");
}

// A second start with a file for the camera cannot give the running copy that file: it says so
// in one line and fails, instead of seeming to have used it.
TEST(CameraStates, ACameraFileForTheRunningCopyIsRefusedInWords) {
    Files files;
    AppProcess app;
    ASSERT_TRUE(app.ok());
    const std::string clip = (files.root / "clip.mp4").string();
    const auto r = runProcess({VARRELIN_APP_BIN, "--camera", clip}, "",
                              {{"DISPLAY", app.x().display()},
                               {"XDG_RUNTIME_DIR", app.runtimeDir()},
                               {"XDG_CONFIG_HOME", app.configDir()},
                               {"XDG_STATE_HOME", app.runtimeDir() + "/state"},
                               {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("already running and keeps its own camera"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--camera " + clip), std::string::npos) << r.err;
    // The running copy still runs with what it had.
    EXPECT_EQ(app.log().find(clip), std::string::npos);
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

}  // namespace
}  // namespace varrelin::test
