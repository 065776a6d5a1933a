/*
 * Keeps the last minute of engine steps as a starting state plus a queue of lines, so that
 * replaying the lines over that state gives the current one. Each step enters through note, which
 * first compares the outside sources with the live state and queues a line for each difference,
 * then queues the step itself. Appending updates the live state, and lines that grow too old are
 * folded into the starting state. Public entry points take the lock, since reading and saving may
 * happen on other threads than recording.
 */
#include "engine/HandRecorder.h"

#include <cerrno>
#include <cstring>

#include "settings/Settings.h"

namespace varrelin {

namespace {

// A key press within a millisecond of the last one changes no decision; the age the keyboard
// reports is read a moment after the engine's time, so its key time wavers by microseconds.
constexpr double kKeyResolution = 1e-3;

// What `values` holds for `key`; null when it holds nothing for it.
SettingValues::value_type::second_type* valueOf(SettingValues& values, const std::string& key) {
    // The returned pointer reaches into the container, so it must be used before anything is added
    // to values.
    for (auto& [k, v] : values) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Folds one line into a state. Frames, glide ticks and knocks match no branch and leave the state
// as it was, because they are steps rather than lasting conditions.
void apply(RecordingHeader& state, const RecordedEvent& e) {
    std::visit(
        [&state](const auto& w) {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, ControlSwitched>) {
                state.control = w.on;
            } else if constexpr (std::is_same_v<W, CalibrationCollecting>) {
                state.calibrating = w.on;
            } else if constexpr (std::is_same_v<W, CalibrationInstalled>) {
                state.calibration = w.record;
            } else if constexpr (std::is_same_v<W, SettingsChanged>) {
                // The line holds just the settings that changed, so they are merged by key and the
                // others keep their values.
                for (const auto& [key, value] : w.values) {
                    if (auto* v = valueOf(state.settings, key)) {
                        *v = value;
                    } else {
                        state.settings.emplace_back(key, value);
                    }
                }
            } else if constexpr (std::is_same_v<W, KeyPressed>) {
                state.keyDown = w.at;
            } else if constexpr (std::is_same_v<W, PointerUsed>) {
                state.pointer = w.at;
            } else if constexpr (std::is_same_v<W, DisplayChanged>) {
                state.display = w.display;
            } else if constexpr (std::is_same_v<W, TrustChanged>) {
                state.trusted = w.trusted;
            }
        },
        e.what);
}

Failure cannotWrite(const std::string& path) {
    return Failure{"cannot write " + path + ": " + std::strerror(errno)};
}

Result<std::unique_ptr<std::ofstream>> openFor(const std::string& path,
                                               const RecordingHeader& header) {
    // An existing file at path is emptied here, so callers check beforehand whatever could make
    // them give up.
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (*out) *out << encodeRecordingHeader(header) << '\n';
    // Flushing the header brings out a write failure now, while the caller can still report it,
    // rather than at some later line.
    if (!*out || !out->flush()) return cannotWrite(path);
    return out;
}

}  // namespace

RecordingHeader initialRecordingState() {
    RecordingHeader h;
    h.control = false;
    // Glide ticks get lines of their own in this recorder, see tick.
    h.glideTicks = true;
    return h;
}

void HandRecorder::add(double t, const std::vector<HandSample>& hands, Size size) {
    note(t, RecordedFrame{t, size.width, size.height, hands});
}

void HandRecorder::tick(double t) {
    note(t, GlideTick{});
}

void HandRecorder::controlSwitched(double t, bool on) {
    note(t, ControlSwitched{on});
}

void HandRecorder::knock(double t, double g, double felt) {
    note(t, KnockFelt{g, felt});
}

void HandRecorder::calibrating(double t, bool on) {
    note(t, CalibrationCollecting{on});
}

void HandRecorder::calibrationInstalled(double t, const std::optional<std::string>& record) {
    note(t, CalibrationInstalled{record});
}

void HandRecorder::note(double t, RecordedEvent::What what) {
    // One lock spans both steps, so no other thread can see or save the outside changes without
    // the step they precede.
    std::lock_guard guard(lock_);
    catchUp(t);
    append({t, std::move(what)});
}

// Expects lock_ to be held. The first call queues no lines and just takes the baseline; later
// calls queue one line per kind of change, stamped t, and rely on append to bring live_ up to
// date.
void HandRecorder::catchUp(double t) {
    const Sources& s = sources_;
    std::optional<RecordedDisplay> display;
    if (s.display) {
        display = RecordedDisplay{s.display->mainDisplaySize(), s.display->devicePixelRatio(),
                                  s.display->doubleClickInterval()};
    }
    std::optional<double> keyDown;
    if (s.userInput) {
        const double age = s.userInput->secondsSinceLastKeyDown();
        // A keyboard that never heard a key says so with a huge age.
        if (age >= 0 && age < kMaxRecordingTime) {
            // The source reports an age, so it is turned into a time: at clock 50.0 with an age of
            // 3.2 s the key went down at 46.8. The clock is read afresh because the age counts
            // from this moment, not from t.
            keyDown = (s.clock ? s.clock->now() : t) - age;
        }
    }
    const std::optional<double> pointer =
        s.userPointerT ? std::optional<double>(s.userPointerT()) : std::nullopt;
    const std::optional<bool> trusted = s.trusted ? std::optional<bool>(s.trusted()) : std::nullopt;

    if (!started_) {
        // Until the first line nothing has happened: what is there now is where it starts.
        started_ = true;
        live_ = initialRecordingState();
        if (s.settings) {
            live_.settings = s.settings->values();
            settingsSeen_ = s.settings->generation();
        }
        live_.display = display;
        live_.trusted = trusted;
        live_.keyDown = keyDown;
        // The engine's "never" (-100 s) is no time of the recording's.
        if (pointer && *pointer > 0) live_.pointer = pointer;
        // With no lines queued yet, the state before the first line and the state after the last
        // are the same.
        base_ = live_;
        return;
    }
    // The generation spares comparing every setting at each glide tick. When it moved, the values
    // are still compared, so setting something to the value it already had gives no line.
    if (s.settings && s.settings->generation() != settingsSeen_) {
        settingsSeen_ = s.settings->generation();
        SettingValues changed;
        for (const auto& [key, value] : s.settings->values()) {
            const auto* v = valueOf(live_.settings, key);
            if (!v || *v != value) changed.emplace_back(key, value);
        }
        if (!changed.empty()) append({t, SettingsChanged{std::move(changed)}});
    }
    // With 46.8 known, a reading of 46.8004 is the same press, while 46.9 is a new one.
    if (keyDown && (!live_.keyDown || *keyDown > *live_.keyDown + kKeyResolution)) {
        append({t, KeyPressed{*keyDown}});
    }
    if (pointer && *pointer > 0 && (!live_.pointer || *pointer > *live_.pointer)) {
        append({t, PointerUsed{*pointer}});
    }
    if (display && display != live_.display) append({t, DisplayChanged{*display}});
    if (trusted && trusted != live_.trusted) append({t, TrustChanged{*trusted}});
}

// Expects lock_ to be held. Keeps the invariant that base_ with events_ applied in order equals
// live_.
void HandRecorder::append(RecordedEvent event) {
    if (file_) {
        *file_ << encodeRecordedEvent(event) << '\n';
        file_->flush();
    }
    apply(live_, event);
    events_.push_back(std::move(event));
    // The event has been moved away, so its time is read from the queue.
    const double t = events_.back().t;
    // At t = 100 a line from 39.9 is folded into base_ and dropped, while one from exactly 40
    // stays.
    while (!events_.empty() && t - events_.front().t > keepSeconds) {
        apply(base_, events_.front());
        events_.pop_front();
    }
}

std::vector<RecordedFrame> HandRecorder::recent() const {
    std::lock_guard guard(lock_);
    std::vector<RecordedFrame> out;
    for (const auto& e : events_) {
        if (const auto* f = std::get_if<RecordedFrame>(&e.what)) out.push_back(*f);
    }
    return out;
}

std::vector<RecordedEvent> HandRecorder::recentEvents() const {
    std::lock_guard guard(lock_);
    return {events_.begin(), events_.end()};
}

Result<HandRecorder::Saved> HandRecorder::save(const std::string& path) const {
    std::vector<RecordedEvent> events;
    RecordingHeader header;
    {
        // Lines and header are copied under one lock so they belong together; the slow file
        // writing then happens without holding up the engine queue.
        std::lock_guard guard(lock_);
        events.assign(events_.begin(), events_.end());
        header = started_ ? base_ : initialRecordingState();
    }
    Saved saved;
    std::optional<double> first, last;
    for (const auto& e : events) {
        if (!std::holds_alternative<RecordedFrame>(e.what)) continue;
        ++saved.frames;
        if (!first) first = e.t;
        last = e.t;
    }
    // Checked before the file is opened, so a save with nothing to show leaves an existing file
    // untouched.
    if (!saved.frames) return Failure{"the camera has not delivered a frame yet"};
    // Frames at 12.0 and 70.5 give 58.5 s; a single frame gives 0.
    saved.seconds = *last - *first;
    auto opened = openFor(path, header);
    if (!opened) return opened.failure();
    std::ofstream& out = **opened;
    for (const auto& e : events) out << encodeRecordedEvent(e) << '\n';
    // Closing writes out what is still buffered, so the check for failure has to come after it.
    out.close();
    if (!out) return cannotWrite(path);
    return saved;
}

Result<void> HandRecorder::recordTo(const std::string& path) {
    std::lock_guard guard(lock_);
    // The header is the state now, with what changed since the last line.
    catchUp(sources_.clock ? sources_.clock->now() : events_.empty() ? 0 : events_.back().t);
    auto opened = openFor(path, live_);
    if (!opened) return opened.failure();
    // Replaced last: if the new file cannot be opened, a recording already running goes on.
    // Otherwise the old stream is closed here.
    file_ = *std::move(opened);
    return {};
}

}  // namespace varrelin
