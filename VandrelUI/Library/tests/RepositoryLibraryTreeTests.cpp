/*
 * Checks how makeRepositoryLibraryTree turns groups, repositories, recent ids, removal receipts,
 * live state and a query into sections of rows. Small builders make the records, a Library holds
 * them, and its tree() passes them on with a fixed time, so nothing depends on the clock or on
 * real folders. The tests compare titles, row ids and subtitles, which also fixes the sort order
 * and the section order. The last test is separate and covers the summary text of a batch result.
 */
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_library_tree_tests {

using Repository = RepositoryLibrarySnapshot::Repository;

// The name serves as title and as last part of the path, while the id is random, so two calls with
// one name give two different repositories. Without a group the row belongs under Ungrouped;
// without an order it sorts after those that have one.
Repository repo(std::string name, std::optional<UUID> group = std::nullopt,
                std::optional<double> order = std::nullopt) {
    return Repository{.id = UUID::random(),
                      .url = *FileURL::fromPath("/repos/" + name),
                      .displayName = name,
                      .alias = std::nullopt,
                      .groupID = group,
                      .order = order,
                      .lastOpenedAt = Date{},
                      .summary = std::nullopt,
                      .availability = RepositoryAvailability::unknown,
                      .automaticFetchEnabled = true};
}

// The head is the one part that varies. Tests look at the branch it names or compare the summary
// as a whole, so the other values just have to stay the same.
RepositoryLauncherSummary summaryOn(RepositoryLauncherHead head) {
    return RepositoryLauncherSummary::make(2, std::move(head), std::nullopt, 0, 0, std::nullopt, 0, 0, 0, 0,
                                           0, std::nullopt, Date{10});
}

// Holds all inputs of the tree with empty defaults, so a test sets what it needs. The inputs are
// gathered anew on each call of tree(), which lets a test change a field or the query and build
// again. Receipts are measured against the fixed time of 1000.
struct Library {
    std::vector<RepositoryGroupSnapshot> groups;
    std::vector<Repository> repositories;
    std::vector<UUID> recent;
    std::vector<RemovedRepositoryReceipt> receipts;
    std::unordered_map<UUID, RepositoryLauncherSummary> summaries;
    std::unordered_map<UUID, RepositoryAvailability> availability;
    std::unordered_map<UUID, LibraryAutomaticUpdateState> states;
    Date now{1000};

    std::vector<RepositoryLibraryNode> tree(std::string_view query = "") const {
        return makeRepositoryLibraryTree(RepositoryLibraryTreeInputs{.groups = groups,
                                                                     .repositories = repositories,
                                                                     .recentRepositoryIDs = recent,
                                                                     .removedRepositories = receipts,
                                                                     .query = query,
                                                                     .liveSummaries = summaries,
                                                                     .availability = availability,
                                                                     .remoteUpdateStates = states,
                                                                     .now = now});
    }
};

// Takes the titles of the given level and does not go down into children.
std::vector<std::string> titles(const std::vector<RepositoryLibraryNode>& nodes) {
    std::vector<std::string> result;
    for (const auto& node : nodes) {
        result.push_back(node.title);
    }
    return result;
}

// The list of repository ids stays empty on purpose of the data: rows reach a group through the
// groupID of the repository, as the ordering test shows with Repo9 and Repo10.
RepositoryGroupSnapshot group(std::string name, double order) {
    return RepositoryGroupSnapshot{
        .id = UUID::random(), .name = std::move(name), .order = order, .repositoryIDs = {}};
}

// The two dates decide the outcome: removedAt sets the order among receipts and expiresAt whether
// one is shown. With no alias the title is the display name.
RemovedRepositoryReceipt receipt(std::string name, Date removedAt, Date expiresAt) {
    return RemovedRepositoryReceipt{.id = UUID::random(),
                                    .repositoryID = UUID::random(),
                                    .repositoryURL = *FileURL::fromPath("/gone/" + name),
                                    .resultingTrashURL = std::nullopt,
                                    .displayName = name,
                                    .alias = std::nullopt,
                                    .groupID = std::nullopt,
                                    .order = std::nullopt,
                                    .removedAt = removedAt,
                                    .expiresAt = expiresAt,
                                    .operation = std::nullopt};
}

TEST(RepositoryLibraryTreeTests, EmptyLibraryHasNoSections) {
    EXPECT_TRUE(Library{}.tree().empty());
}

TEST(RepositoryLibraryTreeTests, OrdersRepositoriesByOrderThenTitleAndGroupsByOrderThenName) {
    Library library;
    // alpha and zeta share order 1, so their names decide, while Beta comes first with order 0.
    library.groups = {group("zeta", 1), group("Beta", 0), group("alpha", 1)};
    library.repositories = {repo("two", std::nullopt, 2),         repo("Zed"),
                            repo("one", std::nullopt, 1),         repo("apple"),
                            repo("Repo10", library.groups[1].id), repo("Repo9", library.groups[1].id)};
    const auto tree = library.tree();
    EXPECT_EQ(titles(tree), (std::vector<std::string>{"Beta", "alpha", "zeta", "Ungrouped"}));
    // Digits compare as numbers, 9 before 10. Comparing character by character would put Repo10
    // first, because "1" is less than "9".
    EXPECT_EQ(titles(tree[0].children), (std::vector<std::string>{"Repo9", "Repo10"}));
    // Without a search a group with no repositories is still shown.
    EXPECT_TRUE(tree[1].children.empty());
    // Rows with an order come first, 1 then 2. The rest follow by title with case ignored; by
    // character code "Zed" would come before "apple".
    EXPECT_EQ(titles(tree[3].children), (std::vector<std::string>{"one", "two", "apple", "Zed"}));
    EXPECT_EQ(tree[3].id.rawValue, "section:ungrouped");
    EXPECT_EQ(tree[0].id.rawValue, "group:" + library.groups[1].id.text());
}

TEST(RepositoryLibraryTreeTests, RecentRowsDifferFromLibraryRowsOnlyByOccurrence) {
    Library library;
    library.repositories = {repo("first"), repo("first")};
    // Two entries now share an id. The first one wins and the library shows a single row, whose
    // subtitle below is still /repos/first.
    library.repositories[1].id = library.repositories[0].id;
    library.repositories[1].displayName = "duplicate";
    // The random id matches no repository, so it must be skipped and Recent keeps one row.
    library.recent = {library.repositories[0].id, UUID::random()};
    library.states[library.repositories[0].id] =
        LibraryAutomaticUpdateState{.isChecking = true, .result = {}};
    const auto tree = library.tree();
    ASSERT_EQ(titles(tree), (std::vector<std::string>{"Recent", "Ungrouped"}));
    ASSERT_EQ(tree[0].children.size(), 1u);
    ASSERT_EQ(tree[1].children.size(), 1u);
    const auto& recent = tree[0].children[0];
    const auto& library_row = tree[1].children[0];
    // The prefix keeps the ids of the two rows apart, so that selection and expansion can address
    // one without the other.
    EXPECT_EQ(recent.id.rawValue, "recent:" + library.repositories[0].id.text());
    EXPECT_EQ(library_row.id.rawValue, "library:" + library.repositories[0].id.text());
    EXPECT_EQ(recent.repository, library_row.repository);
    EXPECT_EQ(recent.remoteUpdate, library_row.remoteUpdate);
    EXPECT_TRUE(recent.remoteUpdate->isChecking);
    EXPECT_EQ(library_row.subtitle, "/repos/first");
}

TEST(RepositoryLibraryTreeTests, SearchRules) {
    Library library;
    const auto work = group("Work", 0);
    const auto empty = group("Workshop", 1);
    library.groups = {work, empty};
    library.repositories = {repo("alpha", work.id), repo("beta", work.id), repo("café"), repo("detached"),
                            repo("plain")};
    // The same branch name is set in two ways: stored with café, and live for plain on a branch
    // without commits. A search for it has to find both.
    library.repositories[2].summary = summaryOn({RepositoryLauncherHead::Named{"feature/x", GitObjectID{}}});
    library.summaries[library.repositories[4].id] = summaryOn({RepositoryLauncherHead::Unborn{"feature/x"}});
    library.repositories[3].summary = summaryOn({RepositoryLauncherHead::Detached{GitObjectID{}}});
    // alpha is recent as well, so the cases can show that a real search leaves out the Recent
    // section.
    library.recent = {library.repositories[0].id};

    // The field top lists the expected sections in order; firstChildren lists the rows of the
    // first one, so rows of later sections are not compared.
    struct Case {
        std::string query;
        std::vector<std::string> top;
        std::vector<std::string> firstChildren;
    };
    // Matching ignores case, so "ALPH" finds alpha, but then the group is cut down to that row
    // because its own name did not match. "ungr" matches the section title and, as with a group
    // name, keeps all rows of the section.
    const std::vector<Case> cases = {
        // A group-name match shows the whole group; an empty matching group stays hidden.
        {"work", {"Work"}, {"alpha", "beta"}},
        {"ALPH", {"Work"}, {"alpha"}},
        // Branch names come from the live summary when there is one; a detached head contributes nothing.
        {"feature/x", {"Ungrouped"}, {"café", "plain"}},
        // Accents count.
        {"cafe", {}, {}},
        {"CAFÉ", {"Ungrouped"}, {"café"}},
        {"ungr", {"Ungrouped"}, {"café", "detached", "plain"}},
        // Blank text is no search: Recent and the empty group show.
        {" \n\t", {"Recent", "Work", "Workshop", "Ungrouped"}, {"alpha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto tree = library.tree(c.query);
        EXPECT_EQ(titles(tree), c.top);
        // With no sections there is no tree[0] to read, and the title check above already covers
        // that case.
        if (!tree.empty()) {
            EXPECT_EQ(titles(tree[0].children), c.firstChildren);
        }
    }
}

TEST(RepositoryLibraryTreeTests, LiveValuesReplaceStoredOnes) {
    Library library;
    library.repositories = {repo("one")};
    library.repositories[0].availability = RepositoryAvailability::available;
    const auto live = summaryOn({RepositoryLauncherHead::Unborn{"main"}});
    // An entry in the live maps takes precedence over the value stored with the repository:
    // available is stored, missing is live, and the row shows missing.
    library.summaries[library.repositories[0].id] = live;
    library.availability[library.repositories[0].id] = RepositoryAvailability::missing;
    const auto tree = library.tree();
    EXPECT_EQ(tree[0].children[0].repository->summary, live);
    EXPECT_EQ(tree[0].children[0].repository->availability, RepositoryAvailability::missing);
}

TEST(RepositoryLibraryTreeTests, ReceiptsExpireAtNowAndSortNewestFirst) {
    Library library;
    // The time is 1000. A receipt that expires exactly then is already gone, while one that
    // expires at 1001 still shows. By removal time, 3 comes before 1, so "newer" is listed first.
    library.receipts = {receipt("expiring", Date{5}, library.now), receipt("older", Date{1}, Date{1001}),
                        receipt("newer", Date{3}, Date{2000})};
    // The alias replaces the display name in the title; the subtitle still shows the path.
    library.receipts[2].alias = "Renamed";
    auto tree = library.tree();
    ASSERT_EQ(titles(tree), (std::vector<std::string>{"Recently Removed"}));
    EXPECT_EQ(titles(tree[0].children), (std::vector<std::string>{"Renamed", "older"}));
    EXPECT_EQ(tree[0].children[0].id.rawValue, "removed-receipt:" + library.receipts[2].id.text());
    EXPECT_EQ(tree[0].children[0].subtitle, "/gone/newer");
    // The section title plays no part in a search.
    EXPECT_TRUE(library.tree("Recently").empty());
    // "old" is part of "older" but of neither "Renamed" nor /gone/newer, so one receipt remains.
    EXPECT_EQ(titles(library.tree("old")[0].children), (std::vector<std::string>{"older"}));
}

TEST(RepositoryLibraryTreeTests, FolderPathsShowWithoutATrailingSlash) {
    Library library;
    // The catalog keeps folders as directory URLs, ending in "/".
    library.repositories = {repo("b/"), repo("a")};
    // The root is the exception: its path is nothing but the slash, and dropping it would leave an
    // empty subtitle.
    library.repositories[1].url = *FileURL::fromPath("/");
    library.receipts = {receipt("removed", Date{5}, Date{2000})};
    library.receipts[0].repositoryURL = *FileURL::fromPath("/gone/removed/");
    const auto tree = library.tree();
    ASSERT_EQ(tree.size(), 2u);
    std::vector<std::optional<std::string>> subtitles;
    for (const auto& section : tree) {
        for (const auto& row : section.children) {
            subtitles.push_back(row.subtitle);
        }
    }
    // Rows come in tree order. Under Ungrouped, a (now at "/") sorts before "b/", and the removed
    // folder follows in its own section.
    EXPECT_EQ(subtitles, (std::vector<std::optional<std::string>>{"/", "/repos/b", "/gone/removed"}));
    // The slash after the name is no part of the path a search looks in.
    EXPECT_TRUE(library.tree("s/b/").empty());
}

TEST(RepositoryLibraryTreeTests, RepositoryOfUnknownGroupShowsOnlyUnderRecent) {
    Library library;
    // No group has this random id. The repository is not moved to Ungrouped, which would hide the
    // mismatch; its row is left out there, and the Recent row is the one way to reach it.
    library.repositories = {repo("lost", UUID::random())};
    library.recent = {library.repositories[0].id};
    EXPECT_EQ(titles(library.tree()), (std::vector<std::string>{"Recent"}));
}

TEST(RepositoryLibraryTreeTests, BatchSummaryAlwaysHasThreeParts) {
    // A fresh result has all counts at zero, and parts with a zero count are still printed.
    RepositoryLibraryBatchResult result;
    EXPECT_EQ(result.summary(), "Moved 0 \u00B7 Already missing 0 \u00B7 Failed 0");
    result.moved = 1;
    result.alreadyMissing = 1;
    // The failed count is the number of entries in this list, so two failures print as "Failed 2";
    // their paths and messages do not appear in the summary.
    result.failures = {{*FileURL::fromPath("/a"), "x"}, {*FileURL::fromPath("/b"), "y"}};
    EXPECT_EQ(result.summary(), "Moved 1 \u00B7 Already missing 1 \u00B7 Failed 2");
}

} // namespace repository_library_tree_tests
} // namespace vandrel
