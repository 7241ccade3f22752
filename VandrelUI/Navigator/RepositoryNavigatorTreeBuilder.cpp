/*
 * Turns one repository snapshot, together with pinned names, recent names, fetch states and a
 * search query, into the tree of rows that a repository navigator shows. The entry point, build,
 * trims the query into a shared Context, lets a helper per section create its nodes, and then
 * walks the finished roots to overwrite texts of unfinished reads, set pin state and collect item
 * ids. Those walks come last because they read or replace what the section helpers wrote.
 * References pass between the helpers as pointers into the snapshot, so the input must stay alive
 * and unchanged until build returns.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/TextComparison.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

namespace vandrel::RepositoryNavigatorTreeBuilder {

namespace {

using Node = RepositoryNavigatorNode;
using Kind = RepositoryNavigatorNodeKind;
using Style = RepositoryNavigatorStatusStyle;

// Each prefix ends in a slash, so cutting off its length from a full name leaves the short one:
// "refs/heads/main" becomes "main".
constexpr std::string_view headsPrefix = "refs/heads/";
constexpr std::string_view remotesPrefix = "refs/remotes/";
constexpr std::string_view tagsPrefix = "refs/tags/";
constexpr std::string_view middleDot = " \u00B7 ";

std::string text(std::string_view view) {
    return std::string(view);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// The search resumes where the erased part began, so adjacent repeats are all removed, but a match
// that forms across the cut from earlier characters stays: removing "ab" from "aabb" leaves "ab".
// The part must not be empty, because an empty match would keep the loop going forever.
std::string removingAll(std::string text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

// Works on full and short names alike, since a name without either prefix passes through
// unchanged: "refs/remotes/origin/main" gives "origin/main".
std::string cleanedUpstreamName(std::string_view name) {
    return removingAll(removingAll(std::string(name), remotesPrefix), headsPrefix);
}

// Empty parts are dropped, so "feature//ui/" yields "feature" and "ui", and an empty name or one
// made of slashes yields nothing. Callers have to handle the empty result before they take front
// or back.
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes name.size() because a trailing slash puts start exactly there; the next
    // find then returns npos and the loop ends without adding a part.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string_view::npos ? name.size() : slash;
        if (end > start) {
            parts.emplace_back(name.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count, std::string_view separator) {
    std::string result;
    // A count larger than the list is cut to the list's length, and a count of zero gives an empty
    // string.
    for (std::size_t index = 0; index < count && index < parts.size(); ++index) {
        if (index > 0) {
            result += separator;
        }
        result += parts[index];
    }
    return result;
}

// Two different names can compare as equivalent under the localized order. The plain byte
// comparison then decides, so their order depends on the names and not on the order in which they
// arrived.
bool orderedBefore(std::string_view lhs, std::string_view rhs) {
    const auto order = localizedStandardCompare(lhs, rhs);
    if (order != std::weak_ordering::equivalent) {
        return order == std::weak_ordering::less;
    }
    // Reached on a localized tie; identical strings still give false here, as a sort's strict
    // ordering requires.
    return lhs < rhs;
}

// Fields other than these three keep their defaults, so each caller fills in just the texts and
// flags its kind of row needs.
Node makeNode(RepositoryNavigatorItemID id, Kind kind, std::string title) {
    return Node{.id = std::move(id), .kind = std::move(kind), .title = std::move(title)};
}

Node destinationNode(RepositorySection section, std::string_view title) {
    return makeNode(RepositoryNavigatorItemID::destination(section), Kind{Kind::Destination{section}},
                    text(title));
}

Node sectionNode(RepositoryNavigatorSection section, std::string_view id, std::string_view title) {
    return makeNode(RepositoryNavigatorItemID::fixed(id), Kind{Kind::Section{section}}, text(title));
}

// A zero gives no text at all instead of "0", which leaves the row without a count.
std::optional<std::string> countUnlessZero(std::size_t count) {
    return count == 0 ? std::nullopt : std::optional(std::to_string(count));
}

// What one build shares between its steps.
struct Context {
    // Held by reference, so a Context must not outlive the build call whose input it points to.
    const RepositoryNavigatorTreeInput& input;
    // Already trimmed by build; an empty query means that no filter is active.
    std::string query;
    bool isFiltering = false;
    Date now;

    // Without a filter every text matches, so callers need no separate test for it.
    bool matches(std::string_view text) const { return !isFiltering || containsIgnoringCase(text, query); }
};

// ---- branch folders ----

void appendLeaf(const GitReference& reference, const std::string& title,
                const std::optional<std::string>& current, const BranchState& branch,
                std::vector<Node>& rows) {
    // The checked-out test compares full names, because the title may be just the last part of a
    // branch name and two folders can hold the same one. With no current name, no row is marked.
    rows.push_back(referenceNode(reference, title, current && *current == reference.fullName, branch));
}

// Walks down one folder per call: it finds or creates the folder for the first remaining part in
// rows, then recurses into that folder's children with the rest. For "feature/ui/nav" it is called
// with folders {feature, ui} and leaf title "nav", so it makes "feature", then "ui" inside it,
// then the leaf.
void insertIntoFolder(const GitReference& reference, const std::string& leafTitle,
                      std::span<const std::string> folders, const std::string& scope,
                      std::vector<std::string> parentPath, const std::optional<std::string>& current,
                      const BranchState& branch, std::vector<Node>& rows) {
    // The end of the recursion: no folders remain, so rows is now the list that the leaf belongs
    // in.
    if (folders.empty()) {
        appendLeaf(reference, leafTitle, current, branch, rows);
        return;
    }
    parentPath.push_back(folders.front());
    // The id uses the whole path from the top, not the folder's own name, so "a/ui" and "b/ui"
    // remain two folders. The scope does the same for equal paths in the local list and in
    // different remotes.
    const std::string path = joined(parentPath, parentPath.size(), "/");
    const auto id = RepositoryNavigatorItemID::folder(scope, path);
    auto found = std::ranges::find(rows, id, &Node::id);
    // A folder is created at the first branch that needs it, so it takes that branch's place in
    // the order; later branches with the same path join it.
    if (found == rows.end()) {
        Node folder = makeNode(id, Kind{Kind::Folder{}}, folders.front());
        // The closing slash keeps a sibling from matching: with "refs/heads/feature-x/a" checked
        // out, the folder "feature" looks for "refs/heads/feature/" and is not marked.
        const std::string holding = text(headsPrefix) + path + "/";
        // Every folder on the way to the checked-out branch gets this mark, which names the branch
        // even while the folder's children are not in view. Remote lists pass no current name, so
        // their folders are not marked.
        if (current && startsWith(*current, holding)) {
            const std::string name = current->substr(headsPrefix.size());
            folder.checkedOutDescendantName = name;
            folder.helpText = text(RepositoryNavigatorText::containsCurrentBranch) + isolatedNameText(name);
            folder.accessibilityValue = *folder.helpText;
        }
        rows.push_back(std::move(folder));
        // push_back may move the vector's storage and invalidate found, so it is taken again
        // before its children are used.
        found = std::prev(rows.end());
    }
    // The reference to found->children stays valid during the recursion, because the deeper calls
    // add to that inner list and leave rows itself alone.
    insertIntoFolder(reference, leafTitle, folders.subspan(1), scope, std::move(parentPath), current, branch,
                     found->children);
}

// Builds the grouped form of a branch list. Folders and leaves appear in the order of the incoming
// references, so the caller sorts them first.
std::vector<Node> branchNodes(const std::vector<const GitReference*>& references, const std::string& scope,
                              const std::optional<std::string>& prefix,
                              const std::optional<std::string>& current, const BranchState& branch) {
    std::vector<Node> rows;
    for (const GitReference* reference : references) {
        std::string name = reference->shortName;
        // For a remote, its own name is cut off first, so "origin/feature/a" with the prefix
        // "origin/" becomes the folder "feature" holding "a", with no extra "origin" level.
        if (prefix && startsWith(name, *prefix)) {
            name.erase(0, prefix->size());
        }
        const auto parts = components(name);
        // A name that is empty after the cut, or made of slashes alone, has no title to show and
        // gets no row.
        if (parts.empty()) {
            continue;
        }
        if (parts.size() == 1) {
            appendLeaf(*reference, parts.front(), current, branch, rows);
            continue;
        }
        // The last part is the leaf's title and all the parts before it are folders. The span
        // views parts, which lives until the call returns.
        insertIntoFolder(*reference, parts.back(), std::span(parts).first(parts.size() - 1), scope, {},
                         current, branch, rows);
    }
    return rows;
}

// ---- sections ----

std::string remoteNameOf(const GitReference& reference, const std::set<std::string>& known) {
    // A remote's name may itself contain slashes, so the longest known name that fits wins. With
    // the remotes "team" and "team/fork", the reference "team/fork/main" belongs to "team/fork".
    std::string best;
    for (const std::string& name : known) {
        // The added slash makes the match end at a whole part, so the remote "team" does not claim
        // "teamwork/main".
        if (startsWith(reference.shortName, name + "/") && name.size() > best.size()) {
            best = name;
        }
    }
    if (!best.empty()) {
        return best;
    }
    const auto parts = components(reference.shortName);
    // The first part before a slash: a name without any slash has no remote part.
    if (reference.shortName.find('/') != std::string::npos && !parts.empty()) {
        return parts.front();
    }
    // A shared group for references that fit no known remote and have no slash to split at.
    return "Remote";
}

// Describes the running operation in one row. The state text is picked by urgency: conflicts
// first, then for a merge the files still to stage, then whether it can go on.
Node operationNode(const RepositoryOperationContext& context, const RepositoryStatus& status) {
    static const std::map<RepositoryOperationKind, std::string_view> names{
        {RepositoryOperationKind::merge, "Merge"},
        {RepositoryOperationKind::rebase, "Rebase"},
        {RepositoryOperationKind::cherryPick, "Cherry-pick"},
        {RepositoryOperationKind::revert, "Revert"},
        {RepositoryOperationKind::bisectUnsupported, "Bisect"},
    };
    // at throws std::out_of_range for a kind that is not in the map, so a new operation kind needs
    // a name there.
    const std::string name = text(names.at(context.kind));
    // The numbers appear when both are known, as in "2 of 5"; a step without a total, or the
    // reverse, falls back to the general text.
    const std::string progress = context.step && context.total
                                     ? std::to_string(*context.step) + " of " + std::to_string(*context.total)
                                     : "In progress";
    const std::size_t conflicts = status.conflicts().size();
    const bool isMerge = context.kind == RepositoryOperationKind::merge;
    std::string state;
    if (conflicts > 0) {
        state = conflicts == 1 ? "1 conflict" : std::to_string(conflicts) + " conflicts";
    } else if (!isMerge) {
        state = context.phase == RepositoryOperationContextPhase::active ? "Applying\u2026" : "Ready";
    } else if (const std::size_t toStage = status.unstagedChanges().size(); toStage > 0) {
        // For a merge without conflicts, the unstaged changes are counted before readiness is
        // asked for, so "3 to stage" takes precedence over "Ready".
        state = std::to_string(toStage) + " to stage";
    } else {
        // The token depends on the commit that HEAD is at now; without one the merge is not
        // offered as ready.
        state = context.mergeToken(status.branch.objectID) ? "Ready" : "Needs attention";
    }
    const std::string_view hint =
        isMerge ? RepositoryNavigatorText::mergeHint : RepositoryNavigatorText::operationHint;
    Node node = makeNode(RepositoryNavigatorItemID::fixed(RepositoryNavigatorItemID::activeOperation),
                         Kind{Kind::Destination{RepositorySection::operation}}, name);
    node.collapsedSummary = progress;
    node.trackingText = state;
    node.helpText = name + " in progress\n" + progress + "\n" + state + "\n" + text(hint);
    node.accessibilityValue = progress + ", " + state;
    node.trackingStyle = conflicts > 0 ? Style::conflict : Style::secondary;
    node.showsActivity = context.phase == RepositoryOperationContextPhase::active;
    return node;
}

// Makes the row for one pinned or recent name. The name is a full reference name, and it may no
// longer belong to any reference; then the row still appears, marked as loading or missing. An
// empty result means that the filter excluded the name.
std::optional<Node> shortcutNode(const std::string& name,
                                 const std::map<std::string, const GitReference*>& available,
                                 const Context& context, RepositoryNavigatorSection section) {
    if (context.isFiltering && !containsIgnoringCase(name, context.query)) {
        return std::nullopt;
    }
    const auto found = available.find(name);
    std::string display = name;
    if (found != available.end()) {
        display = found->second->shortName;
    } else {
        // No reference is there to supply a short name, so it is cut from the full one:
        // "refs/tags/v1" shows as "v1". A name with none of the three prefixes is shown whole.
        for (const std::string_view prefix : {headsPrefix, remotesPrefix, tagsPrefix}) {
            if (startsWith(name, prefix)) {
                display = name.substr(prefix.size());
                break;
            }
        }
    }
    // The section is part of the id because one branch can be pinned, recent and in the local list
    // at once, and each of these rows needs an id of its own.
    const RepositoryNavigatorItemID id{text(rawValue(section)) + ":ref:" + name};
    const BranchState& branch = context.input.snapshot.status.branch;
    if (found != available.end()) {
        const GitReference& reference = *found->second;
        // The branch state holds a short name, so the kind is tested too: a tag or remote branch
        // with the same short name must not count as checked out.
        const bool checkedOut = reference.kind == GitReferenceKind::localBranch && branch.headName &&
                                !branch.isDetached() && reference.shortName == *branch.headName;
        Node node = referenceNode(reference, display, checkedOut, branch);
        // Replaces the id that referenceNode derived from the full name alone, which the row in
        // the local or remote list also uses.
        node.id = id;
        // Puts the full name above the usual help, since the title shows just the short form.
        node.helpText = visibleNameText(name) + "\n" + node.helpText.value_or("");
        return node;
    }
    // Without a reference the kind has to come from the prefix; a name that has neither the tag
    // nor the remote prefix counts as a local branch.
    GitReferenceKind kind = GitReferenceKind::localBranch;
    if (startsWith(name, tagsPrefix)) {
        kind = GitReferenceKind::tag;
    } else if (startsWith(name, remotesPrefix)) {
        kind = GitReferenceKind::remoteBranch;
    }
    Node node = makeNode(id, Kind{Kind::Reference{name, kind}}, display);
    if (context.input.snapshot.awaitsFirstReads) {
        // Not missing: the references are still being read.
        node.trackingText = text(RepositoryNavigatorText::loadingCount);
        node.trackingStyle = Style::tertiary;
        // applyPinState reads this flag later and does not let an unavailable reference be pinned.
        node.isReferenceAvailable = false;
        node.helpText = visibleNameText(name);
        node.accessibilityValue =
            isolatedNameText(display) + ", " + text(RepositoryNavigatorText::loadingValue);
        return node;
    }
    node.trackingText = text(RepositoryNavigatorText::missing);
    node.trackingStyle = Style::warning;
    node.isReferenceAvailable = false;
    node.helpText = visibleNameText(name) + "\n" + text(RepositoryNavigatorText::missingHelp);
    node.accessibilityValue = isolatedNameText(display) + ", missing reference";
    return node;
}

// Gives no section when there are no names at all. When a filter hides every row the section
// stays, with a badge such as "0 of 4".
std::optional<Node> shortcutSection(RepositoryNavigatorSection section, const std::vector<std::string>& names,
                                    const Context& context) {
    if (names.empty()) {
        return std::nullopt;
    }
    std::map<std::string, const GitReference*> available;
    for (const GitReference& reference : context.input.snapshot.references) {
        // Symbolic references and names that GitReferenceName does not accept are left out, so a
        // shortcut to one of them is shown as unavailable.
        if (!reference.symbolicTarget && GitReferenceName::make(reference.fullName)) {
            // try_emplace keeps the first reference if a full name occurs twice. The stored
            // pointers refer to the snapshot's own list.
            available.try_emplace(reference.fullName, &reference);
        }
    }
    const bool isPinned = section == RepositoryNavigatorSection::pinned;
    Node node = sectionNode(section,
                            isPinned ? RepositoryNavigatorItemID::pinnedSection
                                     : RepositoryNavigatorItemID::recentSection,
                            isPinned ? RepositoryNavigatorText::pinned : RepositoryNavigatorText::recent);
    for (const std::string& name : names) {
        if (auto row = shortcutNode(name, available, context, section)) {
            node.children.push_back(std::move(*row));
        }
    }
    // The total is the number of stored names, so names whose reference is gone are counted too.
    node.countText = countBadgeText(static_cast<std::int64_t>(node.children.size()),
                                    static_cast<std::int64_t>(names.size()), context.isFiltering);
    node.helpText =
        text(isPinned ? RepositoryNavigatorText::pinnedHelp : RepositoryNavigatorText::recentHelp);
    return node;
}

// Runs over the whole finished tree, so a branch gets the same pin state in the local list as in
// the pinned and recent sections.
void applyPinState(std::vector<Node>& nodes, const std::set<std::string>& pinned) {
    for (Node& node : nodes) {
        if (const auto* reference = node.kind.as<Kind::Reference>()) {
            node.isPinned = pinned.contains(reference->fullName);
            // Once the number of distinct pins reaches the limit, canPin is false on every
            // reference row, pinned rows included. cmp_less compares the two numbers by value even
            // if one is signed and the other unsigned.
            node.canPin = node.isReferenceAvailable &&
                          std::cmp_less(pinned.size(), RepositoryReferenceAccess::pinnedLimit) &&
                          RepositoryReferenceAccess::isAcceptableName(reference->fullName);
        }
        applyPinState(node.children, pinned);
    }
}

// Sorts the ids of the tree into two sets. The container test comes first, so a node enters at
// most one of them; a node that is neither a container, a reference nor a HEAD row enters none.
void collectItemIDs(const std::vector<Node>& nodes, RepositoryNavigatorTree& tree) {
    for (const Node& node : nodes) {
        if (node.kind.isContainer()) {
            tree.expandableItemIDs.insert(node.id);
        } else if (node.kind.as<Kind::Reference>() || node.kind.as<Kind::DetachedHead>() ||
                   node.kind.as<Kind::UnbornHead>()) {
            tree.referenceItemIDs.insert(node.id);
        }
        collectItemIDs(node.children, tree);
    }
}

// Picks the references of one kind and leaves out symbolic ones, such as a remote's HEAD, which
// would repeat the branch they point to. The result points into the given vector, which must
// outlive it.
std::vector<const GitReference*> sortedReferences(const std::vector<GitReference>& references,
                                                  GitReferenceKind kind) {
    std::vector<const GitReference*> list;
    for (const GitReference& reference : references) {
        if (reference.kind == kind && !reference.symbolicTarget) {
            list.push_back(&reference);
        }
    }
    std::ranges::stable_sort(list, [](const GitReference* lhs, const GitReference* rhs) {
        return orderedBefore(lhs->shortName, rhs->shortName);
    });
    return list;
}

// Builds the local list from the sorted branches. A detached or unborn HEAD has no branch row of
// its own, so a separate row for it is put in front.
Node localSection(const Context& context, const std::vector<const GitReference*>& local) {
    const BranchState& branch = context.input.snapshot.status.branch;
    std::vector<const GitReference*> shown;
    for (const GitReference* reference : local) {
        // The full name is searched as well, so a query such as "heads/ma" finds "main".
        if (!context.isFiltering || containsIgnoringCase(reference->shortName, context.query) ||
            containsIgnoringCase(reference->fullName, context.query)) {
            shown.push_back(reference);
        }
    }
    // Searched in local and not in shown, so the summary keeps its tracking text even if the
    // filter hides the checked-out branch.
    const GitReference* current = nullptr;
    if (branch.headName) {
        const auto found = std::ranges::find_if(
            local, [&](const GitReference* reference) { return reference->shortName == *branch.headName; });
        current = found == local.end() ? nullptr : *found;
    }
    Node node = sectionNode(RepositoryNavigatorSection::local, RepositoryNavigatorItemID::localSection,
                            RepositoryNavigatorText::local);
    if (branch.headName && branch.isDetached()) {
        const std::string abbreviation = branch.objectID ? branch.objectID->abbreviated() : "unknown";
        // The row for a detached HEAD obeys the filter as well: "detached" or part of the short
        // commit id finds it. The summary below is set either way.
        if (context.matches("detached " + abbreviation)) {
            Node head =
                makeNode({"head:detached:" + (branch.objectID ? branch.objectID->rawValue.str() : "unknown")},
                         Kind{Kind::DetachedHead{}}, text(RepositoryNavigatorText::detachedHead));
            head.isCheckedOut = true;
            head.accessibilityValue = "Checked out, detached HEAD at " + abbreviation;
            node.children.push_back(std::move(head));
        }
        node.collapsedSummary =
            branch.objectID ? "Detached " + abbreviation : text(RepositoryNavigatorText::detachedHead);
    } else if (branch.headName) {
        // An unborn branch has a name in HEAD but neither a reference nor a commit, as in a new
        // repository before its first commit. All three conditions are needed, so that a normal
        // branch does not get a second row.
        if (current == nullptr && !branch.objectID && context.matches(*branch.headName)) {
            Node head = makeNode({"head:unborn:" + *branch.headName},
                                 Kind{Kind::UnbornHead{*branch.headName}}, *branch.headName);
            head.isCheckedOut = true;
            head.accessibilityValue = "Checked out, unborn branch " + isolatedNameText(*branch.headName);
            node.children.push_back(std::move(head));
        }
        std::string summary = "HEAD " + isolatedNameText(*branch.headName);
        // An unborn branch has no reference to take counts from, so its summary stops after the
        // name.
        if (current != nullptr) {
            summary += text(middleDot) + trackingSummary(*current, true, branch).shortText;
        }
        node.collapsedSummary = summary;
    }
    const std::optional<std::string> currentName =
        current != nullptr ? std::optional(current->fullName) : std::nullopt;
    if (context.input.groupsBranchesByPrefix) {
        auto rows = branchNodes(shown, "local", std::nullopt, currentName, branch);
        std::ranges::move(rows, std::back_inserter(node.children));
    } else {
        for (const GitReference* reference : shown) {
            appendLeaf(*reference, reference->shortName, currentName, branch, node.children);
        }
    }
    // The badge counts branches alone; the extra HEAD row is not part of it. With 3 of 12 branches
    // matching it reads "3 of 12".
    node.countText = countBadgeText(static_cast<std::int64_t>(shown.size()),
                                    static_cast<std::int64_t>(local.size()), context.isFiltering);
    // Uses the unfiltered total, so the spoken count does not change while a query is typed.
    node.accessibilityValue =
        std::to_string(local.size()) + (local.size() == 1 ? " local branch" : " local branches");
    return node;
}

// Groups the remote branches by remote. Every branch adds to its remote's full size, but just the
// matching ones enter a group, so each badge can show both numbers.
Node remotesSection(const Context& context, const std::vector<const GitReference*>& remote) {
    const RepositorySnapshot& snapshot = context.input.snapshot;
    std::set<std::string> known;
    for (const GitRemote& entry : snapshot.remotes) {
        known.insert(entry.name);
    }
    std::map<std::string, std::vector<const GitReference*>> shownGroups;
    std::map<std::string, std::size_t> fullSizes;
    std::size_t shownCount = 0;
    for (const GitReference* reference : remote) {
        const std::string name = remoteNameOf(*reference, known);
        // Counted before the filter is applied; moving this below it would make the total equal
        // the number shown.
        ++fullSizes[name];
        if (!context.isFiltering || containsIgnoringCase(reference->shortName, context.query) ||
            containsIgnoringCase(reference->fullName, context.query)) {
            shownGroups[name].push_back(reference);
            ++shownCount;
        }
    }
    // The names come from the groups that hold matches, so a remote without a matching branch gets
    // no row, and neither does a configured remote that has no branches.
    std::vector<std::string> names;
    for (const auto& [name, group] : shownGroups) {
        names.push_back(name);
    }
    // The map is ordered by bytes, so the names are sorted again by the same rule as the branches.
    std::ranges::stable_sort(names, orderedBefore);

    Node node = sectionNode(RepositoryNavigatorSection::remotes, RepositoryNavigatorItemID::remotesSection,
                            RepositoryNavigatorText::remotes);
    // A blank branch state, together with the false checked-out flag, keeps the ahead and behind
    // counts of the local HEAD out of the remote rows.
    const BranchState noBranch{};
    for (const std::string& name : names) {
        const auto& group = shownGroups.at(name);
        const auto statusEntry = context.input.remoteFetchStatus.find(name);
        // A remote without an entry gets no status, which fetchStatusSummary answers with the age
        // of the last successful fetch.
        const auto status = statusEntry == context.input.remoteFetchStatus.end()
                                ? std::nullopt
                                : std::optional(statusEntry->second);
        const auto lastEntry = context.input.lastSuccessfulFetchByRemote.find(name);
        const auto last = lastEntry == context.input.lastSuccessfulFetchByRemote.end()
                              ? std::nullopt
                              : std::optional(lastEntry->second);
        Node row = makeNode(RepositoryNavigatorItemID::remote(name), Kind{Kind::Remote{name}}, name);
        row.countText = countBadgeText(static_cast<std::int64_t>(group.size()),
                                       static_cast<std::int64_t>(fullSizes.at(name)), context.isFiltering);
        row.collapsedSummary = fetchStatusSummary(status, last);
        row.showsActivity = status && status->isFetching();
        row.showsSummaryWhenExpanded = true;
        row.helpText = fetchStatusHelp(name, status, last);
        // Reads collapsedSummary, so it has to come after that field is set.
        row.accessibilityValue =
            "Remote " + isolatedNameText(name) + ", " + std::to_string(fullSizes.at(name)) +
            (fullSizes.at(name) == 1 ? " branch, " : " branches, ") + *row.collapsedSummary;
        const std::string prefix = name + "/";
        if (context.input.groupsBranchesByPrefix) {
            row.children = branchNodes(group, "remote:" + name, prefix, std::nullopt, noBranch);
        } else {
            for (const GitReference* reference : group) {
                std::string title = reference->shortName;
                // The group name may be the shared fallback, which is not part of the reference's
                // name; then nothing is cut and the title stays whole.
                if (startsWith(title, prefix)) {
                    title.erase(0, prefix.size());
                }
                row.children.push_back(referenceNode(*reference, title, false, noBranch));
            }
        }
        node.children.push_back(std::move(row));
    }
    node.countText = countBadgeText(static_cast<std::int64_t>(shownCount),
                                    static_cast<std::int64_t>(remote.size()), context.isFiltering);
    node.accessibilityValue =
        std::to_string(remote.size()) + (remote.size() == 1 ? " remote branch" : " remote branches");
    return node;
}

} // namespace

// Removes blanks at both ends and keeps those inside, so "  fix ui " becomes "fix ui". A query of
// blanks alone becomes empty, which build treats as no filter.
std::string trimmedQuery(std::string_view query) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = query.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = query.find_last_not_of(blanks);
    return std::string(query.substr(first, last - first + 1));
}

// Both sides go through the same folding, so neither has to be prepared by the caller. A query
// that folds to an empty string is found in any text.
bool containsIgnoringCase(std::string_view text, std::string_view query) {
    return caseAndDiacriticFolded(text).find(caseAndDiacriticFolded(query)) != std::string::npos;
}

// With a filter both numbers appear, even "0 of 0". Without one, shown is not used and a total of
// zero gives no badge.
std::optional<std::string> countBadgeText(std::int64_t shown, std::int64_t total, bool isFiltering) {
    if (isFiltering) {
        return std::to_string(shown) + " of " + std::to_string(total);
    }
    return total == 0 ? std::nullopt : std::optional(std::to_string(total));
}

// Shows whole units, rounded down: 3599 seconds give "59m ago", 3600 give "1h ago" and 90000 give
// "1d ago". Days are the largest unit.
std::string relativeTimeText(Date date, Date now) {
    const auto seconds = static_cast<std::int64_t>(std::trunc(now.secondsSince2001 - date.secondsSince2001));
    // A date after now gives a negative number, which ends here as well, so a clock that runs
    // behind does not produce a negative age.
    if (seconds < 60) {
        return text(RepositoryNavigatorText::justNow);
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + "m ago";
    }
    if (seconds < 86400) {
        return std::to_string(seconds / 3600) + "h ago";
    }
    return std::to_string(seconds / 86400) + "d ago";
}

std::string relativeTimeText(Date date) {
    return relativeTimeText(date, SystemClock::shared().now());
}

// Chooses the counts and texts for one branch. Its own counts are used when they are at least 1;
// otherwise the checked-out branch takes those of the branch state. With its own ahead count at 0
// and the state's at 2, the current branch shows 2 and any other shows 0.
TrackingSummary trackingSummary(const GitReference& reference, bool isCurrent, const BranchState& branch) {
    const std::int64_t ahead = reference.sync.aheadCount >= 1 ? reference.sync.aheadCount
                               : isCurrent                    ? branch.aheadCount
                                                              : 0;
    const std::int64_t behind = reference.sync.behindCount >= 1 ? reference.sync.behindCount
                                : isCurrent                     ? branch.behindCount
                                                                : 0;
    TrackingSummary summary{.aheadCount = ahead, .behindCount = behind};
    const auto& state = reference.sync.upstreamState.value;
    // Tested before the counts, so a lost upstream is reported even when old numbers are still
    // present.
    if (std::holds_alternative<BranchUpstreamState::Gone>(state)) {
        summary.shortText = "Gone";
        summary.longText = "upstream gone";
        summary.style = Style::warning;
        return summary;
    }
    // The checked-out branch may have no upstream in its reference data while the branch state
    // names one; it then goes on to the counts instead of being reported without an upstream.
    if (std::holds_alternative<BranchUpstreamState::None>(state) && !(isCurrent && branch.upstreamName)) {
        summary.shortText = "No upstream";
        summary.longText = "no upstream";
        summary.style = Style::secondary;
        return summary;
    }
    std::vector<std::string> parts;
    if (ahead >= 1) {
        parts.push_back("\u2191" + std::to_string(ahead));
    }
    if (behind >= 1) {
        parts.push_back("\u2193" + std::to_string(behind));
    }
    // Neither arrow was added, so both counts are below 1.
    if (parts.empty()) {
        summary.shortText = "Synced";
        summary.longText = "up to date";
        summary.style = Style::tertiary;
        return summary;
    }
    // One arrow per nonzero side: ahead 2 and behind 1 give "↑2 ↓1", ahead 2 alone gives "↑2". The
    // long text names both numbers in either case.
    summary.shortText = joined(parts, parts.size(), " ");
    summary.longText = "ahead " + std::to_string(ahead) + ", behind " + std::to_string(behind);
    summary.style = Style::secondary;
    return summary;
}

// Makes the row shared by the local list, the remote list and the shortcuts. Tags return early, as
// they have no upstream and no counts; a branch gets help and accessibility texts built from its
// upstream, its counts and its last commit.
RepositoryNavigatorNode referenceNode(const GitReference& reference, const std::string& title,
                                      bool isCheckedOut, const BranchState& branch) {
    Node node = makeNode(RepositoryNavigatorItemID::reference(reference.fullName),
                         Kind{Kind::Reference{reference.fullName, reference.kind}}, title);
    if (reference.kind == GitReferenceKind::tag) {
        node.trackingText = "Tag";
        node.helpText =
            "Tag " + isolatedNameText(reference.shortName) + "\nObject " + reference.objectID.rawValue.str();
        node.accessibilityValue =
            "Tag " + isolatedNameText(reference.fullName) + ", object " + reference.objectID.rawValue.str();
        return node;
    }
    const TrackingSummary summary = trackingSummary(reference, isCheckedOut, branch);
    std::string upstreamLine;
    const auto& state = reference.sync.upstreamState.value;
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&state)) {
        upstreamLine = "Upstream " + isolatedNameText(cleanedUpstreamName(tracked->upstream.rawValue()));
    } else if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&state)) {
        // The name comes from the upstream state if it has one, then from the reference itself,
        // and is "unknown" if both are empty.
        const std::string name = gone->upstream
                                     ? isolatedNameText(cleanedUpstreamName(gone->upstream->rawValue()))
                                 : reference.upstream ? isolatedNameText(*reference.upstream)
                                                      : std::string("unknown");
        upstreamLine = "Upstream " + name + " is gone";
    } else {
        upstreamLine = "No upstream";
    }
    std::vector<std::string> commitLines;
    if (reference.sync.tipSubject) {
        commitLines.push_back(*reference.sync.tipSubject);
    }
    if (reference.sync.tipDate) {
        commitLines.push_back("Committed " + relativeTimeText(*reference.sync.tipDate));
    }
    std::vector<std::string> help;
    // Empty entries are skipped, so a branch without a known subject or date does not end its help
    // with a blank line.
    for (const std::string& line : {visibleNameText(reference.shortName), upstreamLine, summary.longText,
                                    joined(commitLines, commitLines.size(), "\n")}) {
        if (!line.empty()) {
            help.push_back(line);
        }
    }
    node.helpText = joined(help, help.size(), "\n");
    node.accessibilityValue = std::string(isCheckedOut ? "Checked out branch " : "Branch ") +
                              isolatedNameText(reference.shortName) + ", " + upstreamLine + ", " +
                              summary.longText;
    if (reference.sync.tipSubject) {
        node.accessibilityValue += ", last commit " + *reference.sync.tipSubject;
    }
    node.isCheckedOut = isCheckedOut;
    node.aheadCount = summary.aheadCount;
    node.behindCount = summary.behindCount;
    // Remote branches keep their counts and style but get no tracking text.
    if (reference.kind == GitReferenceKind::localBranch) {
        node.trackingText = summary.shortText;
    }
    // True for a lost upstream as well; markTrackingStillRead tells that case apart by its warning
    // style.
    node.hasUpstream = !std::holds_alternative<BranchUpstreamState::None>(state);
    node.trackingStyle = summary.style;
    return node;
}

// The short text beside a remote. Without a status, or with a case that has no text of its own
// below, it shows the age of the last successful fetch or says there was none.
std::string fetchStatusSummary(const std::optional<RemoteFetchStatus>& status,
                               const std::optional<Date>& lastSuccess) {
    const auto neverOrAge = [&] {
        return lastSuccess ? relativeTimeText(*lastSuccess) : text(RepositoryNavigatorText::neverFetched);
    };
    if (!status) {
        return neverOrAge();
    }
    return std::visit(
        [&]<class Case>(const Case& value) -> std::string {
            if constexpr (std::is_same_v<Case, RemoteFetchStatus::Fetching>) {
                return "Fetching\u2026";
            } else if constexpr (std::is_same_v<Case, RemoteFetchStatus::Unavailable>) {
                return text(RepositoryNavigatorText::autoFetchUnavailable);
            } else if constexpr (std::is_same_v<Case, RemoteFetchStatus::Succeeded>) {
                // Uses the time held in the status itself, not lastSuccess.
                return relativeTimeText(value.at);
            } else if constexpr (std::is_same_v<Case, RemoteFetchStatus::AuthenticationRequired>) {
                return text(RepositoryNavigatorText::signInRequired);
            } else if constexpr (std::is_same_v<Case, RemoteFetchStatus::Offline>) {
                return text(RepositoryNavigatorText::offline);
            } else if constexpr (std::is_same_v<Case, RemoteFetchStatus::Failed>) {
                return text(RepositoryNavigatorText::fetchFailed);
            } else {
                return neverOrAge();
            }
        },
        status->value);
}

// The longer counterpart of fetchStatusSummary: the remote's name on the first line, then what the
// state means. A finished fetch ends in the last branch, which takes its age from lastSuccess.
std::string fetchStatusHelp(const std::string& remote, const std::optional<RemoteFetchStatus>& status,
                            const std::optional<Date>& lastSuccess) {
    const auto fetchedText = [&] {
        return lastSuccess ? text(RepositoryNavigatorText::fetchedByVandrel) + relativeTimeText(*lastSuccess)
                           : text(RepositoryNavigatorText::neverFetchedByVandrel);
    };
    std::string rest;
    if (!status) {
        rest = fetchedText();
    } else if (const auto* fetching = std::get_if<RemoteFetchStatus::Fetching>(&status->value)) {
        rest = fetching->progress ? "Fetching: " + *fetching->progress : std::string("Fetching\u2026");
    } else if (const auto* unavailable = std::get_if<RemoteFetchStatus::Unavailable>(&status->value)) {
        rest = text(RepositoryNavigatorText::unavailableHelp) + unavailable->reason + "\n" +
               text(RepositoryNavigatorText::useFetchExplicitly);
    } else if (std::holds_alternative<RemoteFetchStatus::AuthenticationRequired>(status->value)) {
        rest = text(RepositoryNavigatorText::authenticationHelp);
    } else if (std::holds_alternative<RemoteFetchStatus::Offline>(status->value)) {
        rest = text(RepositoryNavigatorText::offlineHelp);
        // The age is added when one is known, so that it remains visible how old the data is while
        // the remote cannot be reached.
        if (lastSuccess) {
            rest += "\nLast fetched " + relativeTimeText(*lastSuccess);
        }
    } else if (std::holds_alternative<RemoteFetchStatus::Failed>(status->value)) {
        rest = text(RepositoryNavigatorText::failedHelp);
    } else {
        rest = fetchedText();
    }
    return visibleNameText(remote) + "\n" + rest;
}

// A state shown from its status alone: every section of what is still read says it is loading rather
// than empty.
void markStillRead(std::vector<Node>& nodes) {
    // Overwrites counts and accessibility texts that the section helpers have already set, so it
    // must run after them.
    for (Node& node : nodes) {
        const auto* section = node.kind.as<Kind::Section>();
        const auto* destination = node.kind.as<Kind::Destination>();
        const bool stillRead =
            (section != nullptr && (section->section == RepositoryNavigatorSection::local ||
                                    section->section == RepositoryNavigatorSection::remotes)) ||
            (destination != nullptr && destination->section != RepositorySection::workingCopy &&
             destination->section != RepositorySection::history &&
             destination->section != RepositorySection::compare);
        if (stillRead) {
            node.countText = text(RepositoryNavigatorText::loadingCount);
            node.accessibilityValue = text(RepositoryNavigatorText::loadingValue);
        }
        // Goes into the children even when the node itself is not marked, because submodules and
        // LFS sit below a section that is not.
        markStillRead(node.children);
    }
}

// References listed without their tracking counts: every branch that tracks an upstream, but the
// checked-out one whose counts the status gave, says its counts are still being read.
void markTrackingStillRead(std::vector<Node>& nodes) {
    for (Node& node : nodes) {
        const auto* reference = node.kind.as<Kind::Reference>();
        // The warning style marks a lost upstream, which is known without any counts, so its
        // "Gone" must not be replaced. A branch without an upstream keeps its text for the same
        // reason.
        if (reference != nullptr && reference->kind == GitReferenceKind::localBranch && !node.isCheckedOut &&
            node.hasUpstream && node.trackingStyle != Style::warning) {
            node.trackingText = text(RepositoryNavigatorText::loadingCount);
            node.trackingStyle = Style::tertiary;
            // Cleared together with the text, so that no numbers are left on a row that says it is
            // loading.
            node.aheadCount = 0;
            node.behindCount = 0;
        }
        markTrackingStillRead(node.children);
    }
}

// Counts by kind over the whole list and does not look at the query, so the number stays the same
// while a filter is active.
std::optional<std::string> referenceCountText(const std::vector<GitReference>& references,
                                              GitReferenceKind kind) {
    return countUnlessZero(
        static_cast<std::size_t>(std::ranges::count(references, kind, &GitReference::kind)));
}

// Creates the roots in the order they are shown. The query narrows the pinned, recent, local and
// remote rows; the destinations stay as they are.
RepositoryNavigatorTree build(const RepositoryNavigatorTreeInput& input) {
    Context context{.input = input, .query = trimmedQuery(input.query), .now = SystemClock::shared().now()};
    // Set after construction because it depends on the trimmed query, and before any section
    // helper reads it.
    context.isFiltering = !context.query.empty();
    const RepositorySnapshot& snapshot = input.snapshot;

    RepositoryNavigatorTree tree;
    auto& roots = tree.roots;
    // A running operation comes first, above the workspace label; without one the label is the
    // first root.
    if (snapshot.operationContext) {
        roots.push_back(operationNode(*snapshot.operationContext, snapshot.status));
    }
    roots.push_back(makeNode(RepositoryNavigatorItemID::fixed(RepositoryNavigatorItemID::workspaceLabel),
                             Kind{Kind::Label{}}, text(RepositoryNavigatorText::workspace)));
    Node workingCopy = destinationNode(RepositorySection::workingCopy, RepositoryNavigatorText::workingCopy);
    workingCopy.countText = countUnlessZero(snapshot.status.changes.size());
    const std::size_t changes = snapshot.status.changes.size();
    workingCopy.accessibilityValue = std::to_string(changes) + (changes == 1 ? " change" : " changes");
    roots.push_back(std::move(workingCopy));
    roots.push_back(destinationNode(RepositorySection::history, RepositoryNavigatorText::history));
    roots.push_back(destinationNode(RepositorySection::compare, RepositoryNavigatorText::compare));
    // This section and the recent one are left out when they have no names, while the local and
    // remote sections are added even if they are empty.
    if (auto pinned =
            shortcutSection(RepositoryNavigatorSection::pinned, input.pinnedReferenceNames, context)) {
        roots.push_back(std::move(*pinned));
    }
    if (auto recent =
            shortcutSection(RepositoryNavigatorSection::recent, input.recentReferenceNames, context)) {
        roots.push_back(std::move(*recent));
    }
    roots.push_back(
        localSection(context, sortedReferences(snapshot.references, GitReferenceKind::localBranch)));
    roots.push_back(
        remotesSection(context, sortedReferences(snapshot.references, GitReferenceKind::remoteBranch)));
    Node tags = destinationNode(RepositorySection::tags, RepositoryNavigatorText::tags);
    tags.countText = referenceCountText(snapshot.references, GitReferenceKind::tag);
    roots.push_back(std::move(tags));
    Node stashes = destinationNode(RepositorySection::stashes, RepositoryNavigatorText::stashes);
    stashes.countText = countUnlessZero(snapshot.stashes.size());
    roots.push_back(std::move(stashes));
    Node components =
        sectionNode(RepositoryNavigatorSection::components, RepositoryNavigatorItemID::componentsSection,
                    RepositoryNavigatorText::components);
    Node submodules = destinationNode(RepositorySection::submodules, RepositoryNavigatorText::submodules);
    submodules.countText = countUnlessZero(snapshot.submodules.size());
    // Replaces the count set just above, which would otherwise give no text and look the same as
    // having no submodules.
    if (snapshot.awaitsSubmodules) {
        // Not none: their read has not ended.
        submodules.countText = text(RepositoryNavigatorText::loadingCount);
        submodules.accessibilityValue = text(RepositoryNavigatorText::loadingValue);
    }
    Node lfs = destinationNode(RepositorySection::lfs, RepositoryNavigatorText::lfs);
    lfs.countText = countUnlessZero(snapshot.lfsFiles.size());
    components.children = {std::move(submodules), std::move(lfs)};
    roots.push_back(std::move(components));
    // Both passes change texts of finished nodes, so they follow the last push into roots. They
    // touch different kinds of nodes, so one does not undo the other.
    if (snapshot.awaitsFirstReads) {
        markStillRead(roots);
    }
    if (snapshot.referencesAwaitDetails) {
        markTrackingStillRead(roots);
    }

    // A set counts a name that is stored twice once, so a repeated pin does not use up the limit.
    const auto distinctPinned =
        std::set<std::string>(input.pinnedReferenceNames.begin(), input.pinnedReferenceNames.end());
    applyPinState(roots, distinctPinned);
    // Done last, when no more nodes are added, so the id sets cover the whole tree that is
    // returned.
    collectItemIDs(roots, tree);
    return tree;
}

} // namespace vandrel::RepositoryNavigatorTreeBuilder
