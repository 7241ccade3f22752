#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

// The state of one side (index or working tree) of one path in Git's machine-readable status.
enum class GitDeltaStatus {
    unmodified,
    added,
    copied,
    deleted,
    modified,
    renamed,
    typeChanged,
    updatedButUnmerged,
    untracked,
    ignored,
    unknown,
};

constexpr auto rawValueTable(GitDeltaStatus) {
    return std::array{
        std::pair{GitDeltaStatus::unmodified, std::string_view(".")},
        std::pair{GitDeltaStatus::added, std::string_view("A")},
        std::pair{GitDeltaStatus::copied, std::string_view("C")},
        std::pair{GitDeltaStatus::deleted, std::string_view("D")},
        std::pair{GitDeltaStatus::modified, std::string_view("M")},
        std::pair{GitDeltaStatus::renamed, std::string_view("R")},
        std::pair{GitDeltaStatus::typeChanged, std::string_view("T")},
        std::pair{GitDeltaStatus::updatedButUnmerged, std::string_view("U")},
        std::pair{GitDeltaStatus::untracked, std::string_view("?")},
        std::pair{GitDeltaStatus::ignored, std::string_view("!")},
        std::pair{GitDeltaStatus::unknown, std::string_view("X")},
    };
}

// One status column byte as Git printed it. A byte that is no raw value, including every byte above
// 0x7F (which stands for a character, never a raw value), is `unknown`; this never fails.
GitDeltaStatus gitDeltaStatusFromStatusByte(std::uint8_t byte) noexcept;

// One path reported by status.
struct WorktreeChange {
    // The new path of a rename or copy.
    RepositoryPath path;
    // The source path of a rename or copy; absent otherwise.
    std::optional<RepositoryPath> originalPath;
    // The change staged in the index, relative to HEAD.
    GitDeltaStatus indexStatus = GitDeltaStatus::unmodified;
    // The change in the working tree, relative to the index.
    GitDeltaStatus worktreeStatus = GitDeltaStatus::unmodified;
    bool isConflict = false;
    bool isSubmodule = false;

    const RepositoryPath& id() const noexcept { return path; }

    // Anything in the index column but "." and "?" counts: `ignored`, `unknown` and
    // `updatedButUnmerged` there are staged too.
    bool isStaged() const noexcept {
        return indexStatus != GitDeltaStatus::unmodified && indexStatus != GitDeltaStatus::untracked;
    }
    // Untracked and ignored entries carry "?" or "!" in the working-tree column, so they count.
    bool isUnstaged() const noexcept { return worktreeStatus != GitDeltaStatus::unmodified; }
    // A path only intended to be added (`git add -N`): nothing staged, added in the working tree.
    bool isIntentToAdd() const noexcept {
        return !isConflict && indexStatus == GitDeltaStatus::unmodified &&
               worktreeStatus == GitDeltaStatus::added;
    }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const WorktreeChange&, const WorktreeChange&) = default;
};

extern template struct JSONForm<WorktreeChange>;

// How far the ahead and behind counts of a `BranchState` can be trusted.
enum class UpstreamComparisonState {
    // The counts were read from Git.
    known,
    // An upstream is configured and the branch has a commit, but Git gave no counts: the upstream
    // reference does not exist.
    gone,
    // No usable counts: malformed counts, or a branch without any commit.
    unknown,
};

constexpr auto rawValueTable(UpstreamComparisonState) {
    return std::array{
        std::pair{UpstreamComparisonState::known, std::string_view("known")},
        std::pair{UpstreamComparisonState::gone, std::string_view("gone")},
        std::pair{UpstreamComparisonState::unknown, std::string_view("unknown")},
    };
}

// The current branch as status reports it.
struct BranchState {
    // The text Git prints for a detached HEAD in place of a branch name.
    static constexpr std::string_view detachedHeadName = "(detached)";

    // The branch name Git reports for HEAD, "(detached)" when detached; absent when status gave no
    // branch line.
    std::optional<std::string> headName;
    // Absent for a branch that has no commit yet.
    std::optional<GitObjectID> objectID;
    // The short name of the configured upstream, such as origin/main.
    std::optional<std::string> upstreamName;
    // 0 when no counts were read.
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;
    // Absent when there is no upstream.
    std::optional<UpstreamComparisonState> upstreamComparison;

    bool isDetached() const noexcept { return headName && *headName == detachedHeadName; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchState&, const BranchState&) = default;
};

extern template struct JSONForm<BranchState>;

// The changes of a status, read like a `std::vector<WorktreeChange>`. Copies share one immutable
// array, so every snapshot a status passes through and the working-copy file set built from it hold
// each change and its paths once; a change made through one copy gives that copy an array of its own.
// Only the const members read, so reading a copy never parts it from the others.
class WorktreeChanges {
public:
    using Vector = std::vector<WorktreeChange>;
    using value_type = WorktreeChange;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const WorktreeChange&;
    using reference = const WorktreeChange&;
    using const_iterator = Vector::const_iterator;
    using iterator = const_iterator;

    WorktreeChanges() = default;
    WorktreeChanges(Vector changes);
    WorktreeChanges(std::initializer_list<WorktreeChange> changes) : WorktreeChanges(Vector(changes)) {}
    template <std::input_iterator Iterator>
    WorktreeChanges(Iterator first, Iterator last) : WorktreeChanges(Vector(first, last)) {}

    const Vector& vector() const noexcept { return changes_ ? *changes_ : emptyVector(); }
    operator const Vector&() const noexcept { return vector(); }
    // The array itself, shared with every copy; it never changes.
    std::shared_ptr<const Vector> shared() const;

    std::size_t size() const noexcept { return vector().size(); }
    bool empty() const noexcept { return vector().empty(); }
    const WorktreeChange* data() const noexcept { return vector().data(); }
    const_iterator begin() const noexcept { return vector().begin(); }
    const_iterator end() const noexcept { return vector().end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const WorktreeChange& operator[](std::size_t index) const { return vector()[index]; }
    const WorktreeChange& front() const { return vector().front(); }
    const WorktreeChange& back() const { return vector().back(); }

    // Changes through this copy alone.
    void push_back(WorktreeChange change) { editable().push_back(std::move(change)); }
    void reserve(std::size_t count) { editable().reserve(count); }
    void clear() noexcept { changes_.reset(); }
    // The array to change in place, this copy's own.
    Vector& editable();
    // A change to alter in place, in this copy's own array; reading goes through the const members.
    WorktreeChange& operator[](std::size_t index) { return editable()[index]; }

    friend bool operator==(const WorktreeChanges& a, const WorktreeChanges& b) {
        return a.changes_ == b.changes_ || a.vector() == b.vector();
    }
    friend bool operator==(const WorktreeChanges& a, const Vector& b) { return a.vector() == b; }

private:
    static const Vector& emptyVector() noexcept;
    // Null for no changes.
    std::shared_ptr<Vector> changes_;
};

template <>
struct JSONCoding<WorktreeChanges> {
    static JSON encode(const WorktreeChanges& changes, const JSONEncoder& encoder);
    static WorktreeChanges decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

// The same hash as the changes held in a `std::vector<WorktreeChange>`.
template <>
struct std::hash<vandrel::WorktreeChanges> {
    std::size_t operator()(const vandrel::WorktreeChanges& changes) const noexcept;
};

namespace vandrel {

// The result of one status read.
struct RepositoryStatus {
    BranchState branch;
    // In the order Git printed them.
    WorktreeChanges changes;

    // Each filter keeps the order of `changes`; one entry may be in more than one list.
    std::vector<WorktreeChange> conflicts() const;
    std::vector<WorktreeChange> stagedChanges() const;
    std::vector<WorktreeChange> unstagedChanges() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const RepositoryStatus&, const RepositoryStatus&) = default;
};

extern template struct JSONForm<RepositoryStatus>;

} // namespace vandrel
