/*
 * Reads typed settings out of one map; a missing key and a value of an unsuitable type both give
 * nullopt, so callers cannot tell the two apart here.
 */
#include "settings/SettingsStore.h"

namespace varrelin {

std::optional<double> MemorySettingsStore::getDouble(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* d = std::get_if<double>(&it->second)) return *d;
    // A stored false comes back as a present 0.0, not as nullopt.
    if (const auto* b = std::get_if<bool>(&it->second)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<bool> MemorySettingsStore::getBool(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
    // Everything but zero is true: 0.5, -1.0 and even NaN give true, 0.0 and -0.0 give false.
    if (const auto* d = std::get_if<double>(&it->second)) return *d != 0.0;
    return std::nullopt;
}

std::optional<std::string> MemorySettingsStore::getData(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Data and Text both wrap a string but are separate variant alternatives, so bytes stored by
    // setData stay invisible to getText.
    if (const auto* d = std::get_if<Data>(&it->second)) return d->bytes;
    return std::nullopt;
}

std::optional<std::string> MemorySettingsStore::getText(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* t = std::get_if<Text>(&it->second)) return t->value;
    return std::nullopt;
}

}  // namespace varrelin
