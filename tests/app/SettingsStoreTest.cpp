#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "QtWait.h"
#include "settings/Settings.h"
#include "shell/QSettingsStore.h"
#include "shell/WriteProblem.h"

namespace varrelin {
namespace {

class SettingsStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("varrelin/varrelin.conf"); }
    // Writes the file as a user editing it by hand would.
    void writeFile(const QByteArray& text) {
        // Opening a file does not create its folder, so the folder comes first. It must also run
        // before the store is opened on the path.
        QDir().mkpath(dir.filePath("varrelin"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(SettingsStoreTest, ValuesSurviveARestartWithTheirTypes) {
    const std::string json =
        "{\"h\":[1,0,0,0,1,0,0,0,1],\"errorPx\":0,\"date\":788918400,\"points\":4}";
    {
        QSettingsStore store(path());
        store.setDouble("steadiness3", 0.62);
        store.setBool("reverseScroll", true);
        // The JSON is full of quotes and commas, which mean something in an INI file, so it must
        // be escaped to come back byte for byte.
        store.setData("calibration", json);
        store.setDouble("knockThreshold2", 0.004);
    }
    // The first store has gone out of scope, so a second one on the same path plays the restarted
    // program.
    QSettingsStore store(path());
    EXPECT_DOUBLE_EQ(*store.getDouble("steadiness3"), 0.62);
    EXPECT_EQ(store.getBool("reverseScroll"), true);
    EXPECT_EQ(store.getData("calibration"), json);
    EXPECT_DOUBLE_EQ(*store.getDouble("knockThreshold2"), 0.004);
    // Keys are case-sensitive.
    EXPECT_FALSE(store.getDouble("Steadiness3"));
    EXPECT_FALSE(store.getDouble("missing"));
}

TEST_F(SettingsStoreTest, TypeRulesOfHandWrittenValues) {
    writeFile(
        "[General]\nscrollSpeed=fast\npinchClick=false\nsnapToButtons=0\nsteadiness3=0.5\n"
        "calibration={\"h\":[]}\nknockClick=1.0\n");
    QSettingsStore store(path());
    // Text under a number key reads as absent.
    EXPECT_FALSE(store.getDouble("scrollSpeed"));
    // "fast" is no boolean either, and must read as absent rather than as false.
    EXPECT_FALSE(store.getBool("scrollSpeed"));
    // Booleans and numbers convert into each other.
    EXPECT_EQ(store.getBool("pinchClick"), false);
    EXPECT_EQ(store.getDouble("pinchClick"), 0.0);
    EXPECT_EQ(store.getBool("snapToButtons"), false);
    EXPECT_EQ(store.getBool("knockClick"), true);
    EXPECT_EQ(store.getDouble("steadiness3"), 0.5);
    // Plain text is not data, and data is not a number.
    EXPECT_FALSE(store.getData("calibration"));
    // The same key becomes readable once setData() has written it, so data is told apart by how it
    // is stored and not by its content.
    store.setData("calibration", "{}");
    EXPECT_FALSE(store.getDouble("calibration"));
    EXPECT_EQ(store.getData("calibration"), "{}");
}

TEST_F(SettingsStoreTest, SettingsLoadThroughTheStore) {
    writeFile("[General]\nscrollSpeed=fast\nknockThreshold2=0.005\nrightClickHold=true\n");
    QSettingsStore store(path());
    Settings settings(store);
    settings.load();
    EXPECT_DOUBLE_EQ(settings.scrollSpeed, 1.5);  // the default, as the text is no number
    // The file says 0.005, but load() must come out at the lower limit.
    EXPECT_DOUBLE_EQ(settings.knockThreshold, Settings::minKnock);
    // The key in the file is rightClickHold while the member is rightClickGesture. Changing the
    // key would lose what users have saved.
    EXPECT_TRUE(settings.rightClickGesture);
    settings.set(settings.scrollSpeed, 2.5);
    store.sync();
    // A separate reader looks at the file, which is why sync() has to come first.
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("scrollSpeed").toString(), "2.5");
}

// A choice is written as plain text, so the file reads "trackingQuality=accurate", and a name the
// user writes by hand loads.
TEST_F(SettingsStoreTest, ChoicesAreStoredAsTheirNames) {
    {
        QSettingsStore store(path());
        Settings settings(store);
        settings.load();
        settings.set(settings.trackingQuality, 2);
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("trackingQuality=accurate"));
    file.close();
    writeFile("[General]\ntrackingQuality=fast\nsteadiness3=0.5\n");
    QSettingsStore store(path());
    EXPECT_EQ(store.getText("trackingQuality"), "fast");
    EXPECT_FALSE(store.getData("trackingQuality")) << "text is not data";
    Settings settings(store);
    settings.load();
    EXPECT_STREQ(settings.trackingQuality.name(), "fast");
}

TEST_F(SettingsStoreTest, RemoveAndMissingFolder) {
    QSettingsStore store(path());  // the folder does not exist yet
    store.setBool("showRing", false);
    store.sync();
    EXPECT_TRUE(QFile::exists(path()));
    store.remove("showRing");
    // The stored value was false, so this passes only because the optional is empty, not because
    // of the value.
    EXPECT_FALSE(store.getBool("showRing"));
}

// A settings file that cannot be written loses nothing without a word: each burst of changes is
// written once, soon after, on the event loop; a write that fails keeps the values readable and
// says why (path and reason), and the next write after the cause is gone saves them all and says
// so. The failures are real for root too: a file stands where the folder should be.
TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenSaysWhyAndKeepsTheValues) {
    const QString folder = dir.filePath("varrelin");
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettingsStore store(path());
    std::vector<std::string> told;
    store.onWriteProblemChanged = [&](const std::string& why) { told.push_back(why); };
    store.setBool("pinchClick", false);
    store.setDouble("scrollSpeed", 2.5);
    EXPECT_TRUE(told.empty()) << "written on the event loop, not on the caller's stack";
    ASSERT_TRUE(test::runUntil([&] { return !told.empty(); }));
    const std::string why = "cannot write " + path().toStdString() + ": " + folder.toStdString() +
                            " is a file, not a folder";
    EXPECT_EQ(told, std::vector<std::string>{why});
    EXPECT_EQ(store.writeProblem(), why);
    EXPECT_EQ(store.getBool("pinchClick"), false);
    EXPECT_EQ(store.getDouble("scrollSpeed"), 2.5);

    // Still failing: said once, not at every change.
    store.setBool("showRing", false);
    store.sync();
    EXPECT_EQ(told.size(), 1u);

    ASSERT_TRUE(QFile::remove(folder));
    store.setDouble("scrollSpeed", 3.0);
    ASSERT_TRUE(test::runUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told.back(), "");
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("pinchClick").toString(), "false");
    EXPECT_EQ(raw.value("showRing").toString(), "false");
    EXPECT_EQ(raw.value("scrollSpeed").toString(), "3");
}

TEST(WriteProblem, TheReasonNamesWhatStandsInTheWay) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath("folder/varrelin.conf"));
    const struct {
        std::string path, reason;
    } cases[] = {
        {root + "/file/varrelin.conf", root + "/file is a file, not a folder"},
        {root + "/file/deeper/varrelin.conf", root + "/file is a file, not a folder"},
        {root + "/folder/varrelin.conf", root + "/folder/varrelin.conf is a folder"},
        {"/proc/varrelin/varrelin.conf", "cannot create /proc/varrelin: No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(whyNotWritable(c.path), c.reason);
}

TEST(SettingsStoreLocation, FollowsXdgConfigHome) {
    // The environment belongs to the whole process, so the old value is put back at the end for
    // the tests that follow.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg-test");
    EXPECT_EQ(QSettingsStore::defaultLocation(), "/tmp/cfg-test/varrelin/varrelin.conf");
    qputenv("XDG_CONFIG_HOME", "relative/path");  // ignored, as the XDG rules say
    EXPECT_TRUE(QSettingsStore::defaultLocation().endsWith("/.config/varrelin/varrelin.conf"));
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
}  // namespace varrelin
