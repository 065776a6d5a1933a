#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "settings/SettingsStore.h"

class QSettings;

namespace varrelin {

// The user's settings on disk: an INI file read and written through QSettings.
//
// INI keeps every value as text, so types are told apart by their written form: a value that
// parses completely as a number is a number, exactly "true" or "false" is a Boolean, and data is
// written as Qt's @ByteArray(...) form. Numbers and Booleans convert into each other as the
// in-memory store does; any other text, and data, read as absent under a number or Boolean key,
// and only data reads under a data key. Text reads as it is written (a number written by hand
// reads as its text).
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

    // Writes pending changes to the file now.
    void sync();
    QString filePath() const;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace varrelin
