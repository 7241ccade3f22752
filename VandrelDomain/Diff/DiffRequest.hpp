#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

enum class DiffSide { workingTree, index, commit };

constexpr auto rawValueTable(DiffSide) {
    using enum DiffSide;
    return std::array{
        std::pair{workingTree, std::string_view("workingTree")},
        std::pair{index, std::string_view("index")},
        std::pair{commit, std::string_view("commit")},
    };
}

// Which two states a diff compares.
struct DiffComparison {
    // Unstaged changes: the index against the working tree.
    struct WorktreeToIndex {
        static constexpr std::string_view jsonCaseName = "worktreeToIndex";
        friend bool operator==(const WorktreeToIndex&, const WorktreeToIndex&) = default;
    };
    // Staged changes: HEAD against the index.
    struct IndexToHEAD {
        static constexpr std::string_view jsonCaseName = "indexToHEAD";
        friend bool operator==(const IndexToHEAD&, const IndexToHEAD&) = default;
    };
    struct UntrackedFile {
        static constexpr std::string_view jsonCaseName = "untrackedFile";
        friend bool operator==(const UntrackedFile&, const UntrackedFile&) = default;
    };
    // A commit against one of its parents; a root commit has none.
    struct Commit {
        static constexpr std::string_view jsonCaseName = "commit";
        std::optional<GitObjectID> parent;
        GitObjectID commit;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Commit&, const Commit&) = default;
    };

    using Value = std::variant<WorktreeToIndex, IndexToHEAD, UntrackedFile, Commit>;
    Value value;

    bool isCommit() const noexcept { return std::holds_alternative<Commit>(value); }

    friend bool operator==(const DiffComparison&, const DiffComparison&) = default;
};

extern template struct JSONForm<DiffComparison>;

// How many unchanged lines a diff shows around each change.
struct DiffContext {
    struct Lines {
        static constexpr std::string_view jsonCaseName = "lines";
        std::int64_t count = 0;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Lines&, const Lines&) = default;
    };
    struct WholeFile {
        static constexpr std::string_view jsonCaseName = "wholeFile";
        friend bool operator==(const WholeFile&, const WholeFile&) = default;
    };

    using Value = std::variant<Lines, WholeFile>;
    Value value;

    // What Git is asked for a whole file: more context than any reviewable file has lines.
    static constexpr std::int64_t wholeFileLineCount = 1'000'000;

    // The number of context lines handed to Git; never negative.
    std::int64_t lineCount() const noexcept;

    friend bool operator==(const DiffContext&, const DiffContext&) = default;
};

extern template struct JSONForm<DiffContext>;

enum class DiffWhitespacePolicy { visible, ignoreAll };

constexpr auto rawValueTable(DiffWhitespacePolicy) {
    using enum DiffWhitespacePolicy;
    return std::array{
        std::pair{visible, std::string_view("visible")},
        std::pair{ignoreAll, std::string_view("ignoreAll")},
    };
}

struct DiffRequest {
    DiffComparison comparison;
    // One file, or every file of the comparison when absent.
    std::optional<RepositoryPath> path;
    DiffContext context;
    DiffWhitespacePolicy whitespace = DiffWhitespacePolicy::visible;
    // The path `path` was renamed from, read along with it so that Git pairs the two into one rename
    // instead of showing a new file; only with a `path`. Left out of the JSON form when absent.
    std::optional<RepositoryPath> originalPath{};

    // The request the review surfaces make: a commit against a parent when `commit` is given (the
    // staged flag is then ignored), otherwise the staged or unstaged changes (a given parent is then
    // dropped); always `contextLines` lines of context with whitespace visible.
    static DiffRequest make(std::optional<RepositoryPath> path, bool staged,
                            std::optional<GitObjectID> parent, std::optional<GitObjectID> commit,
                            std::int64_t contextLines);

    bool isStaged() const noexcept {
        return std::holds_alternative<DiffComparison::IndexToHEAD>(comparison.value);
    }
    std::int64_t contextLineCount() const noexcept { return context.lineCount(); }
    // The parent and the commit of a commit comparison; absent for every other comparison.
    std::optional<GitObjectID> parentObjectID() const;
    std::optional<GitObjectID> commitObjectID() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffRequest&, const DiffRequest&) = default;
};

extern template struct JSONForm<DiffRequest>;

// Asks for the list of files a comparison changes.
struct DiffOverviewRequest {
    DiffComparison comparison;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffOverviewRequest&, const DiffOverviewRequest&) = default;
};

extern template struct JSONForm<DiffOverviewRequest>;

enum class DiffFileChangeKind { added, modified, deleted, renamed, copied, typeChanged, unmerged, unknown };

constexpr auto rawValueTable(DiffFileChangeKind) {
    using enum DiffFileChangeKind;
    return std::array{
        std::pair{added, std::string_view("added")},
        std::pair{modified, std::string_view("modified")},
        std::pair{deleted, std::string_view("deleted")},
        std::pair{renamed, std::string_view("renamed")},
        std::pair{copied, std::string_view("copied")},
        std::pair{typeChanged, std::string_view("typeChanged")},
        std::pair{unmerged, std::string_view("unmerged")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// One changed file of an overview.
struct DiffFileSummary {
    // Absent for an added file.
    std::optional<RepositoryPath> oldPath;
    // Absent for a deleted file.
    std::optional<RepositoryPath> newPath;
    DiffFileChangeKind changeKind = DiffFileChangeKind::unknown;
    // Absent when Git gives no line counts for the file (a binary file, for one).
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;

    // The new path, else the old path, else the empty path.
    const RepositoryPath& path() const noexcept;
    const RepositoryPath& id() const noexcept { return path(); }
    bool hasMissingCounts() const noexcept { return !additions || !deletions; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffFileSummary&, const DiffFileSummary&) = default;
};

extern template struct JSONForm<DiffFileSummary>;

struct DiffOverview {
    // In Git's order.
    std::vector<DiffFileSummary> files;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffOverview&, const DiffOverview&) = default;
};

extern template struct JSONForm<DiffOverview>;

// A line position in a file, by its number on the old side, the new side, or both.
struct DiffAnchor {
    RepositoryPath path;
    std::optional<std::int64_t> oldLineNumber;
    std::optional<std::int64_t> newLineNumber;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const DiffAnchor&, const DiffAnchor&) = default;
};

extern template struct JSONForm<DiffAnchor>;

} // namespace vandrel
