/*
 * Maps typed preference values to and from the text or Boolean held in a UserDefaults store. The
 * readers turn absent or unrecognised text into a default instead of reporting it, and the writers
 * store the same spellings that the readers compare against.
 */
#include "VandrelPersistence/Preferences.hpp"

#include <string>

namespace vandrel {

namespace {

constexpr std::string_view wholeFileText = "wholeFile";
// Reading and writing both walk this list, so a count added here becomes readable and storable
// together.
constexpr std::int64_t storedLineCounts[] = {3, 6, 10, 20};
constexpr std::int64_t defaultLineCount = 3;

} // namespace

DiffContext DiffPreferences::context() const {
    const auto stored = defaults_->string(contextKey);
    if (stored == wholeFileText) {
        return DiffContext{DiffContext::WholeFile{}};
    }
    // The comparison is on text, not on a parsed number: "10" matches, while "010" falls through
    // to the default of 3.
    for (const std::int64_t count : storedLineCounts) {
        if (stored == std::to_string(count)) {
            return DiffContext{DiffContext::Lines{count}};
        }
    }
    return DiffContext{DiffContext::Lines{defaultLineCount}};
}

void DiffPreferences::setContext(const DiffContext& context) {
    if (std::holds_alternative<DiffContext::WholeFile>(context.value)) {
        defaults_->setString(contextKey, wholeFileText);
        return;
    }
    const std::int64_t count = std::get<DiffContext::Lines>(context.value).count;
    for (const std::int64_t stored : storedLineCounts) {
        if (count == stored) {
            defaults_->setString(contextKey, std::to_string(count));
            return;
        }
    }
}

PresentationPreferences::Density PresentationPreferences::density(const UserDefaults& defaults) {
    return defaults.string(densityKey) == rawValue(Density::compact) ? Density::compact
                                                                     : Density::comfortable;
}

void PresentationPreferences::setDensity(UserDefaults& defaults, Density density) {
    defaults.setString(densityKey, rawValue(density));
}

bool SyncPreferences::automaticFetchCurrentUpstream(const UserDefaults& defaults) {
    // Presence is tested first, so a missing key gives true without its Boolean reading being
    // consulted; a stored false gives false.
    return !defaults.contains(automaticFetchCurrentUpstreamKey) ||
           defaults.boolean(automaticFetchCurrentUpstreamKey);
}

void SyncPreferences::setAutomaticFetchCurrentUpstream(UserDefaults& defaults, bool enabled) {
    defaults.setBoolean(automaticFetchCurrentUpstreamKey, enabled);
}

} // namespace vandrel
