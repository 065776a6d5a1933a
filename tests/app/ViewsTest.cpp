// The QML views, loaded off screen over the bridge objects: texts, order and state rules.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>
#include <cmath>

#include "QtWait.h"
#include "settings/SettingsStore.h"
#include "shell/Shell.h"
#include "tracking/CameraTracker.h"
#include "ui/PreviewItem.h"
#include "ui/SparkItem.h"

namespace varrelin {
namespace {

// Walks the tree of visual children depth first, a parent before its children, and returns each
// item that bears the name, the root included. An objectName need not be unique in a scene, so the
// caller gets them all and picks, as TuningAndMotionCards does with the visible ones.
std::vector<QQuickItem*> named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> out;
    if (root->objectName() == name) out.push_back(root);
    for (QQuickItem* child : root->childItems()) {
        auto more = named(child, name);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Each test gets a fresh store, settings and shell, since gtest builds a new fixture object for
// every test; changes made through the bridges do not carry over. The tests push state into the
// bridge objects, let events run with settle(), then read the QML items back by name.
class ViewsTest : public ::testing::Test {
  protected:
    // The settings are loaded before the shell starts on them. The assertion is fatal, and gtest
    // skips the test body after a fatal failure in SetUp, so no test runs against views that did
    // not load. The last line handles the events that showing the window queued.
    void SetUp() override {
        settings.load();
        ASSERT_TRUE(shell.start(settings));
        shell.mainWindow()->show();
        QCoreApplication::processEvents();
    }
    // Null when nothing is found and also when the object found is not a visual item. Tests that
    // use the result without a check rely on the name being there.
    QQuickItem* item(const QString& path) {
        return qobject_cast<QQuickItem*>(shell.probe().find(path));
    }
    // A path that finds nothing yields a text that names the path, so the failed comparison tells
    // which item is gone instead of crashing on a null pointer. An object without a text property
    // reads as an empty string.
    QString text(const QString& path) {
        QObject* o = shell.probe().find(path);
        return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(path);
    }
    // Effective visibility: an item inside a hidden parent is not shown either. A path that finds
    // nothing counts as not shown too, so EXPECT_FALSE(shown(...)) holds both for a hidden item
    // and for one that does not exist.
    bool shown(const QString& path) {
        QQuickItem* i = item(path);
        return i && i->isVisible();
    }
    // Handles the events that are due now and returns. It does not wait for a timer that is still
    // running, which is why KnockFlashesTheDot polls with runUntil instead.
    void settle() { QCoreApplication::processEvents(); }

    // The order of these members matters: settings is built on store, and shell is started with
    // settings. Members are destroyed in reverse order, so the shell goes before the things it was
    // given.
    MemorySettingsStore store;
    Settings settings{store};
    Shell shell;
    EngineBridge& engine() { return shell.engine(); }
};

TEST_F(ViewsTest, WindowLayoutAndCardOrder) {
    QQuickWindow* w = shell.mainWindow();
    EXPECT_EQ(w->title(), "Varrelin");
    EXPECT_EQ(w->width(), 1180);
    EXPECT_EQ(w->height(), 760);
    EXPECT_EQ(w->minimumWidth(), 1060);
    EXPECT_EQ(w->minimumHeight(), 700);
    EXPECT_EQ(text("headerTitle"), "Varrelin");
    EXPECT_EQ(text("headerSubtitle"),
              QString::fromUtf8("Touch-style control for your computer — camera hand tracking + "
                                "built-in motion sensor"));

    // Children without an objectName are left out. The named ones are compared as a whole list, so
    // a card added, removed or moved fails here and the list has to be changed with the QML.
    QStringList cards;
    for (QQuickItem* child : item("cards")->childItems()) {
        if (!child->objectName().isEmpty()) cards << child->objectName();
    }
    EXPECT_EQ(cards, (QStringList{"controlCard", "setupCard", "calibrationCard", "gesturesCard",
                                  "tuningCard", "motionCard", "howItWorksCard"}));
    EXPECT_NEAR(item("rightColumn")->width(), 370, 0.5);
    // Left column: header above the preview above the gesture guide.
    EXPECT_LT(item("header")->mapToScene({0, 0}).y(), item("previewCard")->mapToScene({0, 0}).y());
    EXPECT_LT(item("previewCard")->mapToScene({0, 0}).y(),
              item("gestureGuide")->mapToScene({0, 0}).y());
}

TEST_F(ViewsTest, HeaderPillAndControlCardFollowTouchControl) {
    EXPECT_EQ(text("headerPill/pillText"), "PREVIEW");
    EXPECT_FALSE(item("headerPill")->property("pulsing").toBool());
    EXPECT_EQ(text("controlSubtitle"), QString::fromUtf8("Preview only — nothing is clicked"));
    // Nothing warns yet although the input permission is missing from the start: the warning needs
    // control on and the permission absent at once. The steps below change one of the two at a
    // time.
    EXPECT_FALSE(shown("controlWarning"));
    engine().setControlEnabledValue(true);
    settle();
    EXPECT_EQ(text("headerPill/pillText"), "LIVE");
    EXPECT_TRUE(item("headerPill")->property("pulsing").toBool());
    EXPECT_EQ(text("controlSubtitle"), "Your hand is driving the cursor");
    EXPECT_TRUE(item("controlSwitch")->property("checked").toBool());
    // Control on without the input permission: the warnings show.
    EXPECT_TRUE(shown("controlWarning"));
    EXPECT_TRUE(shown("accessibilityWarning"));
    engine().setAccessibility(true);
    settle();
    EXPECT_FALSE(shown("controlWarning"));
    EXPECT_FALSE(shown("accessibilityWarning"));
}

TEST_F(ViewsTest, SetupRowsShowButtonsUntilDone) {
    // Status 2 is a camera that the user may not open and 3 one that may be used; the table in
    // EachCameraStateIsToldAlikeInThePillTheRowAndTheNote adds 0, no camera at all.
    engine().setCameraStatus(2);
    settle();
    EXPECT_TRUE(shown("setupCamera/setupButton"));
    EXPECT_EQ(text("setupCamera/setupButton"), "Allow");
    EXPECT_EQ(text("setupAccessibility/setupButton"), "Grant");
    EXPECT_EQ(text("setupCalibration/setupButton"), "Set up");
    EXPECT_EQ(text("setupCalibration/setupDetail"), "Using a rough default");
    EXPECT_FALSE(shown("setupAccessibility/setupNote"));
    engine().setCameraStatus(3);
    engine().setAccessibility(true);
    // Any map with these entries counts as a finished setup here, even with an error of 0 px; the
    // empty map set further down takes the calibration away again.
    engine().setCalibration(QVariantMap{{"points", 4}, {"errorPx", 0.0}, {"chirality", 1}});
    settle();
    for (const char* row : {"setupCamera", "setupAccessibility", "setupCalibration"}) {
        EXPECT_FALSE(shown(QString(row) + "/setupButton")) << row;
        EXPECT_EQ(item(QString(row) + "/setupStatus")->property("name").toString(),
                  "checkmark.circle.fill");
    }
    EXPECT_EQ(text("setupCalibration/setupDetail"), "Mapped to your screen");
    // What snapping cannot reach without the user's help.
    EXPECT_TRUE(shown("setupAccessibility/setupNote"));
    EXPECT_EQ(text("setupAccessibility/setupNote"),
              "Snapping in Chromium pages needs Chromium started with\n"
              "--force-renderer-accessibility");
    // The hook takes the engine's place and only notes the mode it was asked for. The row's action
    // is invoked by name rather than by a click, so the check does not depend on where the button
    // lies.
    QString started;
    engine().actions.startCalibration = [&](QString mode) { started = mode; };
    engine().setCalibration({});
    settle();
    QMetaObject::invokeMethod(item("setupCalibration"), "action");
    EXPECT_EQ(started, "trackpad");
}

// Nothing of the user's own typing and mouse use is heard: the row says so and how to fix it, and
// has no button (there is nothing to grant from here).
TEST_F(ViewsTest, SetupRowOfAnInputMonitorThatHearsNothing) {
    // With no help text set, the monitor counts as working. Setting one does two things at once:
    // the text itself replaces the row's detail, and the icon turns from the check mark to the
    // dashed circle.
    EXPECT_EQ(item("setupInputMonitor/setupStatus")->property("name").toString(),
              "checkmark.circle.fill");
    EXPECT_EQ(text("setupInputMonitor/setupDetail"), "Pauses while you type or use the mouse");
    const QString help = "Cannot read the keyboard and mouse: join the group input.";
    engine().setMonitorHelp(help);
    settle();
    EXPECT_EQ(text("setupInputMonitor/setupDetail"), help);
    EXPECT_EQ(item("setupInputMonitor/setupStatus")->property("name").toString(), "circle.dashed");
    EXPECT_FALSE(shown("setupInputMonitor/setupButton"));
}

// The request panel and the preview take turns: status 2 shows the first and hides the second,
// status 3 the reverse. Both are checked each time, so a state that shows both or neither fails.
TEST_F(ViewsTest, PreviewAsksForTheCameraUntilAllowed) {
    engine().setCameraStatus(2);
    settle();
    EXPECT_TRUE(shown("cameraRequest"));
    EXPECT_FALSE(shown("preview"));
    EXPECT_EQ(text("allowCameraButton"), "How to Allow the Camera");
    engine().setCameraStatus(3);
    settle();
    EXPECT_FALSE(shown("cameraRequest"));
    EXPECT_TRUE(shown("preview"));
}

// Every state of the camera is told alike by the status pill, the setup row and the note over the
// preview: what is wrong and what to do, no spinner and no frame rate where no frame can come, and
// a button only where there is something to allow.
TEST_F(ViewsTest, EachCameraStateIsToldAlikeInThePillTheRowAndTheNote) {
    // The text comes from the tracker's own constant because the wording itself decides here. The
    // last two cases below differ in nothing but the error text, yet one must read "Camera cannot
    // be used" and the other "Camera lost"; a copy of the message typed here could drift from the
    // one the tracker sends.
    const QString lost = QString::fromUtf8(CameraTracker::lostMessage);
    // After the label come the four inputs (status, error, found, fromFile), then what the views
    // must show. In the table, status 0 and 2 bring the request panel, with buttons only for 2,
    // where there is something to allow; status 3 with an error brings the note over the preview
    // instead.
    const struct {
        const char* what;
        int status;
        QString error, found;
        bool fromFile;
        QString pill, detail;
        bool rowButton, requestPanel, requestButton, noteShown;
        QString note;  // a part of the note or of the request panel's text
    } cases[] = {
        {"no camera at all", 0, "", "nothing matches /dev/video*", false, "No camera found",
         QString::fromUtf8("No camera found \u2014 plug one in"), false, true, false, false,
         "(nothing matches /dev/video*)"},
        {"a camera the user may not open", 2, "",
         "/dev/video0 (Integrated Camera): Permission denied", false, "Camera not allowed",
         QString::fromUtf8("Not allowed \u2014 join the group \u201cvideo\u201d"), true, true, true,
         false, "/dev/video0 (Integrated Camera): Permission denied. Cameras belong"},
        {"a missing file", 3, "Could not open /tmp/x.mp4: No such file or directory", "", true,
         "Cannot read the file", "Could not open /tmp/x.mp4: No such file or directory", false,
         false, false, true, "Start Varrelin with --camera and a video or picture file"},
        {"a camera that cannot be used", 3,
         "Could not read camera frames: /dev/video0 delivered "
         "no picture",
         "", false, "Camera cannot be used",
         "Could not read camera frames: "
         "/dev/video0 delivered no picture",
         false, false, false, true, "Close other programs that use the camera"},
        {"a camera that was unplugged", 3, lost, "", false, "Camera lost", lost, false, false,
         false, true, lost},
    };
    // The cases run one after another on the same shell, so each sets all four inputs, the empty
    // ones too. Leaving one out would let the error or the device text of the case before leak
    // into this one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine().setCameraError(c.error);
        engine().setCameraFound(c.found);
        engine().setCameraFromFile(c.fromFile);
        engine().setCameraStatus(c.status);
        settle();
        EXPECT_EQ(text("gestureText"), c.pill);
        EXPECT_FALSE(shown("cameraSpinner"));
        EXPECT_FALSE(shown("fpsText"));
        EXPECT_EQ(item("setupCamera/setupStatus")->property("name").toString(), "circle.dashed");
        EXPECT_EQ(text("setupCamera/setupDetail"), c.detail);
        EXPECT_EQ(shown("setupCamera/setupButton"), c.rowButton);
        EXPECT_EQ(shown("cameraRequest"), c.requestPanel);
        EXPECT_EQ(shown("allowCameraButton"), c.requestButton);
        EXPECT_EQ(shown("cameraError"), c.noteShown);
        // The explanation stands in the note or in the request panel, depending on the case, so it
        // is read from the one that is visible. The table holds only a part of it, hence
        // contains() rather than equality.
        const QString said = text(c.noteShown ? "cameraErrorText" : "cameraRequestText");
        EXPECT_TRUE(said.contains(c.note)) << said.toStdString();
    }
    // Working: the gesture label, the spinner until the first picture, a green row.
    engine().setCameraError("");
    engine().setCameraStatus(3);
    settle();
    EXPECT_EQ(text("gestureText"), QString::fromUtf8("Starting camera\u2026"));
    EXPECT_TRUE(shown("cameraSpinner"));
    EXPECT_TRUE(shown("fpsText"));
    EXPECT_FALSE(shown("cameraError"));
    EXPECT_EQ(text("setupCamera/setupDetail"), "Hand tracking on-device");
    EXPECT_EQ(item("setupCamera/setupStatus")->property("name").toString(),
              "checkmark.circle.fill");
}

TEST_F(ViewsTest, PreviewStatusRow) {
    LiveFeedBridge& feed = shell.feed();
    engine().setCameraStatus(3);
    settle();
    EXPECT_EQ(text("gestureText"), QString::fromUtf8("Starting camera\u2026"));
    EXPECT_FALSE(shown("ignoredLabel"));
    EXPECT_FALSE(shown("pinchMeter"));  // state none
    EXPECT_FALSE(shown("fingerReadout"));
    feed.setIgnoredHands(1);
    feed.setState("hover");
    // The frame rate is rounded to a whole number: 29.6 must read "30 fps" below.
    feed.setFps(29.6);
    // The meter's wording changes between this amount and the 0.05 set further down: 0.04 still
    // reads "Pinched", 0.05 already reads "Pinch". A smaller amount means fingers closer together.
    feed.setPinchAmount(0.04);
    settle();
    EXPECT_EQ(text("ignoredLabel/labelText"), "Ignoring 1 other hand");
    EXPECT_EQ(text("fpsText"), "30 fps");
    EXPECT_TRUE(shown("pinchMeter"));
    EXPECT_EQ(text("pinchText"), "Pinched");
    // Two hands rather than one, to check the plural as well: "1 other hand" above, "2 other
    // hands" below.
    feed.setIgnoredHands(2);
    feed.setPinchAmount(0.05);
    // The finger readout was hidden while no metrics had come; this first map is what makes it
    // appear.
    feed.setMetrics(QVariantMap{{"pose", "point"},
                                {"ext", QVariantList{1, 0.2, -1, 0}},
                                {"pinch", 0.5},
                                {"down", 0.2},
                                {"hold", 0}});
    settle();
    EXPECT_EQ(text("ignoredLabel/labelText"), "Ignoring 2 other hands");
    EXPECT_EQ(text("pinchText"), "Pinch");
    EXPECT_TRUE(shown("fingerReadout"));
    EXPECT_EQ(text("poseText"), "point");
}

TEST_F(ViewsTest, GestureTiles) {
    LiveFeedBridge& feed = shell.feed();
    EXPECT_TRUE(item("tileRest")->property("active").toBool());
    EXPECT_EQ(item("tileHold")->opacity(), 0.35);  // right-click by hold is off by default
    EXPECT_EQ(item("tilePinch")->opacity(), 1.0);
    // Being switched off and being active are separate marks. Once pinch clicking is off its tile
    // fades to 0.35, and it still lights up for the pressing state set below. Two tiles can also
    // be active at once: here the hold tile and the pinch tile.
    engine().setPinchClick(false);
    feed.setGesture("Right-click");
    feed.setState("pressing");
    settle();
    EXPECT_EQ(item("tilePinch")->opacity(), 0.35);
    EXPECT_TRUE(item("tileHold")->property("active").toBool());
    EXPECT_TRUE(item("tilePinch")->property("active").toBool());
    EXPECT_FALSE(item("tileRest")->property("active").toBool());
}

TEST_F(ViewsTest, CalibrationCardSummaries) {
    EXPECT_FALSE(shown("calibrationSummary"));
    EXPECT_FALSE(shown("handLine"));
    EXPECT_FALSE(shown("recalibrateHint"));
    EXPECT_TRUE(shown("trackpadButton"));
    EXPECT_TRUE(shown("directButton"));

    // The hand line needs a known hand: chirality 1 shows it here, and chirality 0 in the next map
    // hides it. The date is the present moment, so the age must read "now".
    engine().setCalibration(QVariantMap{{"points", 4},
                                        {"errorPx", 0.0},
                                        {"chirality", 1},
                                        {"palm", 0.1},
                                        {"date", QDateTime::currentDateTimeUtc()}});
    settle();
    EXPECT_EQ(text("calibrationHeading"), "Air trackpad");
    EXPECT_EQ(text("calibrationSubline"), QString::fromUtf8("Ready · precision control on"));
    EXPECT_TRUE(shown("handLine"));
    EXPECT_EQ(text("calibrationAge"), "now");

    engine().setCalibration(
        QVariantMap{{"points", 4}, {"errorPx", 0.0}, {"chirality", 0}, {"palm", 0.1}});
    settle();
    EXPECT_FALSE(shown("handLine"));
    EXPECT_FALSE(shown("recalibrateHint"));
    // Leaving chirality and palm out is not the same as giving them as zero. The map before had
    // chirality 0 and a palm size and asked for nothing; this one has neither key, and the card
    // suggests calibrating again.
    engine().setCalibration(QVariantMap{{"points", 4}, {"errorPx", 0.0}});
    settle();
    EXPECT_TRUE(shown("recalibrateHint"));

    // For direct pointing the error is shown as the centre check, rounded, so 37.6 reads ±38 px,
    // and its size sets the colour: green here, red at 95. The mapping model stays hidden for this
    // kind although the map names one.
    engine().setCalibration(
        QVariantMap{{"points", 5}, {"errorPx", 37.6}, {"kind", "direct"}, {"model", "homography"}});
    settle();
    EXPECT_EQ(text("calibrationHeading"), "Direct pointing");
    EXPECT_EQ(text("calibrationSubline"), QString::fromUtf8("Centre check ±38 px"));
    // Comparing name() brings both colours down to eight bits a channel, so tiny differences
    // between float channels do not fail the test.
    EXPECT_EQ(item("calibrationSubline")->property("color").value<QColor>().name(),
              QColor::fromRgbF(0.32f, 0.88f, 0.56f).name());
    EXPECT_FALSE(shown("calibrationModel"));
    engine().setCalibration(QVariantMap{{"points", 5}, {"errorPx", 95.0}, {"kind", "direct"}});
    settle();
    EXPECT_EQ(item("calibrationSubline")->property("color").value<QColor>().name(),
              QColor::fromRgbF(1.0f, 0.42f, 0.42f).name());

    // Without a kind, the error itself becomes the heading and a word rates it: 31 px is "Good".
    // Here the model is shown, and "quadratic" reads as "Curved mapping".
    engine().setCalibration(QVariantMap{{"points", 5}, {"errorPx", 31.0}, {"model", "quadratic"}});
    settle();
    EXPECT_EQ(text("calibrationHeading"), QString::fromUtf8("±31 px"));
    EXPECT_EQ(text("calibrationSubline"), "Good");
    EXPECT_TRUE(shown("calibrationModel"));
    EXPECT_EQ(text("calibrationModel"), "Curved mapping");

    EXPECT_FALSE(shown("tiltWarning"));
    // The sign is dropped in the message: a change of -6 reads "6°". With no change set, the
    // warning stayed hidden just above.
    engine().setTiltChange(-6);
    settle();
    EXPECT_EQ(text("tiltWarning/labelText"),
              QString::fromUtf8("Screen tilted 6° since setup — the camera moved with it. Redo "
                                "setup for accurate pointing."));
}

TEST_F(ViewsTest, TuningAndMotionCards) {
    EXPECT_EQ(text("scrollSlider/sliderValueText"), QString::fromUtf8("1.5×"));
    engine().setScrollSpeed(0.3);
    settle();
    EXPECT_EQ(text("scrollSlider/sliderValueText"), QString::fromUtf8("0.3×"));
    EXPECT_EQ(text("knockSlider/sliderValueText"), "0.016 g");

    // The sliders offer exactly the settings' ranges, and a value from outside them shows as the
    // end it was brought to.
    const std::pair<QString, const Setting<double>*> sliders[] = {
        {"steadinessSlider", &settings.smoothing},  {"pinchSlider", &settings.pinchSensitivity},
        {"scrollSlider", &settings.scrollSpeed},    {"dwellTimeSlider", &settings.dwellSeconds},
        {"dwellAreaSlider", &settings.dwellRadius},
    };
    // The ends are compared exactly, since each slider must take them from the setting's own
    // range. A range changed in the settings without its slider following fails here.
    for (const auto& [name, setting] : sliders) {
        ASSERT_TRUE(item(name + "/slider")) << name.toStdString();
        EXPECT_EQ(item(name + "/slider")->property("from").toDouble(), setting->range.min)
            << name.toStdString();
        EXPECT_EQ(item(name + "/slider")->property("to").toDouble(), setting->range.max)
            << name.toStdString();
    }
    ASSERT_TRUE(item("knockSlider/slider"));
    // The knock slider does not run in units of g: valueAtSlider turns its position into a
    // threshold. Its ends are therefore converted before they are compared with the range, with a
    // small tolerance for the arithmetic.
    EXPECT_NEAR(settings.knockThreshold.valueAtSlider(
                    item("knockSlider/slider")->property("from").toDouble()),
                settings.knockThreshold.range.min, 1e-12);
    EXPECT_NEAR(settings.knockThreshold.valueAtSlider(
                    item("knockSlider/slider")->property("to").toDouble()),
                settings.knockThreshold.range.max, 1e-12);
    engine().setScrollSpeed(-5);
    // Finite but absurdly large. Both values must be brought into range, the scroll speed of -5 up
    // to 0.3 and this radius down to 40, and the labels must show the corrected values, not those
    // passed in.
    engine().setDwellRadius(1e308);
    settle();
    EXPECT_EQ(text("scrollSlider/sliderValueText"), QString::fromUtf8("0.3×"));
    EXPECT_EQ(text("dwellAreaSlider/sliderValueText"), "40 pt");
    engine().setScrollSpeed(0.3);

    MotionFeedBridge& m = shell.motionFeed();
    // Before any sensor data, the rate and the lid angle show a dash for "not known", while the
    // tilt already reads 0° / 0°.
    EXPECT_TRUE(shown("motionUnavailable"));
    EXPECT_EQ(text("statAccelerometer/statValue"), QString::fromUtf8("—"));
    EXPECT_EQ(text("statLid/statValue"), QString::fromUtf8("—"));
    EXPECT_EQ(text("statTilt/statValue"), QString::fromUtf8("0° / 0°"));
    m.setAvailable(true);
    m.setRateHz(99.6);
    m.setLidAngle(112);
    // A vector of length one: sin 30° is 0.5 and cos 30° is 0.866, so the first tilt figure must
    // come out as -30°. With x at 0 the second stays 0°.
    m.setGravity(QVector3D(0, -0.5f, -0.866f));  // tilted 30° forwards
    m.setKnockNote(QString::fromUtf8("Knock 0.0400 g not clicked: touch control is off"));
    settle();
    EXPECT_FALSE(shown("motionUnavailable"));
    EXPECT_EQ(text("statAccelerometer/statValue"), "100 Hz");
    EXPECT_EQ(text("statLid/statValue"), QString::fromUtf8("112°"));
    EXPECT_EQ(text("statTilt/statValue"), QString::fromUtf8("-30° / 0°"));
    EXPECT_EQ(item("knockNote")->property("color").value<QColor>().name(),
              QColor::fromRgbF(1.0f, 0.72f, 0.30f).name());

    EXPECT_TRUE(shown("knockCalibrateButton"));
    m.setKnockCalib("tapping", 2, {});
    settle();
    EXPECT_FALSE(shown("knockCalibrateButton"));
    // The name may belong to several items, so all of them are collected and only the visible ones
    // compared. The flag is needed because the loop alone would pass if none were visible.
    bool found = false;
    for (QQuickItem* i : named(shell.mainWindow()->contentItem(), "calibStatusText")) {
        if (i && i->isVisible()) {
            found = true;
            EXPECT_EQ(i->property("text").toString(),
                      QString::fromUtf8("Now tap where you'd like to knock — 2 of 3"));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ViewsTest, KnockFlashesTheDot) {
    EXPECT_EQ(text("knockFlashText"), "listening");
    // The flash goes out by itself after a while, so the test first sees "Knock!" and then polls
    // until the text is back to "listening"; a single settle() would be too early.
    shell.motionFeed().setLastKnock(QDateTime::currentDateTime());
    settle();
    EXPECT_EQ(text("knockFlashText"), "Knock!");
    ASSERT_TRUE(test::runUntil([&] { return text("knockFlashText") == "listening"; }));
}

TEST_F(ViewsTest, PreviewDrawsTheHand) {
    engine().setCameraStatus(3);
    settle();
    auto* preview = qobject_cast<PreviewItem*>(item("preview"));
    ASSERT_TRUE(preview);
    ASSERT_EQ(shell.feed().previews().size(), 1u);
    HandSample hand;
    // All joints share one point with a confidence of 0.9, well above the gates, so the counts
    // below depend only on the joints that are then given a lower confidence.
    for (JointName j : kAllJoints) hand.set(j, {0.5, 0.5}, 0.9f);
    hand.set(JointName::indexDIP, {0.5, 0.4}, 0.1f);  // below the 0.2 gate: skipped
    HandSample other;
    other.set(JointName::wrist, {0.2, 0.2}, 0.9f);
    other.set(JointName::thumbTip, {0.2, 0.3}, 0.3f);  // not above 0.3: no dot
    preview->render(std::nullopt, hand, {other}, QSizeF(640, 360), GestureState::hover);
    // Five chains from the wrist (the index one without its DIP) and the knuckle line.
    EXPECT_EQ(preview->jointCount(), 5 + 4 + 5 + 5 + 5 + 4);
    EXPECT_EQ(preview->ignoredCount(), 1);
    EXPECT_TRUE(preview->tipShown());
    EXPECT_TRUE(preview->linkShown());
    // Hovering does not count as active; the same hand drawn as dragging, just below, does.
    EXPECT_FALSE(preview->active());
    preview->render(std::nullopt, hand, {}, QSizeF(640, 360), GestureState::dragging);
    EXPECT_TRUE(preview->active());
    preview->render(std::nullopt, std::nullopt, {}, QSizeF(640, 360), GestureState::none);
    EXPECT_EQ(preview->jointCount(), 0);
    EXPECT_FALSE(preview->tipShown());
    // A resize places the marks for the new size at once, before the next frame comes.
    preview->render(std::nullopt, hand, {}, QSizeF(640, 360), GestureState::hover);
    // The resize comes without another render() call, so the item must have kept the last hand and
    // image size to place the marks anew. The wait gives the new window size time to reach the
    // layout.
    const QSizeF before = preview->size();
    QQuickWindow* window = shell.mainWindow();
    const QSize windowBefore = window->size();
    window->resize(1600, 1000);
    QTest::qWait(50);
    // Guards the check that follows: if the preview had kept its size, old and new positions would
    // be equal and the test would prove nothing.
    ASSERT_NE(preview->size(), before);
    ASSERT_TRUE(preview->tipPoint());
    EXPECT_EQ(*preview->tipPoint(),
              *PreviewItem::mapPoint({0.5, 0.5}, preview->size(), QSizeF(640, 360)));
    window->resize(windowBefore);
    QTest::qWait(50);
    // No image size yet: nothing can be drawn.
    preview->render(std::nullopt, hand, {other}, QSizeF(0, 0), GestureState::hover);
    EXPECT_EQ(preview->jointCount(), 0);
    EXPECT_EQ(preview->ignoredCount(), 0);
}

// The marks must land on the picture where they are drawn, not only in the item's numbers: the
// software renderer once drew them as if the preview sat at the window's corner.
TEST_F(ViewsTest, PreviewMarksAreDrawnOverThePicture) {
    engine().setCameraStatus(3);
    settle();
    auto* preview = qobject_cast<PreviewItem*>(item("preview"));
    ASSERT_TRUE(preview);
    // A preview at the window's corner would have the same coordinates as the scene, and marks
    // drawn without its offset would still land in the right place. The test only means something
    // with an offset.
    ASSERT_GT(preview->mapToScene({0, 0}).y(), 20) << "the preview must sit away from the corner";
    QImage black(640, 360, QImage::Format_RGB32);
    black.fill(Qt::black);
    HandSample hand;
    // The other joints are gathered down and to the left of the fingertip, so that the fingertip's
    // ring and the spot straight below it, both sampled later, are clear of them.
    for (JointName j : kAllJoints) hand.set(j, {0.3, 0.7}, 0.9f);
    hand.set(JointName::indexTip, {0.6, 0.4}, 0.9f);
    preview->render(black, hand, {}, QSizeF(640, 360), GestureState::hover);
    settle();
    const QImage shot = shell.mainWindow()->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const double dpr = shot.devicePixelRatio();
    // Scene positions are in logical pixels, the grabbed picture in device pixels. The factor
    // keeps the sampled spot right on a scaled screen.
    const auto colourAt = [&](QPointF scene) { return shot.pixelColor((scene * dpr).toPoint()); };
    const QPointF tip =
        preview->mapToScene(*PreviewItem::mapPoint({0.6, 0.4}, preview->size(), {640, 360}));
    // On the fingertip's ring (22 px across, cyan) and away from every mark (the black picture).
    const QColor ring = colourAt(tip + QPointF(11, 0));
    EXPECT_GT(ring.green(), 150) << ring.name().toStdString();
    EXPECT_GT(ring.blue(), 150) << ring.name().toStdString();
    EXPECT_LT(ring.red(), 130) << ring.name().toStdString();
    const QColor picture = colourAt(tip + QPointF(0, 60));
    EXPECT_LT(picture.lightness(), 40) << picture.name().toStdString();
}

TEST_F(ViewsTest, SparklineScale) {
    auto* spark = qobject_cast<SparkItem*>(item("spark"));
    ASSERT_TRUE(spark);
    ASSERT_GT(spark->height(), 0);
    std::vector<double> quiet(160, 0.01);
    // No sample reaches 2.2 times the threshold, so that product sets the top of the scale: 2.2 x
    // 0.016 = 0.0352. The expected threshold line then lies at 0.016 / 0.0352, about 45 % of the
    // usable height, which leaves 4 px free at each end.
    spark->render(quiet, 0.016);
    const double usable = spark->height() - 8;
    EXPECT_NEAR(spark->scaleTop(), 0.0352, 1e-12);
    EXPECT_NEAR(spark->thresholdY(), usable * 0.016 / 0.0352 + 4, 1e-9);
    EXPECT_EQ(spark->hitCount(), 0);
    // The spike now sets the top, 0.1, and the threshold line drops to 16 % of the usable height.
    // It is also the only sample above 0.016, hence one hit; the quiet ones at 0.01 are none.
    quiet[100] = 0.1;  // a spike above 2.2 x threshold raises the top
    spark->render(quiet, 0.016);
    EXPECT_NEAR(spark->scaleTop(), 0.1, 1e-12);
    EXPECT_LT(spark->thresholdY(), usable * 0.016 / 0.0352 + 4);
    EXPECT_EQ(spark->hitCount(), 1);
}

TEST_F(ViewsTest, TrayMenuItemsAndQuitRunsShutdownFirst) {
    QStringList items;
    // Separators have no text of their own, so they are written as a dash to keep their place in
    // the compared order.
    for (QAction* a : shell.tray().menu()->actions()) items << (a->isSeparator() ? "—" : a->text());
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Touch control  (Ctrl+Alt+T)"),
                                  QString::fromUtf8("Calibrate pointer…"),
                                  QString::fromUtf8("Save hand recording…"), QString::fromUtf8("—"),
                                  "Show Varrelin", "Quit Varrelin"}));
    QAction* toggle = shell.tray().menu()->actions()[0];
    EXPECT_EQ(shell.tray().iconState(), "outlined");
    toggle->trigger();  // no engine action installed: the bridge takes the value itself
    EXPECT_TRUE(engine().controlEnabled());
    EXPECT_EQ(shell.tray().iconState(), "filled");
    EXPECT_TRUE(toggle->isChecked());

    int shutdowns = 0;
    // Notes whether the application object was already being torn down when the hook ran. The
    // shutdown has to come while it is still alive.
    bool quitSeenByShutdown = false;
    shell.shutdown = [&] {
        ++shutdowns;
        quitSeenByShutdown = QCoreApplication::closingDown();
    };
    QAction* quit = shell.tray().menu()->actions().last();
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    shell.quit();  // a second request (Ctrl+Q after the menu) does not release twice
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(quitSeenByShutdown);
}

// A left click on the tray icon brings the window back (what Linux desktops do); the menu stays on
// the right click.
TEST_F(ViewsTest, TrayIconLeftClickShowsTheWindow) {
    QQuickWindow* w = shell.mainWindow();
    w->hide();
    ASSERT_FALSE(w->isVisible());
    QSystemTrayIcon* icon = shell.tray().trayIcon();
    // The signal is emitted by hand, so no real tray is needed. The Context reason, a right click,
    // must leave the window hidden; only Trigger brings it back.
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(w->isVisible());
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(icon->contextMenu(), shell.tray().menu());
}

TEST_F(ViewsTest, TrayOffersARecordingOnlyOnceFramesCome) {
    QAction* save = shell.tray().saveRecordingAction();
    // Emits the signal a menu sends just before it opens, without opening it, so the action is
    // read in the state a user would find it in.
    const auto menuShown = [&] {
        emit shell.tray().menu()->aboutToShow();
        return save->isEnabled();
    };
    engine().setCameraStatus(3);
    EXPECT_FALSE(menuShown()) << "no frame yet";
    shell.feed().setFps(30);
    EXPECT_TRUE(menuShown());
    // The frame rate is still 30 from before, so a camera error must turn the action off by
    // itself.
    engine().setCameraError("The camera stopped");
    EXPECT_FALSE(menuShown());
}

// The tray icon in both states over a light and a dark panel: enough of it differs clearly from
// the panel to be seen (the "off" icon was a light outline, lost on a light panel).
TEST(TrayIcon, BothStatesReadOnLightAndDarkPanels) {
    for (const bool on : {false, true}) {
        const QIcon icon = TrayMenu::icon(on);
        for (const QColor panel : {QColor(242, 242, 242), QColor(214, 214, 214), QColor(32, 33, 36),
                                   QColor(60, 63, 70)}) {
            for (const int size : {16, 22, 24, 32}) {
                QImage img(size, size, QImage::Format_ARGB32);
                img.fill(panel);
                {
                    // The inner block ends the painter before the pixels are read back.
                    QPainter p(&img);
                    icon.paint(&p, QRect(0, 0, size, size));
                }
                int clear = 0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const QColor c(img.pixel(x, y));
                        // The distance between two colours in RGB space; only a pixel more than 90
                        // away from the panel counts as clearly visible. At 16 px at least 51 of
                        // the 256 pixels must pass, at 32 px 204 of 1024.
                        const double d =
                            std::hypot(c.red() - panel.red(), c.green() - panel.green(),
                                       c.blue() - panel.blue());
                        clear += d > 90;
                    }
                }
                EXPECT_GE(clear, size * size / 5) << (on ? "on" : "off") << " icon at " << size
                                                  << " px on " << panel.name().toStdString();
            }
        }
    }
}

TEST_F(ViewsTest, LeavingTheLoopAnyOtherWayRunsShutdownOnce) {
    int shutdowns = 0;
    // The reverse order of the tray test: here the end of the loop is announced first and quit()
    // is asked for afterwards. The hook must run at the announcement and not again at the request.
    shell.shutdown = [&] { ++shutdowns; };
    // What Qt announces before the loop ends however it was asked to (session end, quit()).
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
    EXPECT_EQ(shutdowns, 1);
    shell.quit();
    EXPECT_EQ(shutdowns, 1);
}

TEST(PreviewMapping, AspectFill) {
    // A 16:9 image in a square view is cropped at the sides.
    const auto p = PreviewItem::mapPoint({0.5, 0.5}, QSizeF(100, 100), QSizeF(160, 90));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x(), 50, 1e-9);
    EXPECT_NEAR(p->y(), 50, 1e-9);
    // To fill the square, the image is scaled by the larger ratio, 100 / 90, to about 177.8 x 100.
    // Centred, it overhangs by about 38.9 on each side, so its left edge lies at x = -38.9,
    // outside the view, and its top at y = 0.
    const auto corner = PreviewItem::mapPoint({0, 0}, QSizeF(100, 100), QSizeF(160, 90));
    EXPECT_NEAR(corner->x(), (100 - 160 * (100.0 / 90)) / 2, 1e-9);
    EXPECT_NEAR(corner->y(), 0, 1e-9);
    // An empty view or an empty image has no scale, so the result is empty instead of a point with
    // meaningless coordinates.
    EXPECT_FALSE(PreviewItem::mapPoint({0, 0}, QSizeF(0, 100), QSizeF(160, 90)));
    EXPECT_FALSE(PreviewItem::mapPoint({0, 0}, QSizeF(100, 100), QSizeF(0, 0)));
}

}  // namespace
}  // namespace varrelin
