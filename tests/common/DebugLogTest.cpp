/*
 * Runs a log object on a real file in a temporary folder and reads the file back to see what was
 * kept. The fixture makes the folder, and each test decides when the log starts, since lines
 * written before that are dropped. What is read must be flushed first, which contents() does. The
 * rule for choosing the log's location is tested on its own, with plain strings and no files.
 */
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
