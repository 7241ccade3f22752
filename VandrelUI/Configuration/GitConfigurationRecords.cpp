/*
 * Counts the distinct keys of an import and maps a listed scope to the one an edit may write, so a
 * draft made from any entry starts with a scope that can be saved.
 */
#include "VandrelUI/Configuration/GitConfigurationRecords.hpp"

#include <set>

namespace vandrel {

std::int64_t ConfigurationImportPreview::uniqueKeyCount() const {
    // The set folds repeats: entries a.b, a.c and a.c count as 2.
    std::set<std::string> keys;
    for (const GitConfigurationEntry& entry : entries) {
        keys.insert(entry.key);
    }
    return static_cast<std::int64_t>(keys.size());
}

std::optional<ConfigurationScope> writableScope(GitConfigurationEntry::Scope scope) {
    switch (scope) {
    case GitConfigurationEntry::Scope::worktree:
        return ConfigurationScope::worktree;
    case GitConfigurationEntry::Scope::local:
        return ConfigurationScope::local;
    case GitConfigurationEntry::Scope::global:
        return ConfigurationScope::global;
    default:
        return std::nullopt;
    }
}

ConfigurationDraft ConfigurationDraft::editing(const GitConfigurationEntry& entry) {
    // A system entry has no writable scope, so its draft becomes local, while originalEntry keeps
    // the listed scope.
    return ConfigurationDraft{.id = UUID::random(),
                              .key = entry.key,
                              .value = entry.value,
                              .scope = writableScope(entry.scope).value_or(ConfigurationScope::local),
                              .originalEntry = entry};
}

} // namespace vandrel
