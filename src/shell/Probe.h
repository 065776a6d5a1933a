#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>

namespace varrelin {

// A window into the running application for the desktop tests: a local socket that answers one
// JSON line per command line, reading the live QML object tree (never pixels). Only started when
// VARRELIN_PROBE names a socket path.
//
// Commands: "tree" (every named item, and every item with a text, with its global rectangle),
// "get PATH PROP", "set PATH PROP JSON", "call PATH METHOD", "quit". PATH is an objectName, or
// names separated by "/" to look inside a named item; named application objects ("engine",
// "feed", "motionFeed", "tray", "overlay") are found too.
class Probe : public QObject {
    Q_OBJECT

  public:
    explicit Probe(QObject* parent = nullptr);
    bool listen(const QString& path);
    void addObject(const QString& name, QObject* object);

    // The answer to one command line (also used in-process).
    QJsonObject answer(const QString& line);
    QObject* find(const QString& path) const;

  signals:
    void quitRequested();

  private:
    QLocalServer server_;
    QMap<QString, QPointer<QObject>> objects_;
};

// What a desktop test does to the running application that no window offers, as "testHooks":
// "call testHooks knockWith \"0.05\"" hands the engine a knock of that peak (in g) as the motion
// sensor would.
class ProbeHooks : public QObject {
    Q_OBJECT

  public:
    std::function<void(double g)> knock;
    Q_INVOKABLE void knockWith(const QString& g) {
        if (knock) knock(g.toDouble());
    }
};

}  // namespace varrelin
