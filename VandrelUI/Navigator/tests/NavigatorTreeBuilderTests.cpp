/*
 * Checks how a hand-built RepositorySnapshot becomes the sidebar's tree of rows and how single
 * rows are worded, with no widget created. The tree tests fill a snapshot through snapshotWith,
 * change it where the case needs more, and hand it to buildWith, which wraps it in an input and
 * runs build. They then look rows up by identifier with child and compare the order of siblings
 * with ids. The row text tests skip the tree and call the text functions directly, mostly with
 * references from makeReference. The tests share nothing but a constant object ID, so they can run
 * in any order.
 */
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace navigator_tree_builder_tests {

using namespace RepositoryNavigatorTreeBuilder;

// Forty characters is the length of a SHA-1 in hexadecimal. Expected texts below depend on this
// value: the summary of a detached HEAD shows eight of these letters, and a tag's help shows the
// whole string.
const std::string objectID(40, 'a');

// Derives the short name and the kind from the full name, so a test states just one name.
// refs/remotes/origin/main becomes origin/main: the remote's name stays in the short name. The
// ahead and behind counts keep their defaults; tests that need others set them afterwards.
GitReference makeReference(const std::string& fullName,
                           BranchUpstreamState upstream = BranchUpstreamState::none()) {
    const GitReferenceKind kind = gitReferenceKindOf(fullName);
    std::string shortName = fullName;
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (shortName.starts_with(prefix)) {
            shortName.erase(0, prefix.size());
        }
    }
    GitReference reference;
    reference.fullName = fullName;
    reference.shortName = shortName;
    reference.objectID = GitObjectID{objectID};
    reference.kind = kind;
    reference.sync.upstreamState = std::move(upstream);
    return reference;
}

// Without a head the snapshot has neither a branch name nor an object ID; with one it gets both.
// The head isn't compared with the references, so a test can name a branch that isn't listed,
// which is how the unborn and loading cases are made.
RepositorySnapshot snapshotWith(std::vector<std::string> references,
                                std::optional<std::string> head = std::nullopt,
                                std::vector<std::string> remotes = {}) {
    RepositorySnapshot snapshot =
        RepositorySnapshot::starting(FileURL::fromPath("/tmp/repository").value(), Date{});
    snapshot.generation = 1;
    for (const std::string& name : references) {
        snapshot.references.edit().push_back(makeReference(name));
    }
    for (const std::string& name : remotes) {
        GitRemote remote;
        remote.name = name;
        snapshot.remotes.push_back(std::move(remote));
    }
    snapshot.status.branch.headName = std::move(head);
    // The argument was moved from just above, so the stored name is what can still be tested here.
    if (snapshot.status.branch.headName) {
        snapshot.status.branch.objectID = GitObjectID{objectID};
    }
    return snapshot;
}

// Takes the snapshot by value, so a test can build the same one several times with other options.
// The two empty arguments in the middle of the call are those that no test here varies.
RepositoryNavigatorTree buildWith(RepositorySnapshot snapshot, std::string query = {}, bool grouping = true,
                                  std::vector<std::string> pinned = {},
                                  std::vector<std::string> recent = {}) {
    return build(RepositoryNavigatorTreeInput::make(std::move(snapshot), std::move(query), grouping, {}, {},
                                                    std::move(pinned), std::move(recent)));
}

// Searches the whole tree, not just one level, and throws when the row is missing, so the failure
// names the identifier instead of dereferencing null. The result refers into the tree: keep the
// tree in a variable, or copy the row within the same statement.
const RepositoryNavigatorNode& child(const RepositoryNavigatorTree& tree, std::string_view id) {
    const auto* node = tree.find({std::string(id)});
    if (node == nullptr) {
        throw std::runtime_error("no row " + std::string(id));
    }
    return *node;
}

// Lists one level in its given order, without descendants, so comparing the result checks both
// membership and sorting.
std::vector<std::string> ids(const std::vector<RepositoryNavigatorNode>& nodes) {
    std::vector<std::string> list;
    for (const auto& node : nodes) {
        list.push_back(node.id.rawValue);
    }
    return list;
}

TEST(NavigatorTreeBuilder, EmptyRepositoryShowsTheFixedRowsInOrder) {
    const auto tree = buildWith(snapshotWith({}));
    EXPECT_EQ(ids(tree.roots),
              (std::vector<std::string>{"label:workspace", "destination:workingCopy", "destination:history",
                                        "destination:compare", "section:local", "section:remotes",
                                        "destination:tags", "destination:stashes", "section:components"}));
    EXPECT_EQ(ids(child(tree, "section:components").children),
              (std::vector<std::string>{"destination:submodules", "destination:lfs"}));
    EXPECT_EQ(child(tree, "destination:workingCopy").accessibilityValue, "0 changes");
    EXPECT_EQ(child(tree, "section:local").accessibilityValue, "0 local branches");
    // A count of zero is put into words for screen readers but leaves the visible count out
    // altogether.
    EXPECT_FALSE(child(tree, "section:local").countText);
    EXPECT_FALSE(child(tree, "section:local").collapsedSummary);
    // Three is also the number of section rows above: local, remotes and components.
    EXPECT_EQ(tree.expandableItemIDs.size(), 3U);
    EXPECT_TRUE(tree.referenceItemIDs.empty());
}

TEST(NavigatorTreeBuilder, GroupsBranchesIntoFoldersAndFilters) {
    const auto snapshot = snapshotWith(
        {"refs/heads/main", "refs/heads/feature/a", "refs/heads/a/b/c", "refs/heads/a/d", "refs/heads/e"},
        "a/b/c");
    const auto grouped = buildWith(snapshot);
    const auto& local = child(grouped, "section:local");
    // Folders and branches are sorted together by name rather than folders first, which gives a,
    // e, feature, main whatever the order of the references in the snapshot.
    EXPECT_EQ(ids(local.children), (std::vector<std::string>{"folder:local:a", "ref:refs/heads/e",
                                                             "folder:local:feature", "ref:refs/heads/main"}));
    const auto& folderA = child(grouped, "folder:local:a");
    EXPECT_EQ(ids(folderA.children), (std::vector<std::string>{"folder:local:a/b", "ref:refs/heads/a/d"}));
    // The name of the checked-out branch is passed up to the folders around it, so with a/b/c
    // checked out both a and a/b carry it, while feature has none.
    EXPECT_EQ(folderA.checkedOutDescendantName, "a/b/c");
    // U+2068 and U+2069 isolate the direction of the text between them, so a right-to-left branch
    // name can't reorder the words around it. Expected texts must contain them.
    EXPECT_EQ(child(grouped, "folder:local:a/b").helpText, "Contains current branch: \u2068a/b/c\u2069");
    EXPECT_TRUE(child(grouped, "ref:refs/heads/a/b/c").isCheckedOut);
    EXPECT_FALSE(child(grouped, "folder:local:feature").checkedOutDescendantName);

    // White space around the query is dropped. What is left, feat, matches feature/a alone out of
    // five branches, hence "1 of 5", and the folder around the match stays.
    const auto filtered = buildWith(snapshot, "  feat\n");
    const auto& shown = child(filtered, "section:local");
    EXPECT_EQ(shown.countText, "1 of 5");
    EXPECT_EQ(ids(shown.children), std::vector<std::string>{"folder:local:feature"});
    // A query of white space alone counts as no query. The comparison covers the complete rows,
    // not just their identifiers.
    EXPECT_EQ(buildWith(snapshot, " \n ").roots, grouped.roots);
    EXPECT_EQ(child(grouped, "section:local").countText, "5");

    const auto flat = buildWith(snapshot, {}, false);
    EXPECT_EQ(child(flat, "section:local").children.size(), 5U);
    EXPECT_TRUE(flat.find({"folder:local:a"}) == nullptr);

    // The empty part between the two slashes makes no folder of its own: b sits directly in folder
    // a.
    const auto emptyPart = buildWith(snapshotWith({"refs/heads/a//b"}));
    EXPECT_EQ(child(emptyPart, "folder:local:a").children.front().title, "b");
}

TEST(NavigatorTreeBuilder, HeadRowsForDetachedAndUnbornBranches) {
    // "(detached)" is what Git's porcelain status prints in place of a branch name when HEAD
    // points straight at a commit.
    auto detached = snapshotWith({"refs/heads/main"}, "(detached)");
    const auto tree = buildWith(detached);
    const auto& local = child(tree, "section:local");
    // The identifier holds the full object ID, so HEAD detached at another commit gets another
    // identifier.
    EXPECT_EQ(local.children.front().id.rawValue, "head:detached:" + objectID);
    EXPECT_EQ(local.children.front().title, "Detached HEAD");
    EXPECT_EQ(local.collapsedSummary, "Detached aaaaaaaa");
    // The HEAD row passes through the filter like the branches do: abc drops it, detached keeps
    // it.
    EXPECT_TRUE(buildWith(detached, "abc").find({"head:detached:" + objectID}) == nullptr);
    EXPECT_TRUE(buildWith(detached, "detached").find({"head:detached:" + objectID}) != nullptr);
    // With no object ID to build the identifier from, the row is still made and "unknown" takes
    // the place of the ID.
    detached.status.branch.objectID.reset();
    EXPECT_TRUE(buildWith(detached).find({"head:detached:unknown"}) != nullptr);

    auto unborn = snapshotWith({}, "main");
    // An unborn branch has a name but no commit. The object ID that snapshotWith sets along with
    // the name has to be removed to get that state.
    unborn.status.branch.objectID.reset();
    const auto fresh = buildWith(unborn);
    EXPECT_EQ(child(fresh, "head:unborn:main").title, "main");
    EXPECT_EQ(child(fresh, "section:local").collapsedSummary, "HEAD \u2068main\u2069");

    // Once the branch HEAD names is among the references, its own row stands for HEAD and no extra
    // row is added in front.
    const auto onBranch = buildWith(snapshotWith({"refs/heads/main"}, "main"));
    EXPECT_EQ(ids(child(onBranch, "section:local").children),
              std::vector<std::string>{"ref:refs/heads/main"});
    EXPECT_EQ(child(onBranch, "section:local").collapsedSummary, "HEAD \u2068main\u2069 \u00B7 No upstream");
}

TEST(NavigatorTreeBuilder, RemoteBranchesBelongToTheLongestKnownRemote) {
    // origin/eu/x fits both origin and origin/eu and goes to the longer one. stray is not a listed
    // remote, so the first part of its branch name serves as the remote. never is listed but has
    // no branches, and gets no row.
    const auto tree = buildWith(snapshotWith({"refs/remotes/upstream/x", "refs/remotes/origin/main",
                                              "refs/remotes/origin/eu/x", "refs/remotes/stray/y"},
                                             std::nullopt, {"origin", "origin/eu", "upstream", "never"}));
    EXPECT_EQ(
        ids(child(tree, "section:remotes").children),
        (std::vector<std::string>{"remote:origin", "remote:origin/eu", "remote:stray", "remote:upstream"}));
    EXPECT_EQ(ids(child(tree, "remote:origin/eu").children),
              std::vector<std::string>{"ref:refs/remotes/origin/eu/x"});
    EXPECT_EQ(child(tree, "remote:origin").collapsedSummary, "Never fetched");
    EXPECT_FALSE(child(tree, "ref:refs/remotes/origin/main").trackingText);
}

TEST(NavigatorTreeBuilder, CountsOfOneAreReadInTheSingular) {
    auto snapshot = snapshotWith({"refs/heads/main", "refs/remotes/origin/main"}, "main", {"origin"});
    // One default-constructed change is enough, since the text depends on the number of changes
    // alone.
    snapshot.status.changes = WorktreeChanges(std::vector<WorktreeChange>(1));
    const auto tree = buildWith(snapshot);
    EXPECT_EQ(child(tree, "destination:workingCopy").accessibilityValue, "1 change");
    EXPECT_EQ(child(tree, "section:local").accessibilityValue, "1 local branch");
    EXPECT_EQ(child(tree, "section:remotes").accessibilityValue, "1 remote branch");
    EXPECT_EQ(child(tree, "remote:origin").accessibilityValue,
              "Remote \u2068origin\u2069, 1 branch, Never fetched");
}

TEST(NavigatorTreeBuilder, ShortcutsAndPinState) {
    const auto snapshot = snapshotWith({"refs/heads/main", "refs/tags/v1"}, "main");
    // Pins and recent references are passed as full names. Their rows carry the prefix pinned: or
    // recent: in the identifier, so one reference can stand in several places without two rows
    // sharing an identifier.
    const auto tree =
        buildWith(snapshot, {}, true, {"refs/heads/gone", "refs/heads/main"}, {"refs/heads/main"});
    // A pin whose reference is gone keeps its row, with a title taken from the name, and is marked
    // as unavailable instead of being dropped.
    const auto& missing = child(tree, "pinned:ref:refs/heads/gone");
    EXPECT_EQ(missing.title, "gone");
    EXPECT_EQ(missing.trackingText, "Missing");
    EXPECT_EQ(missing.trackingStyle, RepositoryNavigatorStatusStyle::warning);
    EXPECT_FALSE(missing.isReferenceAvailable);
    EXPECT_TRUE(missing.isPinned);
    EXPECT_FALSE(missing.canPin);
    // Being pinned or checked out belongs to the reference, not to the row, so the recent row of
    // main shows both.
    EXPECT_TRUE(child(tree, "recent:ref:refs/heads/main").isPinned);
    EXPECT_TRUE(child(tree, "recent:ref:refs/heads/main").isCheckedOut);
    EXPECT_EQ(child(tree, "destination:tags").countText, "1");

    // None of these fifty branches exists in the snapshot, yet together they use up the room for
    // pins, so main can't be pinned any more. Missing references count towards the limit as well.
    std::vector<std::string> fifty;
    for (int index = 0; index < 50; ++index) {
        fifty.push_back("refs/heads/p" + std::to_string(index));
    }
    const auto full = buildWith(snapshot, {}, true, fifty);
    EXPECT_FALSE(child(full, "ref:refs/heads/main").canPin);
}

// A state shown from its status alone marks what is still read as loading, never as empty or missing;
// references listed without their details mark the tracking of every branch but the checked-out one.
TEST(NavigatorTreeBuilder, WhatIsStillReadShowsAsLoading) {
    auto shown = snapshotWith({}, "main");
    shown.status.changes = WorktreeChanges(std::vector<WorktreeChange>(2));
    shown.awaitsFirstReads = true;
    const auto first = buildWith(shown, {}, true, {"refs/heads/topic"});
    for (const char* id : {"section:local", "section:remotes", "destination:tags", "destination:stashes",
                           "destination:submodules", "destination:lfs"}) {
        EXPECT_EQ(child(first, id).countText, "\u2026") << id;
        EXPECT_EQ(child(first, id).accessibilityValue, "Loading") << id;
    }
    // The changes come from the status, which is already there, so this row shows its real number.
    EXPECT_EQ(child(first, "destination:workingCopy").countText, "2");
    // The same situation reads "Missing" once the references are known. Until then absence proves
    // nothing, so the row must not warn.
    const auto& pinned = child(first, "pinned:ref:refs/heads/topic");
    EXPECT_EQ(pinned.trackingText, "\u2026");
    EXPECT_NE(pinned.trackingStyle, RepositoryNavigatorStatusStyle::warning);

    auto listed = snapshotWith({}, "main");
    const auto tracked = [](const char* name) {
        return BranchUpstreamState::tracked(
            *GitReferenceName::make(std::string("refs/remotes/origin/") + name));
    };
    listed.references = {makeReference("refs/heads/main", tracked("main")),
                         makeReference("refs/heads/topic", tracked("topic")),
                         makeReference("refs/heads/old", BranchUpstreamState::gone()),
                         makeReference("refs/heads/alone")};
    // The count is set on the first entry, main, which is the checked-out branch, and is shown
    // although the details are still awaited.
    listed.references.edit()[0].sync.behindCount = 3;
    listed.referencesAwaitDetails = true;
    const auto details = buildWith(listed);
    EXPECT_EQ(child(details, "ref:refs/heads/main").trackingText, "\u21933");
    // The counts of topic are zero, which would read as "Synced", so the ellipsis has to win while
    // they are not known. "Gone" and "No upstream" follow from the upstream state alone and need
    // no counts.
    EXPECT_EQ(child(details, "ref:refs/heads/topic").trackingText, "\u2026");
    EXPECT_EQ(child(details, "ref:refs/heads/old").trackingText, "Gone");
    EXPECT_EQ(child(details, "ref:refs/heads/alone").trackingText, "No upstream");
    // With the same references and the flag off, zero ahead and zero behind do mean synced.
    listed.referencesAwaitDetails = false;
    EXPECT_EQ(child(buildWith(listed), "ref:refs/heads/topic").trackingText, "Synced");
}

TEST(NavigatorTreeBuilder, ActiveOperationStates) {
    auto snapshot = snapshotWith({"refs/heads/main"}, "main");
    RepositoryOperationContext context{};
    context.kind = RepositoryOperationKind::rebase;
    context.phase = RepositoryOperationContextPhase::paused;
    context.step = 2;
    context.total = 5;
    snapshot.operationContext = context;
    // Copies the row on purpose: child returns a reference into a temporary tree that is destroyed
    // at the end of this statement.
    const auto paused = child(buildWith(snapshot), "operation:active");
    EXPECT_EQ(paused.title, "Rebase");
    EXPECT_EQ(paused.collapsedSummary, "2 of 5");
    EXPECT_EQ(paused.trackingText, "Ready");
    EXPECT_FALSE(paused.showsActivity);
    // The conflicts are counted from the changes in the status, not from the operation context.
    // With three of them the state changes from "Ready" to "3 conflicts".
    for (int index = 0; index < 3; ++index) {
        WorktreeChange change{};
        change.path = RepositoryPath::fromText("f" + std::to_string(index));
        change.isConflict = true;
        snapshot.status.changes.push_back(std::move(change));
    }
    const auto conflicted = child(buildWith(snapshot), "operation:active");
    EXPECT_EQ(conflicted.trackingText, "3 conflicts");
    EXPECT_EQ(conflicted.trackingStyle, RepositoryNavigatorStatusStyle::conflict);
}

TEST(NavigatorRowTexts, CountsAgesAndTracking) {
    // With true as the last argument the text has the form "x of y" even at zero; with false, zero
    // gives no text and 5 gives a plain number.
    EXPECT_EQ(countBadgeText(0, 0, true), "0 of 0");
    EXPECT_FALSE(countBadgeText(0, 0, false));
    EXPECT_EQ(countBadgeText(5, 5, false), "5");

    const Date now{1000000};
    // The pairs sit on both sides of the unit changes and show that ages are rounded down: 3599
    // seconds is 59 minutes, 86399 is 23 hours. The negative age is a date in the future, as after
    // a clock was set back.
    const std::vector<std::pair<double, std::string>> ages{
        {59, "just now"},   {60, "1m ago"},    {3599, "59m ago"}, {3600, "1h ago"},
        {86399, "23h ago"}, {86400, "1d ago"}, {-30, "just now"}};
    for (const auto& [seconds, expected] : ages) {
        EXPECT_EQ(relativeTimeText(Date{now.secondsSince2001 - seconds}, now), expected) << seconds;
    }

    const auto tracked =
        BranchUpstreamState::tracked(GitReferenceName::make("refs/remotes/origin/main").value());
    auto reference = makeReference("refs/heads/main", tracked);
    const BranchState noCounts{};
    EXPECT_EQ(trackingSummary(reference, false, noCounts),
              (TrackingSummary{"Synced", "up to date", 0, 0, RepositoryNavigatorStatusStyle::tertiary}));
    reference.sync.aheadCount = 2;
    EXPECT_EQ(
        trackingSummary(reference, false, noCounts),
        (TrackingSummary{"\u21912", "ahead 2, behind 0", 2, 0, RepositoryNavigatorStatusStyle::secondary}));

    const auto untracked = makeReference("refs/heads/main");
    BranchState status{};
    status.headName = "main";
    status.upstreamName = "origin/main";
    status.aheadCount = 1;
    status.behindCount = 3;
    // The untracked reference has no upstream of its own. With true the upstream and counts of the
    // status are used, one ahead and three behind; with false the same status is ignored.
    EXPECT_EQ(trackingSummary(untracked, true, status).shortText, "\u21911 \u21933");
    EXPECT_EQ(trackingSummary(untracked, false, status).shortText, "No upstream");

    const auto gone =
        referenceNode(makeReference("refs/heads/old", BranchUpstreamState::gone()), "old", false, noCounts);
    EXPECT_EQ(gone.trackingText, "Gone");
    // A gone upstream still counts as having one. The state carries no name, so the help text says
    // "unknown".
    EXPECT_TRUE(gone.hasUpstream);
    EXPECT_NE(gone.helpText->find("Upstream unknown is gone"), std::string::npos);

    // The remote branch gets an upstream here to show that it stays out of the tracking column
    // while the accessible text still mentions it.
    const auto remote = referenceNode(makeReference("refs/remotes/origin/x", tracked), "x", false, noCounts);
    EXPECT_FALSE(remote.trackingText);
    EXPECT_NE(remote.accessibilityValue.find("Upstream \u2068origin/main\u2069"), std::string::npos);

    const auto tag = referenceNode(makeReference("refs/tags/v1"), "v1", false, noCounts);
    // The help uses the short name, the accessible value the full one.
    EXPECT_EQ(tag.helpText, "Tag \u2068v1\u2069\nObject " + objectID);
    EXPECT_EQ(tag.accessibilityValue, "Tag \u2068refs/tags/v1\u2069, object " + objectID);
}

TEST(NavigatorRowTexts, FetchStatusTexts) {
    EXPECT_EQ(fetchStatusHelp("origin", RemoteFetchStatus{RemoteFetchStatus::Offline{}}, std::nullopt),
              "origin\nNetwork fetch failed. Vandrel will retry with backoff.");
    EXPECT_EQ(fetchStatusSummary(RemoteFetchStatus{RemoteFetchStatus::Fetching{}}, std::nullopt),
              "Fetching\u2026");
    EXPECT_EQ(
        fetchStatusHelp("origin", RemoteFetchStatus{RemoteFetchStatus::Fetching{"Receiving"}}, std::nullopt),
        "origin\nFetching: Receiving");
    // These functions take no current time, so the dates are set relative to the real clock. The
    // five seconds leave most of a minute before "just now" would become "1m ago".
    const Date recently{SystemClock::shared().now().secondsSince2001 - 5};
    const Date earlier{recently.secondsSince2001 - 7200};
    const RemoteFetchStatus succeeded{RemoteFetchStatus::Succeeded{earlier}};
    // Both calls get the same two dates but use different ones: the summary shows the success,
    // 7205 seconds ago and so "2h ago", while the help shows the date passed separately.
    EXPECT_EQ(fetchStatusSummary(succeeded, recently), "2h ago");
    EXPECT_EQ(fetchStatusHelp("origin", succeeded, recently), "origin\nFetched by Vandrel just now");
}

} // namespace navigator_tree_builder_tests
} // namespace vandrel
