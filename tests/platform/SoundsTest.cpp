#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "ChildProcess.h"
#include "platform/sound/CanberraSounds.h"

using namespace varrelin;

// Sound output goes to ALSA's null device, configured in a private home folder, so the theme
// lookup runs for real without a sound card. Its own program: ALSA reads its configuration once.
class CanberraSoundsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new test::RuntimeDir;
        std::ofstream(home->path() + "/.asoundrc")
            << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
        setenv("HOME", home->path().c_str(), 1);
        unsetenv("PULSE_SERVER");
        setenv("PULSE_RUNTIME_PATH", home->path().c_str(), 1);  // no sound server to find
    }
    static void TearDownTestSuite() {
        delete home;
        home = nullptr;
    }
    static test::RuntimeDir* home;
};
test::RuntimeDir* CanberraSoundsTest::home = nullptr;

TEST_F(CanberraSoundsTest, NamedSoundsAreThemeEventsThatExist) {
    EXPECT_STREQ(CanberraSounds::eventId(NamedSound::tink), "message");
    EXPECT_STREQ(CanberraSounds::eventId(NamedSound::glass), "complete");
    CanberraSounds sounds;
    EXPECT_TRUE(sounds.playEvent(CanberraSounds::eventId(NamedSound::tink)));
    EXPECT_TRUE(sounds.playEvent(CanberraSounds::eventId(NamedSound::glass)));
    // A sound the theme does not have is refused, which shows the lookup is real.
    EXPECT_FALSE(sounds.playEvent("varrelin-no-such-sound"));
}
