/*
 * Runs the application as a child process on a hand recording and steers it with text commands
 * sent to its probe socket. RunningApp::start sets the folder, socket and process that the other
 * methods use, so it has to come first. The free functions poll through AppProcess::waitFor:
 * settledRing asks the probe, while the picture checks call a shoot callback and then load the
 * image it left at the path. Clicks go the other way, posted as desktop events and confirmed by
 * the lines the client prints.
 */
#include "WaylandApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppProcess.h"
#include "HandFixtures.h"
#include "tracking/Recording.h"

namespace varrelin::test {

using namespace std::chrono_literals;

std::string heldPointingHand() {
    // One line per frame, stamped from 0 to 89/30, about 2.97 seconds.
    std::string out;
    for (int i = 0; i < 90; ++i) {
        out += encodeRecordedFrame(
                   {i / 30.0, 960, 540, {HandBuilder::pose("point").at({0.5, 0.8}).build()}}) +
               "\n";
    }
    return out;
}

bool RunningApp::start(const std::string& where,
                       std::vector<std::pair<std::string, std::string>> env,
                       std::vector<std::string> args, const std::string& handsText) {
    folder = where;
    const std::string hands = folder + "/hands.jsonl";
    // The temporary stream closes at the end of this statement, so the recording is fully on disk
    // before the process starts.
    std::ofstream(hands) << handsText;
    socket = folder + "/probe";
    ChildProcess::Options options;
    options.env = std::move(env);
    options.env.push_back({"VARRELIN_PROBE", socket});
    options.env.push_back({"XDG_CONFIG_HOME", folder + "/config"});
    options.env.push_back({"XDG_STATE_HOME", folder + "/state"});
    options.captureOut = false;
    std::vector<std::string> argv{VARRELIN_APP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--hands", hands});
    process = std::make_unique<ChildProcess>(argv, options);
    // get gives null until the probe answers with a value, so even a false controlEnabled counts
    // as started.
    return AppProcess::waitFor([&] { return !get("engine", "controlEnabled").is_null(); }, 30s);
}

bool RunningApp::quit() {
    // The reply is ignored; only the end of the process counts as success.
    probeCommand(socket, "quit");
    return AppProcess::waitFor([&] { return !process->running(); }, 10s);
}

std::string RunningApp::log() const {
    std::ifstream logFile(folder + "/state/varrelin/varrelin.log");
    return std::string(std::istreambuf_iterator<char>(logFile), {});
}

nlohmann::json RunningApp::get(const std::string& path, const std::string& property) const {
    const auto r = probeCommand(socket, "get " + path + " " + property);
    return r.contains("value") ? r["value"] : nlohmann::json();
}

bool RunningApp::set(const std::string& path, const std::string& property,
                     const std::string& json) const {
    // The value goes into the command as it stands, so callers pass JSON text, such as true or a
    // string with its quotes.
    return probeCommand(socket, "set " + path + " " + property + " " + json).value("ok", false);
}

bool RunningApp::call(const std::string& path, const std::string& method) const {
    return probeCommand(socket, "call " + path + " " + method).value("ok", false);
}

// Walks the size of the first picture, so the second must be at least as large. Differences at
// (3,5) and (10,7) give a box 8 wide and 3 high.
int differingPixels(const QImage& a, const QImage& b, QRect& box) {
    int n = 0;
    box = {};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            ++n;
            box |= QRect(x, y, 1, 1);
        }
    }
    return n;
}

std::optional<QPointF> settledRing(const RunningApp& app) {
    if (!AppProcess::waitFor([&] { return app.get("overlay", "ringVisible") == true; }, 10s))
        return std::nullopt;
    QPointF at;
    const bool settled = AppProcess::waitFor(
        [&] {
            // A missing value arrives as null and means another poll, not a failure.
            const auto p = app.get("overlay", "ringPosition");
            if (!p.is_array() && !p.is_object()) return false;
            const QPointF now = p.is_array() ? QPointF(p[0].get<double>(), p[1].get<double>())
                                             : QPointF(p["x"].get<double>(), p["y"].get<double>());
            // Compares with the previous poll. The first one is measured from (0,0), so a ring
            // elsewhere needs at least two readings.
            const bool still = (now - at).manhattanLength() < 0.5;
            at = now;
            return still;
        },
        10s);
    if (!settled) return std::nullopt;
    return at;
}

int pixelsChanged(const QImage& before, const std::string& path, std::chrono::milliseconds limit,
                  const std::function<bool()>& shoot, QRect& changed) {
    int count = 0;
    AppProcess::waitFor(
        [&] {
            if (!shoot()) return false;
            const QImage after(QString::fromStdString(path));
            // A picture that failed to load has no size, so it is taken again and not counted as a
            // change.
            if (after.size() != before.size()) return false;
            count = differingPixels(before, after, changed);
            return count > 0;
        },
        limit);
    return count;
}

bool settledPicture(const QImage& before, const std::string& path, std::chrono::milliseconds limit,
                    const std::function<bool()>& shoot) {
    QImage last;
    return AppProcess::waitFor(
        [&] {
            if (!shoot()) return false;
            const QImage now(QString::fromStdString(path));
            // Two failed loads would compare equal, hence the null check. With shots A, B, C, C
            // and A as the picture before, the fourth settles it.
            const bool settled = !now.isNull() && now == last && now != before;
            last = now;
            return settled;
        },
        limit);
}

void expectOnlyTheRingGone(const QImage& before, const std::string& path, Point p,
                           std::chrono::seconds limit, const std::function<bool()>& shoot) {
    QRect changed;
    const int count = pixelsChanged(before, path, limit, shoot, changed);
    // A timeout without any change leaves the count at 0 and fails here.
    EXPECT_GT(count, 200) << "the ring was not visible in the screenshot";
    const QPoint c = changed.center();
    EXPECT_LE(std::abs(c.x() - p.x), 3) << "the ring is not drawn at its point";
    EXPECT_LE(std::abs(c.y() - p.y), 3);
    // A change elsewhere on the screen would stretch the box past this limit.
    EXPECT_LE(changed.width(), 80);
    EXPECT_LE(changed.height(), 80);
}

void clickForTheClient(DesktopEvents& pointer, ChildProcess& client, Point p, Point origin) {
    // Client coordinates: p (700,400) with origin (100,50) gives "move 600 350 ". The last space
    // keeps 35 from matching 350.
    const auto at = [&](const char* what) {
        std::ostringstream line;
        line << what << " " << int(p.x - origin.x) << " " << int(p.y - origin.y) << " ";
        return line.str();
    };
    bool reached = false;
    for (int attempt = 0; attempt < 50 && !reached; ++attempt) {
        pointer.postMouse(MouseEventType::moved, p + Point{1, 0}, MouseButton::left, 0);
        pointer.postMouse(MouseEventType::moved, p, MouseButton::left, 0);
        reached = client.waitForLine(at("move"), 200ms).has_value();
    }
    const auto seen = [&] {
        std::string lines;
        for (const auto& line : client.seen()) {
            if (line.rfind("control", 0) != 0) lines += line + "\n";
        }
        return lines;
    };
    // Stops before the press, so no click is posted unless the pointer has arrived.
    ASSERT_TRUE(reached) << "the client never saw the test's pointer at " << p.x << "," << p.y
                         << "; it received:\n"
                         << seen();
    pointer.postMouse(MouseEventType::leftDown, p, MouseButton::left, 1);
    pointer.postMouse(MouseEventType::leftUp, p, MouseButton::left, 1);
    const bool clicked = client.waitForLine(at("press left"), 10s).has_value();
    EXPECT_TRUE(clicked) << "the client did not receive the click at " << p.x << "," << p.y
                         << "; it received:\n"
                         << seen();
}

void keepScreenshot(const std::string& path, const std::string& name) {
    const char* keep = std::getenv("VARRELIN_KEEP_SCREENSHOTS");
    if (!keep || !*keep) return;
    // The folder must already exist, since copy_file does not create it and throws on failure.
    std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace varrelin::test
