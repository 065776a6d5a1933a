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

}  // namespace
}  // namespace varrelin
