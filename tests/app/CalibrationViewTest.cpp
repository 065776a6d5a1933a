// The calibration window, opened off screen over the bridge: what each session phase shows.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <cmath>

#include "QtWait.h"
#include "settings/SettingsStore.h"
#include "shell/Shell.h"

namespace varrelin {
namespace {

// Publishes hand-made calibration sessions to the engine of a real Shell and checks what the
// calibration window then draws and which keys it takes. Each session is a QVariantMap built by
// trackpadSession or aimSession, changed where a case needs it and handed to show(), which opens
// the window on first use and lets Qt process the change. The checks then walk the item tree by
// objectName, so the names and texts here must match the window's QML. Button and key tests
// replace the engine's actions with lambdas, which record the call instead of running a
// calibration.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Counts every visible item of that name, where findItem stops at the first. isVisible() is false
// for an item inside a hidden parent, so markers in a hidden group count as 0.
int countShown(QQuickItem* root, const QString& name) {
    if (!root) return 0;
    int n = root->objectName() == name && root->isVisible() ? 1 : 0;
    for (QQuickItem* child : root->childItems()) n += countShown(child, name);
    return n;
}

QVariantList points(std::initializer_list<QPointF> ps) {
    QVariantList out;
    for (const QPointF& p : ps) out << p;
    return out;
}

// Targets are fractions of the window, and index is both the number of corners already captured
// and the position of the current one: index 3 gives {0.05, 0.93}. The corner name stays
// BOTTOM-LEFT whatever the index, so a heading check makes sense only with index 3.
QVariantMap trackpadSession(int index, const QString& phase) {
    return {{"mode", "trackpad"},
            {"targets", points({{0.05, 0.07}, {0.95, 0.07}, {0.95, 0.93}, {0.05, 0.93}})},
            {"index", index},
            {"phase", phase},
            {"phaseValue", 0.0},
            {"phaseMessage", ""},
            {"hint", ""},
            {"progress", 0.4},
            {"handVisible", true},
            {"advice", ""},
            {"corner", "BOTTOM-LEFT"}};
}

// Replaces only the mode, targets and corner, so the 0.4 progress and the visible hand carry over.
// The corner is fixed at CENTRE, which fits index 4, the last of the five points.
QVariantMap aimSession(int index, const QString& phase) {
    QVariantMap s = trackpadSession(index, phase);
    s["mode"] = "aim";
    s["targets"] = points({{0.04, 0.06}, {0.96, 0.06}, {0.96, 0.94}, {0.04, 0.94}, {0.5, 0.5}});
    s["corner"] = "CENTRE";
    return s;
}

class CalibrationViewTest : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still closes the window.
    void SetUp() override {
        settings.load();
        ASSERT_TRUE(shell.start(settings));
    }
    void TearDown() override { shell.calibrationWindow().close(); }

    // Publishes the session (as the engine does) and opens the window once.
    void show(const QVariant& session) {
        // The session is set before the window opens, so the first open already has something to
        // show. Later calls find window() non-null and only change the session in the same window,
        // which lets a test step through phases.
        shell.engine().setCalib(session);
        if (!shell.calibrationWindow().window()) shell.calibrationWindow().open();
        QCoreApplication::processEvents();
    }
    QQuickItem* root() {
        QQuickView* w = shell.calibrationWindow().window();
        return w ? w->rootObject() : nullptr;
    }
    QQuickItem* item(const QString& name) { return findItem(root(), name); }
    bool shown(const QString& name) {
        // An item that does not exist counts as not shown, so EXPECT_FALSE(shown(...)) holds for a
        // hidden item and for one never created. Check item() itself where that difference
        // matters.
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    QString text(const QString& name) {
        QQuickItem* i = item(name);
        // The placeholder makes a wrong or renamed objectName readable in the failure output
        // instead of looking like an empty text.
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    QPointF centre(QQuickItem* i) { return i->mapToScene({i->width() / 2, i->height() / 2}); }

    // Members are built in this order and destroyed in reverse: settings needs store to exist
    // first, and shell goes before both.
    MemorySettingsStore store;
    Settings settings{store};
    Shell shell;
};

TEST_F(CalibrationViewTest, CollectingShowsTargetInstructionsStatusAndThumbnail) {
    // The third capture is done: three check marks, the target on the bottom-left corner.
    show(trackpadSession(3, "collecting"));
    ASSERT_TRUE(root());
    const QSizeF size(root()->width(), root()->height());
    ASSERT_GT(size.width(), 0);
    QQuickItem* target = item("target");
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isVisible());
    // Positions scale with the window: 1000 pixels wide puts the target's centre at x = 50. Half a
    // pixel of tolerance allows for rounding.
    EXPECT_NEAR(centre(target).x(), 0.05 * size.width(), 0.5);
    EXPECT_NEAR(centre(target).y(), 0.93 * size.height(), 0.5);
    // The current target is neither done nor to come, so index 3 of four targets leaves three done
    // and none to come.
    EXPECT_EQ(countShown(root(), "markerDone"), 3);
    EXPECT_EQ(countShown(root(), "markerToCome"), 0);
    // The hold progress fills the arc (briefly animated), never beyond the full circle.
    const auto arcShows = [&](double fraction) {
        // The fraction is polled because the arc moves towards its value over time; reading it
        // once could catch it halfway.
        return test::runUntil([&] {
            return std::abs(item("progressArc")->property("fraction").toDouble() - fraction) < 1e-9;
        });
    };
    EXPECT_TRUE(arcShows(0.4));
    QVariantMap more = trackpadSession(3, "collecting");
    // Progress above 1 must be drawn as a full circle, so 1.3 has to settle at exactly 1.0.
    more["progress"] = 1.3;
    show(more);
    EXPECT_TRUE(arcShows(1.0));

    EXPECT_TRUE(shown("instructions"));
    EXPECT_EQ(text("calibHeading"),
              "Move your pointing hand to the BOTTOM-LEFT of a comfortable area");
    // The number shown is index + 1.
    EXPECT_TRUE(text("calibSubline").startsWith("Corner 4 of 4"));
    EXPECT_NEAR(centre(item("instructions")).y(), 0.3 * size.height(), 0.5);
    EXPECT_TRUE(shown("calibStatus"));
    EXPECT_EQ(text("calibStatus"), QString::fromUtf8("Pointing — hold still"));
    EXPECT_TRUE(shown("calibThumb"));
    EXPECT_NEAR(centre(item("calibThumb")).y(), 0.72 * size.height(), 0.5);
    EXPECT_FALSE(shown("successPanel"));
    EXPECT_FALSE(shown("failurePanel"));
    EXPECT_TRUE(shown("keyHint"));

    // A visible hand that does not point: the hint and the warm dot; no hand at all.
    QVariantMap s = trackpadSession(3, "collecting");
    s["hint"] = "Point with your index finger";
    show(s);
    EXPECT_EQ(text("calibStatus"), "Point with your index finger");
    // Comparing name() reduces both colours to the same #rrggbb text, so tiny floating point
    // differences do not matter.
    EXPECT_EQ(item("calibStatusDot")->property("color").value<QColor>().name(),
              QColor::fromRgbF(1.0f, 0.72f, 0.30f).name());
    // Clearing the hint leaves handVisible as the sole reason for the new status.
    s["hint"] = "";
    s["handVisible"] = false;
    show(s);
    EXPECT_EQ(text("calibStatus"), "Show your hand to the camera");
}

TEST_F(CalibrationViewTest, TargetMovesOnAndRestartsForEachCapture) {
    show(aimSession(0, "collecting"));
    QQuickItem* first = item("target");
    ASSERT_TRUE(first);
    EXPECT_EQ(countShown(root(), "markerToCome"), 4);
    EXPECT_TRUE(text("calibSubline").startsWith("Point 1 of 5"));
    // The index stays at 0 during the flash: the captured target is still drawn, with its dot
    // turned green, before the session moves on.
    show(aimSession(0, "flash"));
    EXPECT_TRUE(shown("target"));
    EXPECT_EQ(item("targetDot")->property("color").value<QColor>().name(),
              QColor::fromRgbF(0.32f, 0.88f, 0.56f).name());
    show(aimSession(4, "collecting"));
    // Looked up again instead of reusing first, so the check does not rely on the same item
    // surviving the change of index.
    QQuickItem* last = item("target");
    ASSERT_TRUE(last);
    EXPECT_NEAR(centre(last).x(), 0.5 * root()->width(), 0.5);
    EXPECT_EQ(text("calibHeading"), "Point at the CENTRE of the screen and hold still");
    EXPECT_TRUE(text("calibSubline").startsWith("Point 5 of 5"));
    EXPECT_EQ(countShown(root(), "markerDone"), 4);
}

TEST_F(CalibrationViewTest, DoneShowsTheSuccessPanel) {
    // Straight from collecting to done, as a solve does.
    show(aimSession(4, "collecting"));
    ASSERT_TRUE(shown("target"));
    // Index 5 is one past the last of the five targets. The phaseValue of 12.4 is shown as a whole
    // number of pixels, 12.
    QVariantMap s = aimSession(5, "done");
    s["phaseValue"] = 12.4;
    s["advice"] = "Sit as you normally will";
    show(s);
    EXPECT_TRUE(shown("successPanel"));
    EXPECT_TRUE(shown("successSeal"));
    EXPECT_EQ(text("successHeading"), "Direct pointing ready");
    EXPECT_EQ(text("successSubline"), QString::fromUtf8("Centre check ±12 px"));
    EXPECT_TRUE(shown("successAdvice"));
    EXPECT_EQ(text("successAdvice"), "Sit as you normally will");
    EXPECT_NEAR(centre(item("successPanel")).y(), 0.5 * root()->height(), 0.5);
    // The centre target sits where the panel is: no marker is drawn over the result.
    EXPECT_EQ(countShown(root(), "markerDone"), 0);
    EXPECT_FALSE(shown("target"));
    EXPECT_FALSE(shown("instructions"));
    EXPECT_FALSE(shown("calibThumb"));
    EXPECT_FALSE(shown("failurePanel"));
    // Nothing is left to capture or cancel: the panel closes by itself.
    EXPECT_FALSE(shown("keyHint"));

    show(trackpadSession(4, "done"));
    EXPECT_EQ(text("successHeading"), "Air trackpad ready");
    EXPECT_EQ(text("successSubline"),
              QString::fromUtf8("Point to move · pinch to click · watch the ring"));
    // The trackpad session has an empty advice, which must hide the line that the aim session
    // filled in the same window.
    EXPECT_FALSE(shown("successAdvice"));
}

TEST_F(CalibrationViewTest, FailureShowsMessageAndButtons) {
    QVariantMap s = trackpadSession(4, "failed");
    s["phaseMessage"] = "The corners were too close together";
    show(s);
    EXPECT_TRUE(shown("failurePanel"));
    EXPECT_EQ(text("failureMessage"), "The corners were too close together");
    EXPECT_FALSE(shown("successPanel"));
    EXPECT_EQ(countShown(root(), "markerDone") + countShown(root(), "markerToCome"), 0);
    // Escape still cancels; there is nothing to capture.
    EXPECT_TRUE(shown("keyHint"));
    EXPECT_EQ(text("keyHint"), "Esc  cancel");
    // Starts as "none" so that the empty mode passed by the retry button can be told from no call
    // at all.
    QString started = "none";
    bool cancelled = false;
    shell.engine().actions.startCalibration = [&](QString mode) { started = mode; };
    shell.engine().actions.cancelCalibration = [&] { cancelled = true; };
    // Emits the button's signal by name, so the test depends on neither the button's position nor
    // mouse delivery.
    QMetaObject::invokeMethod(item("failureRetry"), "clicked");
    EXPECT_EQ(started, "");
    QMetaObject::invokeMethod(item("failureCancel"), "clicked");
    EXPECT_TRUE(cancelled);
}

TEST_F(CalibrationViewTest, SpaceAndEscapeAreTakenOtherKeysPassOn) {
    show(trackpadSession(1, "collecting"));
    int captures = 0, cancels = 0;
    shell.engine().actions.captureCalibrationPoint = [&] { ++captures; };
    shell.engine().actions.cancelCalibration = [&] { ++cancels; };
    QQuickView* w = shell.calibrationWindow().window();
    ASSERT_TRUE(w);
    // Key events sent to the window go to the item with active focus, so without it the presses
    // below would prove nothing.
    ASSERT_TRUE(root()->hasActiveFocus());
    const auto press = [&](int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &event);
        // After delivery the accepted flag tells whether the window used the key; false means it
        // was left for others.
        return event.isAccepted();
    };
    EXPECT_TRUE(press(Qt::Key_Space, " "));
    EXPECT_EQ(captures, 1);
    EXPECT_FALSE(press(Qt::Key_A, "a"));
    EXPECT_FALSE(press(Qt::Key_Return, "\r"));
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(press(Qt::Key_Escape, ""));
    EXPECT_EQ(cancels, 1);
    // Closed: no window takes the keys any more.
    shell.calibrationWindow().close();
    EXPECT_FALSE(shell.calibrationWindow().window());
}

TEST_F(CalibrationViewTest, NoSessionShowsOnlyTheKeyHint) {
    show(QVariant());  // what the engine publishes when no session is open
    EXPECT_TRUE(shown("keyHint"));
    EXPECT_EQ(text("keyHint"), "Space  capture now      Esc  cancel");
    // Stricter than shown(): without a session the target must not exist at all, not merely be
    // hidden.
    EXPECT_FALSE(item("target"));
    for (const char* name : {"instructions", "calibThumb", "successPanel", "failurePanel"}) {
        EXPECT_FALSE(shown(name)) << name;
    }
}

}  // namespace
}  // namespace varrelin
