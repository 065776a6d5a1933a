/*
 * Builds and installs the desktop file that ties a program's absolute path to KWin's fake input,
 * and words the messages about it. The path from thisProgram goes through execValue into the text
 * of userEntry, which writeUserEntry puts at userEntryPath. Nothing is kept between calls: each
 * result comes from the arguments, the environment and the file system.
 */
#include "platform/kwin/KWinPermission.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace varrelin {

namespace fs = std::filesystem;

std::string KWinPermission::thisProgram() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; the empty string
    // returned then is refused by writeUserEntry.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string KWinPermission::userEntryPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative or empty XDG_DATA_HOME counts as unset, so the entry never lands relative to the
    // working directory.
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return base + "/applications/varrelin-local.desktop";
}

std::string KWinPermission::execValue(const std::string& program) {
    // Inside quotes the format reserves ", `, $ and \ (escaped with \); % is doubled anywhere.
    std::string path;
    // Doubling comes first and applies to unquoted paths too: /opt/50% becomes /opt/50%%, and
    // /opt/a b% becomes "/opt/a b%%" with its quotes.
    for (const char c : program) {
        path += c;
        if (c == '%') path += '%';
    }
    if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return path;
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string KWinPermission::userEntry(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Varrelin\n"
           "Comment=Touch-style control for your computer — camera hand tracking + built-in "
           "motion sensor\n"
           "Exec=" +
           execValue(program) +
           "\n"
           "Icon=varrelin\n"
           "Terminal=false\n"
           "NoDisplay=true\n" +
           // KWin reads the list as comma-separated, with no closing separator.
           interfacesKey + "=" + fakeInput + "\n";
}

Result<std::string> KWinPermission::writeUserEntry(const std::string& program) {
    if (program.empty() || program.front() != '/') {
        return Failure{"the program's own path is unknown"};
    }
    const fs::path path = userEntryPath();
    std::error_code ec;
    // Folders that already exist are no error here, so writing again over an earlier entry works.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Failure{"cannot create " + path.parent_path().string() + ": " + ec.message()};
    // Written beside and renamed, so KWin never reads half a file.
    const fs::path partial = path.string() + ".new";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << userEntry(program);
        // Buffered text may fail only when it reaches the disk, so flushing before the check keeps
        // a failed write from being renamed over a good entry.
        out.flush();
        if (!out) return Failure{"cannot write " + partial.string()};
    }
    // Both names share one folder, hence one file system, and an existing entry is replaced.
    fs::rename(partial, path, ec);
    if (ec) return Failure{"cannot write " + path.string() + ": " + ec.message()};
    return path.string();
}

// The path named here comes from userEntryPath, as in writeUserEntry, so the text and the written
// file agree.
std::string kwinPermissionHelp(const std::string& program) {
    return "KWin lets a program click, drag and scroll only when a desktop file starts it by its "
           "full path and lists " +
           std::string(KWinPermission::fakeInput) + " under " + KWinPermission::interfacesKey +
           "; none does for " + program +
           ".\n"
           "Install Varrelin (make install, or the Debian package), or let Varrelin write " +
           KWinPermission::userEntryPath() + " for this copy; then start Varrelin again.";
}

std::string kwinEntryWrittenNote(const std::string& path) {
    return "Written " + path + ". Quit Varrelin and start it again to click, drag and scroll.";
}

std::string kwinEntryNotWrittenNote(const std::string& why) {
    return "Could not write the desktop file: " + why;
}

}  // namespace varrelin
