/*
 * Takes the running application through a fixed series of states and saves a PNG of each. Values
 * are set by hand on the bridges and pictures pushed straight into the preview and spark items; a
 * wait then lets the views redraw before a window or the screen is grabbed. The steps share one
 * Shell, so their order counts: the main window, tray and ring pictures build on the live state
 * set first, the camera-less step clears it, and the calibration step restores the camera status
 * and reuses the first step's picture. Failed writes are counted in the Album and become the exit
 * status.
 */
#include "shell/Screenshots.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <iostream>

#include "shell/Shell.h"
#include "ui/PreviewItem.h"
#include "ui/SparkItem.h"
#ifdef VARRELIN_HAVE_VISION
#include "vision/camera/MediaFiles.h"
#endif

namespace varrelin {

namespace {

// Runs a nested event loop for the given time, so timers, bindings and redraws go on while the
// caller is held. Sleeping instead would block the GUI thread, and the next grab would show the
// state from before.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Joints are fractions of the frame with y growing downwards: the wrist at 0.85 lies below the
// index tip at 0.37. dx moves the whole hand sideways, so -0.32 puts the wrist at x 0.23 instead
// of 0.55.
HandSample pointingHand(double dx = 0) {
    using J = JointName;
    const std::pair<J, QPointF> joints[] = {
        {J::wrist, {0.55, 0.85}},     {J::thumbCMC, {0.50, 0.78}},   {J::thumbMP, {0.46, 0.72}},
        {J::thumbIP, {0.44, 0.66}},   {J::thumbTip, {0.43, 0.61}},   {J::indexMCP, {0.52, 0.62}},
        {J::indexPIP, {0.51, 0.50}},  {J::indexDIP, {0.505, 0.43}},  {J::indexTip, {0.50, 0.37}},
        {J::middleMCP, {0.56, 0.62}}, {J::middlePIP, {0.58, 0.56}},  {J::middleDIP, {0.575, 0.62}},
        {J::middleTip, {0.57, 0.66}}, {J::ringMCP, {0.60, 0.64}},    {J::ringPIP, {0.615, 0.59}},
        {J::ringDIP, {0.61, 0.645}},  {J::ringTip, {0.60, 0.68}},    {J::littleMCP, {0.635, 0.67}},
        {J::littlePIP, {0.65, 0.63}}, {J::littleDIP, {0.645, 0.67}}, {J::littleTip, {0.64, 0.70}},
    };
    HandSample h;
    for (const auto& [j, p] : joints) h.set(j, {p.x() + dx, p.y()}, 0.9f);
    h.chirality = 1;
    return h;
}

// What the preview shows: a camera picture (mirrored, as the camera tracker hands it on) and the
// followed hand in sample coordinates.
struct Picture {
    QImage image;
    HandSample hand;
    QSizeF frameSize;
    // Set only for a frame read from the clip; showLiveWindow adds a second, ignored hand when it
    // is false.
    bool real = false;
};

// A painted stand-in for a camera picture, for machines without the sample clip.
Picture paintedPicture() {
    QImage img(640, 360, QImage::Format_RGB888);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 360);
    g.setColorAt(0, QColor(58, 52, 48));
    g.setColorAt(1, QColor(24, 26, 30));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(40, 40, 150, 220), QColor(80, 74, 66));      // a door
    p.fillRect(QRect(430, 30, 170, 110), QColor(120, 130, 140));  // a window
    p.setBrush(QColor(150, 110, 90));
    p.setPen(Qt::NoPen);
    // Spans 300 to 410 by 190 to 340 pixels, so it lies under the wrist at (352, 306) and the
    // knuckles, while the index tip at (320, 133) sticks out above it.
    p.drawEllipse(QRectF(300, 190, 110, 150));  // a hand-coloured blob under the skeleton
    return {img, pointingHand(), QSizeF(640, 360), false};
}

// One frame of a real clip with the hand's joints its landmark file gives for that frame
// (pixels of the unmirrored frame, in the order of JointName). The clip is named by
// VARRELIN_SAMPLE_CLIP, its landmarks sit beside it as <clip>.landmarks2d.json.
std::optional<Picture> clipPicture(int frameIndex) {
#ifdef VARRELIN_HAVE_VISION
    // Every missing piece from here on ends in an empty result, and the caller then uses the
    // painted picture. An unset variable does so without a message, since the clip is optional.
    const QString clip = qEnvironmentVariable("VARRELIN_SAMPLE_CLIP");
    if (clip.isEmpty()) return std::nullopt;
    const QFileInfo info(clip);
    // Only the last suffix is dropped: clips/hand.v2.mp4 looks for clips/hand.v2.landmarks2d.json.
    QFile marks(info.path() + "/" + info.completeBaseName() + ".landmarks2d.json");
    if (!marks.open(QIODevice::ReadOnly)) {
        std::cerr << "screenshots: no landmarks beside " << clip.toStdString() << "\n";
        return std::nullopt;
    }
    const QJsonArray frames = QJsonDocument::fromJson(marks.readAll()).array();
    const QJsonArray joints = frames.at(frameIndex).toArray();
    // One check covers several cases: text that does not parse gives an empty array, an index past
    // the end gives an undefined value that turns into an empty array, and a frame without a hand
    // has no full set of joints.
    if (joints.size() != kJointCount) {
        std::cerr << "screenshots: frame " << frameIndex << " of " << marks.fileName().toStdString()
                  << " has no hand\n";
        return std::nullopt;
    }
    VideoReader reader;
    if (const auto opened = reader.open(clip.toStdString()); !opened) {
        std::cerr << "screenshots: " << opened.message() << "\n";
        return std::nullopt;
    }
    std::optional<Image> frame;
    // Frames are read in turn from the start and only the last is kept. Index 130 therefore takes
    // 131 reads and matches the landmark array, which counts from zero as well.
    for (int i = 0; i <= frameIndex; ++i) frame = reader.next();
    if (!frame || !frame->valid()) return std::nullopt;
    Picture picture;
    picture.real = true;
    picture.frameSize = QSizeF(frame->width, frame->height);
    // Shrinks to at most 640 pixels wide and never enlarges: a 1280 pixel frame is scaled by 0.5,
    // a 320 pixel one by 1. frameSize above keeps the size of the unscaled frame.
    picture.image =
        PreviewItem::toQImage(mirroredScaled(*frame, std::min(640.0 / frame->width, 1.0)));
    for (int i = 0; i < kJointCount; ++i) {
        // Pixels are divided by the unscaled frame size, as the landmarks refer to that one. In a
        // 1280x720 frame the pixel (960, 180) becomes (0.25, 0.25): x is 1 - 0.75 through the
        // mirroring, y is 180 / 720.
        const QJsonArray xy = joints.at(i).toArray();
        // Mirrored like the picture; the origin stays at the top left.
        picture.hand.set(
            kAllJoints[i],
            {1 - xy.at(0).toDouble() / frame->width, xy.at(1).toDouble() / frame->height}, 0.9f);
    }
    // Fixed rather than read from the landmarks; it agrees with the chirality in the calibration
    // record that showLiveWindow sets.
    picture.hand.chirality = 1;
    return picture;
#else
    (void)frameIndex;
    // A build without the vision part has no clip reader, so it ends up with the painted picture.
    return std::nullopt;
#endif
}

// A null image counts as a failure like a failed write. The result is only reported, so one bad
// picture does not stop the rest.
bool save(const QImage& image, const QString& path) {
    const bool ok = !image.isNull() && image.save(path);
    std::cout << (ok ? "wrote " : "could not write ") << path.toStdString() << "\n";
    return ok;
}

// Where the pictures go, and how many could not be written.
struct Album {
    QString dir;
    int failures = 0;

    // Adds 1 for a failed save and 0 for a good one. The name carries its own leading slash, as
    // dir is put in front of it unchanged.
    void add(const QImage& image, const QString& name) { failures += !save(image, dir + name); }
};

// Main window: touch control on, hand in view. Returns the camera picture it shows.
Picture showLiveWindow(Shell& s) {
    EngineBridge& e = s.engine();
    // Status 3 is the value Shell::recordingOffered asks for; with the image flag and the frame
    // rate set below, saving a recording is offered in these pictures.
    e.setCameraStatus(3);
    e.setAccessibility(true);
    e.setControlEnabledValue(true);
    // The date is reckoned back from now, so the record is three hours old whenever the pictures
    // are taken.
    QVariantMap record{{"errorPx", 0.0},
                       {"points", 4},
                       {"kind", "trackpad"},
                       {"chirality", 1},
                       {"palm", 0.12},
                       {"model", "homography"},
                       {"date", QDateTime::currentDateTimeUtc().addSecs(-3 * 3600)}};
    e.setCalibration(record);
    LiveFeedBridge& f = s.feed();
    f.setHasImage(true);
    f.setGesture("Pointing");
    f.setState("hover");
    f.setFps(29.6);
    f.setPinchAmount(0.42);
    // The sample clip's frame shows an index finger up and no other hand.
    const Picture picture = clipPicture(130).value_or(paintedPicture());
    std::cout << (picture.real ? "camera picture: a frame of the sample clip\n"
                               : "camera picture: painted (no sample clip)\n");
    // Has to agree with the hands drawn below: the painted picture gets one extra hand, the clip
    // frame none.
    f.setIgnoredHands(picture.real ? 0 : 1);
    f.setMetrics(QVariantMap{{"pose", "point"},
                             {"ext", QVariantList{0.92, 0.18, 0.1, -1.0}},
                             {"pinch", 0.55},
                             {"down", 0.2},
                             {"hold", 0.0}});
    MotionFeedBridge& m = s.motionFeed();
    m.setAvailable(true);
    m.setRateHz(100);
    m.setLidAngle(112);
    m.setGravity(QVector3D(0.03f, -0.31f, -0.95f));
    m.setKnockNote("Knock → clicked");
    // Lets the views take up the values above before pictures are pushed into their items.
    wait(300);
    std::vector<double> trace;
    // Makes a repeatable noise floor with one knock in it: the remainder runs through 0, 2, 4, 1,
    // 3, giving values from 0.003 to 0.011, and sample 120 alone rises to 0.053.
    for (int i = 0; i < 160; ++i)
        trace.push_back(0.003 + 0.002 * ((i * 7) % 5) + (i == 120 ? 0.05 : 0));
    for (auto* spark : m.sparks()) spark->render(trace, 0.016);
    std::vector<HandSample> others;
    // The same hand moved left by 0.32 of the frame width stands for the one ignored hand
    // announced above.
    if (!picture.real) others.push_back(pointingHand(-0.32));
    for (auto* preview : f.previews())
        preview->render(picture.image, picture.hand, others, picture.frameSize,
                        GestureState::hover);
    return picture;
}

// The main window at its usual size, the smallest it allows and a large one (nothing may be cut
// at either), and scrolled to the lower cards of the right column.
void shootMainWindow(Shell& s, Album& album) {
    // Leaves the window at 1180x760 and the column scrolled to the top again, so the later steps
    // start from the usual layout.
    QQuickWindow* window = s.mainWindow();
    wait(400);
    album.add(window->grabWindow(), "/main.png");
    for (const QSize size : {QSize(1060, 700), QSize(1600, 1000)}) {
        window->resize(size);
        // The new size reaches the scene through the event loop, so a grab right after the resize
        // could still show the old layout.
        wait(400);
        album.add(window->grabWindow(),
                  QString("/main-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    window->resize(1180, 760);
    wait(300);
    // The column is found by object name. If it or its content item is missing, this picture is
    // left out without counting as a failure.
    if (QObject* column = s.probe().find("rightColumn")) {
        if (auto* flick = column->property("contentItem").value<QObject*>()) {
            // The furthest scroll position: content 1200 high in a view of 700 gives 500. Content
            // that fits gives a negative number, which is raised to 0 below.
            const double end =
                flick->property("contentHeight").toDouble() - flick->property("height").toDouble();
            flick->setProperty("contentY", std::max(0.0, end));
            wait(300);
            album.add(window->grabWindow(), "/main-cards.png");
            flick->setProperty("contentY", 0.0);
        }
    }
}

// The whole screen with the tray's panel, and the tray icon in both states, when the desktop has
// a tray (the screenshots script runs a panel).
void shootTray(Shell& s, Album& album) {
    // Without a tray no pictures are taken here and none are counted as failed.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    EngineBridge& e = s.engine();
    QSystemTrayIcon* icon = s.tray().trayIcon();
    // The icon has no valid geometry until the panel has taken it in. That is polled every 50 ms,
    // and after 5 seconds the run goes on so that it cannot hang here.
    QElapsedTimer embedding;
    embedding.start();
    while (!icon->geometry().isValid() && embedding.elapsed() < 5000) wait(50);
    QScreen* screen = QGuiApplication::primaryScreen();
    wait(300);
    // Grabs the screen, not the window, since the panel belongs to another program.
    album.add(screen->grabWindow(0).toImage(), "/screen.png");
    // Shows some of the panel around the icon: a 22x22 icon gives a cutout of 102x46.
    const QRect around = icon->geometry().adjusted(-40, -12, 40, 12);
    for (const bool on : {true, false}) {
        e.setControlEnabledValue(on);
        // Time for TrayMenu::refresh to set the new icon and for the panel to draw it.
        wait(300);
        album.add(screen->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                      .toImage(),
                  on ? "/tray-on.png" : "/tray-off.png");
    }
    e.setControlEnabledValue(true);
}

// The ring in each mode, over the window.
void shootRings(Shell& s, Album& album) {
    // The ring is drawn by the overlay and not by the main window, so these pictures come from the
    // screen. They need the window at the screen's origin, where run puts it, to have it behind
    // the ring.
    s.overlay().setActive(true);
    const struct {
        OverlayMode mode;
        double hold;
        const char* name;
    } rings[] = {{OverlayMode::hover, 0, "hover"},
                 {OverlayMode::pressed, 0.6, "pressed"},
                 {OverlayMode::scroll, 0, "scroll"}};
    for (const auto& r : rings) {
        const Point p{260, 330};
        s.overlay().update(p, r.mode, true, r.hold);
        if (r.mode == OverlayMode::pressed)
            s.overlay().ripple({330, 330}, Color{0.25, 0.85, 0.95, 1});
        wait(250);
        QScreen* screen = QGuiApplication::primaryScreen();
        // The cutout starts at (160, 250), which places the ring's point (260, 330) at (100, 80)
        // in the picture and the ripple of the pressed mode 70 to its right.
        album.add(screen->grabWindow(0, 160, 250, 260, 160).toImage(),
                  "/ring-" + QString::fromLatin1(r.name) + ".png");
    }
    // Hides the ring again so that it does not lie over the later windows.
    s.overlay().update({0, 0}, OverlayMode::hover, false, 0);
    s.overlay().setActive(false);
}

// Main window: no camera access, touch control off.
void shootWithoutCamera(Shell& s, Album& album) {
    EngineBridge& e = s.engine();
    LiveFeedBridge& f = s.feed();
    MotionFeedBridge& m = s.motionFeed();
    // Undoes the live state field by field; a value left out here would still show from
    // showLiveWindow.
    e.setCameraStatus(2);
    e.setControlEnabledValue(false);
    e.setCalibration({});
    f.setState("none");
    f.setGesture("Camera access needed");
    f.setMetrics({});
    f.setIgnoredHands(0);
    f.setFps(0);  // no camera, no frames
    f.setHasImage(false);
    m.setAvailable(false);
    m.setLidAngle({});
    wait(400);
    album.add(s.mainWindow()->grabWindow(), "/main-no-camera.png");
}

// Calibration window: collecting (over the camera picture), done, failed.
void shootCalibration(Shell& s, const Picture& picture, Album& album) {
    EngineBridge& e = s.engine();
    // Takes back the status 2 that shootWithoutCamera left behind.
    e.setCameraStatus(3);
    QVariantList targets{QPointF(0.05, 0.07), QPointF(0.95, 0.07), QPointF(0.95, 0.93),
                         QPointF(0.05, 0.93)};
    // The index counts from zero: 2 is the third target, (0.95, 0.93), which is the corner named
    // at the end.
    QVariantMap session{{"mode", "trackpad"},
                        {"targets", targets},
                        {"index", 2},
                        {"phase", "collecting"},
                        {"phaseValue", 0.0},
                        {"phaseMessage", ""},
                        {"hint", ""},
                        {"progress", 0.62},
                        {"handVisible", true},
                        {"advice", ""},
                        {"corner", "BOTTOM-RIGHT"}};
    e.setCalib(session);
    s.calibrationWindow().open();
    // The calibration window has to be open before previews() is asked, so that its own preview
    // can be among those that get the picture.
    wait(300);
    for (auto* preview : s.feed().previews())
        preview->render(picture.image, picture.hand, {}, picture.frameSize, GestureState::none);
    wait(600);
    // Without a window the picture is skipped and not counted as failed.
    if (auto* w = s.calibrationWindow().window()) album.add(w->grabWindow(), "/calibration.png");
    // The same map is changed key by key, so whatever is not set again, such as handVisible and
    // progress, carries over.
    session["mode"] = "aim";
    session["phase"] = "done";
    session["phaseValue"] = 12.4;
    // One past the last index of the five targets set below, four corners and the centre: all are
    // done.
    session["index"] = 5;
    session["advice"] =
        "The centre check was off by more than usual — sit as you normally will and recalibrate if "
        "pointing feels off.";
    session["targets"] = QVariantList{QPointF(0.04, 0.06), QPointF(0.96, 0.06), QPointF(0.96, 0.94),
                                      QPointF(0.04, 0.94), QPointF(0.5, 0.5)};
    e.setCalib(session);
    wait(300);
    if (auto* w = s.calibrationWindow().window())
        album.add(w->grabWindow(), "/calibration-done.png");
    // The same direct-pointing session failing its centre check, as the calibrator words it.
    session["phase"] = "failed";
    // The advice belonged to the finished session and would otherwise stay beside the failure
    // message. Targets and index are kept.
    session["advice"] = "";
    session["phaseMessage"] =
        "The centre didn't line up with the corners (off by 212 px). Keep your hand at the same "
        "distance and try again.";
    e.setCalib(session);
    wait(300);
    if (auto* w = s.calibrationWindow().window())
        album.add(w->grabWindow(), "/calibration-failed.png");
    s.calibrationWindow().close();
}

}  // namespace

// Needs a shell whose start succeeded, since the main window is used at once. Existing pictures of
// the same name are overwritten.
int Screenshots::run(const QString& dir) {
    QDir().mkpath(dir);
    QQuickWindow* window = shell_.mainWindow();
    window->resize(1180, 760);
    // shootRings cuts fixed screen coordinates and relies on this position.
    window->setPosition(0, 0);
    shell_.showWindow();
    Album album{dir};
    const Picture picture = showLiveWindow(shell_);
    shootMainWindow(shell_, album);
    shootTray(shell_, album);
    shootRings(shell_, album);
    shootWithoutCamera(shell_, album);
    shootCalibration(shell_, picture, album);
    // Only failed writes count; pictures skipped for want of a tray or an item still give 0.
    return album.failures == 0 ? 0 : 1;
}

}  // namespace varrelin
