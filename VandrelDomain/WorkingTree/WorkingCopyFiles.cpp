#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ChangeSelection::jsonFields() {
    return std::tuple{jsonField("path", &ChangeSelection::path),
                      jsonField("staged", &ChangeSelection::staged)};
}

namespace {

constexpr std::string_view unstageMatchingPrefix = "Unstage Matching (";
constexpr std::string_view stageMatchingPrefix = "Stage Matching (";
constexpr std::string_view matchingSuffix = ")";

void countFolders(const ChangeSelection& occurrence,
                  std::unordered_map<WorkingCopyDirectoryID, std::int64_t>& counts) {
    const std::string_view bytes = occurrence.path.bytes;
    for (std::size_t slash = bytes.find('/'); slash != std::string_view::npos;
         slash = bytes.find('/', slash + 1)) {
        ++counts[WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(bytes.substr(0, slash)),
                                        .staged = occurrence.staged}];
    }
}

} // namespace

std::string ChangeSelection::id() const {
    return std::string(staged ? stagedIDPrefix : unstagedIDPrefix) + path.text();
}

WorkingCopyFiles WorkingCopyFiles::build(const RepositoryStatus& status) {
    WorkingCopyFiles files;
    for (const WorktreeChange& change : status.changes) {
        if (!change.isConflict && change.isStaged()) {
            files.staged.push_back(change);
        }
        if (change.isConflict || change.isUnstaged()) {
            files.unstaged.push_back(change);
        }
        files.hasConflicts = files.hasConflicts || change.isConflict;
        files.changesByPath.try_emplace(change.path, change);
    }
    files.occurrences.reserve(files.staged.size() + files.unstaged.size());
    for (const WorktreeChange& change : files.staged) {
        files.occurrences.push_back(ChangeSelection{.path = change.path, .staged = true});
    }
    for (const WorktreeChange& change : files.unstaged) {
        files.occurrences.push_back(ChangeSelection{.path = change.path, .staged = false});
    }
    files.available.reserve(files.occurrences.size());
    for (const ChangeSelection& occurrence : files.occurrences) {
        files.available.insert(occurrence);
        countFolders(occurrence, files.directoryCounts);
    }
    return files;
}

std::vector<RepositoryPath> WorkingCopyFiles::sectionPaths(bool stagedSide) const {
    const std::vector<WorktreeChange>& list = stagedSide ? staged : unstaged;
    std::vector<RepositoryPath> paths;
    std::unordered_set<RepositoryPath> given;
    const auto append = [&](const RepositoryPath& path) {
        if (given.insert(path).second) {
            paths.push_back(path);
        }
    };
    for (const WorktreeChange& change : list) {
        const GitDeltaStatus sideStatus = stagedSide ? change.indexStatus : change.worktreeStatus;
        if (sideStatus == GitDeltaStatus::renamed && change.originalPath && !change.isConflict) {
            append(*change.originalPath);
        }
        append(change.path);
    }
    return paths;
}

std::string workingCopyMatchingActionTitle(bool staged, std::int64_t count) {
    return std::string(staged ? unstageMatchingPrefix : stageMatchingPrefix) + std::to_string(count) +
           std::string(matchingSuffix);
}

template struct JSONForm<ChangeSelection>;

} // namespace vandrel
