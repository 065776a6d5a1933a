#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "common/DebugLog.h"

using namespace varrelin;
namespace fs = std::filesystem;

namespace {

class DebugLogTest : public ::testing::Test {
  protected:
    // The process id keeps runs at the same time apart. The inner folder "varrelin" is not made
    // here, so start() has to create it.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("varrelin-log-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = std::make_unique<DiagnosticLog>((dir_ / "varrelin/varrelin.log").string());
    }
    // The log is closed before its folder goes. Write permission is given back first, because
    // without it remove_all could not delete what is inside.
    void TearDown() override {
        log_.reset();
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::string contents() {
        log_->flush();
        std::ifstream in(log_->path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
    std::unique_ptr<DiagnosticLog> log_;
};

}  // namespace

TEST_F(DebugLogTest, StartEmptiesTheFileAndLinesAreTimestamped) {
    log_->write("before start");  // dropped: the log is not open (or points elsewhere)
    log_->start();
    log_->write("first run \u2192 ok");
    log_->start();
    log_->write("second run");
    const std::string text = contents();
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_EQ(text.find("before start"), std::string::npos);
    const std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d (.*))");
    std::istringstream in(text);
    std::string l;
    std::vector<std::string> messages;
    // Every line must match as a whole, so one without its time stamp fails. The captured group is
    // the message.
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        messages.push_back(m[1]);
    }
    // start() writes the first line itself, and as the second start empties the file, that line is
    // there once.
    EXPECT_EQ(messages, (std::vector<std::string>{"Varrelin started", "second run"}));
}

TEST_F(DebugLogTest, NonAsciiIsWrittenAsUtf8) {
    log_->start();
    log_->write("accessibility changed \u2192 true");
    EXPECT_NE(contents().find("changed \xE2\x86\x92 true"), std::string::npos);
}

TEST_F(DebugLogTest, UnwritableFolderLeavesLoggingOff) {
    if (geteuid() == 0) {
        // Root writes anywhere; make the folder path collide with a file instead.
        std::ofstream(dir_ / "varrelin") << "not a folder";
    } else {
        // Without write permission the folder can be read and entered, but "varrelin" cannot be
        // made in it.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    log_->start();
    log_->write("nobody sees this");
    log_->flush();
    EXPECT_FALSE(fs::exists(log_->path()));
}

TEST(DebugLogLocation, FollowsTheStateFolderElseHome) {
    struct Case {
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/varrelin/varrelin.log"},
        {nullptr, "/home/u", "/home/u/.local/state/varrelin/varrelin.log"},
        {"", "/home/u", "/home/u/.local/state/varrelin/varrelin.log"},
        // A relative XDG_STATE_HOME is invalid and ignored.
        {"state", "/home/u", "/home/u/.local/state/varrelin/varrelin.log"},
    };
    for (const Case& c : cases) {
        // A null pointer must not be streamed as text, so an unset variable gets a label.
        EXPECT_EQ(DebugLog::locationFor(c.stateHome, c.home), c.expected)
            << (c.stateHome ? c.stateHome : "(unset)");
    }
}

// A log that would grow for as long as the program runs (hand lines twice a second) stays
// bounded: the file that reaches the limit becomes PATH.1, replacing the one before, and a fresh
// file goes on saying where it continues from. A new start keeps nothing of an earlier run.
TEST_F(DebugLogTest, AFullFileBecomesTheOldOneAndAFreshOneGoesOn) {
    const std::string path = (dir_ / "varrelin/varrelin.log").string();
    constexpr size_t limit = 2000;
    DiagnosticLog log(path, limit);
    log.start();
    const std::string message(80, 'x');  // 93 bytes a line with its time and line feed
    for (int i = 0; i < 100; ++i) log.write(message + " " + std::to_string(i));
    log.flush();
    const auto size = [](const std::string& p) { return fs::file_size(p); };
    ASSERT_TRUE(fs::exists(log.previousPath()));
    EXPECT_LE(size(path), limit);
    EXPECT_LE(size(log.previousPath()), limit + 100);
    EXPECT_GE(size(log.previousPath()), limit);
    std::ifstream current(path);
    std::string first;
    std::getline(current, first);
    EXPECT_NE(first.find(" log continued from varrelin.log.1"), std::string::npos) << first;
    // The last line is in the current file; nothing older than the file before is kept.
    std::stringstream all;
    all << current.rdbuf();
    EXPECT_NE(all.str().find(message + " 99\n"), std::string::npos);
    std::ifstream old(log.previousPath());
    std::stringstream oldText;
    oldText << old.rdbuf();
    EXPECT_EQ(oldText.str().find("Varrelin started"), std::string::npos) << "rotated away";

    log.start();
    log.flush();
    EXPECT_FALSE(fs::exists(log.previousPath()));
}
