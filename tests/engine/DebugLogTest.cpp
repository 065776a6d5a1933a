/*
 * Exercises the debug log through a real file. The fixture points XDG_STATE_HOME at a per-process
 * temporary folder before each test and away from it afterwards, so the log's location follows the
 * environment that the test has just set. Each test starts the log and writes to it. Written lines
 * are read back from disk only after a flush, which the shared reader does itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/DebugLog.h"

using namespace varrelin;
namespace fs = std::filesystem;

namespace {

class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("varrelin-log-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("XDG_STATE_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        // Point the log away before removing its folder.
        setenv("XDG_STATE_HOME", "/nonexistent/varrelin-test", 1);
        DebugLog::start();
        DebugLog::flush();
        // The unwritable-folder test may have taken away write permission, without which a
        // non-root user could not delete the folder's contents.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::string contents() {
        DebugLog::flush();
        std::ifstream in(DebugLog::location());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

}  // namespace

TEST_F(DebugLogTest, StartEmptiesTheFileAndLinesAreTimestamped) {
    EXPECT_EQ(DebugLog::location(), (dir_ / "varrelin/varrelin.log").string());
    DebugLog::write("before start");  // dropped: the log is not open (or points elsewhere)
    DebugLog::start();
    DebugLog::write("first run \u2192 ok");
    // The second start has to discard "first run", leaving only the line that starting writes by
    // itself and "second run".
    DebugLog::start();
    DebugLog::write("second run");
    const std::string text = contents();
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_EQ(text.find("before start"), std::string::npos);
    const std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d (.*))");
    std::istringstream in(text);
    std::string l;
    std::vector<std::string> messages;
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        messages.push_back(m[1]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Varrelin started", "second run"}));
}

TEST_F(DebugLogTest, NonAsciiIsWrittenAsUtf8) {
    DebugLog::start();
    DebugLog::write("accessibility changed \u2192 true");
    // U+2192 takes the three bytes E2 86 92 in UTF-8.
    EXPECT_NE(contents().find("changed \xE2\x86\x92 true"), std::string::npos);
}

TEST_F(DebugLogTest, UnwritableFolderLeavesLoggingOff) {
    if (geteuid() == 0) {
        // Root writes anywhere; make the folder path collide with a file instead.
        std::ofstream(dir_ / "varrelin") << "not a folder";
    } else {
        // Read and execute without write still lets the path be looked up, but the "varrelin"
        // subfolder cannot be created in it.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    DebugLog::start();
    DebugLog::write("nobody sees this");
    DebugLog::flush();
    EXPECT_FALSE(fs::exists(DebugLog::location()));
}
