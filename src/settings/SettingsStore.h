#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace varrelin {

// The user's key-value settings store. A value of another type than asked for reads as absent.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual std::optional<double> getDouble(const std::string& key) const = 0;
    virtual std::optional<bool> getBool(const std::string& key) const = 0;
    virtual std::optional<std::string> getData(const std::string& key) const = 0;
    // Text, such as the name of a choice.
    virtual std::optional<std::string> getText(const std::string& key) const = 0;
    virtual void setDouble(const std::string& key, double value) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void setData(const std::string& key, const std::string& bytes) = 0;
    virtual void setText(const std::string& key, const std::string& text) = 0;
    virtual void remove(const std::string& key) = 0;
};

// An in-memory store for tests and the headless replay. Numbers and Booleans convert into each
// other as a number object would; text and data never convert.
class MemorySettingsStore final : public SettingsStore {
  public:
    struct Text {
        std::string value;
    };
    struct Data {
        std::string bytes;
    };
    using Value = std::variant<double, bool, Text, Data>;

    std::optional<double> getDouble(const std::string& key) const override;
    std::optional<bool> getBool(const std::string& key) const override;
    std::optional<std::string> getData(const std::string& key) const override;
    std::optional<std::string> getText(const std::string& key) const override;
    void setDouble(const std::string& key, double value) override { values_[key] = value; }
    void setBool(const std::string& key, bool value) override { values_[key] = value; }
    void setData(const std::string& key, const std::string& bytes) override {
        values_[key] = Data{bytes};
    }
    void setText(const std::string& key, const std::string& text) override {
        values_[key] = Text{text};
    }
    void remove(const std::string& key) override { values_.erase(key); }
    bool contains(const std::string& key) const { return values_.count(key) > 0; }
    const std::map<std::string, Value>& values() const { return values_; }

  private:
    std::map<std::string, Value> values_;
};

}  // namespace varrelin
