// The main window at its smallest and the symbol table, read from the live QML object tree.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <map>

#include "QtWait.h"
#include "settings/SettingsStore.h"
#include "shell/Shell.h"

namespace varrelin {
namespace {

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.load();
        ASSERT_TRUE(shell.start(settings));
        shell.mainWindow()->show();
        QCoreApplication::processEvents();
    }
    MemorySettingsStore store;
    Settings settings{store};
    Shell shell;
};

// Visible items that show something (text, a control) with their rectangle in window coordinates.
void collect(QQuickItem* item, std::vector<std::pair<QQuickItem*, QRectF>>& out) {
    if (!item->isVisible() || item->opacity() == 0) return;
    const QString cls = QString::fromLatin1(item->metaObject()->className());
    const bool shows = item->property("text").isValid() || cls.contains("Switch") ||
                       cls.contains("Slider") || cls.contains("Button");
    if (shows && item->width() > 0)
        out.push_back({item, item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))});
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

// What of the item can be seen at all: the window cut by every clipping ancestor.
QRectF visibleBounds(QQuickItem* item, QRectF bounds) {
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip()) bounds &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    return bounds;
}

TEST_F(LayoutTest, AtTheMinimumSizeEveryCardAndControlLiesInsideTheWindow) {
    // Live, so that every overlay of the camera picture is shown.
    shell.engine().setCameraStatus(3);
    shell.engine().setControlEnabledValue(true);
    LiveFeedBridge& feed = shell.feed();
    feed.setHasImage(true);
    feed.setState("hover");
    feed.setGesture("Pointing");
    feed.setFps(29.6);
    feed.setIgnoredHands(1);
    feed.setMetrics(QVariantMap{{"pose", "point"},
                                {"ext", QVariantList{0.92, 0.18, 0.1, -1.0}},
                                {"pinch", 0.55},
                                {"down", 0.2},
                                {"hold", 0.0}});
    QQuickWindow* w = shell.mainWindow();
    w->resize(w->minimumWidth(), w->minimumHeight());
    ASSERT_TRUE(test::runUntil([&] { return w->width() == w->minimumWidth(); }));
    test::runUntil([] { return false; }, 200);  // let the layouts settle
    auto* left = qobject_cast<QQuickItem*>(shell.probe().find("leftColumn"));
    auto* right = qobject_cast<QQuickItem*>(shell.probe().find("rightColumn"));
    ASSERT_TRUE(left && right);
    const QRectF rightRect = right->mapRectToScene(QRectF(0, 0, right->width(), right->height()));
    EXPECT_LE(rightRect.right(), w->width() + 0.5);

    std::vector<std::pair<QQuickItem*, QRectF>> items;
    collect(left, items);
    const size_t leftCount = items.size();
    collect(right, items);
    ASSERT_GT(leftCount, 10u);
    ASSERT_GT(items.size() - leftCount, 30u);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& [item, r] = items[i];
        // Items in the left column may be cut by nothing: a clipping card (the camera picture)
        // must hold its overlays whole.
        const QRectF bounds =
            i < leftCount ? visibleBounds(item, QRectF(0, 0, w->width(), w->height())) : rightRect;
        const QString what = item->objectName() + " " + item->property("text").toString();
        EXPECT_GE(r.left(), bounds.left() - 0.5) << what.toStdString();
        EXPECT_LE(r.right(), bounds.right() + 0.5) << what.toStdString();
        if (i < leftCount) {
            EXPECT_LE(r.bottom(), bounds.bottom() + 0.5) << what.toStdString();
        }
    }
    // Tile titles wrap when narrow rather than lose their ends.
    for (const char* tile : {"tilePoint", "tilePinch", "tileHold", "tileScroll", "tileRest"}) {
        QObject* title = shell.probe().find(QString::fromLatin1(tile) + "/tileTitle");
        ASSERT_TRUE(title) << tile;
        EXPECT_FALSE(title->property("truncated").toBool()) << tile;
    }
}

// Visible texts with something to say, in window coordinates.
void collectTexts(QQuickItem* item, std::vector<std::pair<QQuickItem*, QRectF>>& out) {
    if (!item->isVisible() || item->opacity() == 0) return;
    if (QString::fromLatin1(item->metaObject()->className()).startsWith("QQuickText") &&
        !item->property("text").toString().trimmed().isEmpty() && item->width() > 0) {
        const QRectF box(0, 0, item->width(), item->property("contentHeight").toDouble());
        out.push_back({item, item->mapRectToScene(box)});
    }
    for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

TEST_F(LayoutTest, LongSetupHelpPushesTheRowsBelowItDown) {
    // The longest help a setup row shows: no readable keyboard or mouse.
    shell.engine().setMonitorHelp(
        "Cannot read the keyboard and mouse: hand control will not pause while you type or use the "
        "mouse. Join the group \u201cinput\u201d (sudo usermod -aG input $USER), then log in "
        "again.");
    QQuickWindow* w = shell.mainWindow();
    w->resize(w->minimumWidth(), w->minimumHeight());
    test::runUntil([] { return false; }, 300);
    auto* right = qobject_cast<QQuickItem*>(shell.probe().find("rightColumn"));
    ASSERT_TRUE(right);
    std::vector<std::pair<QQuickItem*, QRectF>> texts;
    collectTexts(right, texts);
    ASSERT_GT(texts.size(), 30u);
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF both = texts[i].second & texts[j].second;
            EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                << texts[i].first->property("text").toString().left(40).toStdString() << " | "
                << texts[j].first->property("text").toString().left(40).toStdString();
        }
    }
}

TEST_F(LayoutTest, EverySymbolTheWindowNamesHasItsOwnGlyphInTheFont) {
    QQmlEngine* engine = qmlEngine(shell.mainWindow());
    ASSERT_TRUE(engine);
    QObject* theme = engine->singletonInstance<QObject*>(qmlTypeId("Varrelin", 1, 0, "Theme"));
    ASSERT_TRUE(theme);
    const QVariantMap symbols = theme->property("symbols").toMap();
    const QFontMetrics metrics(QFont(theme->property("iconFont").toString()));

    // A ".fill" name is the same symbol filled: it may share its outline's glyph, nothing else.
    std::map<QString, QString> symbolOfGlyph;
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        const QString glyph = it.value().toString();
        ASSERT_EQ(glyph.size(), 1) << it.key().toStdString();
        EXPECT_TRUE(metrics.inFont(glyph.at(0))) << it.key().toStdString() << " not in the font";
        QString base = it.key();
        if (base.endsWith(".fill")) base.chop(5);
        const auto [at, added] = symbolOfGlyph.emplace(glyph, base);
        EXPECT_TRUE(added || at->second == base)
            << it.key().toStdString() << " looks like " << at->second.toStdString();
    }

    // Every symbol a view names is in the table (an unknown name would show a fallback glyph).
    const QRegularExpression named(R"re((?:icon|name|symbol):\s*"([a-z0-9.]+)")re");
    int uses = 0;
    QDirIterator files(":/ui", {"*.qml"});
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = named.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            ++uses;
            EXPECT_TRUE(symbols.contains(name))
                << name.toStdString() << " in " << f.fileName().toStdString();
        }
    }
    EXPECT_GT(uses, 20);
}

QRectF sceneRect(QObject* o) {
    auto* item = qobject_cast<QQuickItem*>(o);
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// The recording box at the foot of the camera picture: where it stands while a hand comes and
// goes, whether its text stays inside it, and when it is offered at all.
TEST_F(LayoutTest, RecordingBoxStaysPutHoldsItsTextAndWaitsForFrames) {
    EngineBridge& engine = shell.engine();
    LiveFeedBridge& feed = shell.feed();
    engine.setCameraStatus(3);
    QObject* box = shell.probe().find("recordingBox");
    QObject* note = shell.probe().find("recordingBox/recordingNote");
    ASSERT_TRUE(box && note);
    const auto settle = [] { test::runUntil([] { return false; }, 150); };

    // Allowed, but no frame has come (no camera, or it has not started): nothing to save yet.
    settle();
    EXPECT_FALSE(box->property("visible").toBool());
    feed.setFps(29.6);
    settle();
    EXPECT_TRUE(box->property("visible").toBool());
    engine.setCameraError("Could not open the camera");
    settle();
    EXPECT_FALSE(box->property("visible").toBool());
    engine.setCameraError("");

    QQuickWindow* w = shell.mainWindow();
    for (const QSize size : {QSize(w->minimumWidth(), w->minimumHeight()), QSize(1180, 760)}) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        feed.setMetrics({});
        feed.setState("none");
        settle();
        const QRectF alone = sceneRect(box);
        feed.setState("hover");
        feed.setMetrics(QVariantMap{{"pose", "Two fingers"},
                                    {"ext", QVariantList{0.92, 0.9, 0.1, -1.0}},
                                    {"pinch", 0.55},
                                    {"down", 0.2},
                                    {"hold", 0.4}});
        settle();
        ASSERT_TRUE(shell.probe().find("pinchMeter")->property("visible").toBool());
        const QRectF withHand = sceneRect(box);
        EXPECT_NEAR(withHand.x(), alone.x(), 0.5) << "the box moved when the hand came";
        EXPECT_NEAR(withHand.width(), alone.width(), 0.5);
        // The note wraps inside the box with room on every side.
        const QRectF text = sceneRect(note);
        const double textHeight = note->property("contentHeight").toDouble();
        EXPECT_GE(text.left() - withHand.left(), 6);
        EXPECT_GE(withHand.right() - text.right(), 6);
        EXPECT_GE(withHand.bottom() - (text.top() + textHeight), 6)
            << "text bottom " << text.top() + textHeight << ", box bottom " << withHand.bottom();
        // Nor does it run into its neighbours.
        EXPECT_LE(sceneRect(shell.probe().find("fingerReadout")).right(), withHand.left());
        EXPECT_LE(withHand.right(), sceneRect(shell.probe().find("pinchMeter")).left());
    }
}

TEST_F(LayoutTest, HeaderSubtitleIsWholeAtTheMinimumWidth) {
    QQuickWindow* w = shell.mainWindow();
    w->resize(w->minimumWidth(), w->minimumHeight());
    ASSERT_TRUE(test::runUntil([&] { return w->width() == w->minimumWidth(); }));
    test::runUntil([] { return false; }, 150);
    QObject* subtitle = shell.probe().find("headerSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_FALSE(subtitle->property("truncated").toBool());
    const QRectF r = sceneRect(subtitle);
    EXPECT_GE(r.height(), subtitle->property("contentHeight").toDouble() - 0.5);
    EXPECT_LE(r.right(), sceneRect(shell.probe().find("headerPill")).left());
}

}  // namespace
}  // namespace varrelin
