/*
 * Keeps processed hand frames in a time-limited deque and writes them out one encoded frame per
 * line, after a header line. One mutex guards both the deque and the live stream. Saving works on
 * a copy taken through recent(), while recordTo() installs a stream that add() then feeds.
 */
#include "engine/HandRecorder.h"

#include <cerrno>
#include <cstring>

#include "settings/Settings.h"

namespace varrelin {

void HandRecorder::add(double t, const std::vector<HandSample>& hands, Size size, bool control) {
    RecordedFrame frame{t, size.width, size.height, hands, control};
    std::lock_guard guard(lock_);
    if (file_) {
        *file_ << encodeRecordedFrame(frame) << '\n';
        file_->flush();
    }
    // Age counts from the newest t, not from a clock: at t = 100 a frame from 40 stays, one from
    // 39.9 goes.
    frames_.push_back(std::move(frame));
    while (!frames_.empty() && t - frames_.front().t > keepSeconds) frames_.pop_front();
}

std::vector<RecordedFrame> HandRecorder::recent() const {
    std::lock_guard guard(lock_);
    return {frames_.begin(), frames_.end()};
}

namespace {
Failure cannotWrite(const std::string& path) {
    return Failure{"cannot write " + path + ": " + std::strerror(errno)};
}

Result<std::unique_ptr<std::ofstream>> openFor(const std::string& path,
                                               const RecordingHeader& header) {
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (*out) *out << encodeRecordingHeader(header) << '\n';
    // The flush pushes the header out now, so a failing write is reported here.
    if (!*out || !out->flush()) return cannotWrite(path);
    return out;
}
}  // namespace

Result<HandRecorder::Saved> HandRecorder::save(const std::string& path,
                                               const RecordingHeader& header) const {
    const auto frames = recent();
    if (frames.empty()) return Failure{"the camera has not delivered a frame yet"};
    auto opened = openFor(path, header);
    if (!opened) return opened.failure();
    std::ofstream& out = **opened;
    for (const auto& f : frames) out << encodeRecordedFrame(f) << '\n';
    // Closing writes out what is still buffered, so a late error shows in the check below.
    out.close();
    if (!out) return cannotWrite(path);
    return Saved{frames.size(), frames.back().t - frames.front().t};
}

Result<void> HandRecorder::recordTo(const std::string& path, const RecordingHeader& header) {
    // Opened before locking; on failure an earlier recording simply carries on.
    auto opened = openFor(path, header);
    if (!opened) return opened.failure();
    std::lock_guard guard(lock_);
    file_ = *std::move(opened);
    return {};
}

RecordingHeader recordingHeaderOf(const Settings& settings,
                                  const std::optional<std::string>& calibration) {
    return {settings.values(), calibration};
}

}  // namespace varrelin
