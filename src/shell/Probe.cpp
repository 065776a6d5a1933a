/*
 * Serves a line-based command protocol over a local socket, for looking at and steering the live
 * Qt Quick scene. The socket handler set up in the constructor passes each received line to
 * answer(), which looks up its target with find() and then reads, writes or invokes it by name
 * through Qt's meta-object system. A path can start at an object registered through addObject(),
 * at a window or at an item. Commands run inside the event loop of the probe's thread, so a reply
 * shows the scene as it stands between two events. No client can connect before listen() has
 * succeeded.
 */
#include "shell/Probe.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
#include <functional>

namespace varrelin {

namespace {

// Gives colours, points, sizes and vectors a fixed JSON form of their own and leaves the rest to
// Qt's conversion. QVector3D(0, 0, -1) becomes [0,0,-1], and an opaque red becomes "#ffff0000".
QJsonValue toJson(const QVariant& v) {
    if (!v.isValid()) return QJsonValue::Null;
    if (v.canConvert<QObject*>() && v.typeId() == QMetaType::QObjectStar) return QJsonValue::Null;
    switch (v.typeId()) {
        case QMetaType::QColor:
            return v.value<QColor>().name(QColor::HexArgb);
        case QMetaType::QPointF:
            return QJsonArray{v.toPointF().x(), v.toPointF().y()};
        case QMetaType::QSizeF:
            return QJsonArray{v.toSizeF().width(), v.toSizeF().height()};
        case QMetaType::QVector3D: {
            const auto g = v.value<QVector3D>();
            return QJsonArray{g.x(), g.y(), g.z()};
        }
        default:
            break;
    }
    // Types registered at run time have ids from User upwards. One that converts to a map goes out
    // as a JSON object; built-in types skip this step.
    if (v.metaType().id() >= QMetaType::User && v.canConvert<QVariantMap>()) {
        return QJsonValue::fromVariant(v.toMap());
    }
    return QJsonValue::fromVariant(v);
}

// Walks the visual tree (childItems, not QObject children), parent before children. The walk
// cannot be stopped early, so a caller that wants the first match has to keep its own flag, as
// find() does.
void visitItems(QQuickItem* item, const std::function<void(QQuickItem*)>& f) {
    f(item);
    for (QQuickItem* child : item->childItems()) visitItems(child, f);
}

QJsonObject describe(QQuickItem* item) {
    QJsonObject o;
    o["name"] = item->objectName();
    o["class"] = QString::fromLatin1(item->metaObject()->className());
    o["visible"] = item->isVisible();
    o["opacity"] = item->opacity();
    // The position is global and includes transforms, but the size is the item's own. An item 100
    // wide with a scale of 2 still reports 100.
    const QPointF g = item->mapToGlobal(QPointF(0, 0));
    o["rect"] = QJsonArray{g.x(), g.y(), item->width(), item->height()};
    const QVariant text = item->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString) o["text"] = text.toString();
    if (auto w = item->window())
        o["window"] = w->objectName().isEmpty() ? w->title() : w->objectName();
    return o;
}

QList<QWindow*> windows() {
    return QGuiApplication::allWindows();
}

}  // namespace

Probe::Probe(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting clients, so the queue is drained.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A command without its newline stays in the socket's buffer until more data
                // arrives; several commands in one packet are answered in turn.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    const QJsonObject reply = answer(line);
                    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n");
                    socket->flush();
                    // Emitted after the reply is written and flushed, so that the answer goes out
                    // before the application starts to end.
                    if (line == QLatin1String("quit")) emit quitRequested();
                }
            });
        }
    });
}

bool Probe::listen(const QString& path) {
    // A socket file left behind by a process that crashed would make listen() fail with the
    // address in use.
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

void Probe::addObject(const QString& name, QObject* object) {
    // The map holds a QPointer and no ownership: an entry reads as null once its object is
    // destroyed. A repeated name replaces the earlier object.
    objects_[name] = object;
}

// The first name picks the starting object, and each further name is searched in the whole subtree
// below the current one, so levels may be left out: "a/c" also finds c inside a/b. Returns null
// for an empty path or as soon as one name is not found.
QObject* Probe::find(const QString& path) const {
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return nullptr;
    QObject* current = nullptr;
    if (objects_.contains(parts[0])) current = objects_.value(parts[0]);
    // Also reached when a registered object has since been destroyed. Windows are tried in turn,
    // each by its own name and then by its items, so an item in an earlier window wins over the
    // name of a later one. Items of hidden windows are not searched here.
    if (!current) {
        for (QWindow* w : windows()) {
            if (w->objectName() == parts[0]) {
                current = w;
                break;
            }
            auto* qw = qobject_cast<QQuickWindow*>(w);
            if (!qw || !qw->isVisible()) continue;
            QQuickItem* found = nullptr;
            visitItems(qw->contentItem(), [&](QQuickItem* i) {
                if (!found && i->objectName() == parts[0]) found = i;
            });
            if (found) {
                current = found;
                break;
            }
        }
    }
    for (int k = 1; current && k < parts.size(); ++k) {
        QObject* next = nullptr;
        if (auto* item = qobject_cast<QQuickItem*>(current)) {
            visitItems(item, [&](QQuickItem* i) {
                if (!next && i != item && i->objectName() == parts[k]) next = i;
            });
        }
        // Covers what the visual walk cannot: children of windows and of other objects that are
        // not items, found by QObject parentage.
        if (!next) next = current->findChild<QObject*>(parts[k]);
        current = next;
    }
    return current;
}

QJsonObject Probe::answer(const QString& line) {
    QJsonObject reply;
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        reply["error"] = "empty command";
        return reply;
    }
    const QString& cmd = words[0];
    if (cmd == QLatin1String("tree")) {
        QJsonArray items;
        for (QWindow* w : windows()) {
            auto* qw = qobject_cast<QQuickWindow*>(w);
            if (!qw) continue;
            visitItems(qw->contentItem(), [&](QQuickItem* i) {
                if (!i->objectName().isEmpty() ||
                    i->property("text").typeId() == QMetaType::QString) {
                    items.append(describe(i));
                }
            });
        }
        QJsonArray wins;
        for (QWindow* w : windows()) {
            QJsonObject o;
            o["name"] = w->objectName();
            o["title"] = w->title();
            o["visible"] = w->isVisible();
            o["exposed"] = w->isExposed();
            o["rect"] = QJsonArray{w->x(), w->y(), w->width(), w->height()};
            wins.append(o);
        }
        reply["items"] = items;
        reply["windows"] = wins;
        return reply;
    }
    if (cmd == QLatin1String("quit")) {
        reply["ok"] = true;
        return reply;
    }
    if (words.size() < 3) {
        reply["error"] = "usage: get|set|call PATH NAME [JSON]";
        return reply;
    }
    QObject* target = find(words[1]);
    if (!target) {
        reply["error"] = "not found: " + words[1];
        return reply;
    }
    const QByteArray name = words[2].toUtf8();
    if (cmd == QLatin1String("get")) {
        // A name the target does not have gives an invalid variant and so a null value, not an
        // error.
        reply["value"] = toJson(target->property(name.constData()));
        if (auto* item = qobject_cast<QQuickItem*>(target)) reply["item"] = describe(item);
    } else if (cmd == QLatin1String("set")) {
        // Takes everything after the third space, so JSON with spaces in it stays whole: for `set
        // win title "a b"` this is `"a b"`.
        const QString json = line.section(' ', 3);
        // The brackets make a bare value such as 5 a complete document, [5]. Text that does not
        // parse leaves the array empty and the value invalid.
        const QJsonDocument doc = QJsonDocument::fromJson(("[" + json + "]").toUtf8());
        const QVariant value = doc.array().isEmpty() ? QVariant() : doc.array().at(0).toVariant();
        reply["ok"] = target->setProperty(name.constData(), value);
    } else if (cmd == QLatin1String("call") && words.size() > 3) {
        // One text argument, as JSON: call engine saveHandRecordingTo "/tmp/x.jsonl"
        const QJsonDocument doc =
            QJsonDocument::fromJson(("[" + line.section(' ', 3) + "]").toUtf8());
        const QString arg = doc.array().isEmpty() ? QString() : doc.array().at(0).toString();
        // A direct connection runs the method before the reply is built. The flag tells whether
        // the invocation succeeded, not what the method returned.
        reply["ok"] = QMetaObject::invokeMethod(target, name.constData(), Qt::DirectConnection,
                                                Q_ARG(QString, arg));
    } else if (cmd == QLatin1String("call")) {
        reply["ok"] = QMetaObject::invokeMethod(target, name.constData(), Qt::DirectConnection);
    } else {
        reply["error"] = "unknown command " + cmd;
    }
    return reply;
}

}  // namespace varrelin
