#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varrelin::sysfs {

// The whole content of a small file (sysfs attribute, report descriptor), or none.
std::optional<std::string> read(const std::string& path);
// The first line of a file, without the line end.
std::optional<std::string> readLine(const std::string& path);
std::optional<double> readNumber(const std::string& path);
bool write(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// Entries of a folder whose names start with `prefix`, sorted by name with numbers compared as
// numbers (hidraw2 before hidraw10).
std::vector<std::string> list(const std::string& folder, const std::string& prefix);

// Makes the calling thread wait; a write to it wakes every waiter. Used to stop reader loops.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void raise();
    bool raised() const;
    int fd() const { return fd_; }
    // Waits until `fd` can be read (or hung up); false once the signal is raised or polling fails.
    bool waitReadable(int fd) const;

  private:
    int fd_ = -1;
};

}  // namespace varrelin::sysfs
