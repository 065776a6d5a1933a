// The diagnostic log of a real run tells what a user did and what the program found: its
// version, the camera source and whether it may be used, touch control switched on and off,
// settings changed, a calibration started and cancelled, and the quit; and after the camera
// stops, the timing line says no frames came rather than repeating the last rate.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "AppProcess.h"
#include "RunProcess.h"
#include "TestData.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

bool logSays(AppProcess& app, const std::string& what) {
    return AppProcess::waitFor([&] { return app.log().find(what) != std::string::npos; }, 10s);
}

// The messages of the log's lines, without their times.
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& l : lines(log)) out.push_back(l.size() > 13 ? l.substr(13) : l);
    return out;
}

TEST(ShellLog, SaysWhatTheUserDidAndWhatTheProgramFound) {
    VARRELIN_REQUIRE_SHARED_DATA();
    const std::string photo =
        (sharedDataDir() / "images" / "point" / "subhi_2_pic00396.jpg").string();
    AppProcess app({"--camera", photo});
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(logSays(app, "main display")) << app.log();
    {
        const auto m = messages(app.log());
        ASSERT_GE(m.size(), 5u);
        EXPECT_EQ(m[0], "Varrelin started");
        EXPECT_TRUE(
            std::regex_match(m[1], std::regex(R"(version \d+\.\d+\.\d+ \(Qt 6\.[0-9.]+\))")))
            << m[1];
        const auto has = [&m](const std::string& line) {
            return std::find(m.begin(), m.end(), line) != m.end();
        };
        EXPECT_TRUE(has("camera source: file " + photo)) << app.log();
        EXPECT_TRUE(has("camera access: allowed (a file stands in for the camera)")) << app.log();
    }

    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    EXPECT_TRUE(logSays(app, "touch control on"));
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    EXPECT_TRUE(logSays(app, "touch control off"));

    // A slider moved in steps is one line, once it has stayed put.
    for (const char* v : {"2", "2.25", "2.5"}) ASSERT_TRUE(app.set("engine", "scrollSpeed", v));
    EXPECT_TRUE(logSays(app, "setting scrollSpeed 1.5 \u2192 2.5")) << app.log();
    EXPECT_EQ(app.log().find("setting scrollSpeed 1.5 \u2192 2\n"), std::string::npos);

    ASSERT_TRUE(app.command("call engine startCalibration \"trackpad\"").value("ok", false));
    EXPECT_TRUE(logSays(app, "calibration started: air trackpad, 4 points")) << app.log();
    ASSERT_TRUE(app.command("call engine cancelCalibration").value("ok", false));
    EXPECT_TRUE(logSays(app, "calibration cancelled after 0 of 4 points")) << app.log();

    // The camera stops with the window hidden and touch control off; the timing lines after it
    // (every 5 s; the first may still count frames from before) come to say no frames.
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(logSays(app, "camera off (Touch control off, window hidden)")) << app.log();
    const auto timingAfterOff = [&app] {
        const std::string log = app.log();
        std::vector<std::string> out;
        for (const auto& m : messages(log.substr(log.rfind("camera off")))) {
            if (m.rfind("timing fps=", 0) == 0) out.push_back(m);
        }
        return out;
    };
    ASSERT_TRUE(AppProcess::waitFor([&] { return timingAfterOff().size() >= 2; }, 15s));
    EXPECT_EQ(timingAfterOff()[1].rfind("timing fps=0.0 ", 0), 0u) << timingAfterOff()[1];

    EXPECT_EQ(app.quitAndWait(10s), 0);
    EXPECT_EQ(messages(app.log()).back(), "quit") << app.log();
}

}  // namespace
}  // namespace varrelin::test
