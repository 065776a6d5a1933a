/*
 * Starts a desktop with the test client's window on it, runs the replay program or a test's own
 * pointer code against it, and turns what the client printed into records that a test can query.
 * The constructor picks the X server or a shared compositor, starts the client and reads where its
 * controls are; a failed step fills error_, which replay, received and newPointer check first.
 * During a run the posting happens on a second thread while readWhile drains the client's output
 * on the calling one. Then barrier posts a marker move and reads on until the client reports it,
 * so that late lines still join the run they belong to.
 */
#include "E2eDesktop.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "RunProcess.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/kwin/KWinDesktop.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "platform/x11/X11Desktop.h"

namespace varrelin::test {

using namespace std::chrono_literals;

namespace {

// The names as the client prints them after "control", in the same order, so readControls can wait
// for one after another going forward through the output.
const char* const kControls[] = {"ok",   "cancel", "dblarea", "small",         "option",
                                 "text", "list",   "slider",  "slider-handle", "small-accessible"};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// Splits each line into its first word and the rest: "press left 140 90 5012" becomes what =
// "press" and words = {left, 140, 90, 5012}. Blank lines are dropped. The text is moved into the
// event last, after the split has read it.
ClientLog::ClientLog(std::vector<std::string> lines) {
    for (auto& l : lines) {
        auto w = words(l);
        if (w.empty()) continue;
        ClientEvent e;
        e.what = w.front();
        e.words.assign(w.begin() + 1, w.end());
        e.line = std::move(l);
        events_.push_back(std::move(e));
    }
}

std::vector<std::string> ClientLog::linesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events_) {
        // rfind with start position 0 can match only at the beginning of the line, so this is a
        // prefix test that does not search the rest. An empty prefix matches every line.
        if (e.line.rfind(prefix, 0) == 0) out.push_back(e.line);
    }
    return out;
}

std::vector<MouseRecord> ClientLog::mouse(const std::string& what) const {
    std::vector<MouseRecord> out;
    for (const auto& e : events_) {
        // Button and move lines carry four words after the kind; anything of another shape is
        // skipped, such as a wheel line with its two.
        if (e.what != what || e.words.size() != 4) continue;
        MouseRecord r;
        // The word order differs by kind: a move has "X Y BUTTONS T", the button events have
        // "BUTTON X Y T". The time is the fourth word in both.
        if (what == "move") {
            r.p = {std::stod(e.words[0]), std::stod(e.words[1])};
            r.button = e.words[2];
        } else {
            r.button = e.words[0];
            r.p = {std::stod(e.words[1]), std::stod(e.words[2])};
        }
        r.t = static_cast<uint32_t>(std::stoul(e.words[3]));
        out.push_back(r);
    }
    return out;
}

std::vector<int> ClientLog::values(const std::string& kind, const std::string& name) const {
    std::vector<int> out;
    for (const auto& e : events_) {
        // Needs exactly a name and a value, so "scrolled list 103" gives 103 for ("scrolled",
        // "list"), while "clicked ok" has no value and is passed over.
        if (e.what == kind && e.words.size() == 2 && e.words[0] == name)
            out.push_back(std::stoi(e.words[1]));
    }
    return out;
}

std::string ClientLog::dump() const {
    std::string out;
    for (const auto& e : events_) {
        if (e.what == "move") continue;  // many and rarely telling
        out += e.line + "\n";
    }
    return out;
}

std::vector<nlohmann::json> E2eDesktop::Replay::events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    for (const auto& j : out) {
        // The key is checked first because operator[] on a const json object must not be used with
        // a missing key.
        if (j.contains("event") && j["event"] == kind) found.push_back(j);
    }
    return found;
}

bool E2eDesktop::Replay::sawLabel(const std::string& label) const {
    for (const auto& j : out) {
        if (j.contains("label") && j["label"].get<std::string>().rfind(label, 0) == 0) return true;
    }
    return false;
}

namespace {

// One compositor for the whole test program: started on first use, stopped at exit.
const HeadlessSway& sharedSway() {
    static HeadlessSway sway;
    return sway;
}

const HeadlessMutter& sharedMutter() {
    static HeadlessMutter mutter;
    return mutter;
}

// KWin gives its fake input to the replay (and to this program, for the barrier) by their desktop
// files.
const HeadlessKWin& sharedKWin() {
    static HeadlessKWin kwin([] {
        HeadlessKWin::Options o;
        o.trusted = {VARRELIN_REPLAY_BIN};
        return o;
    }());
    return kwin;
}

}  // namespace

// A failed step leaves its reason in error_ and returns, with the members set up later still null.
// `accessibility` matters only on the X11 path below; the compositor sessions return before it is
// read.
E2eDesktop::E2eDesktop(bool accessibility, E2eSession session) : session_(session) {
    if (files_.path().empty()) {
        error_ = "no temporary folder";
        return;
    }
    // On a shared compositor: the client window (full screen where the compositor places windows
    // itself: a full-screen one goes to the output's corner, so its own coordinates are the
    // screen's) and the test's own pointer there.
    const auto onCompositor = [this](const std::string& error,
                                     std::vector<std::pair<std::string, std::string>> env,
                                     bool fullScreen, auto pointer, const char* pointerName) {
        if (!error.empty()) {
            error_ = error;
            return;
        }
        env_ = std::move(env);
        ChildProcess::Options options;
        options.env = env_;
        std::vector<std::string> argv{VARRELIN_TEST_CLIENT};
        if (fullScreen) argv.push_back("--full-screen");
        client_ = std::make_unique<ChildProcess>(argv, options);
        // The pointer comes as a callable, so nothing connects until the compositor is known to
        // run and the client has been started.
        auto connected = pointer();
        if (!connected) {
            error_ = std::string("the test's own ") + pointerName + ": " + connected.message();
            return;
        }
        // Once set, this pointer is what barrier posts through; on X11 it stays null and barrier
        // uses input_ instead.
        barrierPointer_ = *std::move(connected);
        readControls();
    };
    if (session == E2eSession::wlroots) {
        // Set for this session kind alone, so sway() is null for gnome and kwin as well.
        sway_ = &sharedSway();
        onCompositor(
            sway_->error(), sway_->clientEnv(), false,
            [this] { return WlrootsDesktop::connect(sway_->socket().c_str()); }, "virtual pointer");
        return;
    }
    if (session == E2eSession::gnome) {
        const HeadlessMutter& mutter = sharedMutter();
        onCompositor(
            mutter.error(), mutter.clientEnv(), true,
            [&mutter]() -> Result<std::unique_ptr<GnomeDesktop>> {
                if (!mutter.answers(60s)) return Failure{"mutter does not answer"};
                return GnomeDesktop::connect(mutter.busAddress());
            },
            "remote-desktop session");
        return;
    }
    if (session == E2eSession::kwin) {
        const HeadlessKWin& kwin = sharedKWin();
        onCompositor(
            kwin.error(), kwin.clientEnv(), true,
            [&kwin] { return KWinDesktop::connect(kwin.socket().c_str()); }, "fake input");
        return;
    }
    xvfb_ = std::make_unique<XvfbServer>();
    if (!xvfb_->ok()) {
        error_ = "Xvfb did not start";
        return;
    }
    if (files_.path().empty()) {
        error_ = "no temporary folder";
        return;
    }
    ChildProcess::Options options;
    if (accessibility) {
        bus_ = std::make_unique<PrivateSessionBus>(xvfb_->display());
        if (!bus_->ok()) {
            error_ = "the private session and accessibility buses did not start";
            return;
        }
        options.env = bus_->env();
        // Makes Qt bring up its accessibility bridge even though no screen reader has announced
        // itself on the private bus.
        options.env.push_back({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"});
        options.env.push_back({"QT_ACCESSIBILITY", "1"});
    } else {
        // Kept away from any session bus of the machine running the tests.
        options.env = {{"DISPLAY", xvfb_->display()},
                       {"XDG_RUNTIME_DIR", xvfb_->runtimeDir()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + files_.path() + "/no-bus"}};
    }
    options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
    // libxcb hands strndup buffers without a terminating zero, which is allowed but reported when
    // a sanitized build checks strings strictly.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
        // Appended to the caller's options, so those are kept and this setting, coming last, wins
        // over an earlier value of the same one.
        options.env.push_back({"ASAN_OPTIONS", std::string(asan) + ":strict_string_checks=0"});
    }
    // Kept for replay and addWindow, whose processes must reach the same display and buses as the
    // client.
    env_ = options.env;
    client_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{VARRELIN_TEST_CLIENT}, options);
    if (!readControls()) return;
    input_ = std::make_unique<XInputFaker>(xvfb_->display());
    if (!input_->ok()) error_ = "no connection with hardware mouse and keyboard to the X server";
}

bool E2eDesktop::readControls() {
    if (!client_->waitForLine("ready", 30s)) {
        error_ = "the test client did not show its window";
        return false;
    }
    for (const char* name : kControls) {
        // The space after the name keeps "slider" from matching "slider-handle" and "small" from
        // matching "small-accessible".
        auto line = client_->waitForLine(std::string("control ") + name + " ", 10s);
        if (!line) {
            error_ = std::string("the client did not report control ") + name;
            return false;
        }
        const auto w = words(*line);
        // Words 0 and 1 are "control" and the name. With the window at (100, 60), the OK button
        // placed at (40, 40) in it reads "control ok 140 100 140 44".
        controls_[name] = Rect{std::stod(w[2]), std::stod(w[3]), std::stod(w[4]), std::stod(w[5])};
    }
    for (const char* name : {"list", "slider"}) {
        auto line = client_->waitForLine(std::string("state ") + name + " ", 10s);
        if (!line) {
            error_ = std::string("the client did not report the state of ") + name;
            return false;
        }
        states_[name] = std::stoi(words(*line)[2]);
    }
    return true;
}

// Replaces an earlier second window, if there is one. Fractions of `at` are cut off, and the
// window must report exactly that corner. Its output is read here only: nextClientLine reads the
// first client, so events that land on this window do not show up in a replay's log.
bool E2eDesktop::addWindow(Point at) {
    const std::string x = std::to_string(static_cast<int>(at.x));
    const std::string y = std::to_string(static_cast<int>(at.y));
    ChildProcess::Options options;
    options.env = env_;
    front_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VARRELIN_TEST_CLIENT, "--at", x, y}, options);
    // Its controls are on the accessibility bus once it has said them.
    return front_->waitForLine("ready " + x + " " + y, 30s) &&
           front_->waitForLine("state slider", 10s);
}

void E2eDesktop::closeWindow() {
    front_.reset();
}

// The processes and connections end before the X server they use: xvfb_ is not reset here and goes
// with the members, after this body.
E2eDesktop::~E2eDesktop() {
    front_.reset();
    barrierPointer_.reset();
    input_.reset();
    client_.reset();
    bus_.reset();
}

// The frames are those reported at start-up. "slider-handle" is therefore where the handle was at
// the initial value, not where a later drag left it. An unknown name gives a default Rect.
Rect E2eDesktop::control(const std::string& name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? Rect{} : it->second;
}

int E2eDesktop::state(const std::string& name) const {
    const auto it = states_.find(name);
    // -1 cannot be mistaken for a reported state, since list rows and slider values start at 0.
    return it == states_.end() ? -1 : it->second;
}

std::optional<std::string> E2eDesktop::nextClientLine(int timeoutMs) {
    return client_->readLine(std::chrono::milliseconds(timeoutMs));
}

bool E2eDesktop::barrier(std::vector<std::string>& into) {
    // mutter drops the first motion a remote-desktop device posts after another device (the
    // replay's, just gone) moved the pointer, and KWin may take it as the pointer's entering; the
    // pair is posted again until it arrives.
    const int x = 1040 + 2 * (barriers_++ % 20), y = 660;
    // Only the second move of the pair is the marker. The first barrier posts (1040, 660) and
    // (1041, 660) and waits for "move 1041 660 "; the next uses 1042 and 1043, and after twenty
    // the points repeat. Changing them makes the pointer really move each time, even when it still
    // rests where the last barrier left it.
    const std::string sentinel = "move " + std::to_string(x + 1) + " " + std::to_string(y) + " ";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        if (barrierPointer_) {
            barrierPointer_->postMouse(MouseEventType::moved, {double(x), double(y)},
                                       MouseButton::left, 0);
            barrierPointer_->postMouse(MouseEventType::moved, {double(x + 1), double(y)},
                                       MouseButton::left, 0);
        } else {
            input_->xtestMotion(x, y);
            input_->xtestMotion(x + 1, y);
        }
        // With 500 ms rounds the pair is posted again up to about thirty times before the
        // deadline. In the other sessions one round lasts as long as the whole deadline, so the
        // pair is posted once.
        const auto round =
            std::chrono::steady_clock::now() +
            (session_ == E2eSession::gnome || session_ == E2eSession::kwin ? 500ms : 15s);
        while (!reached && std::chrono::steady_clock::now() < round) {
            auto line = nextClientLine(100);
            if (!line) continue;
            if (line->rfind(sentinel, 0) == 0) {
                reached = true;
            } else {
                // Lines of the run that were still on their way are collected here, in order. The
                // pair's first move lands here too, and is trimmed from the end below.
                into.push_back(*line);
            }
        }
    }
    // The barrier's own moves are not part of what the replay did.
    const std::string first = "move " + std::to_string(x) + " " + std::to_string(y) + " ";
    while (!into.empty() && into.back().rfind(first, 0) == 0) into.pop_back();
    return reached;
}

template <typename T>
std::vector<std::string> E2eDesktop::readWhile(
    std::future<T>& running, const std::function<void(const std::string&)>& onClientLine) {
    // The client is read while the other side posts, so it never blocks on a full pipe (and stays
    // responsive to the accessibility queries).
    std::vector<std::string> received;
    // Ends as soon as the other side is done, even with client lines still unread; callers must
    // follow with barrier to collect those. The future has to come from std::launch::async,
    // because a deferred one never becomes ready and this would loop forever.
    while (running.wait_for(0ms) != std::future_status::ready) {
        auto line = nextClientLine(20);
        if (!line) continue;
        received.push_back(*line);
        // Runs on the thread that reads the client, so nothing is read until it returns.
        if (onClientLine) onClientLine(*line);
    }
    return received;
}

std::unique_ptr<DesktopEvents> E2eDesktop::newPointer() const {
    if (!error_.empty()) return nullptr;
    if (session_ == E2eSession::wlroots) {
        auto pointer = WlrootsDesktop::connect(sway_->socket().c_str());
        return pointer ? *std::move(pointer) : nullptr;
    }
    if (session_ == E2eSession::gnome) {
        // Waits for mutter to respond before connecting, as the constructor does for the barrier's
        // pointer.
        if (!sharedMutter().answers(60s)) return nullptr;
        auto pointer = GnomeDesktop::connect(sharedMutter().busAddress());
        return pointer ? *std::move(pointer) : nullptr;
    }
    if (session_ == E2eSession::kwin) {
        auto pointer = KWinDesktop::connect(sharedKWin().socket().c_str());
        return pointer ? *std::move(pointer) : nullptr;
    }
    auto pointer = X11Desktop::open(xvfb_->display().c_str());
    return pointer ? *std::move(pointer) : nullptr;
}

std::optional<ClientLog> E2eDesktop::received(const std::function<void()>& act) {
    if (!error_.empty()) return std::nullopt;
    auto running = std::async(std::launch::async, act);
    std::vector<std::string> lines = readWhile(running, {});
    // Rethrows here whatever `act` threw, before any barrier is posted.
    running.get();
    if (!barrier(lines)) return std::nullopt;
    return ClientLog(std::move(lines));
}

E2eDesktop::Replay E2eDesktop::replay(const HandScript& script,
                                      const std::vector<std::string>& args,
                                      const std::function<void(const std::string&)>& onClientLine) {
    Replay result;
    if (!error_.empty()) {
        result.err = "(e2e: no desktop: " + error_ + ")";
        return result;
    }
    const int n = ++replays_;
    // Numbered per replay, so each recording of a scenario stays in the folder: hand1.jsonl,
    // hand2.jsonl and so on. The calibration file is written anew under one name.
    const std::string recording = files_.path() + "/hand" + std::to_string(n) + ".jsonl";
    const std::string calibration = files_.path() + "/calibration.json";
    // The stream is a temporary, closed and flushed at the end of the statement, so the file is
    // complete before the replay starts reading it.
    std::ofstream(recording) << script.text();
    std::ofstream(calibration) << *encodeCalibration(HandScript::calibration());

    const char* desktop = session_ == E2eSession::wlroots ? "wlroots"
                          : session_ == E2eSession::gnome ? "gnome"
                          : session_ == E2eSession::kwin  ? "kwin"
                                                          : "x11";
    std::vector<std::string> argv = {
        VARRELIN_REPLAY_BIN, "run", recording, "--desktop", desktop, "--calibration", calibration};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto env = env_;

    // The replay's own set-up calls give up after a few seconds.
    if (session_ == E2eSession::gnome && !sharedMutter().answers(60s)) {
        // status keeps its initial -1, as it does when the desktop itself did not start.
        result.err = "(e2e: mutter does not answer)";
        return result;
    }
    // The lambda holds its own copies of the arguments and environment, and runProcess occupies
    // this second thread while the client is read on the first.
    auto running =
        std::async(std::launch::async, [argv, env] { return runProcess(argv, "", env); });
    std::vector<std::string> received = readWhile(running, onClientLine);
    const ProcessResult r = running.get();
    result.status = r.status;
    result.err = r.err;
    for (const auto& l : lines(r.out)) {
        // With exceptions turned off, a line that is not JSON comes back as discarded and is left
        // out of `out`.
        auto j = nlohmann::json::parse(l, nullptr, false);
        if (!j.is_discarded()) result.out.push_back(std::move(j));
    }
    // Posted only after the replay has ended, so the marker follows all its events. On failure the
    // status and the lines read so far are kept and the note in err tells that the client's log
    // may be incomplete; received returns nothing in that case.
    if (!barrier(received)) result.err += "\n(e2e: the client did not report the barrier move)";
    result.client = ClientLog(std::move(received));
    return result;
}

}  // namespace varrelin::test
