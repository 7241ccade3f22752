/*
 * Turns a commit's decoration strings into the chips of its history row. The index constructor
 * digests a reference list into a copy kept by position, a map from name to kind and a set of
 * symbolic names. `matches` compares a later list with that copy, which tells a caller whether the
 * index can be kept, while `build` reads only the map and the set, next to the commit and the
 * branch state. The label methods then derive ids, titles and symbols from a label's kind and
 * name.
 */
#include "VandrelUI/History/HistoryReferenceLabels.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vandrel {

namespace {

constexpr std::string_view headArrow = "HEAD -> ";
constexpr std::string_view tagPrefix = "tag: ";

// Indexed by the raw value of `Kind`, so the order must follow the enum: head, tag, local, remote,
// other.
constexpr std::array<std::string_view, 5> descriptionPrefixes{
    "HEAD: ", "Tag: ", "Local branch: ", "Remote branch: ", "Reference: "};

// Same order as `descriptionPrefixes`; a new kind needs an entry in both.
constexpr std::array<std::string_view, 5> symbolNames{"checkmark.circle.fill", "tag", "arrow.triangle.branch",
                                                      "network", "point.3.connected.trianglepath.dotted"};

} // namespace

std::string strippedReferenceName(std::string_view name) {
    // At most one prefix comes off: "refs/remotes/origin/main" gives "origin/main", and a name
    // with none of them is returned whole.
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (name.starts_with(prefix)) {
            return std::string(name.substr(prefix.size()));
        }
    }
    return std::string(name);
}

std::string HistoryReferenceLabel::id() const {
    // The kind keeps a tag and a local branch of one name apart, as "1:stable" and "2:stable";
    // `build` drops duplicates by this id.
    return std::to_string(static_cast<int>(kind)) + ":" + name;
}

std::string HistoryReferenceLabel::accessibilityDescription() const {
    return std::string(descriptionPrefixes[static_cast<std::size_t>(kind)]) + visibleNameText(name);
}

std::string_view HistoryReferenceLabel::symbolName() const {
    return symbolNames[static_cast<std::size_t>(kind)];
}

std::string HistoryReferenceLabel::chipTitle() const {
    if (kind != Kind::head) {
        return visibleNameText(name);
    }
    return name == "HEAD" ? std::string("Detached HEAD") : "HEAD \u00B7 " + visibleNameText(name);
}

HistoryReferenceIndex::HistoryReferenceIndex(const std::vector<GitReference>& references) {
    presentation_.reserve(references.size());
    for (const GitReference& reference : references) {
        presentation_.push_back(Presentation{.fullName = reference.fullName,
                                             .shortName = reference.shortName,
                                             .objectID = reference.objectID,
                                             .kind = reference.kind,
                                             .symbolicTarget = reference.symbolicTarget});
        // Filed under both names, so that `build` finds a decoration in either spelling.
        for (const std::string* name : {&reference.fullName, &reference.shortName}) {
            // The first reference that carries a name decides its kind.
            firstKinds_.try_emplace(*name, reference.kind);
            // Unlike the kind, this does not depend on which reference came first: one symbolic
            // reference is enough to mark the name.
            if (reference.symbolicTarget) {
                symbolicAliases_.insert(*name);
            }
        }
    }
}

bool HistoryReferenceIndex::matches(const std::vector<GitReference>& references) const {
    // Equal sizes keep the indexing of `presentation_` below in range.
    if (references.size() != presentation_.size()) {
        return false;
    }
    for (std::size_t index = 0; index < references.size(); ++index) {
        const GitReference& reference = references[index];
        const Presentation& kept = presentation_[index];
        if (reference.fullName != kept.fullName || reference.shortName != kept.shortName ||
            reference.objectID != kept.objectID || reference.kind != kept.kind ||
            reference.symbolicTarget != kept.symbolicTarget) {
            return false;
        }
    }
    return true;
}

std::vector<HistoryReferenceLabel>
HistoryReferenceIndex::build(const CommitSummary& commit, const std::optional<BranchState>& head) const {
    using Kind = HistoryReferenceLabel::Kind;
    std::vector<std::string> entries;
    if (!head) {
        entries = commit.decorations;
    } else {
        entries.reserve(commit.decorations.size() + 1);
        for (const std::string& decoration : commit.decorations) {
            if (decoration == "HEAD") {
                continue;
            }
            // The branch stays as an ordinary entry: "HEAD -> refs/heads/main" becomes
            // "refs/heads/main", and HEAD is added again below only if the branch state names this
            // commit.
            entries.push_back(decoration.starts_with(headArrow) ? decoration.substr(headArrow.size())
                                                                : decoration);
        }
        if (head->objectID && *head->objectID == commit.objectID) {
            if (head->headName && *head->headName != BranchState::detachedHeadName) {
                // Removes the current branch in short or full form, since the HEAD entry stands
                // for it. "tag: refs/tags/main" keeps its marker when stripped, so a tag named
                // like the branch stays.
                std::erase_if(entries, [&](const std::string& entry) {
                    return strippedReferenceName(entry) == *head->headName;
                });
                entries.insert(entries.begin(), std::string(headArrow) + "refs/heads/" + *head->headName);
            } else {
                entries.insert(entries.begin(), "HEAD");
            }
        }
    }

    std::vector<HistoryReferenceLabel> labels;
    std::unordered_set<std::string> seen;
    for (const std::string& entry : entries) {
        // A symbolic name such as "origin/HEAD" gets no chip of its own.
        if (symbolicAliases_.contains(entry)) {
            continue;
        }
        HistoryReferenceLabel label;
        if (entry.starts_with(headArrow)) {
            label = {.name = strippedReferenceName(std::string_view(entry).substr(headArrow.size())),
                     .kind = Kind::head};
        } else if (entry == "HEAD") {
            label = {.name = "HEAD", .kind = Kind::head};
        } else if (entry.starts_with(tagPrefix)) {
            label = {.name = strippedReferenceName(std::string_view(entry).substr(tagPrefix.size())),
                     .kind = Kind::tag};
        } else {
            std::optional<Kind> kind;
            if (const auto found = firstKinds_.find(entry); found != firstKinds_.end()) {
                switch (found->second) {
                case GitReferenceKind::localBranch:
                    kind = Kind::local;
                    break;
                case GitReferenceKind::remoteBranch:
                    kind = Kind::remote;
                    break;
                case GitReferenceKind::tag:
                    kind = Kind::tag;
                    break;
                default:
                    break;
                }
            }
            // Reached for names the index does not hold and for kinds the switch leaves open. The
            // prefix then decides: "refs/stash" becomes `other` and keeps its full name.
            if (!kind) {
                kind = entry.starts_with("refs/remotes/") ? Kind::remote
                       : entry.starts_with("refs/heads/") ? Kind::local
                                                          : Kind::other;
            }
            label = {.name = strippedReferenceName(entry), .kind = *kind};
        }
        // The id must be taken before the label is moved from. "main" and "refs/heads/main", both
        // local, give "2:main" twice, and the first one stays.
        if (seen.insert(label.id()).second) {
            labels.push_back(std::move(label));
        }
    }
    // Stable, so labels of one kind keep the order of their entries.
    std::ranges::stable_sort(labels, {},
                             [](const HistoryReferenceLabel& label) { return static_cast<int>(label.kind); });
    return labels;
}

} // namespace vandrel
