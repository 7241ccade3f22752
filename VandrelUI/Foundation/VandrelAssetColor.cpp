/*
 * Looks up named colours in a bundle's asset catalogue, where each colour is a JSON file with
 * variants for different appearances. color builds the file's path, takes its decoded entries from
 * a cache shared by the whole process, picks the variant that fits the appearance and turns its
 * text components into a QColor. decodeAll fills the same cache ahead of time, so that later
 * lookups need not read those files. Calling it first is optional, as color decodes what it does
 * not find.
 */
#include "VandrelUI/Foundation/VandrelAssetColor.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

namespace vandrel::VandrelAssetColor {
namespace {

struct Condition {
    std::string appearance;
    std::string value;
};

// One variant of a colour. Without conditions it fits every appearance. The components stay text
// until a colour is asked for, because componentValue decides by their spelling how to read them.
struct Entry {
    std::vector<Condition> conditions;
    std::map<std::string, std::string> components;
};

std::string requiredText(const nlohmann::json& object, const char* key) {
    return object.at(key).get<std::string>();
}

// Throws on anything but the expected shape: a component given as a JSON number spoils the whole file.
std::vector<Entry> decodeEntries(const nlohmann::json& document) {
    std::vector<Entry> entries;
    for (const auto& entryJSON : document.at("colors")) {
        Entry entry;
        // A missing or null list means no conditions. Any other non-array is refused by hand,
        // because the JSON library would also iterate an object's values or a single value.
        if (const auto found = entryJSON.find("appearances"); found != entryJSON.end() && !found->is_null()) {
            if (!found->is_array()) {
                throw nlohmann::json::type_error::create(302, "appearances must be an array", nullptr);
            }
            for (const auto& condition : *found) {
                entry.conditions.push_back({.appearance = requiredText(condition, "appearance"),
                                            .value = requiredText(condition, "value")});
            }
        }
        const auto& components = entryJSON.at("color").at("components");
        if (!components.is_object()) {
            throw nlohmann::json::type_error::create(302, "components must be an object", nullptr);
        }
        for (const auto& [key, value] : components.items()) {
            entry.components.emplace(key, value.get<std::string>());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Decoded files by path. An entry, once in, is never changed nor removed: what it holds is read without
// the lock.
struct DecodedFiles {
    std::mutex mutex;
    // A std::map never moves its nodes on insertion, so the pointers entriesForFile hands out stay
    // valid while other files are added.
    std::map<QString, std::vector<Entry>> entries;
};

DecodedFiles& decodedFiles() {
    static DecodedFiles cache;
    return cache;
}

// Two threads that read the same file at once both decode it; the first to finish keeps its entries.
const std::vector<Entry>* entriesForFile(const QString& path) {
    DecodedFiles& cache = decodedFiles();
    {
        // The lock covers the lookup only; reading and parsing run without it, so a slow file does
        // not hold up threads that want another.
        const std::lock_guard lock(cache.mutex);
        if (const auto found = cache.entries.find(path); found != cache.entries.end()) {
            return &found->second;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A failure is not cached, here or after a parse error below: the next call for this path
        // tries the file again.
        return nullptr;
    }
    const QByteArray data = file.readAll();
    try {
        auto entries = decodeEntries(nlohmann::json::parse(data.constData(), data.constData() + data.size()));
        const std::lock_guard lock(cache.mutex);
        // emplace leaves an existing entry alone and returns it, so pointers given out earlier
        // never see their entries replaced.
        return &cache.entries.emplace(path, std::move(entries)).first->second;
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

QString descriptionFile(const QString& bundleRoot, std::string_view assetName) {
    return bundleRoot + QStringLiteral("/Colors.xcassets/") +
           QString::fromUtf8(assetName.data(), static_cast<qsizetype>(assetName.size())) +
           QStringLiteral(".colorset/Contents.json");
}

bool holds(const Condition& condition, const VandrelAppearance& appearance) {
    if (condition.appearance == "luminosity" && condition.value == "dark") {
        return appearance.isDark;
    }
    if (condition.appearance == "contrast" && condition.value == "high") {
        return appearance.isHighContrast;
    }
    // Other conditions never hold, so an entry that carries one is never chosen.
    return false;
}

// A component the file leaves out counts as 0; for alpha that means fully transparent.
double component(const Entry& entry, const std::string& key) {
    const auto found = entry.components.find(key);
    return componentValue(found == entry.components.end() ? std::string_view("0")
                                                          : std::string_view(found->second));
}

std::optional<double> decimalValue(std::string_view text) {
    // from_chars refuses a leading plus, so it is dropped first: "+0.5" gives 0.5. In "+-1" it
    // stays, which makes the text fail instead of reading as -1.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "0.5x" gives no value rather than 0.5.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> hexadecimalValue(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // A lone sign leaves no digits and gives no value, as do stray characters and numbers too
    // large for 64 bits.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return static_cast<double>(negative ? -value : value);
}

} // namespace

// Hexadecimal text counts in 255ths, decimal text is taken as it stands: "0xFF" gives 1.0, "0x80"
// gives 128 / 255, about 0.502, and "0.5" stays 0.5. Text that is neither gives 0.
double componentValue(std::string_view text) {
    if (text.starts_with("0x") && text.size() > 2) {
        if (const auto integer = hexadecimalValue(text.substr(2))) {
            return *integer / 255.0;
        }
    }
    return decimalValue(text).value_or(0);
}

std::optional<QColor> color(std::string_view assetName, const VandrelAppearance& appearance,
                            const QString& bundleRoot) {
    const auto* entries = entriesForFile(descriptionFile(bundleRoot, assetName));
    if (entries == nullptr) {
        return std::nullopt;
    }
    // The entry with the most conditions that all hold; the earliest on a tie.
    const Entry* chosen = nullptr;
    for (const auto& entry : *entries) {
        bool allHold = true;
        for (const auto& condition : entry.conditions) {
            allHold = allHold && holds(condition, appearance);
        }
        // Take entries with no condition, with dark, and with dark and high contrast. A dark
        // appearance of normal contrast gets the second, with high contrast the third, and a light
        // one the first.
        if (allHold && (chosen == nullptr || entry.conditions.size() > chosen->conditions.size())) {
            chosen = &entry;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return QColor::fromRgbF(
        static_cast<float>(component(*chosen, "red")), static_cast<float>(component(*chosen, "green")),
        static_cast<float>(component(*chosen, "blue")), static_cast<float>(component(*chosen, "alpha")));
}

void decodeAll(const QString& bundleRoot) {
    QDirIterator sets(bundleRoot + QStringLiteral("/Colors.xcassets"), {QStringLiteral("*.colorset")},
                      QDir::Dirs | QDir::NoDotAndDotDot);
    while (sets.hasNext()) {
        // The result is dropped, as only the cache matters, and a file that fails does not stop
        // the rest. The cache goes by the path's text, so this path must be spelled as
        // descriptionFile spells it for color to find the entry.
        static_cast<void>(entriesForFile(sets.next() + QStringLiteral("/Contents.json")));
    }
}

} // namespace vandrel::VandrelAssetColor
