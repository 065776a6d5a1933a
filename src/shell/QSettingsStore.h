#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "settings/SettingsStore.h"

class QSettings;
class QVariant;

namespace varrelin {

// The user's settings on disk: an INI file read and written through QSettings.
//
// INI keeps every value as text, so types are told apart by their written form: a value that
// parses completely as a number is a number, exactly "true" or "false" is a Boolean, and data is
// written as Qt's @ByteArray(...) form. Numbers and Booleans convert into each other as the
// in-memory store does; any other text, and data, read as absent under a number or Boolean key,
// and only data reads under a data key. Text reads as it is written (a number written by hand
// reads as its text).
//
// Every change is written to the file soon after (once per burst, on the event loop of the
// thread that made the store), and whether the file took it is checked each time: a file that
// cannot be written keeps the values for this run and says why through onWriteProblemChanged.
class QSettingsStore final : public SettingsStore {
  public:
    explicit QSettingsStore(const QString& filePath);
    ~QSettingsStore() override;

    // $XDG_CONFIG_HOME/varrelin/varrelin.conf, or ~/.config/varrelin/varrelin.conf.
    static QString defaultLocation();

    std::optional<double> getDouble(const std::string& key) const override;
    std::optional<bool> getBool(const std::string& key) const override;
    std::optional<std::string> getData(const std::string& key) const override;
    std::optional<std::string> getText(const std::string& key) const override;
    void setDouble(const std::string& key, double value) override;
    void setBool(const std::string& key, bool value) override;
    void setData(const std::string& key, const std::string& bytes) override;
    void setText(const std::string& key, const std::string& text) override;
    void remove(const std::string& key) override;

    // Writes pending changes to the file now and checks that it took them.
    void sync();
    QString filePath() const;

    // Why the last write did not reach the file ("cannot write PATH: REASON"), empty when it did.
    const std::string& writeProblem() const { return writeProblem_; }
    // Called when writeProblem changes: the file could not be written, or can be again.
    std::function<void(const std::string& problem)> onWriteProblemChanged;

  private:
    // Stores the value under the key and schedules the write.
    void put(const std::string& key, const QVariant& value);
    void scheduleWrite();

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    std::string writeProblem_;
    bool failed_ = false;  // the last write failed: QSettings keeps that error for good
    std::atomic<bool> writePending_{false};
    QObject context_;  // where the writes are queued
};

}  // namespace varrelin
