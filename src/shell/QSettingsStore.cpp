/*
 * Keeps settings in an INI file through one QSettings object guarded by a mutex. A read takes the
 * lock, fetches the value and accepts or converts it by its type. A write changes the object under
 * the lock, then queues a sync on the event loop of the thread that context_ belongs to, with an
 * atomic flag folding a burst into one pass. That pass saves, checks the status and tells the
 * listener when the problem text changed.
 */
#include "shell/QSettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QVariant>
#include <cmath>

#include "shell/WriteProblem.h"

namespace varrelin {

namespace {

QString qkey(const std::string& key) {
    return QString::fromStdString(key);
}

// The number a stored value stands for: a real number, a Boolean (1 or 0), or text that is
// wholly a finite decimal number.
std::optional<double> asNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? 1.0 : 0.0;
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toDouble();
        // Values loaded from an INI file arrive as text; the typed cases above serve values set
        // during this run.
        case QMetaType::QString: {
            const QString text = v.toString().trimmed();
            if (text == QLatin1String("true")) return 1.0;
            if (text == QLatin1String("false")) return 0.0;
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (ok && std::isfinite(d)) return d;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// A new QSettings over the same file holding the same values: QSettings keeps the first error it
// met for good, so only a fresh one tells whether the next write works.
std::unique_ptr<QSettings> refreshed(QSettings& old) {
    auto fresh = std::make_unique<QSettings>(old.fileName(), QSettings::IniFormat);
    const QStringList keys = old.allKeys();
    // A key removed while the file could not be written is still in the file and would come back
    // without this.
    for (const QString& key : fresh->allKeys()) {
        if (!keys.contains(key)) fresh->remove(key);
    }
    for (const QString& key : keys) fresh->setValue(key, old.value(key));
    return fresh;
}

}  // namespace

QSettingsStore::QSettingsStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

QSettingsStore::~QSettingsStore() {
    onWriteProblemChanged = nullptr;  // whoever listened may be gone already
    // A sync still queued dies with context_, so pending changes are written here.
    sync();
}

QString QSettingsStore::defaultLocation() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, so the location never depends on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + "/varrelin/varrelin.conf";
}

std::optional<double> QSettingsStore::getDouble(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return std::nullopt;
    return asNumber(v);
}

std::optional<bool> QSettingsStore::getBool(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return std::nullopt;
    const auto n = asNumber(v);
    if (!n) return std::nullopt;
    // Any number but zero is true: a stored "0.5" reads as true, "0" as false.
    return *n != 0.0;
}

std::optional<std::string> QSettingsStore::getData(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(qkey(key));
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    // The explicit length keeps zero bytes inside the data.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::optional<std::string> QSettingsStore::getText(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(qkey(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().trimmed().toStdString();
}

void QSettingsStore::setText(const std::string& key, const std::string& text) {
    put(key, QString::fromStdString(text));
}

void QSettingsStore::setDouble(const std::string& key, double value) {
    put(key, value);
}

void QSettingsStore::setBool(const std::string& key, bool value) {
    put(key, value);
}

void QSettingsStore::setData(const std::string& key, const std::string& bytes) {
    put(key, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void QSettingsStore::put(const std::string& key, const QVariant& value) {
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(qkey(key), value);
    }
    scheduleWrite();
}

void QSettingsStore::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        settings_->remove(qkey(key));
    }
    scheduleWrite();
}

void QSettingsStore::scheduleWrite() {
    // A slider dragged across writes the file once, after the burst.
    if (writePending_.exchange(true)) return;
    // Queued even on the same thread, so the sync waits until control returns to the event loop
    // and later changes of the burst join it.
    QMetaObject::invokeMethod(
        &context_, [this] { sync(); }, Qt::QueuedConnection);
}

void QSettingsStore::sync() {
    // Cleared before saving: a change that arrives during the save then queues another pass
    // instead of being left unwritten.
    writePending_ = false;
    std::string problem;
    {
        std::lock_guard lock(mutex_);
        // Made now, not at the failure: it reads the file as it is now.
        if (failed_) settings_ = refreshed(*settings_);
        settings_->sync();
        failed_ = settings_->status() != QSettings::NoError;
        if (failed_) {
            const std::string path = settings_->fileName().toStdString();
            problem = "cannot write " + path + ": " +
                      (settings_->status() == QSettings::FormatError
                           ? std::string("it is not a settings file Varrelin can read")
                           : whyNotWritable(path));
        }
    }
    // The same failure repeated stays silent, and the first success after one reports an empty
    // text. The lock is released by now, so the listener can read settings without deadlock.
    if (problem == writeProblem_) return;
    writeProblem_ = problem;
    if (onWriteProblemChanged) onWriteProblemChanged(problem);
}

QString QSettingsStore::filePath() const {
    return settings_->fileName();
}

}  // namespace varrelin
