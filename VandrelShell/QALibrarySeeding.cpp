/*
 * Puts every seed entry before the admission first, so that one refusal leaves the catalog
 * untouched, then adds the repositories in order. Alias, group, move and fetch flag are applied
 * after their repository or group exists, each behind its own catch. A name table lets entries of
 * one call share a group.
 */
#include "VandrelShell/QALibrarySeeding.hpp"

#include "VandrelPersistence/RepositoryCatalog.hpp"

#include <map>
#include <string>

namespace vandrel {

namespace {

bool admits(const VandrelRepositoryAdmission& admission, const FileURL& url) {
    try {
        admission.admit(url);
        return true;
    } catch (...) {
        return false;
    }
}

template <class Change>
void ignoringFailure(Change&& change) {
    try {
        change();
    } catch (...) {
        // Seeding goes on without this change.
    }
}

} // namespace

void seedQALibrary(const std::vector<VandrelQALibrarySeedEntry>& entries, ModelContext& modelContext,
                   const VandrelRepositoryAdmission& admission) {
    if (entries.empty() || !admission.manifestURL) {
        return;
    }
    for (const VandrelQALibrarySeedEntry& entry : entries) {
        if (!admits(admission, entry.repositoryURL)) {
            return;
        }
    }
    try {
        RepositoryCatalog catalog(modelContext);
        // Two entries naming "Work" create one group. If creating it fails, the name stays out of
        // the table, so this repository remains ungrouped and the next "Work" entry tries again.
        std::map<std::string, UUID> groups;
        for (const VandrelQALibrarySeedEntry& entry : entries) {
            // Asked again right before the add, since the answer may have changed after the first
            // pass.
            if (!admits(admission, entry.repositoryURL)) {
                return;
            }
            std::optional<UUID> groupID;
            if (entry.groupName) {
                if (const auto found = groups.find(*entry.groupName); found != groups.end()) {
                    groupID = found->second;
                } else {
                    ignoringFailure([&] {
                        groupID = catalog.createGroup(*entry.groupName).id;
                        groups.emplace(*entry.groupName, *groupID);
                    });
                }
            }
            // Not wrapped like the other steps: an exception here ends the seeding, while an empty
            // record skips this entry alone.
            const RepositoryCatalog::RecordHandle record = catalog.addRepository(entry.repositoryURL);
            if (!record) {
                continue;
            }
            const UUID repositoryID = record->repositoryID;
            if (entry.displayName) {
                ignoringFailure([&] { catalog.setAlias(entry.displayName, repositoryID); });
            }
            if (groupID) {
                ignoringFailure([&] { catalog.moveRepository(repositoryID, groupID, std::nullopt); });
            }
            // Tests whether a value is present, so an explicit false is applied too.
            if (entry.automaticFetchEnabled) {
                ignoringFailure(
                    [&] { catalog.setAutomaticFetchEnabled(*entry.automaticFetchEnabled, repositoryID); });
            }
        }
    } catch (...) {
        // A catalog that cannot be read seeds nothing more; what was saved stays.
    }
}

} // namespace vandrel
