// CPU time of the running application per second of camera time, split by thread group (main,
// render, camera = the detector's queue, capture = grabbing and decoding frames, engine,
// other), with touch control on and the window shown or hidden. The last line sets the whole
// process against the camera queue, where the detector runs (on one thread). The real
// `varrelin` plays a clip through --camera on a private X server (software rendering, as on a
// machine without a GPU); per-thread CPU comes from /proc/PID/task/*/stat over a measured window
// after a warm-up. The clip plays at its own frame rate, so wall time is camera time.
//
// bench_window [CLIP|mjpeg] [SECONDS] [QUALITY]   (default: the pinch clip of the shared data,
// 15 s per mode, the application's own tracking quality; "mjpeg": that clip encoded as a webcam
// sends it, 1280 x 720 MJPEG at 30 fps, which the application decodes with the camera's own MJPEG
// decoder; QUALITY: auto, fast or accurate, set before measuring)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "AppProcess.h"

namespace fs = std::filesystem;
using namespace varrelin::test;

namespace {

constexpr double kWarmUpSeconds = 4;

struct ThreadTimes {
    std::string name;
    long ticks = 0;  // user + system clock ticks
};

// Every thread of the process by thread id.
std::map<int, ThreadTimes> sample(int pid) {
    std::map<int, ThreadTimes> out;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The name sits in parentheses and may hold spaces; fields after it are space separated.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        // Fields 3..15 of stat; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        out[std::stoi(entry.path().filename())] = {line.substr(open + 1, close - open - 1),
                                                   utime + stime};
    }
    return out;
}

std::string groupOf(int pid, int tid, const std::string& name) {
    if (tid == pid) return "main";
    if (name.find("QSG") != std::string::npos || name.rfind("llvmpipe", 0) == 0) return "render";
    if (name == "varrelin.camera" || name.rfind("varrelin.detect", 0) == 0) return "camera";
    if (name == "varrelin.grab") return "capture";
    if (name.rfind("varrelin.", 0) == 0) return "engine";
    return "other";
}

struct Figures {
    std::map<std::string, double> groups;   // CPU seconds per second
    std::map<std::string, double> threads;  // by thread name
    double total = 0;
    double fps = 0;  // camera frames per second the application reported
};

// renderer: "" for Qt's default (OpenGL, here Mesa's llvmpipe), or a QT_QUICK_BACKEND name.
std::optional<Figures> measure(const std::string& clip, bool windowShown, double seconds,
                               const std::string& renderer, const std::string& quality) {
    if (renderer.empty()) {
        unsetenv("QT_QUICK_BACKEND");
    } else {
        setenv("QT_QUICK_BACKEND", renderer.c_str(), 1);
    }
    AppProcess app({"--camera", clip});
    if (!app.ok()) {
        std::printf("the application did not start on a private X server\n");
        return std::nullopt;
    }
    if (!windowShown && !app.set("mainWindow", "visible", "false")) return std::nullopt;
    if (!quality.empty() && !app.set("engine", "trackingQuality", "\"" + quality + "\""))
        return std::nullopt;
    if (!app.set("engine", "controlEnabled", "true")) return std::nullopt;
    const int pid = app.pid();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const auto before = sample(pid);
    const auto start = std::chrono::steady_clock::now();
    // The frame rate the application reports, averaged over the measured time: on a busy machine
    // the pipeline drops frames, so the cost per frame is the comparable figure.
    double fpsSum = 0;
    int fpsSamples = 0;
    for (double t = 0; t < seconds; t += 0.5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (const auto fps = app.get("feed", "fps"); fps.is_number()) {
            fpsSum += fps.get<double>();
            ++fpsSamples;
        }
    }
    const auto after = sample(pid);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    Figures f;
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const double cpu = (t.ticks - (b == before.end() ? 0 : b->second.ticks)) / tick / elapsed;
        f.groups[groupOf(pid, tid, t.name)] += cpu;
        f.threads[t.name] += cpu;
        f.total += cpu;
    }
    f.fps = fpsSamples > 0 ? fpsSum / fpsSamples : 0;
    return f;
}

void printTable(const std::string& renderer, std::map<std::string, Figures>& modes) {
    std::printf(
        "\n%s: CPU cores per second of camera time\n",
        renderer.empty() ? "default renderer (the one the application picks)" : renderer.c_str());
    std::printf("(and CPU ms per camera frame the application handled)\n");
    std::printf("%-8s %8s %8s %10s %10s\n", "group", "shown", "hidden", "ms/frame", "ms/frame");
    const auto perFrame = [](double cores, double fps) { return fps > 0 ? 1000 * cores / fps : 0; };
    Figures& shown = modes["shown"];
    Figures& hidden = modes["hidden"];
    for (const char* g : {"main", "render", "camera", "capture", "engine", "other"}) {
        std::printf("%-8s %8.3f %8.3f %10.2f %10.2f\n", g, shown.groups[g], hidden.groups[g],
                    perFrame(shown.groups[g], shown.fps), perFrame(hidden.groups[g], hidden.fps));
    }
    std::printf("%-8s %8.3f %8.3f %10.2f %10.2f\n", "total", shown.total, hidden.total,
                perFrame(shown.total, shown.fps), perFrame(hidden.total, hidden.fps));
    std::printf("%-8s %8.1f %8.1f\n", "fps", shown.fps, hidden.fps);
    const auto ratio = [](const Figures& f) {
        const auto camera = f.groups.find("camera");
        return camera != f.groups.end() && camera->second > 0 ? f.total / camera->second : 0.0;
    };
    std::printf("whole process / camera queue (the detector): shown %.2fx, hidden %.2fx\n",
                ratio(shown), ratio(hidden));
    std::printf("main thread share: shown %.0f %%, hidden %.0f %%\n",
                100 * modes["shown"].groups["main"] / modes["shown"].total,
                100 * modes["hidden"].groups["main"] / modes["hidden"].total);
    std::printf("busiest threads (shown / hidden)\n");
    for (const auto& [name, cpu] : modes["shown"].threads) {
        const double hidden = modes["hidden"].threads[name];
        if (cpu >= 0.01 || hidden >= 0.01)
            std::printf("  %-18s %6.3f %6.3f\n", name.c_str(), cpu, hidden);
    }
}

// The clip as 1280 x 720 MJPEG at 30 fps, quality 90 (about what a webcam sends).
bool writeMjpeg(const std::string& from, const std::string& to) {
    cv::VideoCapture in(from, cv::CAP_FFMPEG);
    cv::VideoWriter out(to, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                        {1280, 720});
    if (!in.isOpened() || !out.isOpened()) return false;
    out.set(cv::VIDEOWRITER_PROP_QUALITY, 90);
    cv::Mat frame, hd;
    int n = 0;
    while (in.read(frame)) {
        cv::resize(frame, hd, cv::Size(1280, 720), 0, 0, cv::INTER_AREA);
        out.write(hd);
        ++n;
    }
    return n > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pinch =
        std::string(VARRELIN_DATA_DIR) + "/videos/dex_hand_pinch_fist_10-20.7s.mp4";
    const bool mjpeg = argc > 1 && std::string(argv[1]) == "mjpeg";
    std::string clip = argc > 1 && *argv[1] && !mjpeg ? argv[1] : pinch;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 15;
    const std::string quality = argc > 3 ? argv[3] : "";
    if (!fs::exists(clip)) {
        std::printf("bench_window: no clip at %s (the shared data folder is missing)\n",
                    clip.c_str());
        return 0;
    }
    std::string encoded;
    if (mjpeg) {
        encoded =
            (fs::temp_directory_path() / ("varrelin-window-" + std::to_string(getpid()) + ".avi"))
                .string();
        if (!writeMjpeg(clip, encoded)) {
            std::printf("bench_window: %s cannot be encoded as MJPEG\n", clip.c_str());
            return 1;
        }
        clip = encoded;
    }
    struct Remove {
        std::string path;
        ~Remove() {
            if (!path.empty()) fs::remove(path);
        }
    } remove{encoded};
    std::printf("clip %s, %.0f s measured per mode after %.0f s warm-up, touch control on%s%s\n",
                fs::path(clip).filename().c_str(), seconds, kWarmUpSeconds,
                quality.empty() ? "" : ", tracking quality ", quality.c_str());
    // Qt's default scene graph (OpenGL through Mesa's software rasteriser without a GPU), then
    // Qt Quick's own software renderer, which paints on the main thread.
    for (const std::string renderer : {"", "software"}) {
        std::map<std::string, Figures> modes;
        for (const bool shown : {true, false}) {
            auto f = measure(clip, shown, seconds, renderer, quality);
            if (!f) return 1;
            modes[shown ? "shown" : "hidden"] = *f;
        }
        printTable(renderer, modes);
    }
    return 0;
}
