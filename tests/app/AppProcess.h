#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace varrelin::test {

class PrivateSessionBus;

// A file under /tmp holding the given text (e.g. a hand recording), removed at the end.
class TempFile {
  public:
    explicit TempFile(const std::string& text);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Empty when the file could not be made.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// One command to the probe socket of a running `varrelin`; a JSON object with "error" when the
// application does not answer.
nlohmann::json probeCommand(const std::string& socketPath, const std::string& line);

// A private X server (Xvfb picks a free display number itself); stopped at the end.
class PrivateX {
  public:
    // `screen`: Xvfb's WIDTHxHEIGHTxDEPTH; `without`: extensions the server leaves out.
    explicit PrivateX(const std::string& screen = "1920x1080x24",
                      const std::vector<std::string>& without = {});
    ~PrivateX();
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Our own connection, for XTest input and pointer queries.
    Display* x() const { return x_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    Display* x_ = nullptr;
};

// The real `varrelin` on a private X server with its own settings and log folders and a private
// session bus (on which nothing starts by itself), answering the probe socket; it finds no camera
// device unless told where (VARRELIN_VIDEO_DEVICES). Killed (with its process group) at the end.
class AppProcess {
  public:
    struct Setup {
        std::string screen = "1920x1080x24";
        // The toolkit's scale (QT_SCALE_FACTOR) the application runs with; probe rectangles are
        // in its logical pixels and are scaled by it before XTest clicks them.
        double scale = 1;
        // X extensions the server runs without (e.g. "XTEST"); without XTEST no click is made.
        std::vector<std::string> without;
        // Added to the application's environment.
        std::vector<std::pair<std::string, std::string>> env;
        // Runs before the application starts (its settings folder and X server exist).
        std::function<void(AppProcess&)> beforeStart;
    };
    explicit AppProcess(std::vector<std::string> args = {})
        : AppProcess(std::move(args), Setup{}) {}
    AppProcess(std::vector<std::string> args, Setup setup);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // The server runs and the application answers the probe.
    bool ok() const { return ready_; }
    PrivateX& x() { return x_; }
    // The application's session bus (Setup::env may name another one instead).
    const std::string& busAddress() const;

    // One probe command; a JSON object with "error" when the application does not answer.
    nlohmann::json command(const std::string& line);
    nlohmann::json get(const std::string& path, const std::string& property);
    bool set(const std::string& path, const std::string& property, const std::string& json);
    // The named item of the object tree (first match), or null.
    nlohmann::json item(const std::string& name);
    // Polls `done` (with the probe in between) until it holds or the limit passes.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Clicks with XTest at the centre of a named item (or a path of names, as the probe takes).
    bool clickItem(const std::string& name);
    // Presses and releases a key with modifiers (keysyms) through XTest.
    void pressKeys(const std::vector<unsigned long>& keysyms);

    // Asks the application to quit and waits for it; its exit status, or none.
    std::optional<int> quitAndWait(std::chrono::milliseconds limit);
    // Sends a signal to the application (not its group) and waits for it to end; its exit
    // status, or none when it did not exit normally in time.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds limit);
    // Runs another `varrelin` with the same display and folders and waits for it to exit; its
    // exit status, or none when it did not exit normally in time.
    std::optional<int> runAnother(std::vector<std::string> args, std::chrono::milliseconds limit);
    // Starts the application again in the same folders, after the last one ended; ok() again
    // tells whether it answers the probe.
    bool restart(std::vector<std::string> args = {});
    // The folder standing in for $XDG_RUNTIME_DIR.
    const std::string& runtimeDir() const { return dir_; }
    // The diagnostic log as written so far.
    std::string log() const;
    // Whether the X server shows the left button held.
    bool leftButtonHeld();
    const std::string& configDir() const { return config_; }
    // The application's process id (its threads are under /proc/PID/task).
    pid_t pid() const { return pid_; }

    // Waits for the application to end by itself; its exit status, or none when it did not
    // exit normally in time.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

  private:
    pid_t spawn(std::vector<std::string> args, bool ownGroup);
    bool waitUntilReady();

    PrivateX x_;
    std::unique_ptr<PrivateSessionBus> bus_;
    double scale_ = 1;
    std::vector<std::pair<std::string, std::string>> env_;
    bool xtest_ = true;
    std::string dir_;
    std::string socket_;
    std::string config_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// How many times `what` stands in `text` (e.g. "camera on" in the application's log).
int count(const std::string& text, const std::string& what);

// Starts a played recording afresh with touch control on (see DragQuitTest): waits for the
// preview to start it, closes the main window to stop it, and switches control on. Its checks are
// fatal: call it inside ASSERT_NO_FATAL_FAILURE.
inline void playAfreshWithControl(AppProcess& app) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(AppProcess::waitFor([&] { return count(app.log(), "camera on") >= 1; }, 10s));
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return app.log().find("camera off") != std::string::npos; }, 10s))
        << app.log();
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
}

}  // namespace varrelin::test
