#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

// One reference chip of a history row: a short display name and what kind of reference it is.
struct HistoryReferenceLabel {
    // Also the display order: HEAD first, other references last.
    enum class Kind : std::uint8_t { head = 0, tag = 1, local = 2, remote = 3, other = 4 };

    std::string name;
    Kind kind = Kind::other;

    // The kind's raw value, ":" and the name.
    std::string id() const;
    // "Local branch: main", "HEAD: main", "Tag: stable"; the name as `visibleName` shows it.
    std::string accessibilityDescription() const;
    // The name; for HEAD "HEAD · main", or "Detached HEAD" for a HEAD named "HEAD"; the name as
    // `visibleName` shows it.
    std::string chipTitle() const;
    // The name of the kind's symbol: "checkmark.circle.fill" (HEAD), "tag", "arrow.triangle.branch"
    // (local), "network" (remote), "point.3.connected.trianglepath.dotted" (other).
    std::string_view symbolName() const;

    friend bool operator==(const HistoryReferenceLabel&, const HistoryReferenceLabel&) = default;
};

// What the labels of a commit depend on, taken from one reference list; rebuilt only when a reference
// changes in name, target, kind or symbolic target (not for upstream or ahead/behind counts).
class HistoryReferenceIndex {
public:
    HistoryReferenceIndex() = default;
    explicit HistoryReferenceIndex(const std::vector<GitReference>& references);

    // Whether the index still describes `references`, position by position.
    bool matches(const std::vector<GitReference>& references) const;
    // The commit's labels in display order. With a branch state, HEAD is shown exactly at the commit
    // it names (and the current branch once, as the HEAD label), whatever Git printed.
    std::vector<HistoryReferenceLabel> build(const CommitSummary& commit,
                                             const std::optional<BranchState>& head) const;

private:
    struct Presentation {
        std::string fullName;
        std::string shortName;
        GitObjectID objectID;
        GitReferenceKind kind = GitReferenceKind::other;
        std::optional<std::string> symbolicTarget;
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    std::vector<Presentation> presentation_;
    std::unordered_map<std::string, GitReferenceKind> firstKinds_;
    std::unordered_set<std::string> symbolicAliases_;
};

// "refs/heads/", "refs/remotes/" or "refs/tags/" taken off the front, the first that applies.
std::string strippedReferenceName(std::string_view name);

} // namespace vandrel
