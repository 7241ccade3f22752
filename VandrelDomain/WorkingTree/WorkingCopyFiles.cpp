/*
 * Turns a repository status into the two side lists, a lookup by path, the selectable rows and the
 * folder counts. The build sorts each change into its side by row number, then makes the
 * selectable rows from those lists and the folder counts from the rows, so its steps depend on
 * their order. The lists and the lookup share one array of changes, and the lookup's keys are
 * views into it, so the array must live as long as they do. Later questions about a path are
 * answered by hash lookup, without walking the changes.
 */
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The changes under each folder of each side. Counted by views into the paths first, so that a folder's
// key is made once, not once for every path below it: a status of many thousand changes in a deep tree
// would otherwise make a key for each of its path's folders.
std::unordered_map<WorkingCopyDirectoryID, std::int64_t>
countFolders(const std::vector<ChangeSelection>& occurrences) {
    // The keys view the paths in the occurrences, which must stay unchanged until the real keys
    // are made below.
    std::unordered_map<std::string_view, std::int64_t> staged;
    std::unordered_map<std::string_view, std::int64_t> unstaged;
    for (const ChangeSelection& occurrence : occurrences) {
        auto& counts = occurrence.staged ? staged : unstaged;
        const std::string_view bytes = occurrence.path.bytes;
        // Each slash ends one folder: "src/ui/a.cpp" adds one to "src" and one to "src/ui". A path
        // without a slash adds nothing, and "a//b" counts under "a" and "a/".
        for (std::size_t slash = bytes.find('/'); slash != std::string_view::npos;
             slash = bytes.find('/', slash + 1)) {
            ++counts[bytes.substr(0, slash)];
        }
    }
    std::unordered_map<WorkingCopyDirectoryID, std::int64_t> counts;
    // A folder present on both sides needs two entries, one per side, so the sum of the two sizes
    // is the number of keys.
    counts.reserve(staged.size() + unstaged.size());
    for (const auto& [folder, count] : staged) {
        counts.emplace(WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(folder), .staged = true},
                       count);
    }
    for (const auto& [folder, count] : unstaged) {
        counts.emplace(WorkingCopyDirectoryID{.path = RepositoryPath::fromBytes(folder), .staged = false},
                       count);
    }
    return counts;
}

} // namespace

std::string ChangeSelection::id() const {
    return std::string(staged ? stagedIDPrefix : unstagedIDPrefix) + path.text();
}

bool WorkingCopyAvailability::contains(const ChangeSelection& selection) const {
    // A default-made availability has no lookup and lists nothing.
    if (!lookup_) {
        return false;
    }
    const auto found = lookup_->byPath.find(std::string_view(selection.path.bytes));
    // Finding the path is not enough: the lookup also holds changes listed on neither side, and a
    // path may be listed on just one.
    return found != lookup_->byPath.end() &&
           (selection.staged ? found->second.staged : found->second.unstaged);
}

std::size_t WorkingCopyAvailability::size() const noexcept {
    return lookup_ ? lookup_->rowCount : 0;
}

bool operator==(const WorkingCopyAvailability& a, const WorkingCopyAvailability& b) {
    // Copies of one file set share the lookup, so they compare equal without a walk.
    if (a.lookup_ == b.lookup_) {
        return true;
    }
    // Equal counts let the walk below go one way: if every row of a is also in b, b has no room
    // for another. They also protect the use of b's lookup: when b has none, its count is zero, so
    // a has no listed row and each of its entries is skipped before b is read.
    if (a.size() != b.size()) {
        return false;
    }
    // The same rows, whatever else the two lookups hold.
    const auto rowsOf = [](const WorkingCopyAvailability& availability, const auto& visit) {
        if (availability.lookup_) {
            for (const auto& [path, entry] : availability.lookup_->byPath) {
                visit(path, entry);
            }
        }
    };
    bool same = true;
    rowsOf(a, [&](std::string_view path, const WorkingCopyAvailability::Entry& entry) {
        if (!entry.staged && !entry.unstaged) {
            return;
        }
        const auto other = b.lookup_->byPath.find(path);
        same = same && other != b.lookup_->byPath.end() && other->second.staged == entry.staged &&
               other->second.unstaged == entry.unstaged;
    });
    return same;
}

WorkingCopyFiles WorkingCopyFiles::build(const RepositoryStatus& status) {
    WorkingCopyFiles files;
    // Rows are stored as 32-bit numbers, so a status too large for them is refused before anything
    // is built.
    if (status.changes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("working copy: too many changes");
    }
    auto lookup = std::make_shared<WorkingCopyAvailability::Lookup>();
    // The status's array, shared with the snapshots that hold the status: never a copy of it.
    lookup->changes = status.changes.shared();
    const std::vector<WorktreeChange>& changes = *lookup->changes;
    // Reserving for one entry per change avoids rehashing while the map fills.
    lookup->byPath.reserve(changes.size());
    files.staged.changes_ = lookup->changes;
    files.unstaged.changes_ = files.staged.changes_;
    for (std::size_t row = 0; row < changes.size(); ++row) {
        const WorktreeChange& change = changes[row];
        const auto number = static_cast<std::uint32_t>(row);
        // For a repeated path the first entry stays and later changes just add their side. If rows
        // 3 and 7 share a path, firstRow stays 3 even when row 7 is the one that sets unstaged.
        auto& entry = lookup->byPath
                          .try_emplace(std::string_view(change.path.bytes),
                                       WorkingCopyAvailability::Entry{.firstRow = number})
                          .first->second;
        // A change with both index and working-tree edits passes both tests and is listed on both
        // sides. A conflict fails this one and always passes the next.
        if (!change.isConflict && change.isStaged()) {
            files.staged.rows_.push_back(number);
            entry.staged = true;
        }
        if (change.isConflict || change.isUnstaged()) {
            files.unstaged.rows_.push_back(number);
            entry.unstaged = true;
        }
        files.hasConflicts = files.hasConflicts || change.isConflict;
    }
    // Counted from the entries, not the lists, so that a path repeated on one side counts once:
    // two staged rows for one path give 1 here but 2 in the staged list.
    for (const auto& [path, entry] : lookup->byPath) {
        lookup->rowCount += (entry.staged ? 1 : 0) + (entry.unstaged ? 1 : 0);
    }
    files.occurrences.reserve(files.staged.size() + files.unstaged.size());
    for (const WorktreeChange& change : files.staged) {
        files.occurrences.push_back(ChangeSelection{.path = change.path, .staged = true});
    }
    for (const WorktreeChange& change : files.unstaged) {
        files.occurrences.push_back(ChangeSelection{.path = change.path, .staged = false});
    }
    // These counts follow the occurrences, so a path repeated on one side counts each time.
    files.directoryCounts = countFolders(files.occurrences);
    // Handed over last, because the availability holds the lookup as const and the row count had
    // to be filled in first.
    files.available.lookup_ = std::move(lookup);
    return files;
}

// The pointer leads into the shared array, so it is valid while this file set or a copy of it
// keeps that array. A change listed on neither side is found too.
const WorktreeChange* WorkingCopyFiles::changeFor(const RepositoryPath& path) const {
    if (!available.lookup_) {
        return nullptr;
    }
    const auto found = available.lookup_->byPath.find(std::string_view(path.bytes));
    return found == available.lookup_->byPath.end() ? nullptr
                                                    : &(*available.lookup_->changes)[found->second.firstRow];
}

std::vector<RepositoryPath> WorkingCopyFiles::sectionPaths(bool stagedSide) const {
    const WorkingCopyChangeRows& list = stagedSide ? staged : unstaged;
    std::vector<RepositoryPath> paths;
    // The set remembers what was already given while the vector keeps the list order.
    std::unordered_set<RepositoryPath> given;
    const auto append = [&](const RepositoryPath& path) {
        if (given.insert(path).second) {
            paths.push_back(path);
        }
    };
    for (const WorktreeChange& change : list) {
        const GitDeltaStatus sideStatus = stagedSide ? change.indexStatus : change.worktreeStatus;
        // Only a rename on the requested side adds the original path. A staged rename of old.txt
        // to new.txt gives old.txt, new.txt for the staged side, but just new.txt on the unstaged
        // side if the file was also edited there.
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
