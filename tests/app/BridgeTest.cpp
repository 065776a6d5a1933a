/*
 * Checks the Qt-facing bridges between the engine and the window without starting the application.
 * Settings tests write through a bridge and look for the result in an in-memory store, in change
 * signals and in the log. Engine tests go both ways: requests from the window must arrive at
 * replaceable action callbacks, and changes in the engine's state or feeds must show up as bridge
 * properties. Optional engine values are expected as invalid variants or missing map keys, so that
 * absence stays distinct from zero.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QMetaProperty>
#include <QPointF>
#include <QSignalSpy>
#include <QTimeZone>
#include <cmath>

#include "QtWait.h"
#include "settings/SettingsStore.h"
#include "shell/EngineBridge.h"
#include "shell/LiveFeedBridge.h"
#include "shell/MotionFeedBridge.h"

namespace varrelin {
namespace {

// The optional fields of the record are left unset here, so the checks at the end can tell a
// missing key from one holding a default.
TEST(Bridge, CalibrationRecordForTheCard) {
    EXPECT_FALSE(calibrationVariant(std::nullopt).isValid());
    CalibrationData d;
    d.errorPx = 37.6;
    d.points = 5;
    // The seconds count from 2001-01-01 UTC, not from the Unix epoch: 25 years with 6 leap days
    // are 9131 days, and 9131 * 86400 = 788918400.
    d.date = 788918400;  // 2026-01-01 00:00:00 UTC
    d.kind = "direct";
    d.chirality = -1;
    const QVariantMap m = calibrationVariant(d).toMap();
    EXPECT_DOUBLE_EQ(m["errorPx"].toDouble(), 37.6);
    EXPECT_EQ(m["points"].toInt(), 5);
    EXPECT_EQ(m["kind"].toString(), "direct");
    EXPECT_EQ(m["chirality"].toInt(), -1);
    EXPECT_EQ(m["date"].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // Absent fields stay absent, so the card can tell "no palm" from "palm 0".
    EXPECT_FALSE(m.contains("palm"));
    EXPECT_FALSE(m.contains("model"));
    EXPECT_FALSE(m.contains("lidAngle"));
}

// A session is flattened into a map for the window. The phase splits into a name and a message,
// and the corner text comes from the current index: 3, the last of the four targets, gives
// BOTTOM-LEFT.
TEST(Bridge, SessionForTheCalibrationWindow) {
    EXPECT_FALSE(sessionVariant(std::nullopt).isValid());
    CalibSession s = CalibSession::make(CalibMode::trackpad);
    s.index = 3;
    s.phase = Phase::failed("Too small");
    s.hint = "Point with your index finger (other fingers curled)";
    const QVariantMap m = sessionVariant(s).toMap();
    EXPECT_EQ(m["mode"].toString(), "trackpad");
    EXPECT_EQ(m["targets"].toList().size(), 4);
    // Targets are fractions, not pixels, and the list is indexed from 0, so this is the third one.
    EXPECT_EQ(m["targets"].toList()[2].toPointF(), QPointF(0.95, 0.93));
    EXPECT_EQ(m["phase"].toString(), "failed");
    EXPECT_EQ(m["phaseMessage"].toString(), "Too small");
    EXPECT_EQ(m["corner"].toString(), "BOTTOM-LEFT");
    EXPECT_EQ(m["hint"].toString(), QString::fromStdString(s.hint));
}

TEST(Bridge, RelativeDates) {
    MemorySettingsStore store;
    Settings settings(store);
    EngineBridge bridge(settings);
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());
    // Replacing the bridge's clock with a fixed time keeps the expected texts independent of when
    // the test runs.
    bridge.now = [now] { return now; };
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addSecs(-10))), "now");
    // Incomplete units are dropped: 3 hours and 5 seconds read as 3 hours, and further down 10
    // days read as 1 week and 400 days as 1 year.
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addSecs(-3 * 3600 - 5))), "3 hours ago");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addSecs(-60))), "1 minute ago");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addDays(-10))), "1 week ago");
    // A time ahead of the clock gets its own text even at 30 seconds, whereas 10 seconds in the
    // past still counts as now.
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addSecs(30))), "in the future");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addDays(-1))), "yesterday");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addDays(-3))), "3 days ago");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addDays(-70))), "2 months ago");
    EXPECT_EQ(bridge.relativeDate(QVariant(now.addDays(-400))), "1 year ago");
    // An invalid date, as for a calibration that does not exist, gives empty text.
    EXPECT_EQ(bridge.relativeDate(QVariant()), "");
}

TEST(Bridge, SettingsAreStoredAndAnnounced) {
    MemorySettingsStore store;
    Settings settings(store);
    settings.load();
    double knockEffect = -1;
    // This callback stands in for the engine side: it must receive the new threshold as well as
    // the store.
    settings.onKnockThresholdChanged = [&](double v) { knockEffect = v; };
    EngineBridge bridge(settings);
    QSignalSpy spy(&bridge, &EngineBridge::settingsChanged);

    EXPECT_TRUE(bridge.setProperty("scrollSpeed", 0.3));
    EXPECT_EQ(store.getDouble("scrollSpeed"), 0.3);
    EXPECT_TRUE(bridge.setProperty("rightClickGesture", true));
    // The stored key differs from the property name here, as it does for knockThreshold, kept
    // under knockThreshold2. Renaming a property must not change the key, or saved values would no
    // longer be found.
    EXPECT_EQ(store.getBool("rightClickHold"), true);
    // The knock slider is logarithmic: its ends are 0.004 g and 0.3 g. The other sliders run
    // over the values themselves.
    bridge.setKnockThreshold(bridge.sliderValue("knockThreshold", 1.0));
    EXPECT_NEAR(*store.getDouble("knockThreshold2"), 0.3, 1e-12);
    EXPECT_NEAR(knockEffect, 0.3, 1e-12);
    bridge.setKnockThreshold(bridge.sliderValue("knockThreshold", 0.0));
    EXPECT_NEAR(bridge.knockThreshold(), 0.004, 1e-12);
    EXPECT_NEAR(bridge.sliderPosition("knockThreshold", bridge.knockThreshold()), 0.0, 1e-12);
    // On the logarithmic scale a position is log(value / min) / log(max / min). For 0.016 that is
    // log(0.016 / 0.004) / log(0.3 / 0.004) = log 4 / log 75, about 0.32.
    EXPECT_NEAR(bridge.sliderPosition("knockThreshold", 0.016), std::log(4.0) / std::log(75.0),
                1e-12);
    EXPECT_EQ(bridge.sliderPosition("scrollSpeed", 2.5), 2.5);
    EXPECT_EQ(bridge.sliderValue("scrollSpeed", 2.5), 2.5);
    // Four writes, four signals: scrollSpeed, rightClickGesture and the threshold twice.
    // Converting between slider positions and values announces nothing.
    EXPECT_EQ(spy.count(), 4);
}

// Every setting of the table is a property of the bridge under its name, of its kind's type,
// announced by settingsChanged and written to the store under its key; the window's description
// of it (settingInfo) names that key.
TEST(Bridge, EverySettingIsAPropertyStoredUnderItsKey) {
    MemorySettingsStore store;
    Settings settings(store);
    settings.load();
    EngineBridge bridge(settings);
    const QMetaObject* meta = bridge.metaObject();
    const QMetaMethod announced = QMetaMethod::fromSignal(&EngineBridge::settingsChanged);
    int count = 0;
    // The visitor is generic because settings of different types pass through it; here it just
    // counts them.
    settings.forEach([&](const auto&) { ++count; });
    ASSERT_EQ(bridge.settingInfo().size(), count) << "one description per setting";
    // The loop calls settingInfo() separately for begin() and end(), so it relies on both calls
    // giving the same map and not copies.
    for (auto it = bridge.settingInfo().begin(); it != bridge.settingInfo().end(); ++it) {
        const QString& name = it.key();
        const QVariantMap info = it.value().toMap();
        const std::string key = info["key"].toString().toStdString();
        SCOPED_TRACE(name.toStdString() + " (" + key + ")");
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        ASSERT_GE(index, 0);
        const QMetaProperty property = meta->property(index);
        EXPECT_TRUE(property.isWritable());
        EXPECT_EQ(property.notifySignal(), announced);
        EXPECT_FALSE(info["label"].toString().isEmpty());
        QVariant value;
        // What the settings table says about the key decides the expected type: a range means a
        // number, a list of choices means text, and neither means a switch.
        if (const auto range = settings.rangeOf(key)) {
            EXPECT_EQ(property.metaType(), QMetaType::fromType<double>());
            EXPECT_EQ(info["min"].toDouble(), range->min);
            EXPECT_EQ(info["max"].toDouble(), range->max);
            value = range->max;
        } else if (const auto choices = settings.choicesOf(key)) {
            EXPECT_EQ(property.metaType(), QMetaType::fromType<QString>());
            EXPECT_EQ(info["choices"].toList().size(), static_cast<int>(choices->size()));
            value = QString::fromStdString(choices->back());
        } else {
            EXPECT_EQ(property.metaType(), QMetaType::fromType<bool>());
            // Flipping the switch makes the write a real change whatever its default is.
            value = !bridge.property(name.toLatin1().constData()).toBool();
        }
        // A fresh spy for each setting starts the count at zero, so one write must give exactly
        // one signal.
        QSignalSpy spy(&bridge, &EngineBridge::settingsChanged);
        EXPECT_TRUE(bridge.setProperty(name.toLatin1().constData(), value));
        EXPECT_EQ(spy.count(), 1);
        // Read back through the property first, then from the store by the getter matching the
        // type, which shows that both sides hold the same value.
        EXPECT_EQ(bridge.property(name.toLatin1().constData()), value);
        if (value.typeId() == QMetaType::Double) {
            EXPECT_EQ(store.getDouble(key), value.toDouble());
        } else if (value.typeId() == QMetaType::Bool) {
            EXPECT_EQ(store.getBool(key), value.toBool());
        } else if (value.typeId() == QMetaType::QString) {
            EXPECT_EQ(store.getText(key), value.toString().toStdString());
        }
    }
}

// What the user changes in the window is logged once the setting has stayed put: a slider
// dragged across is one line from where it started to where it ended, and a switch turned and
// turned back is none.
TEST(Bridge, ChangedSettingsAreLoggedOnceSettled) {
    MemorySettingsStore store;
    Settings settings(store);
    settings.load();
    EngineBridge bridge(settings);
    std::vector<std::string> logged;
    bridge.log = [&](const std::string& line) { logged.push_back(line); };
    // Three steps of one drag. The log must join them into a single line running from the value
    // before the first step, 1.5, to the last one, 2.25.
    for (double v : {1.6, 1.9, 2.25}) bridge.setScrollSpeed(v);
    // Off and on again ends at the starting value, so this pair must leave no line.
    bridge.setPinchClick(false);
    bridge.setPinchClick(true);
    bridge.setReverseScroll(true);
    EXPECT_TRUE(logged.empty()) << "not while it still moves";
    // Waiting has to run the event loop for the delayed logging to happen; five times the delay
    // leaves room for a slow machine.
    ASSERT_TRUE(
        test::runUntil([&] { return !logged.empty(); }, EngineBridge::settingLogDelayMs * 5));
    EXPECT_EQ(logged, (std::vector<std::string>{"setting scrollSpeed 1.5 \u2192 2.25",
                                                "setting reverseScroll false \u2192 true"}));
    bridge.setKnockClick(false);
    // Writes the pending change at once, without the event loop, so a change made just before
    // quitting is not lost.
    bridge.logChanges();  // the application quits before the delay is over
    EXPECT_EQ(logged.back(), "setting knockClick true \u2192 false");
}

TEST(Bridge, ControlGoesThroughTheEngineAction) {
    MemorySettingsStore store;
    Settings settings(store);
    EngineBridge bridge(settings);
    std::vector<bool> asked;
    // The action merely records the request and leaves the engine state alone, which shows that
    // the bridge does not change its own value early.
    bridge.actions.setControlEnabled = [&](bool on) { asked.push_back(on); };
    bridge.setProperty("controlEnabled", true);
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(bridge.controlEnabled());  // only the engine's answer changes the value

    ControlState control;
    control.controlEnabled = true;
    control.cameraStatus = CameraAuthorization::denied;
    control.cameraError = "Camera unavailable";
    // The spy is created before attach, so the change from off to on that attach itself brings is
    // the one signal counted below.
    QSignalSpy spy(&bridge, &EngineBridge::controlEnabledChanged);
    bridge.attach(control);
    EXPECT_TRUE(bridge.controlEnabled());
    EXPECT_EQ(bridge.cameraStatus(), 2);
    EXPECT_EQ(bridge.cameraError(), "Camera unavailable");
    // The field is written first and announced after, since changed() names the property but does
    // not carry its value.
    control.tiltChange = -6;
    control.changed(ControlState::Property::tiltChange);
    EXPECT_EQ(bridge.tiltChange(), -6);
    EXPECT_EQ(spy.count(), 1);  // unchanged values do not notify again
}

TEST(Bridge, CameraButtonAsksOnceThenExplains) {
    MemorySettingsStore store;
    Settings settings(store);
    EngineBridge bridge(settings);
    int requests = 0;
    QString opened;
    bridge.actions.requestCamera = [&] { ++requests; };
    bridge.actions.openPrivacy = [&](QString anchor) { opened = anchor; };
    bridge.allowCamera();
    EXPECT_EQ(requests, 1);
    // Status 2 is what the denied authorization maps to in the test above. From here the button
    // opens the privacy page instead of asking again, so requests stays at 1.
    bridge.setCameraStatus(2);
    bridge.allowCamera();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(opened, "Privacy_Camera");
}

TEST(Bridge, FeedsMirrorTheEngine) {
    LiveFeed feed;
    LiveFeedBridge live;
    live.attach(feed);
    // The feed has not been given any state yet, so this is the text the window shows at first.
    EXPECT_EQ(live.gesture(), QString::fromUtf8("Starting camera\u2026"));
    feed.setState(GestureState::dragging);
    feed.setMetrics(HandMetrics{"pinch", {1, 0.2, -1, 0}, 0.1, 0.2, 0.5});
    EXPECT_EQ(live.state(), "dragging");
    const QVariantMap m = live.metrics().toMap();
    EXPECT_EQ(m["pose"].toString(), "pinch");
    EXPECT_EQ(m["ext"].toList()[2].toDouble(), -1);
    // Clearing the metrics must make the variant invalid, not leave the last hand's values
    // standing.
    feed.setMetrics(std::nullopt);
    EXPECT_FALSE(live.metrics().isValid());

    MotionFeed motion;
    MotionFeedBridge mb;
    mb.attach(motion);
    EXPECT_EQ(mb.knockCalib(), "idle");
    EXPECT_EQ(mb.knockNote(), "Tap the palm rest or lid edge to test");
    // One calibration value feeds three properties: its state name, a number such as the 2 here,
    // and a message used on failure.
    motion.setKnockCalib(KnockCalib::tapping(2));
    EXPECT_EQ(mb.knockCalib(), "tapping");
    EXPECT_EQ(mb.knockCalibValue(), 2);
    motion.setKnockCalib(KnockCalib::failed("No taps detected — try tapping a little harder."));
    EXPECT_EQ(mb.knockCalibMessage(),
              QString::fromUtf8("No taps detected — try tapping a little harder."));
    motion.setLidAngle(112);
    EXPECT_EQ(mb.lidAngle().toInt(), 112);
    // A lost sensor reading becomes an invalid variant, so the window does not take it for an
    // angle of 0.
    motion.setLidAngle(std::nullopt);
    EXPECT_FALSE(mb.lidAngle().isValid());
}

}  // namespace
}  // namespace varrelin
